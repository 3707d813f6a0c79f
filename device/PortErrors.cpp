#include "PortErrors.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortErrors {

namespace {

std::vector<char> entryBuffer(int which)
{
    const long size = ::sysconf(which);
    return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

QString userName(uid_t uid)
{
    std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd entry{};
    passwd *found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_name || !*found->pw_name)
        return QString::number(uid);
    return QString::fromLocal8Bit(found->pw_name);
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group *found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->gr_name || !*found->gr_name)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

} // namespace

QString openRefused(int error, const QString &portName, const DeviceAccess &access)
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
        // Joining a group helps only when that group may read and write the
        // port, and nobody should be told to join root. No full stop: the
        // error display adds it.
        if (access.groupReadWrite && !access.group.isEmpty() && access.group != QLatin1String("root"))
            return QStringLiteral("Нет доступа к порту %1: добавьте пользователя в группу %2 и войдите в систему заново")
                .arg(portName, access.group);
        return QStringLiteral("Нет доступа к порту %1: открыть его может только его владелец (%2)")
            .arg(portName, access.owner.isEmpty() ? QStringLiteral("root") : access.owner);
    default:
        // Anything else means the file is no serial line we can drive; the
        // first setting of the open is what the operator is told failed.
        return QStringLiteral("Ошибка функции SetupComm");
    }
}

DeviceAccess deviceAccess(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {userName(st.st_uid), groupName(st.st_gid), (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)};
}

int accessError(const QString &path)
{
    // The effective ids decide an open, so ask with them.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0)
        return 0;
    return errno;
}

} // namespace PortErrors
