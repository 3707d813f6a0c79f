#include "Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace {

constexpr double StopbandDb = 70;
// Beyond this many exact phases the filter is tabulated instead.
constexpr long MaxPhases = 2000;
constexpr long Steps = 512;

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Eight sums side by side: the order of additions is fixed, so the
// compiler may keep them in vector registers.
float dot(const float *a, const float *b, long n)
{
    std::array<float, 8> sums{};
    long i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            sums[k] += a[i + long(k)] * b[i + long(k)];
    float sum = std::accumulate(sums.begin(), sums.end(), 0.0f);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

} // namespace

Resampler::Resampler(double fromRate, double toRate, double passHz, double stopHz)
{
    if (fromRate <= 0 || toRate <= 0 || passHz <= 0 || stopHz <= passHz
        || 2 * stopHz > std::min(fromRate, toRate) + 1e-9)
        throw std::invalid_argument("Resampler: bad rates or band");
    m_ratio = fromRate / toRate;
    const double beta = 0.1102 * (StopbandDb - 8.7);
    const bool whole = fromRate == std::floor(fromRate) && toRate == std::floor(toRate);
    const long common = whole ? std::gcd(long(fromRate), long(toRate)) : 0;
    if (!whole || long(toRate) / common > MaxPhases) {
        // Kaiser's rules on the input's own grid.
        const double transition = 2 * std::numbers::pi * (stopHz - passHz) / fromRate;
        m_half = long(std::ceil((StopbandDb - 8) / (2.285 * transition) / 2));
        const double cutoff = (passHz + stopHz) / fromRate;
        m_table.assign(std::size_t(2 * m_half * Steps + 2), 0.0f);
        for (std::size_t i = 0; i < m_table.size(); ++i) {
            const double t = double(long(i) - m_half * Steps) / Steps;
            const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * cutoff * t) / (std::numbers::pi * cutoff * t);
            const double r = t / double(m_half);
            const double window = std::abs(r) >= 1 ? 0 : besselI0(beta * std::sqrt(1 - r * r)) / besselI0(beta);
            m_table[i] = float(cutoff * sinc * window);
        }
        return;
    }
    m_up = long(toRate) / common;
    m_down = long(fromRate) / common;

    // Kaiser's design rules for the window's shape and the filter's length.
    const double rate = fromRate * double(m_up);
    const double transition = 2 * std::numbers::pi * (stopHz - passHz) / rate;
    m_centre = long(std::ceil((StopbandDb - 8) / (2.285 * transition) / 2));
    const long length = 2 * m_centre + 1;
    const double cutoff = (passHz + stopHz) / rate; // cycles per sample, times two
    std::vector<double> taps(static_cast<std::size_t>(length));
    for (long n = 0; n < length; ++n) {
        const double t = double(n - m_centre);
        const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * cutoff * t) / (std::numbers::pi * cutoff * t);
        const double r = t / double(m_centre);
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
        // Of every m_up samples at the common rate only one is there: the
        // gain of m_up keeps the level.
        taps[std::size_t(n)] = double(m_up) * cutoff * sinc * window;
    }

    // Output m sits at m * m_down on the common grid, input k at k * m_up,
    // and tap n meets input k where n = m_centre + m * m_down - k * m_up.
    // For phase r = (m_centre + m * m_down) % m_up those are the taps
    // r, r + m_up, ...; listed backwards they run with the inputs.
    m_reach = (length + m_up - 1) / m_up;
    m_phases.assign(std::size_t(m_up), std::vector<float>(std::size_t(m_reach), 0.0f));
    for (long r = 0; r < m_up; ++r)
        for (long i = 0; i < m_reach && r + i * m_up < length; ++i)
            m_phases[std::size_t(r)][std::size_t(m_reach - 1 - i)] = float(taps[std::size_t(r + i * m_up)]);
}

std::vector<float> Resampler::process(const std::vector<float> &sound) const
{
    return m_up > 0 ? exact(sound) : between(sound);
}

std::vector<float> Resampler::exact(const std::vector<float> &sound) const
{
    const long inFrames = long(sound.size());
    const long outFrames = (inFrames * m_up + m_down / 2) / m_down;
    // Silence either side, so every output takes a full set of inputs.
    std::vector<float> padded(std::size_t(inFrames + 2 * m_reach), 0.0f);
    std::copy(sound.begin(), sound.end(), padded.begin() + m_reach);

    std::vector<float> out(static_cast<std::size_t>(outFrames));
    for (long m = 0; m < outFrames; ++m) {
        const long at = m_centre + m * m_down;
        const std::vector<float> &phase = m_phases[std::size_t(at % m_up)];
        // The newest input the phase meets is at / m_up.
        const float *input = padded.data() + (at / m_up + m_reach - (m_reach - 1));
        out[std::size_t(m)] = dot(phase.data(), input, m_reach);
    }
    return out;
}

std::vector<float> Resampler::between(const std::vector<float> &sound) const
{
    const long inFrames = long(sound.size());
    const long outFrames = long(std::lround(double(inFrames) / m_ratio));
    std::vector<float> out(static_cast<std::size_t>(std::max(0L, outFrames)), 0.0f);
    for (long m = 0; m < outFrames; ++m) {
        // Output m lies at x on the input's grid; input k meets the filter at x - k.
        const double x = double(m) * m_ratio;
        const long first = std::max(0L, long(std::floor(x)) - m_half + 1);
        const long last = std::min(inFrames - 1, long(std::floor(x)) + m_half);
        double sum = 0;
        for (long k = first; k <= last; ++k) {
            const double at = (x - double(k) + double(m_half)) * Steps;
            const auto i = std::size_t(at);
            const double f = at - double(i);
            const double tap = m_table[i] + f * (m_table[i + 1] - m_table[i]);
            sum += tap * sound[std::size_t(k)];
        }
        out[std::size_t(m)] = float(sum);
    }
    return out;
}
