#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file the operator named, opened only when it is what a sound file must
// be: a regular file, reached through any links, no larger than MaxBytes.
// A FIFO would block the open until somebody writes to it, a device such as
// /dev/zero never ends, and a huge file fills the memory; none of them is
// opened or read. Every reader of a slot's file goes through here, and a
// decoder takes the checked descriptor or the bytes read from it.
class RegularFile final
{
public:
    // Well above any sound a slot could use, well below the memory a
    // reader may take for one file.
    static constexpr qint64 MaxBytes = qint64(256) << 20;

    enum class Refusal {
        None,
        Missing,
        BrokenLink, // a link to nothing, or links in a circle
        NotRegular, // a FIFO, a device, a socket, a folder
        TooLarge,
        Unreadable,
    };

    explicit RegularFile(const QString &path);
    ~RegularFile();

    RegularFile(RegularFile &&other) noexcept;
    RegularFile &operator=(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    Refusal refusal() const { return m_refusal; }
    // What the refusal is about, in the operator's words: for NotRegular the
    // kind of file ("канал (FIFO)", "устройство /dev/zero"), for BrokenLink
    // where the link points (empty for a circle), for TooLarge the size in
    // whole MB.
    const QString &detail() const { return m_detail; }

    // The size fstat gave when it was opened.
    qint64 size() const { return m_size; }
    // Owned here and closed with this object; for a decoder that reads
    // descriptors.
    int descriptor() const { return m_fd; }

    // The whole file from its start. None on a read error, or when it grew
    // past MaxBytes since it was opened (refusal() then says which).
    std::optional<QByteArray> readAll();

private:
    void refuse(Refusal refusal, QString detail = {});

    int m_fd = -1;
    Refusal m_refusal = Refusal::None;
    QString m_detail;
    qint64 m_size = 0;
};
