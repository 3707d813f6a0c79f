#include "DeviceLink.h"

#include "ComPort.h"
#include "Commands.h"
#include "EComPort.h"
#include "LinkView.h"
#include "Waits.h"

namespace {

// The device speaks only when spoken to, one ReplyReady for each
// CmdConnect; a line glitch as a device is plugged in may add a byte or
// two. More than this many other bytes since the port was opened is
// something else talking: a GPS, a modem, another adapter's device.
constexpr int MaxStrayBytes = 4;

int strayBytes(const QByteArray &bytes)
{
    return int(bytes.size() - bytes.count(static_cast<char>(ReplyReady)));
}

} // namespace

DeviceLink::DeviceLink(ComPort &port, Waits &waits, LinkView &view)
    : m_port(port)
    , m_waits(waits)
    , m_view(view)
{
    m_port.setOnRxChar([this](int count) { BComPort1RxChar(count); });
    m_port.setOnLineGone([this] { letGoOfDeadLine(); });
}

DeviceLink::~DeviceLink()
{
    m_port.setOnRxChar({});
    m_port.setOnLineGone({});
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
        // a device switched off): let go of the port without a word more to
        // the dead line, or every later command would fail the same way in a
        // window that still looks connected.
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
    if (byte == CmdConnect)
        ++m_asked;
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
    m_strayBytes = 0;
    m_asked = 0;
    m_replies = 0;
    // Nothing has been said to the line yet: whatever is on it but a late
    // answer to an earlier connect comes from something else.
    if (strayBytes(m_port.readWaiting()) > 0) {
        letGoOfForeignLine();
        return;
    }
    ++m_asked;
    m_port.write(QByteArray(1, static_cast<char>(CmdConnect)));
}

void DeviceLink::BComPort1RxChar(int count)
{
    const QByteArray batch = m_port.read(count);
    m_strayBytes += strayBytes(batch);
    m_replies += int(batch.count(static_cast<char>(ReplyReady)));
    // An answer of a few bytes to each connect is a device's; a stream of
    // them is not.
    if (m_strayBytes > MaxStrayBytes || m_replies > m_asked * MaxStrayBytes) {
        letGoOfForeignLine();
        return;
    }
    if (!batch.isEmpty() && static_cast<quint8>(batch.at(0)) == ReplyReady)
        m_view.applyConnectedView();
}

void DeviceLink::letGoOfForeignLine()
{
    // No answer on this line is the device's, and nothing more is sent to
    // whatever is there.
    const QString name = m_port.port();
    if (closePort())
        m_view.applyDisconnectedView();
    m_view.foreignDataOnLine(foreignDataText(name));
}

QString DeviceLink::foreignDataText(const QString &portName)
{
    return QStringLiteral("На порту %1 идут посторонние данные: это не устройство лазертага").arg(portName);
}

void DeviceLink::letGoOfDeadLine()
{
    // The device's line has gone with no command sent (an adapter pulled
    // while idle): the window must not go on looking connected until the
    // next click fails. Let go without a word more to it.
    if (m_shutDown || !m_letGoOfDeadLines)
        return;
    const QString name = m_port.port();
    try {
        if (!closePort())
            return;
    } catch (const EComPort &) {
        // Not let go of: the next click's error tells.
        return;
    }
    m_view.applyDisconnectedView();
    m_view.deviceGone(goneText(name));
}

QString DeviceLink::goneText(const QString &portName, QString error)
{
    if (!error.isEmpty())
        error = QStringLiteral(" (%1%2)").arg(error.left(1).toLower(), error.mid(1));
    return QStringLiteral("Устройство отключено: порт %1 пропал%2 — адаптер вынут или устройство выключено")
        .arg(portName, error);
}

void DeviceLink::btnDisConnectClick()
{
    if (m_shutDown)
        return;
    // A device that has gone (an unplugged adapter) is let go of all the
    // same, or every later Disconnect would fail the same way.
    writeOrLetGo(CmdDisconnect);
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
