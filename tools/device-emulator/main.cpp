/*
 * Turns the command line into an exit status: 0 after printing requested text, 2 after a refusal,
 * otherwise whatever the emulator's run returns, or 1 if it throws.
 */
#include "EmulatorCommandLine.h"
#include "Emulator.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    const QCoreApplication application{argc, argv};
    QCoreApplication::setApplicationName(QStringLiteral("device-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOUNDSETUP_VERSION));

    // arguments() needs the application object, so this must come after it.
    const EmulatorCommandLine line{QCoreApplication::arguments()};
    switch (line.action()) {
    case EmulatorCommandLine::Action::Print:
        std::fputs(line.text().toLocal8Bit().constData(), stdout);
        return 0;
    case EmulatorCommandLine::Action::Refuse:
        std::fprintf(stderr, "device-emulator: %s\nTry device-emulator --help.\n", line.text().toLocal8Bit().constData());
        return 2;
    case EmulatorCommandLine::Action::Run:
        break;
    }
    try {
        // Constructed inside the try so that setup failures also end in status 1; unwinding
        // destroys the emulator before the message is printed.
        Emulator emulator(line.options());
        return emulator.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "device-emulator: %s\n", e.what());
        return 1;
    }
}
