#pragma once

#include <QString>

// The operator's messages for a port that cannot be opened, told apart the
// way Linux reports them. Qt gives one PermissionError for "held by another
// program" and "not allowed", so the cause is asked of the file system.
namespace PortErrors {

// Who may open a device file, as its owner, group and mode say.
struct DeviceAccess
{
    QString owner;               // user name, or the number when it has none
    QString group;               // empty when the group has no name
    bool groupReadWrite = false; // the group may read and write it
};

// The message for an open of portName refused with this errno.
QString openRefused(int error, const QString &portName, const DeviceAccess &access = {});

// The owner, group and group rights of the device file.
DeviceAccess deviceAccess(const QString &path);

// The errno an attempt to read and write the file would meet for this
// process (0 when it would be allowed).
int accessError(const QString &path);

} // namespace PortErrors
