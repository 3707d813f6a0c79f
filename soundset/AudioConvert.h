#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Converts raw samples between two formats (rate, sample type, channels) in
// one go; empty when SDL cannot.
std::vector<std::uint8_t> convertAudio(const SDL_AudioSpec &from, const Uint8 *data, std::size_t length,
                                       const SDL_AudioSpec &to);
