#include "SoundFile.h"

#include "AudioConvert.h"
#include "RegularFile.h"
#include "WavHeader.h"

#include <QMimeDatabase>

#include <SDL.h>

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
    RegularFile input{path};
    std::optional<QByteArray> read;
    if (input.isOpen())
        read = input.readAll();
    if (!read) {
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
    }
    const QByteArray &bytes = *read;
    if (bytes.isEmpty()) {
        file.m_problem = Problem::Empty;
        return file;
    }
    if (!WavHeader::isRiffWave(bytes)) {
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

    const Decoded decoded = decode(header.forDecoder(bytes));
    if (!decoded.sound) {
        // A data chunk cut inside its first block may be refused as well.
        file.m_problem = header.holdsNoWholeFrame() ? Problem::BrokenOff : Problem::UnsupportedWav;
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
        return QStringLiteral("это файл %1, а не WAV: сохраните звук в формате WAV").arg(m_otherFormat);
    case Problem::NotWav:
        return QStringLiteral("не звуковой файл WAV");
    case Problem::UnsupportedWav:
        return QStringLiteral("не звуковой файл WAV или его формат не поддерживается");
    case Problem::BrokenOff:
        return QStringLiteral("файл оборван до начала звука");
    case Problem::BadHeader:
        return m_detail;
    }
    return {};
}
