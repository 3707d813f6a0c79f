#include "Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A journal is a few hundred bytes a device; anything far larger is not one.
constexpr qint64 MaxJournalBytes = 512LL * 1024 * 1024;

QString systemError(int error)
{
    return qt_error_string(error);
}

// The writers' turn at the file, tried for at most `most`.
bool lockFor(int fd, std::chrono::milliseconds most)
{
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Whether the regular file open for appending at fd ends inside a line:
// one whose write was cut short. Looked at through a descriptor of its own,
// as the appending one cannot read.
bool endsTorn(int fd, const QString &path)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return false;
    const int reading = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (reading < 0)
        return false;
    struct stat same{};
    char last = '\n';
    const bool torn = ::fstat(reading, &same) == 0 && same.st_dev == info.st_dev && same.st_ino == info.st_ino
        && ::pread(reading, &last, 1, info.st_size - 1) == 1 && last != '\n';
    ::close(reading);
    return torn;
}

// One write for the whole line; a short write (a full disk) is a failure,
// not a reason to write the rest apart from it.
QString writeLine(const QString &path, QByteArray line)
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
    // A torn line before ours is ended in the same write, so ours stands
    // whole on a line of its own; the torn one is passed over on reading.
    // Another writer's line may be on its way in (a long write shows in
    // parts): the writers take turns through a lock, held no longer than a
    // write and its sync. One that is not had in a second is not waited
    // for, and the torn line not looked at.
    const bool locked = lockFor(fd, std::chrono::seconds(1));
    if (locked && endsTorn(fd, path))
        line.prepend('\n');
    QString error;
    const ssize_t written = ::write(fd, line.constData(), std::size_t(line.size()));
    if (written < 0)
        error = systemError(errno);
    else if (written != line.size())
        error = QStringLiteral("записана только часть строки");
    else if (::fdatasync(fd) != 0 && errno != EINVAL)
        error = systemError(errno);
    if (locked)
        ::flock(fd, LOCK_UN);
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

QList<QJsonObject> Journal::read(const QString &path, QString *error, qsizetype *tooLong)
{
    QList<QJsonObject> entries;
    if (tooLong)
        *tooLong = 0;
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
    // Read in blocks: a line too long is counted and passed over, never
    // held whole. A last line without its newline is one still being
    // written or cut short: not a line yet.
    QByteArray line;
    bool skipping = false;
    for (;;) {
        const QByteArray block = file.read(64 * 1024);
        if (block.isEmpty())
            break;
        qsizetype from = 0;
        while (from < block.size()) {
            const qsizetype end = block.indexOf('\n', from);
            const qsizetype to = end < 0 ? block.size() : end;
            if (!skipping) {
                line += QByteArrayView(block).sliced(from, to - from);
                if (line.size() > MaxLineBytes) {
                    skipping = true;
                    line.clear();
                }
            }
            from = to + 1;
            if (end < 0)
                break;
            if (skipping) {
                if (tooLong)
                    ++*tooLong;
            } else {
                QJsonParseError parse{};
                const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
                if (parse.error == QJsonParseError::NoError && doc.isObject())
                    entries << doc.object();
            }
            line.clear();
            skipping = false;
        }
    }
    return entries;
}
