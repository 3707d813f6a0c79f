#include "SoundFile.h"

#include "AudioConvert.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

bool isRiffWave(const QByteArray &bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

// What a WAV's chunks say about its length, read without the decoder: the
// decoder quietly plays what is there of a file broken off.
struct WavLayout
{
    std::optional<quint16> formatTag;
    std::optional<quint32> rate;
    std::optional<quint32> byteRate;
    std::optional<quint16> blockAlign;
    std::optional<quint32> factFrames;
    bool hasData = false;
    quint32 dataSize = 0;
    qint64 dataHeld = 0;
    bool cutBeforeData = false;

    // Writers that stream leave a size at 0 or at its largest.
    static bool isUnknownSize(quint32 size) { return size == 0 || size == 0xFFFFFFFFu; }

    bool dataCut() const { return hasData && !isUnknownSize(dataSize) && qint64(dataSize) > dataHeld; }

    // The promised length in ms, when the header tells it.
    std::optional<int> promisedMs() const
    {
        if (!hasData || isUnknownSize(dataSize) || !rate || *rate == 0)
            return std::nullopt;
        qint64 frames = 0;
        if (factFrames) {
            frames = *factFrames;
        } else if (formatTag && isPlainSamples(*formatTag) && blockAlign && *blockAlign > 0) {
            frames = dataSize / *blockAlign;
        } else if (byteRate && *byteRate > 0) {
            return int((qint64(dataSize) * 1000 + *byteRate / 2) / *byteRate);
        } else {
            return std::nullopt;
        }
        return int((frames * 1000 + *rate / 2) / *rate);
    }

    // PCM, float, A-law, mu-law and their extensible form: one block per frame.
    static bool isPlainSamples(quint16 tag) { return tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE; }
};

WavLayout layoutOf(const QByteArray &bytes)
{
    WavLayout layout;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            layout.formatTag = le16(bytes, body);
            layout.rate = le32(bytes, body + 4);
            layout.byteRate = le32(bytes, body + 8);
            layout.blockAlign = le16(bytes, body + 12);
        } else if (id == "fact" && size >= 4 && body + 4 <= bytes.size()) {
            layout.factFrames = le32(bytes, body);
        } else if (id == "data") {
            layout.hasData = true;
            layout.dataSize = size;
            layout.dataHeld = bytes.size() - body;
            return layout;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    // No data chunk: the file was cut in its header when the last chunk runs
    // past the end, or the RIFF size promises more than is there.
    const quint32 riffSize = le32(bytes, 4);
    layout.cutBeforeData = at > bytes.size() || (at < bytes.size() && bytes.size() - at < 8)
        || (!WavLayout::isUnknownSize(riffSize) && qint64(riffSize) + 8 > bytes.size());
    return layout;
}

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

// Full scale of a decoded format: float keeps 24 bits of a 32-bit sample,
// so 32-bit files are held to the 24-bit step.
float fullScaleOf(SDL_AudioFormat format)
{
    if (SDL_AUDIO_ISFLOAT(format))
        return 1.0f;
    const int bits = std::min(int(SDL_AUDIO_BITSIZE(format)), 24);
    const float step = float(1 << (bits - 1));
    return (step - 1) / step;
}

struct Decoded
{
    std::shared_ptr<const DecodedSound> sound;
    float fullScale = 0;
};

Decoded decode(const QByteArray &bytes)
{
    SDL_AudioSpec format{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    SDL_RWops *source = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (!source || !SDL_LoadWAV_RW(source, 1, &format, &buffer, &length))
        return {};

    auto sound = std::make_shared<DecodedSound>();
    sound->rate = format.freq;
    const float fullScale = fullScaleOf(format.format);
    const int frameBytes = int(SDL_AUDIO_BITSIZE(format.format) / 8) * format.channels;
    if (length < Uint32(frameBytes)) {
        // A header with no samples: a sound of no length.
        SDL_FreeWAV(buffer);
        return {sound, fullScale};
    }
    SDL_AudioSpec mono{};
    mono.freq = format.freq;
    mono.format = AUDIO_F32SYS;
    mono.channels = 1;
    std::vector<std::uint8_t> converted = convertAudio(format, buffer, length, mono);
    SDL_FreeWAV(buffer);
    if (converted.empty())
        return {};

    sound->samples.resize(converted.size() / sizeof(float));
    std::memcpy(sound->samples.data(), converted.data(), sound->samples.size() * sizeof(float));
    return {sound, fullScale};
}

} // namespace

SoundFile SoundFile::read(const QString &path)
{
    SoundFile file;
    const QFileInfo info{path};
    if (!info.exists()) {
        file.m_problem = Problem::Missing;
        return file;
    }
    QFile input{path};
    if (info.isDir() || !input.open(QIODevice::ReadOnly)) {
        file.m_problem = Problem::Unreadable;
        return file;
    }
    // Read through Qt first, so that a read error is told apart from a
    // file the decoder does not understand.
    const QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        file.m_problem = Problem::Unreadable;
        return file;
    }
    if (bytes.isEmpty()) {
        file.m_problem = Problem::Empty;
        return file;
    }
    if (!isRiffWave(bytes)) {
        const QString format = formatOf(bytes);
        if (format == QLatin1String("WAV")) {
            file.m_problem = Problem::UnsupportedWav;
        } else if (format.isEmpty()) {
            file.m_problem = Problem::NotWav;
        } else {
            file.m_problem = Problem::OtherFormat;
            file.m_otherFormat = format;
        }
        return file;
    }
    const WavLayout layout = layoutOf(bytes);
    file.m_truncated = layout.cutBeforeData || layout.dataCut();
    if (file.m_truncated)
        file.m_declaredMs = layout.promisedMs().value_or(0);

    const Decoded decoded = decode(bytes);
    if (!decoded.sound) {
        // A data chunk cut inside its first block may be refused as well.
        const bool noWholeBlock = layout.dataCut() && layout.blockAlign && layout.dataHeld < *layout.blockAlign;
        file.m_problem = layout.cutBeforeData || noWholeBlock ? Problem::BrokenOff : Problem::UnsupportedWav;
        return file;
    }
    if (decoded.sound->samples.empty()) {
        file.m_problem = file.m_truncated ? Problem::BrokenOff : Problem::Empty;
        return file;
    }
    file.m_sound = decoded.sound;
    file.m_fullScale = decoded.fullScale;
    return file;
}

QString SoundFile::problemText() const
{
    switch (m_problem) {
    case Problem::None:
        return {};
    case Problem::Missing:
        return QStringLiteral("файл не найден");
    case Problem::Unreadable:
        return QStringLiteral("файл не читается");
    case Problem::Empty:
        return QStringLiteral("файл пуст");
    case Problem::OtherFormat:
        return QStringLiteral("это файл %1, а не WAV: сохраните звук в формате WAV").arg(m_otherFormat);
    case Problem::NotWav:
        return QStringLiteral("не звуковой файл WAV");
    case Problem::UnsupportedWav:
        return QStringLiteral("не звуковой файл WAV или его формат не поддерживается");
    case Problem::BrokenOff:
        return QStringLiteral("файл оборван до начала звука");
    }
    return {};
}
