/*
 * Opens a file for reading if it is a regular one within MaxBytes, and otherwise keeps a reason
 * for refusing it. The constructor checks the name before opening and the descriptor after, so
 * readAll() works on the very file that was checked. A descriptor of -1 marks an object that was
 * refused or moved from; otherwise the object owns it and closes it.
 */
#include "RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files of no known size (/proc and the like) are read in steps from here.
constexpr qint64 FirstStep = qint64(64) << 10;

QString linkTarget(const QByteArray &name)
{
    // readlink() adds no terminating zero, so the length it returns bounds the text. The target
    // comes back as written in the link, which may be a relative path.
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, qsizetype(length))) : QString();
}

QString resolved(const QByteArray &name)
{
    // realpath() allocates the result, which must be freed here; when it fails, the name is shown
    // as given.
    char *path = ::realpath(name.constData(), nullptr);
    if (!path)
        return QFile::decodeName(name);
    const QString text = QFile::decodeName(path);
    std::free(path);
    return text;
}

QString kindOf(const struct stat &st, const QByteArray &name)
{
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("канал (FIFO)");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("устройство %1").arg(resolved(name));
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("сокет");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("папка");
    return QStringLiteral("особый файл");
}

QString megabytes(qint64 bytes)
{
    // Rounds up, so a size just over a limit does not read as the limit: 1048577 bytes give 2.
    return QString::number((bytes + (qint64(1) << 20) - 1) >> 20);
}

} // namespace

RegularFile::RegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device has effects of its
    // own (a terminal's modem lines), and a FIFO's open would wait for a
    // writer.
    struct stat target{};
    if (::stat(name.constData(), &target) != 0) {
        // Saved at once, because the lstat() below may overwrite errno.
        const int error = errno;
        // stat() follows links and lstat() does not. For a link to a file that is gone the first
        // fails and the second finds the link, so the refusal can name its target.
        struct stat link{};
        if (error == ELOOP)
            refuse(Refusal::BrokenLink);
        else if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            refuse(Refusal::BrokenLink, linkTarget(name));
        else
            refuse(error == ENOENT || error == ENOTDIR ? Refusal::Missing : Refusal::Unreadable);
        return;
    }
    if (!S_ISREG(target.st_mode)) {
        refuse(Refusal::NotRegular, kindOf(target, name));
        return;
    }
    if (target.st_size > MaxBytes) {
        refuse(Refusal::TooLarge, megabytes(target.st_size));
        return;
    }
    // Non-blocking all the same: the name may stand for something else by
    // now, and what was opened is looked at again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refuse(errno == ENOENT ? Refusal::Missing : errno == ELOOP ? Refusal::BrokenLink : Refusal::Unreadable);
        return;
    }
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > MaxBytes) {
        if (!S_ISREG(opened.st_mode))
            refuse(Refusal::NotRegular, kindOf(opened, name));
        else
            refuse(opened.st_size > MaxBytes ? Refusal::TooLarge : Refusal::Unreadable, megabytes(opened.st_size));
        ::close(fd);
        return;
    }
    // Set last, so a valid descriptor means that the checks passed. The size is a hint for the
    // first buffer; /proc files report 0.
    m_fd = fd;
    m_size = opened.st_size;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RegularFile::RegularFile(RegularFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_refusal(other.m_refusal)
    , m_detail(std::move(other.m_detail))
    , m_size(other.m_size)
{
}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept
{
    // Without this test, assigning an object to itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_refusal = other.m_refusal;
        m_detail = std::move(other.m_detail);
        m_size = other.m_size;
    }
    return *this;
}

std::optional<QByteArray> RegularFile::readAll()
{
    // The refusal from the constructor stays as it was.
    if (m_fd < 0)
        return std::nullopt;
    // One byte more than fstat told, to see a file that grew meanwhile.
    QByteArray bytes(qsizetype(std::max(m_size + 1, FirstStep)), Qt::Uninitialized);
    qint64 held = 0;
    for (;;) {
        // A full buffer does not show whether the file has ended. A steady 100000-byte file gets
        // 100001 bytes and never comes here; one of unknown size grows from 64 KiB to 128 KiB and
        // on.
        if (held == bytes.size()) {
            if (held > MaxBytes) {
                refuse(Refusal::TooLarge, megabytes(held));
                return std::nullopt;
            }
            // The cap lies one byte past the limit, so a file of exactly MaxBytes still fits and a
            // longer one is noticed.
            bytes.resize(qsizetype(std::min(held * 2, MaxBytes + 1)));
        }
        // Reads at an explicit offset and leaves the file position alone, so a further call starts
        // from the beginning again. A short read just goes round once more.
        const ssize_t got = ::pread(m_fd, bytes.data() + held, std::size_t(bytes.size() - held), off_t(held));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            refuse(Refusal::Unreadable);
            return std::nullopt;
        }
        // The buffer has room at this point, so zero can only mean the end of the file.
        if (got == 0)
            break;
        held += got;
    }
    // Cuts off the tail that was never filled, which holds uninitialized bytes.
    bytes.truncate(qsizetype(held));
    return bytes;
}

void RegularFile::refuse(Refusal refusal, QString detail)
{
    // Reason and detail are replaced together, so no detail of an earlier refusal remains. The
    // descriptor is left alone: after a failed read it stays open until the object closes it.
    m_refusal = refusal;
    m_detail = std::move(detail);
}
