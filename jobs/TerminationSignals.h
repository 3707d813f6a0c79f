#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a session's logout, a script) as a
// request to end cleanly, not an end on the spot: the window closes through
// its close path and the command line stops its job at the next wait or
// pump point, both with CmdDisconnect to every open port. The flag is
// readable at any moment, also inside a job that runs no events; arrived()
// comes through the event loop. A second signal ends the program the
// system's way.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The signal that asked first; 0 while none has.
    int received() const;
    bool requested() const { return received() != 0; }

Q_SIGNALS:
    void arrived();

private:
    void readPipe();

    int m_fds[2]{-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
