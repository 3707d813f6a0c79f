#include "Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A journal is a few hundred bytes a device; anything far larger is not one.
constexpr qint64 MaxJournalBytes = 512LL * 1024 * 1024;

QString systemError(int error)
{
    return qt_error_string(error);
}

// One write for the whole line; a short write (a full disk) is a failure,
// not a reason to write the rest apart from it.
QString writeLine(const QString &path, const QByteArray &line)
{
    const QFileInfo file(path);
    if (!QDir().mkpath(file.absolutePath()))
        return QStringLiteral("не создать папку %1").arg(file.absolutePath());
    // Not blocking: a FIFO's open would wait for a reader for good, past
    // every signal. A regular file is written as ever.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return errno == ENXIO ? QStringLiteral("это канал (FIFO), и его никто не читает") : systemError(errno);
    QString error;
    const ssize_t written = ::write(fd, line.constData(), std::size_t(line.size()));
    if (written < 0)
        error = systemError(errno);
    else if (written != line.size())
        error = QStringLiteral("записана только часть строки");
    else if (::fdatasync(fd) != 0 && errno != EINVAL)
        error = systemError(errno);
    if (::close(fd) != 0 && error.isEmpty())
        error = systemError(errno);
    return error;
}

} // namespace

QString Journal::defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/soundsetup/journal.jsonl"));
}

Journal::Journal(QString path)
    : m_path(std::move(path))
{
}

QString Journal::append(const QJsonObject &entry)
{
    if (!isKept())
        return {};
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    const QString error = writeLine(m_path, line);
    if (error.isEmpty())
        return {};
    const bool first = !m_failed;
    m_failed = true;
    return first ? QStringLiteral("Не удаётся вести журнал %1: %2. Работа идёт без журнала.").arg(m_path, error)
                 : QString();
}

QList<QJsonObject> Journal::read(const QString &path, QString *error)
{
    QList<QJsonObject> entries;
    QFile file(path);
    if (!file.exists())
        return entries;
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("%1 — не обычный файл").arg(path);
        return entries;
    }
    if (info.size() > MaxJournalBytes) {
        if (error)
            *error = QStringLiteral("%1 — слишком большой файл для журнала").arg(path);
        return entries;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return entries;
    }
    const QByteArray all = file.readAll();
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype end = all.indexOf('\n', from);
        // A last line without its newline is one still being written or cut
        // short: not a line yet.
        if (end < 0)
            break;
        const QByteArray line = all.mid(from, end - from);
        from = end + 1;
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
        if (parse.error == QJsonParseError::NoError && doc.isObject())
            entries << doc.object();
    }
    return entries;
}
