#pragma once

#include <QString>

inline constexpr int MaxExtraDelayMs = 1000;

// The extra delay a slot gets from the field's text: the whole number it
// holds, held to 0..1000, or 0 when it holds none ("", "+", "1,5", "abc").
int extraDelayMs(const QString &text);
