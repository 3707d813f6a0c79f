#pragma once

#include "CliRequest.h"

class Console;
class QJsonObject;
class TerminationSignals;

// One run of soundsetup-cli for a checked request: the subcommand, then
// the result object on stdout when --json asked for it. Returns the exit
// code.
class Program final
{
public:
    Program(const CliRequest &request, Console &console, const TerminationSignals &stop);

    int run();

private:
    int listPorts(QJsonObject &json);
    int checkSoundSet(QJsonObject &json);
    int showJournal(QJsonObject &json);

    const CliRequest &m_request;
    Console &m_console;
    const TerminationSignals &m_stop;
};
