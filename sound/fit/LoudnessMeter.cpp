#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

struct StateDeleter
{
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

// The meter over the whole sound; null when libebur128 refuses the rate.
// windowMs: the longest window asked for later, 0 for the default (one
// block); a longer one costs the meter dearly, so it is only set when used.
State measured(std::span<const float> samples, int rate, int mode, unsigned long windowMs = 0)
{
    if (rate <= 0 || samples.empty())
        return nullptr;
    State state{ebur128_init(1, static_cast<unsigned long>(rate), mode)};
    if (!state)
        return nullptr;
    // The sound is mono and plays on both speakers alike: one channel,
    // counted once.
    ebur128_set_channel(state.get(), 0, EBUR128_CENTER);
    if (windowMs > 0) {
        // At least one block is kept anyway: "no change" is fine.
        const int set = ebur128_set_max_window(state.get(), windowMs);
        if (set != EBUR128_SUCCESS && set != EBUR128_ERROR_NO_CHANGE)
            return nullptr;
    }
    if (ebur128_add_frames_float(state.get(), samples.data(), samples.size()) != EBUR128_SUCCESS)
        return nullptr;
    return state;
}

} // namespace

double LoudnessMeter::loudness(std::span<const float> samples, int rate)
{
    constexpr double Nothing = -std::numeric_limits<double>::infinity();
    const long long frames = static_cast<long long>(samples.size());
    const bool blocks = rate > 0 && frames * 1000 >= static_cast<long long>(BlockMs) * rate;
    if (blocks) {
        const State state = measured(samples, rate, EBUR128_MODE_I);
        double lufs = Nothing;
        if (state && ebur128_loudness_global(state.get(), &lufs) == EBUR128_SUCCESS)
            return lufs;
        return Nothing;
    }
    // The window ends at the last sample and reaches back over the whole
    // sound: whole milliseconds, so the first sample or two may fall just
    // outside.
    const unsigned long windowMs = static_cast<unsigned long>(std::max<long long>(1, frames * 1000 / rate));
    const State state = measured(samples, rate, EBUR128_MODE_M, windowMs);
    if (!state)
        return Nothing;
    double lufs = Nothing;
    if (ebur128_loudness_window(state.get(), windowMs, &lufs) != EBUR128_SUCCESS)
        return Nothing;
    return lufs;
}

double LoudnessMeter::truePeak(std::span<const float> samples, int rate)
{
    const State state = measured(samples, rate, EBUR128_MODE_TRUE_PEAK);
    double peak = 0;
    if (!state || ebur128_true_peak(state.get(), 0, &peak) != EBUR128_SUCCESS)
        return 0;
    return peak;
}

struct LoudnessMeter::Stream::State
{
    ::State meter;
    bool failed = false;
};

LoudnessMeter::Stream::Stream(int rate)
    : m_state(std::make_unique<State>())
{
    if (rate > 0)
        m_state->meter.reset(ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I));
    if (m_state->meter)
        ebur128_set_channel(m_state->meter.get(), 0, EBUR128_CENTER);
}

LoudnessMeter::Stream::~Stream() = default;

void LoudnessMeter::Stream::add(const float *samples, std::size_t count)
{
    if (m_state->meter && count > 0
        && ebur128_add_frames_float(m_state->meter.get(), samples, count) != EBUR128_SUCCESS)
        m_state->failed = true;
}

double LoudnessMeter::Stream::loudness() const
{
    double lufs = -std::numeric_limits<double>::infinity();
    if (!m_state->meter || m_state->failed || ebur128_loudness_global(m_state->meter.get(), &lufs) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return lufs;
}
