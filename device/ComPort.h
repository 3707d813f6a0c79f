#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What the program needs of a serial component. Every failing operation
// raises EComPort with the operator's message.
class ComPort
{
public:
    using RxCharHandler = std::function<void(int count)>;

    virtual ~ComPort() = default;

    // Refused with "Нельзя менять свойство, пока порт открыт" while open.
    virtual void setPort(const QString &name) = 0;
    virtual QString port() const = 0;
    virtual void setBaudRate(qint32 baud) = 0;

    // Success at once when already open; on failure the port stays closed.
    virtual void open() = 0;
    // Returns whether the port is closed afterwards.
    virtual bool close() = 0;
    // Blocks until the bytes are handed to the driver.
    virtual void write(const QByteArray &bytes) = 0;
    // What is waiting, at most count bytes, at once.
    virtual QByteArray read(int count) = 0;
    // Everything the line holds at this moment, read at once without the
    // event loop: what came before anything was said to the device.
    virtual QByteArray readWaiting() = 0;
    // The open flag.
    virtual bool connected() const = 0;

    // Called on the window's thread, from its event loop only, with the
    // number of bytes waiting (never 0). An EComPort raised inside ends the
    // watching of the line until the port is opened again; it is not shown.
    void setOnRxChar(RxCharHandler handler) { m_onRxChar = std::move(handler); }
    // Called on the window's thread, from its event loop only, when the open
    // line reports the device gone (its device file removed, the line hung
    // up): every request on it would fail from now on.
    void setOnLineGone(std::function<void()> handler) { m_onLineGone = std::move(handler); }

protected:
    RxCharHandler m_onRxChar;
    std::function<void()> m_onLineGone;
};
