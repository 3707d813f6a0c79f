#include "DeviceLink.h"

#include "ComPort.h"
#include "Commands.h"
#include "EComPort.h"
#include "LinkView.h"
#include "Waits.h"

DeviceLink::DeviceLink(ComPort &port, Waits &waits, LinkView &view)
    : m_port(port)
    , m_waits(waits)
    , m_view(view)
{
    m_port.setOnRxChar([this](int count) { BComPort1RxChar(count); });
}

DeviceLink::~DeviceLink()
{
    m_port.setOnRxChar({});
}

void DeviceLink::SendUART(quint8 byte)
{
    if (!isOpen())
        return;
    m_waits.send(PacingMs, [&] { writeOrLetGo(byte); });
}

void DeviceLink::writeOrLetGo(quint8 byte)
{
    try {
        m_port.write(QByteArray(1, static_cast<char>(byte)));
    } catch (const EComPort &) {
        // A write that fails is a line that has gone (an unplugged adapter,
        // a device switched off): let go of the port as Disconnect does,
        // without a word more to the dead line, or every later command
        // would fail the same way in a window that still looks connected.
        try {
            if (closePort())
                m_view.applyDisconnectedView();
        } catch (const EComPort &) {
            // The write error is the one the operator needs to see.
        }
        throw;
    }
}

void DeviceLink::sendNow(quint8 byte)
{
    if (!isOpen())
        return;
    m_port.write(QByteArray(1, static_cast<char>(byte)));
}

bool DeviceLink::isOpen() const
{
    return !m_shutDown && m_port.connected();
}

void DeviceLink::BtnConnectClick(const QString &portName)
{
    if (m_shutDown)
        return;
    closePort();
    m_port.setPort(portName);
    m_port.setBaudRate(LineBaud);
    m_port.open();
    ++m_connection;
    m_port.write(QByteArray(1, static_cast<char>(CmdConnect)));
}

void DeviceLink::BComPort1RxChar(int count)
{
    const QByteArray batch = m_port.read(count);
    if (!batch.isEmpty() && static_cast<quint8>(batch.at(0)) == ReplyReady)
        m_view.applyConnectedView();
}

void DeviceLink::btnDisConnectClick()
{
    if (m_shutDown)
        return;
    try {
        m_port.write(QByteArray(1, static_cast<char>(CmdDisconnect)));
    } catch (const EComPort &) {
        // The device has gone (an unplugged adapter): still let go of the
        // port, or every later Disconnect would fail the same way.
        try {
            if (closePort())
                m_view.applyDisconnectedView();
        } catch (const EComPort &) {
            // The write error is the one the operator needs to see.
        }
        throw;
    }
    if (closePort())
        m_view.applyDisconnectedView();
}

void DeviceLink::FormDestroy()
{
    SendUART(CmdDisconnect);
    m_shutDown = true;
}

bool DeviceLink::closePort()
{
    const bool wasOpen = m_port.connected();
    const bool closed = m_port.close();
    if (wasOpen && closed)
        ++m_connection;
    return closed;
}
