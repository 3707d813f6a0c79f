#pragma once

#include <QString>

class ComPort;
class LinkView;
class Waits;

// The one door to the device: connection handling and the paced send that
// every command but CmdConnect and the Disconnect button's CmdDisconnect
// goes through. Errors (EComPort) leave the handlers for the window's guard.
class DeviceLink final
{
public:
    DeviceLink(ComPort &port, Waits &waits, LinkView &view);
    ~DeviceLink();

    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // Pauses 10 ms and writes the byte while the port is open; otherwise
    // sends nothing and takes no time.
    void SendUART(quint8 byte);

    void BtnConnectClick(const QString &portName);
    void BComPort1RxChar(int count);
    void btnDisConnectClick();
    // The shut-down step, when the window goes away.
    void FormDestroy();

    bool isOpen() const;

private:
    ComPort &m_port;
    Waits &m_waits;
    LinkView &m_view;
};
