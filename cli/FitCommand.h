#pragma once

#include "CliRequest.h"

#include <QList>
#include <QString>

class Console;
class QJsonObject;
class TerminationSignals;

// soundsetup-cli fit: one slot from a file (or again from its kept source),
// or every slot whose check finds what a fit cures; --dry-run says what
// would change and writes nothing. The exit code is the one the check
// gives for the set afterwards, 1 when a fit could not be written, 2 for a
// source that is no sound. A signal stops it between slots or inside a
// slot's reading and fitting, never while a slot is written: each slot
// keeps its old file or has its new one, with its history; 128 + the
// signal's number.
class FitCommand final
{
public:
    FitCommand(const CliRequest &request, Console &console, const TerminationSignals &stop);

    int run(QJsonObject &json);

private:
    // Says what a stop left (the slots fitted, or the archive not written);
    // the exit code.
    int stopped(const QList<int> &fitted, qsizetype asked, const QString &archive) const;

    const CliRequest &m_request;
    Console &m_console;
    const TerminationSignals &m_stop;
};
