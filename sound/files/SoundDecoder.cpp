#include "SoundDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// libsndfile reads from memory through these.
struct Memory
{
    const QByteArray &bytes;
    sf_count_t at = 0;
};

sf_count_t lengthOf(void *user)
{
    return static_cast<Memory *>(user)->bytes.size();
}

sf_count_t seekTo(sf_count_t offset, int whence, void *user)
{
    auto *m = static_cast<Memory *>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = m->at + offset;
    else if (whence == SEEK_END)
        to = m->bytes.size() + offset;
    if (to < 0)
        return -1;
    m->at = std::min<sf_count_t>(to, m->bytes.size());
    return m->at;
}

sf_count_t readInto(void *to, sf_count_t count, void *user)
{
    auto *m = static_cast<Memory *>(user);
    const sf_count_t n = std::clamp<sf_count_t>(m->bytes.size() - m->at, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(to, m->bytes.constData() + m->at, std::size_t(n));
    m->at += n;
    return n;
}

sf_count_t writeNothing(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t tellAt(void *user)
{
    return static_cast<Memory *>(user)->at;
}

struct Closer
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

QString formatName(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return QStringLiteral("WAV");
    case SF_FORMAT_RF64:
        return QStringLiteral("RF64");
    case SF_FORMAT_W64:
        return QStringLiteral("W64");
    case SF_FORMAT_AIFF:
        return QStringLiteral("AIFF");
    case SF_FORMAT_FLAC:
        return QStringLiteral("FLAC");
    case SF_FORMAT_MPEG:
        return QStringLiteral("MP3");
    case SF_FORMAT_CAF:
        return QStringLiteral("CAF");
    case SF_FORMAT_AU:
        return QStringLiteral("AU");
    case SF_FORMAT_OGG:
        switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_OPUS:
            return QStringLiteral("Opus");
        case SF_FORMAT_VORBIS:
            return QStringLiteral("Ogg Vorbis");
        default:
            return QStringLiteral("Ogg");
        }
    }
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return QString::fromUtf8(info.name).section(QLatin1Char(' '), 0, 0);
    return QStringLiteral("звуковой файл");
}

// What a sample at full scale decodes to: float keeps 24 bits, so wider
// integers are held to the 24-bit step; lossy and float formats have no
// largest sample but 1.
float fullScaleOf(int format)
{
    const auto step = [](int bits) {
        const float top = float(1 << (bits - 1));
        return (top - 1) / top;
    };
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return step(8);
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
        return step(16);
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return step(24);
    case SF_FORMAT_ULAW:
        return 32124.0f / 32768;
    case SF_FORMAT_ALAW:
        return 32256.0f / 32768;
    default:
        return 1.0f;
    }
}

} // namespace

std::optional<SoundDecoder::Decoded> SoundDecoder::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    Memory memory{bytes};
    SF_VIRTUAL_IO io{lengthOf, seekTo, readInto, writeNothing, tellAt};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, Closer> file{sf_open_virtual(&io, SFM_READ, &info, &memory)};
    if (!file || info.channels < 1 || info.channels > MaxChannels || info.samplerate < LowestRate
        || info.samplerate > HighestRate)
        return std::nullopt;
    // Samples as they are: no clipping of float files, no scaling beyond
    // the usual +-1.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_FALSE);

    Decoded decoded;
    decoded.format = formatName(info.format);
    decoded.isWav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
        || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    decoded.isMp3 = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    decoded.fullScale = fullScaleOf(info.format);
    decoded.claimedFrames = info.frames > 0 && info.frames < SF_COUNT_MAX ? qint64(info.frames) : 0;

    auto sound = std::make_shared<DecodedSound>();
    sound->rate = info.samplerate;
    const std::size_t most = std::size_t(MaxSeconds) * std::size_t(info.samplerate);
    // The header's frame count is a claim, not a size to allocate: read in
    // blocks until the data ends.
    constexpr sf_count_t Block = 8192;
    std::vector<float> block(std::size_t(Block) * std::size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), Block);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) {
                const float x = block[std::size_t(i) * std::size_t(info.channels) + std::size_t(c)];
                if (!std::isfinite(x))
                    ++decoded.notNumbers;
                sum += x;
            }
            sound->samples.push_back(sum / float(info.channels));
        }
        if (sound->samples.size() >= most) {
            sound->samples.resize(most);
            decoded.cutAtMax = true;
            break;
        }
    }
    decoded.sound = std::move(sound);
    return decoded;
}
