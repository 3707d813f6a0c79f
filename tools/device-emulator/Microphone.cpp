/*
 * Rides a gain, sample by sample, on a running mean of the power. The loudest sample in the
 * look-ahead then caps it. Power, gain and the samples not yet put out carry over between calls,
 * so blocks must come in playing order.
 */
#include "Microphone.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double LookAheadMs = 5;
constexpr double PowerMs = 20;
constexpr double FallMs = 10;
// Peaks stay this far under full scale.
constexpr double CeilingDb = -1;
// Keeps the logarithm finite: digital silence reads as -120 dB, so the gain climbs to its +12 dB
// limit.
constexpr double TinyPower = 1e-12;

} // namespace

Microphone::Microphone(int rate)
    : m_ahead(std::size_t(std::lround(rate * LookAheadMs / 1000)), 0.0f)
    , m_powerStep(1 - std::exp(-1000.0 / (PowerMs * rate)))
    , m_fallStep(1 - std::exp(-1000.0 / (FallMs * rate)))
    , m_riseStep(RiseDbPerSecond / rate)
{
}

void Microphone::process(std::vector<float> &block)
{
    std::vector<float> line = m_ahead;
    line.insert(line.end(), block.begin(), block.end());
    const std::size_t ahead = m_ahead.size();
    for (std::size_t n = 0; n < block.size(); ++n) {
        const double newest = line[n + ahead];
        m_power += (newest * newest - m_power) * m_powerStep;
        const double levelDb = 10 * std::log10(std::max(m_power, TinyPower));
        const double wanted = std::clamp(TargetDb - levelDb, -RangeDb, RangeDb);
        if (wanted < m_gainDb)
            m_gainDb += (wanted - m_gainDb) * m_fallStep;
        else
            m_gainDb = std::min(wanted, m_gainDb + m_riseStep);
        float peak = 0;
        for (std::size_t k = n; k <= n + ahead; ++k)
            peak = std::max(peak, std::abs(line[k]));
        const double peakDb = 20 * std::log10(std::max(double(peak), 1e-6));
        // The cap bears on this sample alone and leaves m_gainDb as it was: a full-scale peak met
        // at +3 dB gets -1 dB.
        const double gainDb = std::min(m_gainDb, CeilingDb - peakDb);
        block[n] = float(line[n] * std::pow(10.0, gainDb / 20));
    }
    m_ahead.assign(line.end() - long(ahead), line.end());
}
