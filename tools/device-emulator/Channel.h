#pragma once

// What lies between a recording in the device's chip and the computer's
// input when the device plays it back: the chip's rate and steps, its small
// speaker, a room and a microphone. Each part is an option of its own.
struct Channel
{
    // --lofi: 8-bit steps, the speaker 6 dB quieter, a little hiss.
    bool lofi = false;
    // --rate HZ: the chip's sample rate; 0 for DefaultChipRate wherever the
    // chip is modelled at all.
    int chipRate = 0;
    // --clock-ppm PPM: how far the chip's clock is off the computer's. Its
    // recording and its playback run on that one clock.
    double clockPpm = 0;
    // --gain DB: the device's playback level against the line's.
    double gainDb = 0;
    // --room: a short reverberation and a steady background noise at
    // roomNoiseDb (--room-noise DB, dBFS).
    bool room = false;
    double roomNoiseDb = -35;
    // --room-seed N: another room of the kind, its noise drawn from seed N.
    unsigned roomSeed = 1;
    // --agc: a microphone that rides its gain.
    bool agc = false;
    // --band LO-HI: the small speaker passes little below bandLowHz (a
    // second-order low cut), and the chip's band ends at bandHighHz where
    // that lies under its own; 0 for neither.
    double bandLowHz = 0;
    double bandHighHz = 0;

    static constexpr int DefaultChipRate = 7000;
    static constexpr int LowestChipRate = 4000;
    static constexpr int HighestChipRate = 12000;

    bool modelsChip() const { return lofi || chipRate > 0 || clockPpm != 0 || bandHighHz > 0; }
    int rate() const { return chipRate > 0 ? chipRate : DefaultChipRate; }
    // Whether anything changes the sound on its way back at all.
    bool changesSound() const { return modelsChip() || gainDb != 0 || room || agc || bandLowHz > 0; }
    // The room and the microphone never fall silent: they are heard between
    // the device's sounds too.
    bool isSteady() const { return room || agc; }
};
