#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl+C (SIGINT), SIGTERM and SIGHUP as a request to stop, not an end on
// the spot: the job ends at its next wait or pump point with CmdDisconnect
// to every open port. The flag is readable at any moment, also inside a
// job that runs no events; arrived() is for the waits between jobs. A
// second signal ends the program the system's way.
class StopSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignals)

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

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
