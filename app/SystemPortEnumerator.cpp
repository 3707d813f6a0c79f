/*
 * Lists the names of the serial ports; with no ports the list is empty, not nullopt.
 */
#include "SystemPortEnumerator.h"

#include <QSerialPortInfo>

std::optional<QStringList> SystemPortEnumerator::portNames() const
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}
