#pragma once

#include "DecodedSound.h"

#include <optional>

// One column of a sound's min/max picture: the lowest and the highest
// sample among the frames from fromMs to toMs of the sound (at least one
// frame); nothing where the column lies wholly before or after the sound.
struct TraceColumn
{
    float low = 0;
    float high = 0;
};

std::optional<TraceColumn> traceColumn(const DecodedSound &sound, double fromMs, double toMs);
