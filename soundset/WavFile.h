#pragma once

#include <QString>

#include <SDL.h>

#include <cstdint>
#include <vector>

// A WAV file as SDL decodes it. The player and the sound set check share this
// one decoding, so a file the check accepts is a file the player plays.
class WavFile final
{
public:
    explicit WavFile(const QString &path);
    ~WavFile();

    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;

    bool isPlayable() const { return m_problem.isEmpty(); }
    // Empty when playable, else a short Russian reason.
    const QString &problem() const { return m_problem; }
    int durationMs() const;

    // The whole sound in the given format; empty when not playable.
    std::vector<std::uint8_t> convertedTo(const SDL_AudioSpec &target) const;

private:
    SDL_AudioSpec m_format{};
    Uint8 *m_buffer = nullptr;
    Uint32 m_length = 0;
    QString m_problem;
};

// Converts raw samples between two formats (rate, sample type, channels).
std::vector<std::uint8_t> convertAudio(const SDL_AudioSpec &from, const Uint8 *data, std::size_t length,
                                       const SDL_AudioSpec &to);
