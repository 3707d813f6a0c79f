/*
 * Walks the chunks of a RIFF file up to its data chunk and notes what the format, fact and data
 * headers claim beside the bytes that are really there. The other methods only interpret those
 * notes: whether the format makes sense, whether the file was cut, how long it should be. For a
 * data size left open by a streaming writer, patches() works out the sizes to put in instead.
 */
#include "WavHeader.h"

#include "RegularFile.h"
#include "SoundBytes.h"

#include <algorithm>
#include <climits>

namespace {

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    // Read as unsigned char, since a signed char above 0x7F would spread its sign over the higher
    // bits. The bytes 44 AC 00 00 give 0xAC44, which is 44100. The caller makes sure four bytes
    // are there.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

constexpr quint16 Extensible = 0xFFFE;

// Russian counting words: 1 байт, 2 байта, 5 байт, 21 байт.
QString counted(qint64 n, const char *one, const char *few, const char *many)
{
    const qint64 tens = n % 100;
    const qint64 units = n % 10;
    // The teens are tested first because their last digit misleads: 111 ends in 1 but takes the
    // "many" form, while 101 takes "one" and 22 takes "few".
    const char *word = tens >= 11 && tens <= 14 ? many : units == 1 ? one : units >= 2 && units <= 4 ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

} // namespace

bool WavHeader::isRiffWave(const QByteArray &bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

WavHeader WavHeader::read(const SoundBytes &bytes)
{
    WavHeader header;
    const qint64 length = bytes.size();
    // The first chunk follows the 12 bytes of RIFF, size and WAVE. Those are not checked here;
    // isRiffWave() does that.
    qint64 at = 12;
    while (at + 8 <= length) {
        const QByteArray head = bytes.bytes(at, 8);
        if (head.size() < 8)
            break;
        const QByteArray id = head.left(4);
        const quint32 size = le32(head, 4);
        const qint64 body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= length) {
            // 26 bytes reach just past the two at offset 24, where the extensible form keeps its
            // encoding. A plain format chunk of 16 bytes is read as it is.
            const QByteArray fmt = bytes.bytes(body, std::min<qint64>(size, 26));
            if (fmt.size() < 16)
                break;
            header.m_hasFormat = true;
            header.m_formatTag = le16(fmt, 0);
            header.m_channels = le16(fmt, 2);
            header.m_rate = le32(fmt, 4);
            header.m_byteRate = le32(fmt, 8);
            header.m_blockAlign = le16(fmt, 12);
            header.m_bitsPerSample = le16(fmt, 14);
            // The extensible form names its encoding in the first two bytes
            // of its sub-format.
            if (header.m_formatTag == Extensible && size >= 40 && fmt.size() >= 26)
                header.m_formatTag = le16(fmt, 24);
        } else if (id == "fact" && size >= 4 && body + 4 <= length) {
            const QByteArray fact = bytes.bytes(body, 4);
            if (fact.size() < 4)
                break;
            header.m_factFrames = le32(fact, 0);
            header.m_factAt = at;
        } else if (id == "data") {
            // The walk ends at the data, so a format or fact chunk placed after it goes unseen.
            // The held bytes run to the end of the file and include any chunks that follow the
            // samples.
            header.m_hasData = true;
            header.m_dataAt = at;
            header.m_dataSize = size;
            header.m_dataHeld = length - body;
            return header;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6. The sum is 64-bit, so a
        // huge size lands past the end and stops the loop instead of wrapping back.
        at = body + qint64(size) + (size & 1);
    }
    // No data chunk: the file was cut in its header when the last chunk runs
    // past the end, or the RIFF size promises more than is there.
    const QByteArray riff = bytes.bytes(4, 4);
    const quint32 riffSize = riff.size() == 4 ? le32(riff, 0) : 0;
    // A streaming writer's placeholder here is no proof of a cut, so it is left out of the test
    // below. A real RIFF size leaves out its own first 8 bytes: 1000 promises a file of 1008.
    const bool riffSizeUnknown = riffSize == 0 || qint64(riffSize) > RegularFile::MaxBytes;
    header.m_cutBeforeData = at > length || (at < length && length - at < 8)
        || (!riffSizeUnknown && qint64(riffSize) + 8 > length);
    return header;
}

// Only for these formats may blockAlign be taken as the size of one frame; a block of a compressed
// format can hold many frames.
bool WavHeader::isPlainSamples() const
{
    // PCM, float, A-law and mu-law: one block a frame.
    return m_hasFormat && (m_formatTag == 1 || m_formatTag == 3 || m_formatTag == 6 || m_formatTag == 7);
}

QString WavHeader::formatFault() const
{
    if (!m_hasFormat)
        return {};
    const QString prefix = QStringLiteral("испорчен заголовок WAV: в нём ");
    if (m_channels == 0 || m_channels > MaxChannels)
        return prefix
            + QStringLiteral("%1, а читаются звуки с 1–%2 каналами")
                  .arg(counted(m_channels, "канал", "канала", "каналов"))
                  .arg(MaxChannels);
    if (m_rate < MinRate || m_rate > MaxRate)
        return prefix + QStringLiteral("частота %1 Гц, а читаются звуки от %2 до %3 Гц").arg(m_rate).arg(MinRate).arg(MaxRate);
    // The checks below hold only where a block is one frame; other encodings set their own block
    // and bit sizes.
    if (!isPlainSamples())
        return {};
    // Tested by itself because 0 bits would give a frame of 0 bytes, which a blockAlign of 0 would
    // match.
    if (m_bitsPerSample == 0)
        return prefix + QStringLiteral("0 бит на отсчёт");
    // Bits are rounded up to whole bytes for each channel: two channels of 24 bits need 6 bytes,
    // two of 12 bits need 4.
    const int frame = m_channels * ((m_bitsPerSample + 7) / 8);
    if (m_blockAlign != frame)
        return prefix
            + QStringLiteral("кадр по %1, а нужно %2: %3 по %4 бит")
                  .arg(counted(m_blockAlign, "байту", "байта", "байт"), counted(frame, "байт", "байта", "байт"),
                       counted(m_channels, "канал", "канала", "каналов"))
                  .arg(m_bitsPerSample);
    return {};
}

bool WavHeader::isSizeUnknown() const
{
    // No file of ours holds more than MaxBytes: a size beyond it is a guess.
    return m_hasData && ((m_dataSize == 0 && m_dataHeld > 0) || qint64(m_dataSize) > RegularFile::MaxBytes);
}

qint64 WavHeader::dataBytes() const
{
    if (!m_hasData)
        return 0;
    // A known size also keeps out the chunks after the samples, and the smaller of the two covers
    // a file cut short.
    return isSizeUnknown() ? m_dataHeld : std::min(qint64(m_dataSize), m_dataHeld);
}

bool WavHeader::isTruncated() const
{
    if (m_cutBeforeData)
        return true;
    if (!m_hasData)
        return false;
    if (!isSizeUnknown())
        return qint64(m_dataSize) > m_dataHeld;
    // With no size to go by, only a frame broken off tells a cut: a file
    // cut on a frame's edge cannot be told from a whole one.
    return isPlainSamples() && m_blockAlign > 0 && m_dataHeld % m_blockAlign != 0;
}

// Goes by the sizes the header states, not by the bytes held, so a cut file still tells its full
// length. The fact chunk's frame count comes first, then data size over frame size, then the byte
// rate. At 44100 Hz with 4-byte frames, 88200 bytes are 22050 frames, or 500 ms.
std::optional<int> WavHeader::promisedMs() const
{
    if (!m_hasData || isSizeUnknown() || m_rate == 0)
        return std::nullopt;
    qint64 frames = 0;
    if (m_factFrames) {
        frames = *m_factFrames;
    } else if (isPlainSamples() && m_blockAlign > 0) {
        frames = m_dataSize / m_blockAlign;
    } else if (m_byteRate > 0) {
        return int(std::min<qint64>((qint64(m_dataSize) * 1000 + m_byteRate / 2) / m_byteRate, INT_MAX));
    } else {
        return std::nullopt;
    }
    return int(std::min<qint64>((frames * 1000 + m_rate / 2) / m_rate, INT_MAX));
}

std::optional<qint64> WavHeader::heldFrames() const
{
    if (!isPlainSamples() || m_blockAlign == 0)
        return std::nullopt;
    // A frame broken off at the end is dropped: 10 bytes of 4-byte frames hold 2.
    return dataBytes() / m_blockAlign;
}

bool WavHeader::holdsNoWholeFrame() const
{
    // A complete file whose data chunk is empty does not count here, since nothing was cut from
    // it.
    return isTruncated() && (!m_hasData || (m_blockAlign > 0 && m_dataHeld < m_blockAlign));
}

QList<QPair<qint64, QByteArray>> WavHeader::patches(qint64 size) const
{
    if (!isSizeUnknown())
        return {};
    const auto le = [](quint32 value) {
        QByteArray four(4, Qt::Uninitialized);
        putLe32(four, 0, value);
        return four;
    };
    // With 1003 bytes held and 4-byte frames, the data size becomes 1000 and the fact count 250,
    // so a broken last frame is left out. Each patch replaces four bytes in place; the offsets
    // skip the chunk's id, or its id and size for fact.
    const qint64 whole = isPlainSamples() && m_blockAlign > 0 ? m_dataHeld - m_dataHeld % m_blockAlign : m_dataHeld;
    QList<QPair<qint64, QByteArray>> out{{m_dataAt + 4, le(quint32(whole))},
                                         {4, le(quint32(std::min<qint64>(size - 8, UINT_MAX)))}};
    if (m_factAt >= 0 && isPlainSamples() && m_blockAlign > 0)
        out.append({m_factAt + 8, le(quint32(whole / m_blockAlign))});
    return out;
}
