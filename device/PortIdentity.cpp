/*
 * Resolves port names to device files and matches them by character device number, so a bare name,
 * a path and a symbolic link to one device compare equal. The key and the adapter lookup both turn
 * the name into a path first, then ask stat what it leads to. Nothing is cached, so an answer can
 * change when an adapter is plugged in or out.
 */
#include "PortIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace PortIdentity {

namespace {

// The character device a path leads to, following links.
bool charDevice(const QString &path, dev_t &device)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // st_rdev is the device the node stands for; st_dev would be the file system holding the node,
    // the same for unrelated ports.
    device = st.st_rdev;
    return true;
}

QString hex4(quint16 id)
{
    // Padded with zeros: 0x403 gives "0403".
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

} // namespace

QString systemLocation(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../")))
        return name;
    return QLatin1String("/dev/") + name;
}

QString deviceKey(const QString &name)
{
    const QString location = systemLocation(name);
    dev_t device{};
    if (charDevice(location, device))
        return QStringLiteral("char %1:%2").arg(major(device)).arg(minor(device));
    const QString canonical = QFileInfo(location).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file; the cleaned absolute path still gives an
    // absent port a key.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(location).absoluteFilePath()) : canonical;
}

Adapter adapterOf(const QString &name, const QString &byIdFolder)
{
    Adapter adapter;
    dev_t device{};
    if (!charDevice(systemLocation(name), device))
        return adapter;
    const QDir byId(byIdFolder);
    // Without System, links to device nodes would be left out; sorting by name settles which of
    // several matching links wins.
    const QFileInfoList links = byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        dev_t other{};
        if (charDevice(link.filePath(), other) && other == device) {
            adapter.byId = link.filePath();
            break;
        }
    }
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        dev_t other{};
        if (!charDevice(info.systemLocation(), other) || other != device)
            continue;
        adapter.serialNumber = info.serialNumber();
        adapter.manufacturer = info.manufacturer();
        adapter.description = info.description();
        if (info.hasVendorIdentifier())
            adapter.vendorId = hex4(info.vendorIdentifier());
        if (info.hasProductIdentifier())
            adapter.productId = hex4(info.productIdentifier());
        break;
    }
    return adapter;
}

} // namespace PortIdentity
