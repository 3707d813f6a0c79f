#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// Where a sound asked for a given moment begins inside a buffer of output
// frames: the device records from a fixed moment on, so the first sample
// must land on that moment whatever the buffer's phase and depth.
class StartPlacement final
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit StartPlacement(int rate)
        : m_rate(rate)
    {
    }

    int rate() const { return m_rate; }

    // The frame, in a buffer of `frames` frames whose first frame reaches the
    // output at `bufferAt`, that reaches it nearest to `at`: 0 when that
    // moment has passed (the sound starts at once), none when it falls after
    // this buffer (a later buffer holds it).
    std::optional<std::size_t> offset(TimePoint at, TimePoint bufferAt, std::size_t frames) const;

private:
    int m_rate;
};
