#pragma once

#include "DecodedSound.h"

#include <QString>

#include <memory>

// One sound file read and decoded with the player's own decoder, so a file
// the check accepts is a file the player plays. What cannot be played says
// why, in the operator's words.
class SoundFile final
{
public:
    enum class Problem {
        None,
        Missing,
        Unreadable,
        Empty,
        OtherFormat,    // FLAC, MP3, Ogg ... under a .wav name
        NotWav,
        UnsupportedWav, // a WAV in an encoding the decoder does not take
    };

    static SoundFile read(const QString &path);

    bool isPlayable() const { return m_problem == Problem::None; }
    Problem problem() const { return m_problem; }
    // Empty when playable, else a short Russian reason.
    QString problemText() const;
    // For OtherFormat: the format's usual name ("FLAC", "MP3", "Ogg").
    const QString &otherFormat() const { return m_otherFormat; }

    // Null unless playable.
    const std::shared_ptr<const DecodedSound> &sound() const { return m_sound; }
    int durationMs() const { return m_sound ? m_sound->durationMs() : 0; }

    // A WAV whose data ends before its header says it does (a copy broken
    // off): the length the header promises. 0 when the file is whole.
    int declaredMs() const { return m_declaredMs; }
    bool isTruncated() const { return m_declaredMs > 0; }

private:
    Problem m_problem = Problem::None;
    QString m_otherFormat;
    std::shared_ptr<const DecodedSound> m_sound;
    int m_declaredMs = 0;
};
