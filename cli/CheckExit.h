#pragma once

#include "ExitCode.h"
#include "SoundSetReport.h"

#include <QString>

// What soundsetup-cli check tells the shell of a set, and fit of the set
// it leaves: the same words, the same code. 3 only for what record would
// stop for: what is only worth knowing passes, as record goes on over it.
inline int checkExitCode(const SoundSetReport &report)
{
    return report.needsAnswer() ? ExitCode::FindingsRefused : ExitCode::Ok;
}

// What the check found, in the words of both: "неполадок не найдено",
// "неполадок не найдено, к сведению — 2", "найдено неполадок — 3".
inline QString findingsText(const SoundSetReport &report)
{
    if (report.isClean())
        return QStringLiteral("неполадок не найдено");
    if (!report.needsAnswer())
        return QStringLiteral("неполадок не найдено, к сведению — %1").arg(report.findings.size());
    return QStringLiteral("найдено неполадок — %1").arg(report.findings.size());
}
