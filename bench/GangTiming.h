#pragma once

#include <QString>

// Records the set in workDir's sounds/ into four emulators at once with the
// built soundsetup-cli, idle and with every core busy, and prints the skew
// between the ports per byte; false when a run did not go through.
bool measureGangTiming(const QString &workDir);
