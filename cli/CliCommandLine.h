#pragma once

#include "CliRequest.h"

#include <QString>
#include <QStringList>

// soundsetup-cli's command line: a subcommand first, then its options, each
// subcommand with a --help of its own. Texts for the operator are Russian;
// only the parser's own words for a malformed option stay Qt's.
class CliCommandLine final
{
public:
    struct Parsed
    {
        enum class Kind { Run, Help, Version, Error };
        Kind kind = Kind::Error;
        QString text;        // the help, or what is wrong
        CliRequest request;  // for Run
    };

    // arguments as QCoreApplication::arguments() gives them, program first.
    static Parsed parse(const QStringList &arguments);

    // The exit codes as --help and the README list them.
    static QString exitCodesText();
};
