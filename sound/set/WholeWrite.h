#pragma once

#include <QByteArray>
#include <QFileDevice>

namespace WholeWrite {

// Writes every byte and flushes them. A short write is gone on from, so the
// write that then fails leaves the system's own reason in errorString() (a
// full disk: "No space left on device"), where a short write alone leaves
// none; and nothing is left in Qt's buffer for a close that cannot fail.
bool write(QFileDevice &file, const char *data, qint64 size);
inline bool write(QFileDevice &file, const QByteArray &bytes)
{
    return write(file, bytes.constData(), bytes.size());
}

} // namespace WholeWrite
