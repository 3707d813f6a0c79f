#pragma once

#include <QString>

// What the player's own decoder makes of a file: whether it can be played,
// and if so how long it lasts; otherwise a short Russian reason.
struct SoundFileInfo
{
    bool playable = false;
    int durationMs = 0;
    QString problem;
};

// path is a local path (see localSoundPath), not a table name.
SoundFileInfo probeSoundFile(const QString &path);
