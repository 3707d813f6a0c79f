/*
 * Turns sound bytes into mono float samples by letting libsndfile pull them through callbacks over
 * a SoundBytes. decode() opens the stream, turns away channel counts and rates outside its limits,
 * then loops over blocks: each is mixed to one channel, measured, handed to the caller's function
 * and, where it overlaps the kept range, copied. The stop function is asked before each block, and
 * a stop discards everything decoded so far. The read position lives in a local of decode(), so
 * separate calls do not share it.
 */
#include "SoundDecoder.h"

#include "SoundBytes.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// libsndfile reads through these.
struct Reading
{
    const SoundBytes &bytes;
    sf_count_t at = 0;
};

sf_count_t lengthOf(void *user)
{
    return static_cast<Reading *>(user)->bytes.size();
}

// Positions past the end are held at the size, so tellAt() never reports more than lengthOf(). A
// position before the start fails and leaves the old one in place.
sf_count_t seekTo(sf_count_t offset, int whence, void *user)
{
    auto *r = static_cast<Reading *>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = r->at + offset;
    else if (whence == SEEK_END)
        to = r->bytes.size() + offset;
    if (to < 0)
        return -1;
    r->at = std::min<sf_count_t>(to, r->bytes.size());
    return r->at;
}

// An error from SoundBytes::read() is passed on as 0 bytes, the same as the end of the data, and
// the position stays where it was.
sf_count_t readInto(void *to, sf_count_t count, void *user)
{
    auto *r = static_cast<Reading *>(user);
    const qint64 got = r->bytes.read(r->at, static_cast<char *>(to), std::max<sf_count_t>(count, 0));
    if (got <= 0)
        return 0;
    r->at += got;
    return got;
}

sf_count_t writeNothing(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t tellAt(void *user)
{
    return static_cast<Reading *>(user)->at;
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
    // For the remaining containers libsndfile is asked for its own description, of which the first
    // word is taken.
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
    // The largest positive integer over the size of the most negative one: 24 bits give 8388607 /
    // 8388608, which a float still holds exactly.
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

std::optional<SoundDecoder::Decoded> SoundDecoder::decode(const QByteArray &bytes, const std::function<bool()> &stopAsked)
{
    return decode(SoundBytes(bytes), Keep{}, {}, stopAsked);
}

std::optional<SoundDecoder::Decoded> SoundDecoder::decode(const SoundBytes &bytes, const Keep &keep, const Each &each,
                                                          const std::function<bool()> &stopAsked)
{
    if (bytes.size() <= 0)
        return std::nullopt;
    // Declared before the SNDFILE, so it is destroyed after it: sf_close() may still call back
    // into the reading.
    Reading reading{bytes};
    SF_VIRTUAL_IO io{lengthOf, seekTo, readInto, writeNothing, tellAt};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, Closer> file{sf_open_virtual(&io, SFM_READ, &info, &reading)};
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
    // SF_COUNT_MAX stands for a length that is not known, so it becomes 0 like a missing count.
    decoded.claimedFrames = info.frames > 0 && info.frames < SF_COUNT_MAX ? qint64(info.frames) : 0;

    auto sound = std::make_shared<DecodedSound>();
    sound->rate = info.samplerate;
    const qint64 most = qint64(MaxSeconds) * qint64(info.samplerate);
    const qint64 keepFrom = std::max<qint64>(0, keep.from);
    // A frame count wins over ms. Milliseconds round up to a whole frame: 1 ms at 44100 Hz is
    // (44100 + 999) / 1000 = 45 frames, not 44.
    const qint64 keepFrames = keep.frames >= 0 ? keep.frames
        : keep.ms > 0                          ? (qint64(keep.ms) * info.samplerate + 999) / 1000
                                               : most;
    // The cap at MaxSeconds also bounds the reserve below, however many frames were asked for.
    const qint64 keepTo = keepFrom + std::min(keepFrames, most);
    // A part asked for by its length is held at once; the whole sound is
    // not, as its header's length is only a claim.
    if (keep.frames >= 0 || keep.ms > 0)
        sound->samples.reserve(std::size_t(std::min(keepTo - keepFrom, decoded.claimedFrames > 0 ? decoded.claimedFrames : keepTo - keepFrom)));
    SoundLevels::Running levels(info.samplerate, decoded.fullScale);
    // The header's frame count is a claim, not a size to allocate: read in
    // blocks until the data ends.
    constexpr sf_count_t Block = 8192;
    std::vector<float> block(std::size_t(Block) * std::size_t(info.channels));
    std::vector<float> mono(static_cast<std::size_t>(Block));
    qint64 at = 0;
    for (;;) {
        if (stopAsked && stopAsked())
            return std::nullopt;
        sf_count_t got = sf_readf_float(file.get(), block.data(), Block);
        if (got <= 0)
            break;
        // At 48000 Hz the limit is 28800000 frames, so the block starting at 28794880 is cut to
        // 5120. Reaching the limit exactly sets the flag as well.
        if (at + got >= most) {
            got = sf_count_t(most - at);
            decoded.cutAtMax = true;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            // In double: channels each finite but near the float's limit
            // would sum to infinity, which no player may be handed.
            double sum = 0;
            for (int c = 0; c < info.channels; ++c) {
                const float x = block[std::size_t(i) * std::size_t(info.channels) + std::size_t(c)];
                // Counted for each channel before the mix, where one NaN would make the whole
                // mixed frame NaN. Decoding goes on; SoundFile::take() refuses the file by this
                // count.
                if (!std::isfinite(x))
                    ++decoded.notNumbers;
                sum += x;
            }
            mono[std::size_t(i)] = float(sum / info.channels);
        }
        levels.add(mono.data(), std::size_t(got));
        if (each)
            each(info.samplerate, mono.data(), std::size_t(got));
        // The overlap of this block with the kept range, in frames of the whole sound. Keeping
        // 10000 to 20000, the block at 8192 gives 10000 to 16384, which is mono[1808] up to the
        // block's end.
        const qint64 from = std::max(at, keepFrom);
        const qint64 to = std::min(at + got, keepTo);
        if (from < to)
            sound->samples.insert(sound->samples.end(), mono.begin() + std::ptrdiff_t(from - at),
                                  mono.begin() + std::ptrdiff_t(to - at));
        at += got;
        if (decoded.cutAtMax)
            break;
    }
    // The count of frames really decoded, not the header's claim. It may be 0: the caller then
    // gets a result without sound, which is different from none at all.
    decoded.frames = at;
    decoded.levels = levels.levels();
    decoded.sound = std::move(sound);
    return decoded;
}
