#pragma once

#include "CliRequest.h"

class Console;
class QJsonObject;

// soundsetup-cli pack: the set's files (and the kept sources) into one .zip
// that soundsetup and soundsetup-cli open as the set itself.
class PackCommand final
{
public:
    PackCommand(const CliRequest &request, Console &console);

    int run(QJsonObject &json);

private:
    const CliRequest &m_request;
    Console &m_console;
};
