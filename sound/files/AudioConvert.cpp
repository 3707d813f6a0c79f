#include "AudioConvert.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

std::vector<float> resampleMono(const std::vector<float> &samples, int fromRate, int toRate)
{
    if (fromRate == toRate || samples.empty())
        return samples;
    // SDL_AudioCVT over the whole sound at once: SDL 2's SDL_AudioStream
    // drops the last few hundred frames of a resampled sound at the flush.
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_F32SYS, 1, fromRate, AUDIO_F32SYS, 1, toRate) < 0)
        return {};
    const std::size_t length = samples.size() * sizeof(float);
    std::vector<Uint8> buffer(length * std::size_t(std::max(1, cvt.len_mult)));
    std::memcpy(buffer.data(), samples.data(), length);
    cvt.buf = buffer.data();
    cvt.len = int(length);
    if (SDL_ConvertAudio(&cvt) != 0)
        return {};
    std::vector<float> out(std::size_t(cvt.len_cvt) / sizeof(float));
    std::memcpy(out.data(), buffer.data(), out.size() * sizeof(float));
    return out;
}
