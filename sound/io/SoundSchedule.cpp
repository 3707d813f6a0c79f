/*
 * Renders any stretch of output as silence plus the part of the held sound that overlaps it. The
 * start frame is fixed by the first render that reaches the sound's moment, and later renders
 * reuse it.
 */
#include "SoundSchedule.h"

#include <algorithm>

SoundSchedule::SoundSchedule(int rate)
    : m_placement(rate)
{
}

std::uint64_t SoundSchedule::cut()
{
    m_sound.reset();
    m_at.reset();
    m_startFrame.reset();
    return ++m_newest;
}

bool SoundSchedule::offer(std::uint64_t ticket, const Samples &samples, std::optional<TimePoint> at)
{
    if (ticket != m_newest)
        return false;
    m_sound = samples;
    m_at = at;
    m_startFrame.reset();
    return true;
}

void SoundSchedule::render(std::span<float> out, std::int64_t first, TimePoint firstAt)
{
    std::fill(out.begin(), out.end(), 0.0f);
    if (!m_sound)
        return;
    if (!m_startFrame) {
        // With no moment asked for, firstAt stands in and the offset is 0.
        const auto offset = m_placement.offset(m_at.value_or(firstAt), firstAt, out.size());
        if (!offset)
            return;
        m_startFrame = first + std::int64_t(*offset);
    }
    const std::int64_t soundEnd = *m_startFrame + std::int64_t(m_sound->size());
    const std::int64_t from = std::max(first, *m_startFrame);
    const std::int64_t to = std::min(first + std::int64_t(out.size()), soundEnd);
    // A 300-frame sound placed on frame 1100, rendered over [1000, 1256), copies its samples [0,
    // 156) to out from index 100.
    if (from < to)
        std::copy(m_sound->begin() + (from - *m_startFrame), m_sound->begin() + (to - *m_startFrame),
                  out.begin() + (from - first));
}
