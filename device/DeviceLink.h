#pragma once

#include "Link.h"

#include <QString>

class ComPort;
class LinkView;
class Waits;

// The one door to the device: connection handling and the paced send that
// every command but CmdConnect and the Disconnect button's CmdDisconnect
// goes through. Errors (EComPort) leave the handlers for the window's guard.
class DeviceLink final : public Link
{
public:
    DeviceLink(ComPort &port, Waits &waits, LinkView &view);
    ~DeviceLink() override;

    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    void SendUART(quint8 byte) override;
    bool isOpen() const override;
    quint64 connection() const override { return m_connection; }

    // Writes the byte at once, without the paced send's pause, while the
    // port is open: for a caller that paces several links itself, from
    // inside Waits::send.
    void sendNow(quint8 byte);

    // A line that already carries another device's data is let go of
    // before CmdConnect is sent, and the view told.
    void BtnConnectClick(const QString &portName);
    void BComPort1RxChar(int count);
    void btnDisConnectClick();
    // The shut-down step, when the window goes away. Nothing is sent after
    // it, whoever asks.
    void FormDestroy();

    // From now on, a line that reports the device gone while the port is
    // open (its device file removed, the line hung up) is let go of at once
    // and the view told, instead of at the next write. The window does so:
    // it must not go on looking connected.
    void letGoOfDeadLines() { m_letGoOfDeadLines = true; }

    // What the operator is told of a line that is not the device's.
    static QString foreignDataText(const QString &portName);
    // What the operator is told of a device whose line has gone, with what
    // the line said (the failed write's error, or none).
    static QString goneText(const QString &portName, QString error = {});

private:
    // The paced send's write, and Disconnect's. One that fails closes the
    // port and applies the disconnected view before the error goes on: the
    // line has gone.
    void writeOrLetGo(quint8 byte);
    // Whether the port is closed afterwards.
    bool closePort();
    void letGoOfForeignLine();
    void letGoOfDeadLine();

    ComPort &m_port;
    Waits &m_waits;
    LinkView &m_view;
    quint64 m_connection = 0;
    // Bytes other than ReplyReady since the port was opened.
    int m_strayBytes = 0;
    // CmdConnect bytes sent and ReplyReady bytes heard since then: answers
    // nobody asked for (a line flooding ReplyReady) are no device either.
    int m_asked = 0;
    int m_replies = 0;
    bool m_shutDown = false;
    bool m_letGoOfDeadLines = false;
};
