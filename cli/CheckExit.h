#pragma once

#include "ExitCode.h"
#include "SoundSetReport.h"

// What soundsetup-cli check tells the shell of a set, and fit of the set
// it leaves: the same words, the same code.
inline int checkExitCode(const SoundSetReport &report)
{
    return report.isClean() ? ExitCode::Ok : ExitCode::FindingsRefused;
}
