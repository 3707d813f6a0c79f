#pragma once

#include "DecodedSound.h"
#include "SoundDecoder.h"
#include "SoundLevels.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

// One sound file read and decoded with the player's own decoder
// (libsndfile: WAV in every form, FLAC, Ogg, Opus, MP3, AIFF, W64 ...), so a
// file the check accepts is a file the player plays. What cannot be played
// says why, in the operator's words. Only a regular file of sensible size
// is read (RegularFile), a WAV's header is read by us first (a copy broken
// off, sizes a streaming writer left), and only a sound of sensible length
// is decoded. The file streams through the decoder: the whole sound is
// counted and measured, but only its start is kept (HeldMs, more than any
// slot's recording reaches), so no file fills the memory.
class SoundFile final
{
public:
    enum class Problem {
        None,
        Missing,
        BrokenLink,     // a link to nothing, or links in a circle
        NotRegular,     // a FIFO, a device, a socket, a folder
        TooLarge,       // more bytes than any sound file a slot could use
        TooLongToRead,  // more minutes of sound than any slot could use
        Unreadable,
        Empty,
        OtherFormat,    // a sound format the decoder does not read (AAC, WMA ...)
        NotWav,         // no sound file at all
        UnsupportedWav, // a WAV in an encoding the decoder does not take
        BrokenOff,      // a WAV cut off before its first whole sample
        BadHeader,      // a WAV whose format chunk's numbers do not fit together
        Stopped,        // not read to its end: the reader's stop was asked for
        NotNumbers,     // a float file holding NaN or infinity: the device would record full scale
    };

    // Far beyond the longest slot (3 s), and short enough that the player
    // can hold the sound at its output's rate.
    static constexpr int MaxSeconds = SoundDecoder::MaxSeconds;

    // What read() keeps of a sound: the recording takes at most the extra
    // delay (up to 1 s) and the longest window (3 s) of it.
    static constexpr int HeldMs = 5000;

    // stopAsked, looked at while the sound is decoded, gives the read up
    // (Problem::Stopped).
    static SoundFile read(const QString &path, const std::function<bool()> &stopAsked = {});
    // The same, keeping the part asked for; `each` sees every block of the
    // whole sound as it is decoded.
    static SoundFile read(const QString &path, const SoundDecoder::Keep &keep, const SoundDecoder::Each &each = {},
                          const std::function<bool()> &stopAsked = {});

    bool isPlayable() const { return m_problem == Problem::None; }
    Problem problem() const { return m_problem; }
    // Empty when playable, else a short Russian reason.
    QString problemText() const;
    // For OtherFormat: the format's usual name ("M4A", "WMA").
    const QString &otherFormat() const { return m_otherFormat; }
    // For a decoded file: its format's usual name, whatever its file name
    // says ("WAV", "FLAC", "MP3", "Ogg Vorbis", "Opus", "AIFF", "W64" ...).
    const QString &format() const { return m_format; }
    // MP3 decoders start with the encoder's delay, unless the file tells it
    // (a LAME or Xing header): tens of milliseconds of silence.
    bool isMp3() const { return m_isMp3; }

    // Null unless playable: the part kept (from its start unless asked
    // otherwise), which is the whole sound when it is no longer than that.
    const std::shared_ptr<const DecodedSound> &sound() const { return m_sound; }
    // Of the whole sound, kept or not.
    qint64 frames() const { return m_sound ? m_frames : 0; }
    int durationMs() const
    {
        if (!m_sound || m_sound->rate <= 0)
            return 0;
        return int(std::min((m_frames * 1000 + m_sound->rate / 2) / m_sound->rate, qint64(INT_MAX)));
    }
    // Measured over the whole sound, at fullScale(); none unless playable.
    const SoundLevels &levels() const { return m_levels; }

    // A WAV that ends before its header says it does (a copy broken off):
    // the length the header promises, 0 when the file is whole or the
    // header was cut before it told.
    int declaredMs() const { return m_declaredMs; }
    bool isTruncated() const { return m_truncated; }

    // The decoded value of the largest positive sample the file's format
    // holds (127/128 for 8-bit, 32767/32768 for 16-bit ...): a sample there
    // is at full scale. 1 for float files; 0 unless playable.
    float fullScale() const { return m_fullScale; }

private:
    void take(const SoundDecoder::Decoded &decoded);

    Problem m_problem = Problem::None;
    QString m_otherFormat;
    // A FLAC whose samples are wider than the decoder takes: their bits.
    int m_unreadBits = 0;
    QString m_format;
    bool m_isMp3 = false;
    // What the problem is about: the kind of file, a link's target, a size.
    QString m_detail;
    std::shared_ptr<const DecodedSound> m_sound;
    qint64 m_frames = 0;
    SoundLevels m_levels;
    int m_declaredMs = 0;
    bool m_truncated = false;
    float m_fullScale = 0;
};
