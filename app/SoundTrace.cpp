/*
 * Turns a span of milliseconds into a range of frames and takes their lowest and highest sample in
 * one pass.
 */
#include "SoundTrace.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

std::optional<TraceColumn> traceColumn(const DecodedSound &sound, double fromMs, double toMs)
{
    const qint64 frames = qint64(sound.samples.size());
    const double framesPerMs = sound.rate / 1000.0;
    const qint64 first = qint64(std::floor(fromMs * framesPerMs));
    const qint64 last = qint64(std::floor(toMs * framesPerMs));
    if (sound.rate <= 0 || last <= 0 || first >= frames)
        return std::nullopt;
    const qint64 begin = std::max<qint64>(first, 0);
    // A span within one frame still reads it: at 8000 Hz, 1.0 to 1.05 ms gives first = last = 8,
    // so end becomes 9.
    const qint64 end = std::clamp<qint64>(last, begin + 1, frames);
    const auto [low, high] = std::minmax_element(sound.samples.begin() + begin, sound.samples.begin() + end);
    return TraceColumn{*low, *high};
}
