#pragma once

// Which sounds of a set a voice chip cannot hold at all: what lies above
// its band is gone from the recording, and a device that plays back only
// its hiss there plays what it holds. A verify that calls such a slot
// empty or quiet tells the truth, so the benches count it apart from the
// false alarms.

#include "Channel.h"
#include "DecodedSound.h"
#include "SoundSlot.h"
#include "Voice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace ChipReach {

// Less than this share of a sound's energy is left after the chip's band.
constexpr double KeptShare = 0.01;

inline bool beyondTheChip(const DecodedSound &sound, int chipRate, double bandHighHz = 0)
{
    Channel channel;
    channel.chipRate = chipRate;
    channel.bandHighHz = bandHighHz;
    // A sound at the chip's rate or under holds nothing above its band.
    if (sound.rate <= chipRate)
        return false;
    const Voice voice(sound.rate, channel);
    std::vector<std::int16_t> line(sound.samples.size());
    std::transform(sound.samples.begin(), sound.samples.end(), line.begin(),
                   [](float x) { return std::int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767)); });
    const std::vector<float> kept = voice.degrade(line, 0);
    double before = 0;
    double after = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        before += double(line[i]) * line[i] / (32768.0 * 32768.0);
        after += i < kept.size() ? double(kept[i]) * kept[i] : 0.0;
    }
    return before > 0 && after < KeptShare * before;
}

template<typename Sounds>
std::array<bool, SlotCount> beyondTheChip(const Sounds &sounds, int chipRate, double bandHighHz = 0)
{
    std::array<bool, SlotCount> beyond{};
    for (std::size_t i = 0; i < beyond.size(); ++i)
        beyond[i] = sounds[i] && beyondTheChip(*sounds[i], chipRate, bandHighHz);
    return beyond;
}

} // namespace ChipReach
