#pragma once

#include "DecodedSound.h"

#include <QByteArray>
#include <QString>

// Encodes a sound as the slot files are written: a 16-bit mono PCM WAV at
// the sound's own rate, through libsndfile. The samples are rounded to
// 16 bits here, so a sample under a ceiling stays under it in the file.
class SoundWriter final
{
public:
    // Empty when libsndfile refuses (a rate it cannot write).
    // comment goes into the file's INFO chunk (where the sound came from).
    static QByteArray wav16(const DecodedSound &sound, const QString &comment = {});
};
