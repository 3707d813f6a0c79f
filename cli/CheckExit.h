#pragma once

#include "ExitCode.h"
#include "SoundSetReport.h"

// What soundsetup-cli check tells the shell of a set, and fit of the set
// it leaves: the same words, the same code. 3 only for what record would
// stop for: what is only worth knowing passes, as record goes on over it.
inline int checkExitCode(const SoundSetReport &report)
{
    return report.needsAnswer() ? ExitCode::FindingsRefused : ExitCode::Ok;
}
