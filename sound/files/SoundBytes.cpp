/*
 * Serves byte ranges from a descriptor or from memory, laying the patches over whatever either
 * source gave. Both the window and the long reads are filled through read(), so all callers see
 * the same patched bytes. bytes() refills its window although it is const, so calls on one object
 * from several threads need a lock.
 */
#include "SoundBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

SoundBytes::SoundBytes(int descriptor, qint64 size)
    : m_fd(descriptor)
    , m_size(std::max<qint64>(0, size))
{
}

SoundBytes::SoundBytes(QByteArray bytes)
    : m_bytes(std::move(bytes))
    , m_size(m_bytes.size())
{
}

qint64 SoundBytes::read(qint64 at, char *to, qint64 length) const
{
    if (at < 0 || length < 0)
        return -1;
    // A start past the end gives 0 bytes, not an error: with a size of 100, 20 bytes asked for at
    // 90 give 10, and at 120 none.
    const qint64 n = std::clamp<qint64>(m_size - at, 0, length);
    qint64 got = 0;
    if (m_fd < 0) {
        if (n > 0)
            std::memcpy(to, m_bytes.constData() + at, std::size_t(n));
        got = n;
    } else {
        while (got < n) {
            const ssize_t r = ::pread(m_fd, to + got, std::size_t(n - got), off_t(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            if (r == 0)
                break; // cut shorter since it was opened
            got += r;
        }
    }
    // Patches go on in the order they were added, so a later one wins where two overlap. None
    // lengthens the result: 42 bytes read from 0, with four patched at 40, take only two of them.
    for (const auto &[from, with] : m_patches) {
        const qint64 begin = std::max(at, from);
        const qint64 end = std::min(at + got, from + with.size());
        if (begin < end)
            std::memcpy(to + (begin - at), with.constData() + (begin - from), std::size_t(end - begin));
    }
    return got;
}

QByteArray SoundBytes::bytes(qint64 at, qint64 length) const
{
    constexpr qint64 Window = qint64(64) << 10;
    if (length <= Window / 4 && at >= 0) {
        if (m_windowAt < 0 || at < m_windowAt || at + length > m_windowAt + m_window.size()) {
            m_window.resize(qsizetype(std::clamp<qint64>(m_size - at, 0, Window)));
            const qint64 got = read(at, m_window.data(), m_window.size());
            m_window.truncate(qsizetype(std::max<qint64>(0, got)));
            m_windowAt = at;
        }
        const qint64 from = at - m_windowAt;
        return m_window.mid(qsizetype(from), qsizetype(std::min<qint64>(length, m_window.size() - from)));
    }
    QByteArray out(qsizetype(std::clamp<qint64>(m_size - at, 0, length)), Qt::Uninitialized);
    const qint64 got = read(at, out.data(), out.size());
    out.truncate(qsizetype(std::max<qint64>(0, got)));
    return out;
}

void SoundBytes::patch(qint64 at, const QByteArray &with)
{
    m_patches << qMakePair(at, with);
    // The window may still hold these bytes as they were before the patch.
    m_windowAt = -1;
}
