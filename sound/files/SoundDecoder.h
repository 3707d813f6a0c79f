#pragma once

#include "DecodedSound.h"
#include "SoundLevels.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SoundBytes;

// Decodes a sound file's bytes with libsndfile: WAV in every form, W64,
// RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the rest libsndfile reads.
// It is handed bytes whoever checked the file opened, so nothing here opens
// a path. The channels are mixed to one, as the player plays them. The
// sound streams through in blocks: it is counted and measured whole, but
// only the part asked for is kept, so a ten-minute file takes the memory
// of its first seconds.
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

    // The part of the sound kept: `frames` from frame `from`, or `ms` of
    // it at the file's rate when frames is negative and ms positive, or all
    // from `from` on when both are unset.
    struct Keep
    {
        qint64 from = 0;
        qint64 frames = -1;
        int ms = 0;
    };
    // Handed every block of the mono mix, in order, as it is decoded, with
    // the file's rate.
    using Each = std::function<void(int rate, const float *samples, std::size_t count)>;

    struct Decoded
    {
        // The kept part (see Keep).
        std::shared_ptr<const DecodedSound> sound;
        // The frames of the whole sound, and its levels, at fullScale.
        qint64 frames = 0;
        SoundLevels levels;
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
    // fields no player could use (no channels, a rate of a few hertz); none
    // too once stopAsked says so, looked at between blocks: minutes of MP3
    // take seconds to decode.
    static std::optional<Decoded> decode(const SoundBytes &bytes, const Keep &keep, const Each &each = {},
                                         const std::function<bool()> &stopAsked = {});
    // The whole sound kept.
    static std::optional<Decoded> decode(const QByteArray &bytes, const std::function<bool()> &stopAsked = {});
};
