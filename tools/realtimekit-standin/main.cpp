// Stands in for RealtimeKit on the bus that DBUS_SYSTEM_BUS_ADDRESS names,
// so tests and benches can see what the program asks of it, grant it or
// refuse it. Prints one line once the name is taken. A line "grant" or
// "refuse" on standard input changes its answer from then on; it ends when
// its standard input closes.

#include "StandInService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A stand-in for RealtimeKit (org.freedesktop.RealtimeKit1) on the bus DBUS_SYSTEM_BUS_ADDRESS "
                       "names. A line \"grant\" or \"refuse\" on standard input changes its answer; it ends when "
                       "standard input closes."));
    parser.addHelpOption();
    const QCommandLineOption refuse(QStringLiteral("refuse"), QStringLiteral("Refuse every request."));
    const QCommandLineOption maxPriority(QStringLiteral("max-priority"),
                                         QStringLiteral("MaxRealtimePriority (default 20)."), QStringLiteral("N"),
                                         QStringLiteral("20"));
    const QCommandLineOption rtTimeMax(QStringLiteral("rttime-max"),
                                       QStringLiteral("RTTimeUSecMax in microseconds (default 200000)."),
                                       QStringLiteral("US"), QStringLiteral("200000"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Append each request to FILE as a JSON line."),
                                 QStringLiteral("FILE"));
    parser.addOptions({refuse, maxPriority, rtTimeMax, log});
    // Prints the help or reports an unknown option and exits by itself, so the code below sees
    // only a well-formed command line.
    parser.process(app);

    StandInService::Terms terms;
    bool ok = true;
    terms.maxPriority = parser.value(maxPriority).toInt(&ok);
    // Each conversion overwrites its flag, so a shared one would let a valid second number hide a
    // bad first one.
    bool rtOk = true;
    terms.rtTimeUsMax = parser.value(rtTimeMax).toLongLong(&rtOk);
    if (!ok || !rtOk) {
        std::fprintf(stderr, "realtimekit-standin: --max-priority and --rttime-max take whole numbers\n");
        return 2;
    }
    terms.granting = !parser.isSet(refuse);
    // Without --log this is empty, which turns recording off.
    terms.logPath = parser.value(log);

    StandInService service(terms);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "realtimekit-standin: no bus at DBUS_SYSTEM_BUS_ADDRESS: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // The object goes up before the name is taken, so a client that waits for the name finds the
    // object already there. Only slots and properties are exported, which keeps setGranting, a
    // plain method, off the bus.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.RealtimeKit1"))) {
        std::fprintf(stderr, "realtimekit-standin: cannot take org.freedesktop.RealtimeKit1: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }

    // The notifier fires in the same event loop that delivers the D-Bus calls, so the answer never
    // changes halfway through a request and needs no lock.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char line[64];
        // Reads the descriptor directly, since stdio could hold input in its own buffer where the
        // notifier would not see it.
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        // Zero means standard input was closed, a negative count that the read failed. A closed
        // input stays readable, so the notifier is switched off to keep it from firing again
        // before the loop ends.
        if (n <= 0) {
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        // Trimming removes the newline, and the explicit length means no terminating zero is
        // needed.
        const QByteArray text = QByteArray(line, int(n)).trimmed();
        if (text.startsWith("grant"))
            service.setGranting(true);
        else if (text.startsWith("refuse"))
            service.setGranting(false);
    });

    std::printf("realtimekit-standin: serving org.freedesktop.RealtimeKit1\n");
    // Output to a pipe is buffered in blocks, so without the flush a test waiting for this line
    // would not see it while the program serves.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
