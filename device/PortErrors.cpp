#include "PortErrors.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortErrors {

QString openRefused(int error, const QString &deviceGroup)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("Попытка открыть несуществующий COM-порт");
    case EBUSY:
        return QStringLiteral("Порт занят другой программой");
    case EACCES:
    case EPERM:
        // No full stop: the error display adds it.
        return QStringLiteral("Нет доступа к порту: добавьте пользователя в группу %1 и войдите в систему заново")
            .arg(deviceGroup.isEmpty() ? QStringLiteral("dialout") : deviceGroup);
    default:
        // Anything else means the file is no serial line we can drive; the
        // first setting of the open is what the operator is told failed.
        return QStringLiteral("Ошибка функции SetupComm");
    }
}

QString deviceGroup(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("dialout");

    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    group entry{};
    group *found = nullptr;
    while (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->gr_name || !*found->gr_name)
        return QStringLiteral("dialout");
    return QString::fromLocal8Bit(found->gr_name);
}

int accessError(const QString &path)
{
    // The effective ids decide an open, so ask with them.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0)
        return 0;
    return errno;
}

} // namespace PortErrors
