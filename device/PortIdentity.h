#pragma once

#include <QString>

// What a port name stands for on this system: the device file it opens,
// the device itself (two names may lead to one), and what the system
// knows of the adapter behind it.
namespace PortIdentity {

// The device file QSerialPort opens for a port name.
QString systemLocation(const QString &name);

// The same for every name of one device: its character device's number
// where the file is one, else its canonical path, else the location as
// written.
QString deviceKey(const QString &name);

struct Adapter
{
    QString byId;          // its /dev/serial/by-id/ name; empty without one
    QString serialNumber;  // the USB adapter's, as the system reports them
    QString manufacturer;
    QString description;
    QString vendorId;      // four hex digits; empty when unknown
    QString productId;
};

// Where udev names each USB serial adapter by its make and serial number.
inline constexpr const char *ByIdFolder = "/dev/serial/by-id";

// What the system knows of the adapter behind a port name: the link in
// byIdFolder that leads to the same device, and what QSerialPortInfo lists
// for it; all empty for a port it does not know (a pseudo-terminal without
// a link, a name that is not there).
Adapter adapterOf(const QString &name, const QString &byIdFolder = QString::fromLatin1(ByIdFolder));

} // namespace PortIdentity
