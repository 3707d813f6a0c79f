#include "SoundFile.h"

#include "FlacHeader.h"
#include "RegularFile.h"
#include "SoundBytes.h"
#include "SoundDecoder.h"
#include "WavHeader.h"

#include <QMimeDatabase>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Formats that sound editors save under any name the user types, told apart
// by their content with the system's type database. Empty when the bytes are
// no sound file it knows; "WAV" for the WAV forms the decoder does not read
// (RF64, big-endian RIFX).
QString formatOf(const QByteArray &bytes)
{
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    if (type.inherits(QStringLiteral("audio/x-wav")))
        return QStringLiteral("WAV");
    // Vorbis, Opus or FLAC in Ogg: the operator knows the container's name.
    if (type.inherits(QStringLiteral("application/ogg")))
        return QStringLiteral("Ogg");
    if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
        return type.preferredSuffix().toUpper();
    return {};
}

// The formats the decoder reads: one of them that gives no sound is damaged.
bool isDecodedFormat(const QString &format)
{
    return QStringList{QStringLiteral("FLAC"), QStringLiteral("Ogg"), QStringLiteral("MP3"), QStringLiteral("AIFF"),
                       QStringLiteral("W64"), QStringLiteral("OGA"), QStringLiteral("OPUS")}
        .contains(format);
}

} // namespace

SoundFile SoundFile::read(const QString &path, const std::function<bool()> &stopAsked)
{
    return read(path, SoundDecoder::Keep{0, -1, HeldMs}, {}, stopAsked);
}

SoundFile SoundFile::read(const QString &path, const SoundDecoder::Keep &keep, const SoundDecoder::Each &each,
                          const std::function<bool()> &stopAsked)
{
    SoundFile file;
    RegularFile input{path};
    const auto refused = [&] {
        switch (input.refusal()) {
        case RegularFile::Refusal::Missing:
            file.m_problem = Problem::Missing;
            break;
        case RegularFile::Refusal::BrokenLink:
            file.m_problem = Problem::BrokenLink;
            break;
        case RegularFile::Refusal::NotRegular:
            file.m_problem = Problem::NotRegular;
            break;
        case RegularFile::Refusal::TooLarge:
            file.m_problem = Problem::TooLarge;
            break;
        case RegularFile::Refusal::None:
        case RegularFile::Refusal::Unreadable:
            file.m_problem = Problem::Unreadable;
            break;
        }
        file.m_detail = input.detail();
        return file;
    };
    if (!input.isOpen())
        return refused();
    // Read where it lies, as the decoder asks; only a file of no size told
    // (one of /proc's) is read whole first, to see what it holds.
    std::optional<SoundBytes> held;
    if (input.size() > 0) {
        held.emplace(input.descriptor(), input.size());
    } else {
        std::optional<QByteArray> read = input.readAll();
        if (!read)
            return refused();
        held.emplace(std::move(*read));
    }
    SoundBytes &bytes = *held;
    if (bytes.size() == 0) {
        file.m_problem = Problem::Empty;
        return file;
    }
    // Enough for the type database's every rule.
    const QByteArray head = bytes.bytes(0, qint64(64) << 10);
    if (!WavHeader::isRiffWave(head)) {
        // FLAC, MP3, Ogg, AIFF ... under any name, through libsndfile.
        const std::optional<SoundDecoder::Decoded> decoded = SoundDecoder::decode(bytes, keep, each, stopAsked);
        if (decoded && (decoded->frames > 0 || decoded->cutAtMax)) {
            file.take(*decoded);
            return file;
        }
        if (stopAsked && stopAsked()) {
            file.m_problem = Problem::Stopped;
            return file;
        }
        const QString format = formatOf(head);
        // A file of a format read here that gives no sound is damaged, not
        // empty: a cut Ogg opens on its headers and reads nothing.
        if (decoded && !isDecodedFormat(format)) {
            file.take(*decoded);
            return file;
        }
        if (decoded) {
            file.m_problem = Problem::OtherFormat;
            file.m_otherFormat = format;
        } else if (format == QLatin1String("WAV")) {
            file.m_problem = Problem::UnsupportedWav;
        } else if (format.isEmpty()) {
            file.m_problem = Problem::NotWav;
        } else {
            file.m_problem = Problem::OtherFormat;
            file.m_otherFormat = format;
            // A valid FLAC of wider samples than the decoder takes is not
            // a damaged one.
            if (const std::optional<int> bits = FlacHeader::bitsPerSample(head);
                bits && *bits > FlacHeader::MaxDecodedBits)
                file.m_unreadBits = *bits;
        }
        return file;
    }
    const WavHeader header = WavHeader::read(bytes);
    file.m_detail = header.formatFault();
    if (!file.m_detail.isEmpty()) {
        // Numbers the decoder would take as they are: a second of sound
        // played as a day, a frame read across its neighbour.
        file.m_problem = Problem::BadHeader;
        return file;
    }
    const std::optional<qint64> frames = header.heldFrames();
    if (frames && header.rate() > 0 && *frames / header.rate() >= MaxSeconds) {
        file.m_problem = Problem::TooLongToRead;
        file.m_detail = QString::number((*frames / header.rate() + 59) / 60);
        return file;
    }
    file.m_truncated = header.isTruncated();
    if (file.m_truncated)
        file.m_declaredMs = header.promisedMs().value_or(0);

    for (const auto &[at, with] : header.patches(bytes.size()))
        bytes.patch(at, with);
    const std::optional<SoundDecoder::Decoded> decoded = SoundDecoder::decode(bytes, keep, each, stopAsked);
    if (!decoded && stopAsked && stopAsked()) {
        file.m_problem = Problem::Stopped;
        return file;
    }
    if (!decoded) {
        // A data chunk cut inside its first block may be refused as well.
        file.m_problem = header.holdsNoWholeFrame() ? Problem::BrokenOff : Problem::UnsupportedWav;
        return file;
    }
    if (decoded->frames == 0) {
        file.m_problem = file.m_truncated ? Problem::BrokenOff : Problem::Empty;
        return file;
    }
    file.take(*decoded);
    return file;
}

void SoundFile::take(const SoundDecoder::Decoded &decoded)
{
    m_format = decoded.format;
    m_isMp3 = decoded.isMp3;
    if (decoded.cutAtMax) {
        m_problem = Problem::TooLongToRead;
        const qint64 minutes = decoded.claimedFrames > 0 && decoded.sound->rate > 0
            ? (decoded.claimedFrames / decoded.sound->rate + 59) / 60
            : 0;
        m_detail = minutes > MaxSeconds / 60 ? QString::number(minutes) : QStringLiteral("больше %1").arg(MaxSeconds / 60);
        return;
    }
    if (decoded.frames == 0) {
        m_problem = Problem::Empty;
        return;
    }
    // Played, a NaN comes out as full scale: a click for each, a roar for
    // a file of them. Nothing of such a file reaches a player.
    if (decoded.notNumbers > 0) {
        m_problem = Problem::NotNumbers;
        m_detail = QString::number(decoded.notNumbers);
        return;
    }
    m_sound = decoded.sound;
    m_frames = decoded.frames;
    m_levels = decoded.levels;
    m_fullScale = decoded.fullScale;
}

QString SoundFile::problemText() const
{
    switch (m_problem) {
    case Problem::None:
        return {};
    case Problem::Missing:
        return QStringLiteral("файл не найден");
    case Problem::BrokenLink:
        return m_detail.isEmpty() ? QStringLiteral("битая ссылка: ссылки ведут по кругу, файла за ними нет")
                                  : QStringLiteral("битая ссылка: ведёт на %1, а такого файла нет").arg(m_detail);
    case Problem::NotRegular:
        return QStringLiteral("не обычный файл: это %1").arg(m_detail);
    case Problem::TooLarge:
        return QStringLiteral("файл слишком большой: %1 МБ, а читаются файлы до %2 МБ")
            .arg(m_detail)
            .arg(RegularFile::MaxBytes >> 20);
    case Problem::TooLongToRead:
        return QStringLiteral("звук длится %1 мин, а читаются звуки до %2 мин").arg(m_detail).arg(MaxSeconds / 60);
    case Problem::Unreadable:
        return QStringLiteral("файл не читается");
    case Problem::Empty:
        return QStringLiteral("файл пуст");
    case Problem::OtherFormat:
        if (m_unreadBits > 0)
            return QStringLiteral("FLAC с %1 %2 на отсчёт не читается: сохраните его с 24 или 16 битами")
                .arg(m_unreadBits)
                .arg(m_unreadBits % 10 == 1 && m_unreadBits % 100 != 11 ? QStringLiteral("битом")
                                                                        : QStringLiteral("битами"));
        // A format the decoder reads, and still it did not: the file is
        // damaged, not of the wrong kind.
        if (isDecodedFormat(m_otherFormat))
            return QStringLiteral("файл %1 повреждён или не дописан: звук не читается").arg(m_otherFormat);
        return QStringLiteral("это файл %1, а такой формат программа не читает: сохраните звук в WAV, FLAC, Ogg или MP3")
            .arg(m_otherFormat);
    case Problem::NotWav:
        return QStringLiteral("не звуковой файл");
    case Problem::UnsupportedWav:
        return QStringLiteral("не звуковой файл WAV или его формат не поддерживается");
    case Problem::BrokenOff:
        return QStringLiteral("файл оборван до начала звука");
    case Problem::BadHeader:
        return m_detail;
    case Problem::Stopped:
        return QStringLiteral("чтение остановлено");
    case Problem::NotNumbers:
        return QStringLiteral("в файле есть нечисловые отсчёты (NaN/∞): %1 шт.").arg(m_detail);
    }
    return {};
}
