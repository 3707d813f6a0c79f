#pragma once

#include <functional>
#include <vector>

// Makes a sound shorter or longer without changing its pitch, through
// librubberband's offline stretcher: it studies the whole sound first, so
// the result is exactly as long as asked and keeps its attacks crisp.
class TimeStretch final
{
public:
    // samples played in `frames` frames instead of samples.size(); empty
    // when there is nothing to stretch, or once stopAsked says so (looked
    // at between blocks).
    static std::vector<float> toLength(const std::vector<float> &samples, int rate, std::size_t frames,
                                       const std::function<bool()> &stopAsked = {});
};
