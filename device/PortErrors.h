#pragma once

#include <QString>

// The operator's messages for a port that cannot be opened, told apart the
// way Linux reports them. Qt gives one PermissionError for "held by another
// program" and "not allowed", so the cause is asked of the file system.
namespace PortErrors {

// The message for an open refused with this errno; deviceGroup names the
// group to join when the refusal is a permission one.
QString openRefused(int error, const QString &deviceGroup);

// The group owning the device file, "dialout" when it cannot be told.
QString deviceGroup(const QString &path);

// The errno an attempt to read and write the file would meet for this
// process (0 when it would be allowed).
int accessError(const QString &path);

} // namespace PortErrors
