/*
 * Builds a WavFile from the path and returns its verdict, duration and reason.
 */
#include "SoundFileInfo.h"

#include "WavFile.h"

SoundFileInfo probeSoundFile(const QString &path)
{
    const WavFile wav{path};
    return {wav.isPlayable(), wav.durationMs(), wav.problem()};
}
