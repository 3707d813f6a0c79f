#include "SoundFile.h"

#include "AudioConvert.h"

#include <QFile>
#include <QFileInfo>

#include <SDL.h>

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

// Formats that sound editors save under any name the user types; told apart
// by their first bytes.
QString otherFormatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("fLaC"))
        return QStringLiteral("FLAC");
    if (bytes.startsWith("OggS"))
        return QStringLiteral("Ogg");
    if (bytes.startsWith("ID3"))
        return QStringLiteral("MP3");
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xE0) == 0xE0)
        return QStringLiteral("MP3");
    if (bytes.startsWith("FORM") && bytes.size() >= 12 && (bytes.mid(8, 4) == "AIFF" || bytes.mid(8, 4) == "AIFC"))
        return QStringLiteral("AIFF");
    return {};
}

bool isRiffWave(const QByteArray &bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

// The length the header of a WAV promises when its data chunk runs past the
// end of the file; nothing when the file is whole or cannot be told.
std::optional<int> promisedMs(const QByteArray &bytes)
{
    std::optional<quint32> rate;
    std::optional<quint16> blockAlign;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            rate = le32(bytes, body + 4);
            blockAlign = le16(bytes, body + 12);
        } else if (id == "data") {
            const qint64 held = bytes.size() - body;
            // Writers that stream leave the size at 0 or at its largest.
            if (size == 0 || size == 0xFFFFFFFFu || qint64(size) <= held || !rate || !blockAlign || *rate == 0
                || *blockAlign == 0)
                return std::nullopt;
            return int(qint64(size) / *blockAlign * 1000 / *rate);
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

std::shared_ptr<const DecodedSound> decode(const QByteArray &bytes)
{
    SDL_AudioSpec format{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    SDL_RWops *source = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (!source || !SDL_LoadWAV_RW(source, 1, &format, &buffer, &length))
        return nullptr;

    auto sound = std::make_shared<DecodedSound>();
    sound->rate = format.freq;
    const int frameBytes = int(SDL_AUDIO_BITSIZE(format.format) / 8) * format.channels;
    if (length < Uint32(frameBytes)) {
        // A header with no samples: a sound of no length.
        SDL_FreeWAV(buffer);
        return sound;
    }
    SDL_AudioSpec mono{};
    mono.freq = format.freq;
    mono.format = AUDIO_F32SYS;
    mono.channels = 1;
    std::vector<std::uint8_t> converted = convertAudio(format, buffer, length, mono);
    SDL_FreeWAV(buffer);
    if (converted.empty())
        return nullptr;

    sound->samples.resize(converted.size() / sizeof(float));
    std::memcpy(sound->samples.data(), converted.data(), sound->samples.size() * sizeof(float));
    return sound;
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
        file.m_otherFormat = otherFormatOf(bytes);
        file.m_problem = file.m_otherFormat.isEmpty() ? Problem::NotWav : Problem::OtherFormat;
        return file;
    }
    file.m_sound = decode(bytes);
    if (!file.m_sound) {
        file.m_problem = Problem::UnsupportedWav;
        return file;
    }
    if (file.m_sound->samples.empty()) {
        file.m_sound.reset();
        file.m_problem = Problem::Empty;
        return file;
    }
    file.m_declaredMs = promisedMs(bytes).value_or(0);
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
    }
    return {};
}
