#include "CliCommandLine.h"
#include "Console.h"
#include "ExitCode.h"
#include "Program.h"
#include "QtTranslation.h"
#include "TerminationSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    installQtTranslation(app);
    QCoreApplication::setApplicationName(QStringLiteral("soundsetup-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOUNDSETUP_VERSION));
    // Before anything touches a port: a Ctrl+C from now on ends cleanly.
    TerminationSignals stop;
    // A reader of the results that went away (| head) is no reason to leave
    // a device half recorded.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write fail, the journal's
    // among them, rather than end the program in mid-job.
    std::signal(SIGXFSZ, SIG_IGN);

    const CliCommandLine::Parsed parsed = CliCommandLine::parse(QCoreApplication::arguments());
    switch (parsed.kind) {
    case CliCommandLine::Parsed::Kind::Help:
        std::fputs(parsed.text.toUtf8().constData(), stdout);
        return ExitCode::Ok;
    case CliCommandLine::Parsed::Kind::Version:
        std::printf("soundsetup-cli %s\n", SOUNDSETUP_VERSION);
        return ExitCode::Ok;
    case CliCommandLine::Parsed::Kind::Error:
        std::fprintf(stderr, "soundsetup-cli: %s\nСправка: soundsetup-cli --help\n", parsed.text.toUtf8().constData());
        return ExitCode::Usage;
    case CliCommandLine::Parsed::Kind::Run:
        break;
    }
    Console console(parsed.request.quiet);
    return Program(parsed.request, console, stop).run();
}
