#include "DeviceLink.h"

#include "ComPort.h"
#include "Commands.h"
#include "EComPort.h"
#include "LinkView.h"
#include "Waits.h"

namespace {
constexpr int PacingMs = 10;
} // namespace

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
    if (!m_port.connected())
        return;
    m_waits.wait(PacingMs);
    m_port.write(QByteArray(1, static_cast<char>(byte)));
}

void DeviceLink::BtnConnectClick(const QString &portName)
{
    m_port.close();
    m_port.setPort(portName);
    m_port.setBaudRate(LineBaud);
    m_port.open();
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
    try {
        m_port.write(QByteArray(1, static_cast<char>(CmdDisconnect)));
    } catch (const EComPort &) {
        // The device has gone (an unplugged adapter): still let go of the
        // port, or every later Disconnect would fail the same way.
        try {
            if (m_port.close())
                m_view.applyDisconnectedView();
        } catch (const EComPort &) {
            // The write error is the one the operator needs to see.
        }
        throw;
    }
    if (m_port.close())
        m_view.applyDisconnectedView();
}

void DeviceLink::FormDestroy()
{
    SendUART(CmdDisconnect);
}

bool DeviceLink::isOpen() const
{
    return m_port.connected();
}
