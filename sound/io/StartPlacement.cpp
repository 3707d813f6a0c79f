/*
 * Turns the time between the buffer's start and the wanted moment into a frame index, in whole
 * nanoseconds.
 */
#include "StartPlacement.h"

std::optional<std::size_t> StartPlacement::offset(TimePoint at, TimePoint bufferAt, std::size_t frames) const
{
    const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(at - bufferAt).count();
    if (ahead <= 0)
        return frames > 0 ? std::optional<std::size_t>{0} : std::nullopt;
    // Far requests are told apart before the product below could overflow.
    const long long bufferNs = static_cast<long long>(frames) * 1'000'000'000LL / m_rate;
    if (ahead > bufferNs + 1'000'000'000LL)
        return std::nullopt;
    // Half the divisor is added to round to the nearest frame: at 48000 Hz, 1,000,000 ns gives 48.
    const long long nearest = (ahead * m_rate + 500'000'000LL) / 1'000'000'000LL;
    if (nearest >= static_cast<long long>(frames))
        return std::nullopt;
    return std::size_t(nearest);
}
