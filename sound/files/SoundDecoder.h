#pragma once

#include "DecodedSound.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Decodes a sound file's bytes with libsndfile: WAV in every form, W64,
// RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the rest libsndfile reads.
// It is handed bytes already read by whoever checked the file, so nothing
// here opens a path. The channels are mixed to one, as the player plays
// them.
class SoundDecoder final
{
public:
    // Longer than this is not decoded: a slot holds seconds, and a whole
    // album under a slot's name would only fill memory.
    static constexpr int MaxSeconds = 600;
    // What the player mixes down and resamples, as for a WAV's header.
    static constexpr int MaxChannels = 8;
    static constexpr int LowestRate = 1000;
    static constexpr int HighestRate = 192000;

    struct Decoded
    {
        std::shared_ptr<const DecodedSound> sound;
        // The decoded value of the format's largest positive sample (see
        // SoundFile::fullScale).
        float fullScale = 1;
        // The format's usual name: "WAV", "FLAC", "MP3", "Ogg Vorbis",
        // "Opus", "AIFF", "W64" ...
        QString format;
        bool isWav = false; // a RIFF WAVE file (any encoding)
        bool isMp3 = false;
        // Stopped at MaxSeconds; the length the file claims, in frames (0
        // when it does not say).
        bool cutAtMax = false;
        qint64 claimedFrames = 0;
        // Samples (of any channel) that are NaN or infinite: a float file
        // can hold them, and no player or device can play them.
        qint64 notNumbers = 0;
    };

    // None when libsndfile does not take the bytes, or takes them with
    // fields no player could use (no channels, a rate of a few hertz).
    static std::optional<Decoded> decode(const QByteArray &bytes);
};
