#pragma once

#include "ComPort.h"

#include <QObject>

#include <memory>

class QSerialPort;

// Our serial component on QSerialPort: 9600 8-N-1, no flow control, DTR and
// RTS up while open, and the operator's Russian messages on every failure.
// Received data reaches OnRxChar through the event loop only, so a blocking
// write or a job's wait never runs the handler.
class TBComPort final : public QObject, public ComPort
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBComPort)

public:
    explicit TBComPort(QObject *parent = nullptr);
    ~TBComPort() override;

    void setPort(const QString &name) override;
    QString port() const override;
    void setBaudRate(qint32 baud) override;

    void open() override;
    bool close() override;
    void write(const QByteArray &bytes) override;
    QByteArray read(int count) override;
    QByteArray readWaiting() override;
    bool connected() const override;

private:
    struct Private;

    QString openFailure() const;
    void applyLineSettings();
    void applyTimeouts();
    bool setModemLine(bool (QSerialPort::*setter)(bool), bool level);
    bool deviceHasGone() const;
    void lineFailed();
    void handOverRxChar();
    void deliverRxChar();

    std::unique_ptr<Private> d;
};
