/*
 * Adds reverberation and background noise to sound, block by block. Each sample feeds four delay
 * loops in parallel; their average runs through two all-passes in series, is scaled, and joins the
 * direct sample and one sample of filtered noise. Delay lines and filter state carry over between
 * blocks. The constructor runs these same filters to find both scale factors, so it sizes the
 * lines first.
 */
#include "Room.h"

#include <cmath>

namespace {

constexpr double DecaySeconds = 0.3;
// The reverberation's energy against the direct sound's.
constexpr double WetDb = -3;
constexpr std::array<double, 4> CombMs{29.7, 37.1, 41.1, 43.7};
constexpr std::array<double, 2> AllPassMs{5.0, 1.7};
constexpr float AllPassGain = 0.7f;

std::size_t samplesOf(int rate, double ms)
{
    return std::size_t(std::lround(rate * ms / 1000));
}

} // namespace

Room::Room(int rate, double noiseDb, unsigned seed)
    : m_random(seed)
{
    for (std::size_t i = 0; i < m_combs.size(); ++i) {
        m_combs[i].line.assign(samplesOf(rate, CombMs[i]), 0.0f);
        // Each pass round the comb loses its share of 60 dB over the decay.
        m_combs[i].gain = float(std::pow(10.0, -3 * CombMs[i] / 1000 / DecaySeconds));
    }
    for (std::size_t i = 0; i < m_allPasses.size(); ++i) {
        m_allPasses[i].line.assign(samplesOf(rate, AllPassMs[i]), 0.0f);
        m_allPasses[i].gain = AllPassGain;
    }

    // Scaled by measuring: an impulse's tail, and a second of the noise.
    m_wet = 1;
    // m_wet has to be 1 while this is summed, as reverberate() multiplies by it; the sum covers
    // two seconds.
    double tail = 0;
    for (int i = 0; i < 2 * rate; ++i) {
        const double y = reverberate(i == 0 ? 1.0f : 0.0f);
        tail += y * y;
    }
    hush();
    // Energy grows with the square of the gain, hence the root: a tail of 4 gives sqrt(0.501 / 4),
    // about 0.35.
    m_wet = float(std::sqrt(std::pow(10.0, WetDb / 10) / tail));
    double squares = 0;
    m_noise = 1;
    for (int i = 0; i < rate; ++i) {
        const double y = pink();
        squares += y * y;
    }
    // noiseDb is an RMS level against 1: -40 aims at 0.01.
    m_noise = float(std::pow(10.0, noiseDb / 20) / std::sqrt(squares / rate));
}

float Room::reverberate(float x)
{
    float sum = 0;
    for (Delay &comb : m_combs) {
        // Read before it is overwritten: this place holds what went in one full line length ago.
        const float out = comb.line[comb.at];
        comb.line[comb.at] = x + comb.gain * out;
        comb.at = (comb.at + 1) % comb.line.size();
        sum += out;
    }
    float y = sum / float(m_combs.size());
    for (Delay &pass : m_allPasses) {
        const float delayed = pass.line[pass.at];
        const float in = y + pass.gain * delayed;
        pass.line[pass.at] = in;
        pass.at = (pass.at + 1) % pass.line.size();
        y = delayed - pass.gain * in;
    }
    return m_wet * y;
}

// Paul Kellet's economy filter: white noise to within 0.5 dB of -3 dB an octave.
float Room::pink()
{
    const float white = m_white(m_random);
    m_pinkState[0] = 0.99765f * m_pinkState[0] + white * 0.0990460f;
    m_pinkState[1] = 0.96300f * m_pinkState[1] + white * 0.2965164f;
    m_pinkState[2] = 0.57000f * m_pinkState[2] + white * 1.0526913f;
    return m_noise * (m_pinkState[0] + m_pinkState[1] + m_pinkState[2] + white * 0.1848f);
}

void Room::process(std::vector<float> &block)
{
    for (float &x : block)
        x = x + reverberate(x) + pink();
}

// The positions may stay where they are, since a line of zeros reads the same from anywhere; the
// noise runs on.
void Room::hush()
{
    for (Delay &comb : m_combs)
        std::fill(comb.line.begin(), comb.line.end(), 0.0f);
    for (Delay &pass : m_allPasses)
        std::fill(pass.line.begin(), pass.line.end(), 0.0f);
}
