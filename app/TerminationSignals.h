#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the window's thread,
// so that a session logout or a script ends the program through the same
// close path as the close box (CmdDisconnect goes out, the port is released).
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void requested();

private:
    void readSignal();

    int m_fds[2]{-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
