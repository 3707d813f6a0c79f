#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's command line: soundsetup [--sounds DIR] [PORT], with --help
// and --version. Whatever is not a run (help, version, a bad option) is
// told on the terminal, and the program ends without a window.
class WindowCommandLine final
{
public:
    enum class Outcome { Run, Help, Version, Error };

    // The arguments with the program's name first, as QCoreApplication gives them.
    explicit WindowCommandLine(const QStringList &arguments);

    WindowCommandLine(const WindowCommandLine &) = delete;
    WindowCommandLine &operator=(const WindowCommandLine &) = delete;

    Outcome outcome() const { return m_outcome; }
    // For anything but Run: prints the help or the version on stdout, or the
    // error on stderr, and gives the exit status (0, or 2 for a bad line).
    int tell() const;

    QString port() const { return m_port; }
    QString soundFolder() const { return m_soundFolder; }

private:
    QCommandLineParser m_parser;
    Outcome m_outcome = Outcome::Run;
    QString m_error;
    QString m_port;
    QString m_soundFolder;
};
