#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// A sound file's bytes as the header reader and the decoder see them:
// read on demand from an open descriptor (so a file of hundreds of MB is
// never held whole), or from bytes already in memory; a few of them
// replaced (the sizes a streaming writer left, see WavHeader::patches).
class SoundBytes final
{
public:
    // The descriptor stays its owner's and must outlive this; `size` is
    // what fstat told when it was opened, and nothing past it is read.
    SoundBytes(int descriptor, qint64 size);
    explicit SoundBytes(QByteArray bytes);

    qint64 size() const { return m_size; }
    // Up to `length` bytes from `at` into `to`: fewer at the end, -1 on a
    // read error.
    qint64 read(qint64 at, char *to, qint64 length) const;
    // The same as bytes; fewer at the end, none on an error. Small reads
    // come from a window read ahead, so walking a header of many small
    // chunks costs no read of its own per chunk.
    QByteArray bytes(qint64 at, qint64 length) const;
    // From now on these bytes read as `with`.
    void patch(qint64 at, const QByteArray &with);

private:
    int m_fd = -1;
    QByteArray m_bytes;
    qint64 m_size = 0;
    QList<QPair<qint64, QByteArray>> m_patches;
    mutable QByteArray m_window;
    mutable qint64 m_windowAt = -1;
};
