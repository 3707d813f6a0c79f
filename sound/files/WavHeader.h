#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class SoundBytes;

// What a RIFF WAV's chunks say, read without the decoder: the decoder
// quietly plays what is there of a file broken off, takes any numbers in
// the format chunk, and knows nothing of the sizes that writers streaming
// into a pipe leave behind.
class WavHeader final
{
public:
    // The sample rates a set's sound may have: down to what no recording
    // uses any more, up to the highest rate sound cards play.
    static constexpr quint32 MinRate = 1000;
    static constexpr quint32 MaxRate = 192000;
    static constexpr quint16 MaxChannels = 8; // what the player mixes down

    static bool isRiffWave(const QByteArray &bytes);
    // Reads only the chunks' headers, of a file of any size.
    static WavHeader read(const SoundBytes &bytes);

    bool hasFormat() const { return m_hasFormat; }
    quint32 rate() const { return m_rate; }
    quint16 blockAlign() const { return m_blockAlign; }

    // Empty when the format chunk's numbers make sense together; otherwise
    // what is wrong with them, in the operator's words.
    QString formatFault() const;

    // Writers that stream (sox, ffmpeg, arecord into a pipe) cannot go back
    // to fill in the data size, and leave 0 or some number no file of ours
    // holds: the samples then run to the end of the file.
    bool isSizeUnknown() const;
    // Cut before its data, or its data ends before its size says, or ends
    // inside a sample frame.
    bool isTruncated() const;
    // The length the header promises in ms, when it tells it.
    std::optional<int> promisedMs() const;
    // The whole sample frames the file holds, for formats with one block a
    // frame; none for the others.
    std::optional<qint64> heldFrames() const;
    // Cut before its data, or before the first whole frame of it.
    bool holdsNoWholeFrame() const;

    // Where the sizes are a streaming writer's guess, the bytes to put in
    // place (where, what) in a file of `size` bytes, so the decoder sees the
    // sizes of what the file holds; none when the sizes are true.
    QList<QPair<qint64, QByteArray>> patches(qint64 size) const;

private:
    bool isPlainSamples() const;
    qint64 dataBytes() const;

    bool m_hasFormat = false;
    quint16 m_formatTag = 0; // the sub-format's for the extensible form
    quint16 m_channels = 0;
    quint32 m_rate = 0;
    quint32 m_byteRate = 0;
    quint16 m_blockAlign = 0;
    quint16 m_bitsPerSample = 0;
    std::optional<quint32> m_factFrames;
    qsizetype m_factAt = -1;
    bool m_hasData = false;
    qsizetype m_dataAt = -1; // where the data chunk's header starts
    quint32 m_dataSize = 0;
    qint64 m_dataHeld = 0;   // bytes from the data chunk's body to the end of the file
    bool m_cutBeforeData = false;
};
