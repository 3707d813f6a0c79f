#include "AudioConvert.h"

#include <algorithm>
#include <cstring>

std::vector<std::uint8_t> convertAudio(const SDL_AudioSpec &from, const Uint8 *data, std::size_t length,
                                       const SDL_AudioSpec &to)
{
    // SDL_AudioCVT over the whole sound at once: SDL 2's SDL_AudioStream
    // drops the last few hundred frames of a resampled sound at the flush.
    SDL_AudioCVT cvt;
    const int needed = SDL_BuildAudioCVT(&cvt, from.format, from.channels, from.freq, to.format, to.channels, to.freq);
    if (needed < 0)
        return {};
    std::vector<std::uint8_t> out(length * std::size_t(std::max(1, cvt.len_mult)));
    if (length > 0)
        std::memcpy(out.data(), data, length);
    if (needed > 0) {
        cvt.buf = out.data();
        cvt.len = int(length);
        if (SDL_ConvertAudio(&cvt) != 0)
            return {};
        out.resize(std::size_t(cvt.len_cvt));
    } else {
        out.resize(length);
    }
    return out;
}
