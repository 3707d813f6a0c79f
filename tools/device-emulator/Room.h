#pragma once

#include <array>
#include <random>
#include <vector>

// The room between the device's speaker and a microphone: a short synthetic
// reverberation (Schroeder's four combs and two all-passes, 0.3 s to die
// away by 60 dB, 3 dB under the direct sound) and a steady background noise
// with a room's falling spectrum (pink), at a chosen level. Works on blocks
// as they are played, so its tail and its noise run on between sounds.
class Room final
{
public:
    Room(int rate, double noiseDb, unsigned seed);

    // Replaces block (what the speaker gives, at the rate) with what reaches
    // the microphone.
    void process(std::vector<float> &block);
    // Forgets the reverberation's tail.
    void hush();

private:
    struct Delay
    {
        std::vector<float> line;
        std::size_t at = 0;
        float gain = 0;
    };

    float reverberate(float x);
    float pink();

    std::array<Delay, 4> m_combs;
    std::array<Delay, 2> m_allPasses;
    float m_wet = 0;
    std::mt19937 m_random;
    std::normal_distribution<float> m_white{0.0f, 1.0f};
    std::array<float, 3> m_pinkState{};
    float m_noise = 0;
};
