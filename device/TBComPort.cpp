#include "TBComPort.h"

#include "EComPort.h"

// Placeholder until the component lands: behaves as a port that never opens.
struct TBComPort::Private
{
    QString name = QStringLiteral("COM1");
};

TBComPort::TBComPort(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

TBComPort::~TBComPort() = default;

void TBComPort::setPort(const QString &name) { d->name = name; }
QString TBComPort::port() const { return d->name; }
void TBComPort::setBaudRate(qint32) {}
void TBComPort::open() { throw EComPort(QStringLiteral("Попытка открыть несуществующий COM-порт")); }
bool TBComPort::close() { return true; }
void TBComPort::write(const QByteArray &) {}
QByteArray TBComPort::read(int) { return {}; }
bool TBComPort::connected() const { return false; }
