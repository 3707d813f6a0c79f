#include "TBComPort.h"

#include "Commands.h"
#include "EComPort.h"
#include "PortErrors.h"
#include "PortIdentity.h"

#include <QDeadlineTimer>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace {

constexpr int WriteMsPerByte = 100;
constexpr int WriteConstantMs = 1000;

EComPort writeFailure()
{
    return EComPort(QStringLiteral("Ошибка записи в порт"));
}

bool isHungUp(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP);
}

bool isPseudoTerminal(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 slaves live on majors 136..143, the old BSD-style ones on 3.
    const unsigned int m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

} // namespace

struct TBComPort::Private
{
    QSerialPort serial;
    QString name = QStringLiteral("COM1");
    qint32 baud = LineBaud;
    bool pseudoTerminal = false;
    // Whether received data still reaches OnRxChar; a failure while handling
    // it ends that until the next open.
    bool watching = false;
    bool rxCharQueued = false;
    // Inside write(), where Qt's blocking wait may read the line.
    bool writing = false;
    // The line reported the device gone (an unplugged adapter, the far end of
    // a pty closed): every request on it fails from now on.
    bool deviceGone = false;
};

TBComPort::TBComPort(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    connect(&d->serial, &QSerialPort::readyRead, this, &TBComPort::handOverRxChar);
    connect(&d->serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
            lineFailed();
    });
}

TBComPort::~TBComPort()
{
    // The handler belongs to a window that is going away.
    m_onRxChar = {};
    try {
        close();
    } catch (...) {
    }
    if (d->serial.isOpen())
        d->serial.close();
}

void TBComPort::setPort(const QString &name)
{
    if (d->serial.isOpen())
        throw EComPort(QStringLiteral("Нельзя менять свойство, пока порт открыт"));
    d->name = name;
}

QString TBComPort::port() const
{
    return d->name;
}

void TBComPort::setBaudRate(qint32 baud)
{
    d->baud = baud;
    if (d->serial.isOpen() && !d->serial.setBaudRate(baud))
        throw EComPort(QStringLiteral("Ошибка функции SetCommState"));
}

void TBComPort::open()
{
    if (d->serial.isOpen())
        return;

    d->deviceGone = false;
    d->watching = false;
    d->rxCharQueued = false;
    d->serial.setPortName(d->name);
    // Linux ttys keep queues of their own: there are no buffer sizes to ask
    // for, so a file that cannot be opened as a terminal at all is what
    // stands for the first refused setting.
    if (!d->serial.open(QIODevice::ReadWrite))
        throw EComPort(openFailure());
    d->serial.clearError();
    d->pseudoTerminal = isPseudoTerminal(d->serial.handle());

    try {
        applyLineSettings();
        applyTimeouts();
    } catch (const EComPort &) {
        d->serial.close();
        throw;
    }
    d->watching = true;
}

bool TBComPort::close()
{
    if (!d->serial.isOpen())
        return true;

    const bool dtrDropped = setModemLine(&QSerialPort::setDataTerminalReady, false) || deviceHasGone();
    if (!dtrDropped || !(setModemLine(&QSerialPort::setRequestToSend, false) || deviceHasGone()))
        throw EComPort(QStringLiteral("Ошибка функции EscapeCommFunction"));

    // Only what Qt still holds is abandoned (a write that timed out). What a
    // write handed to the driver stays: flushing the driver's output would
    // drop the CmdDisconnect just written, before it reached the wire.
    if (d->serial.bytesToWrite() > 0 && !d->serial.clear(QSerialPort::Output)) {
        if (!deviceHasGone())
            throw EComPort(QStringLiteral("Ошибка функции PurgeComm"));
        d->serial.clearError();
    }

    // Data already handed to the window is still its to handle; only then
    // does the watching stop.
    if (d->rxCharQueued)
        deliverRxChar();
    d->watching = false;
    d->rxCharQueued = false;
    if (!d->serial.isOpen())
        return true;

    // What the device sent and nobody took goes with the port; the device
    // end of a pty would keep it otherwise. Nothing to report: the port is
    // let go either way.
    d->serial.clear(QSerialPort::Input);
    d->serial.close();
    d->serial.clearError();
    d->deviceGone = false;
    return !d->serial.isOpen();
}

void TBComPort::write(const QByteArray &bytes)
{
    if (!d->serial.isOpen())
        throw writeFailure();
    if (bytes.isEmpty())
        return;
    // Qt may read the line while it waits here; what it reads is handed to
    // the event loop, never to the handler from inside a write.
    const QScopedValueRollback<bool> writing(d->writing, true);
    if (d->serial.write(bytes) != bytes.size())
        throw writeFailure();

    QDeadlineTimer deadline(WriteMsPerByte * bytes.size() + WriteConstantMs);
    while (d->serial.bytesToWrite() > 0) {
        if (d->serial.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            continue;
        // The byte did not go in time (a stalled adapter) or not at all; it
        // must not go out later either, and the caller must know. A time-out
        // leaves the line usable; any other error stays for close() to see.
        const bool timedOut = d->serial.error() == QSerialPort::TimeoutError;
        d->serial.clear(QSerialPort::Output);
        if (timedOut)
            d->serial.clearError();
        throw writeFailure();
    }
}

QByteArray TBComPort::read(int count)
{
    if (!d->serial.isOpen())
        throw EComPort(QStringLiteral("Ошибка чтения из порта"));
    if (d->deviceGone)
        // Asking Qt for more than it holds would set it reading the dead
        // line again.
        count = static_cast<int>(qMin<qint64>(count, d->serial.bytesAvailable()));
    if (count <= 0)
        return {};
    return d->serial.read(count);
}

QByteArray TBComPort::readWaiting()
{
    if (!d->serial.isOpen())
        return {};
    // Qt reads the line only from the event loop; what it has not read yet
    // is taken from the descriptor itself.
    QByteArray bytes = d->serial.readAll();
    const int fd = d->serial.handle();
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        const qsizetype had = bytes.size();
        bytes.resize(had + waiting);
        const ssize_t got = ::read(fd, bytes.data() + had, std::size_t(waiting));
        bytes.truncate(had + std::max<ssize_t>(got, 0));
    }
    return bytes;
}

bool TBComPort::connected() const
{
    return d->serial.isOpen();
}

QString TBComPort::openFailure() const
{
    const QString path = PortIdentity::systemLocation(d->name);
    switch (d->serial.error()) {
    case QSerialPort::DeviceNotFoundError:
        return PortErrors::openRefused(ENOENT, d->name);
    case QSerialPort::PermissionError: {
        // Qt's lock file, an exclusive open by another program and a file
        // mode that shuts us out all come as PermissionError; only the last
        // shows in the file's access rights.
        const int error = PortErrors::accessError(path);
        return PortErrors::openRefused(error == 0 ? EBUSY : error, d->name, PortErrors::deviceAccess(path));
    }
    default:
        return PortErrors::openRefused(0, d->name);
    }
}

void TBComPort::applyLineSettings()
{
    QSerialPort &s = d->serial;
    const bool lineSet = s.setBaudRate(d->baud) && s.setDataBits(QSerialPort::Data8)
        && s.setParity(QSerialPort::NoParity) && s.setStopBits(QSerialPort::OneStop)
        && s.setFlowControl(QSerialPort::NoFlowControl)
        && setModemLine(&QSerialPort::setDataTerminalReady, true)
        && setModemLine(&QSerialPort::setRequestToSend, true);
    if (!lineSet)
        throw EComPort(QStringLiteral("Ошибка функции SetCommState"));
}

void TBComPort::applyTimeouts()
{
    // A read returns at once with whatever is waiting: no minimum count and
    // no inter-byte timer. The write time-out is kept by write() itself.
    const int fd = d->serial.handle();
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw EComPort(QStringLiteral("Ошибка функции SetCommTimeouts"));
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw EComPort(QStringLiteral("Ошибка функции SetCommTimeouts"));
}

bool TBComPort::setModemLine(bool (QSerialPort::*setter)(bool), bool level)
{
    if ((d->serial.*setter)(level))
        return true;
    // A pseudo-terminal has no modem lines to set; only that refusal is no
    // fault of the line.
    if (!d->pseudoTerminal || d->serial.error() != QSerialPort::UnsupportedOperationError)
        return false;
    d->serial.clearError();
    return true;
}

bool TBComPort::deviceHasGone() const
{
    // A device that has gone refuses everything; the dead port must still be
    // let go, or every later Connect or Disconnect would fail the same way.
    return d->deviceGone || d->serial.error() == QSerialPort::ResourceError;
}

void TBComPort::lineFailed()
{
    if (!d->serial.isOpen())
        return;
    // Not shown: later answers go unnoticed until the port is reopened.
    d->watching = false;
    if (d->deviceGone)
        return;
    if (d->serial.error() != QSerialPort::ResourceError && !isHungUp(d->serial.handle()))
        return;
    d->deviceGone = true;
    // A hung-up descriptor reads as ready for ever, with nothing in it; Qt
    // would spin on it until the port is closed.
    const auto notifiers = d->serial.findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
    }
    // Told from the event loop, not from inside Qt's own error signal, where
    // the port must not be closed; a write that failed meanwhile has let go
    // of it already.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (d->deviceGone && d->serial.isOpen() && m_onLineGone)
                m_onLineGone();
        },
        Qt::QueuedConnection);
}

void TBComPort::handOverRxChar()
{
    if (!d->watching)
        return;
    if (!d->writing) {
        // Qt read the line from the event loop: this is the pump point the
        // data arrived for, so the handler runs now, with everything waiting.
        d->rxCharQueued = true;
        deliverRxChar();
        return;
    }
    if (d->rxCharQueued)
        return;
    d->rxCharQueued = true;
    QMetaObject::invokeMethod(this, &TBComPort::deliverRxChar, Qt::QueuedConnection);
}

void TBComPort::deliverRxChar()
{
    if (!d->rxCharQueued)
        return;
    d->rxCharQueued = false;
    if (!d->watching || !d->serial.isOpen())
        return;
    const qint64 count = d->serial.bytesAvailable();
    if (count <= 0 || !m_onRxChar)
        return;
    try {
        m_onRxChar(static_cast<int>(qMin<qint64>(count, std::numeric_limits<int>::max())));
    } catch (const EComPort &) {
        // Not shown: later answers go unnoticed until the port is reopened.
        d->watching = false;
    }
}
