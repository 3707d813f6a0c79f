#pragma once

#include "Options.h"

#include <QString>
#include <QStringList>

// The emulator's command line, read with QCommandLineParser: either options
// to run with, or only a text to print (--help, --version), or a mistake to
// refuse with exit status 2.
class EmulatorCommandLine final
{
public:
    enum class Action { Run, Print, Refuse };

    // arguments: the program's name first, as QCoreApplication gives them.
    explicit EmulatorCommandLine(const QStringList &arguments);

    Action action() const { return m_action; }
    // With Run.
    const Options &options() const { return m_options; }
    // With Print: for stdout; with Refuse: the mistake, for stderr.
    const QString &text() const { return m_text; }

private:
    void read(const QStringList &arguments);
    void refuse(const QString &why);

    Action m_action = Action::Run;
    Options m_options;
    QString m_text;
};
