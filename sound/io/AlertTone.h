#pragma once

#include <cstdint>
#include <vector>

// The alert played in place of a file that cannot be played: the default
// sound of the platform the program came from, done as our own two beeps so
// that a device recording the slot hears that something was wrong.
inline constexpr int AlertToneHz = 880;
inline constexpr int AlertBeepMs = 100;
inline constexpr int AlertGapMs = 100;
inline constexpr int AlertBeeps = 2;

// Mono signed 16-bit samples at the given rate.
std::vector<std::int16_t> alertTone(int sampleRate);
