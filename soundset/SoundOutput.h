#pragma once

#include <QString>

// Where previews and recordings are played: the computer's sound output.
// Starting a sound replaces the one playing; a call returns at once and never
// reports a failure (a file that cannot be played gives the alert tone).
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    virtual void PlayLocally(const QString &fileName) = 0;
};
