/*
 * Maps the parsed command line to an exit status: 0 after printing text, 2 for a refused command
 * line, 1 when an exception escapes the emulator, otherwise whatever its run returns.
 */
#include "CommandLine.h"
#include "Emulator.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    const QCoreApplication application{argc, argv};
    QCoreApplication::setApplicationName(QStringLiteral("device-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOUNDSETUP_VERSION));

    const CommandLine line{QCoreApplication::arguments()};
    switch (line.action()) {
    case CommandLine::Action::Print:
        std::fputs(line.text().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Refuse:
        std::fprintf(stderr, "device-emulator: %s\nTry device-emulator --help.\n", line.text().toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    try {
        // Built inside the try, so an exception during setup is reported like one during the run.
        Emulator emulator(line.options());
        return emulator.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "device-emulator: %s\n", e.what());
        return 1;
    }
}
