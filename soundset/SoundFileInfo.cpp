#include "SoundFileInfo.h"

// Placeholder until the SDL decoder lands.
SoundFileInfo probeSoundFile(const QString &)
{
    return {};
}
