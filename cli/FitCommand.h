#pragma once

#include "CliRequest.h"

class Console;
class QJsonObject;

// soundsetup-cli fit: one slot from a file (or again from its kept source),
// or every slot whose check finds what a fit cures; --dry-run says what
// would change and writes nothing. The exit code is the one the check
// gives for the set afterwards, 1 when a fit could not be written, 2 for a
// source that is no sound.
class FitCommand final
{
public:
    FitCommand(const CliRequest &request, Console &console);

    int run(QJsonObject &json);

private:
    const CliRequest &m_request;
    Console &m_console;
};
