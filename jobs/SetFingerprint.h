#pragma once

#include <QString>

class SoundSet;

// A short name for what a set holds: the SHA-256 of its 25 files' bytes
// in slot order, each with its slot number and length, a missing or
// unreadable file counted as such. Equal sets give equal fingerprints
// wherever they lie; a file changed, swapped or gone gives another.
namespace SetFingerprint {

QString of(const SoundSet &set);

} // namespace SetFingerprint
