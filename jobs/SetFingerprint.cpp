#include "SetFingerprint.h"

#include "SoundSet.h"
#include "SoundSlot.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SetFingerprint {

namespace {

// No slot file is anywhere near this; a larger one is not read.
constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;

// Adds the file's bytes; false when it is not a regular file of a sane
// size that reads to its end. Opened without blocking so that a FIFO
// under a slot's name cannot hold the job up.
bool addFile(QCryptographicHash &hash, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxFileBytes;
    if (ok) {
        hash.addData(QByteArray::number(qint64(st.st_size)) + ':');
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            hash.addData(QByteArrayView(buffer, n));
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

QString of(const SoundSet &set)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        hash.addData(QByteArray::number(slot.Index) + '=');
        const SoundSet::File file = set.file(slot);
        QCryptographicHash one(QCryptographicHash::Sha256);
        if (file.exists && addFile(one, file.path))
            hash.addData(one.result());
        else
            hash.addData(QByteArrayView("missing"));
        hash.addData(QByteArrayView(";"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace SetFingerprint
