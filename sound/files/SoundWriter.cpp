/*
 * Encodes a sound into a WAV held in memory: libsndfile does its file work through callbacks that
 * read, write and seek in a growing byte array. wav16() checks the rate, opens the virtual file,
 * sets the text, writes the samples and closes it before handing the bytes out.
 */
#include "SoundWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Buffer
{
    QByteArray bytes;
    sf_count_t at = 0;
};

sf_count_t lengthOf(void *user)
{
    return static_cast<Buffer *>(user)->bytes.size();
}

sf_count_t seekTo(sf_count_t offset, int whence, void *user)
{
    auto *b = static_cast<Buffer *>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = b->at + offset;
    else if (whence == SEEK_END)
        to = b->bytes.size() + offset;
    if (to < 0)
        return -1;
    b->at = to;
    return to;
}

sf_count_t readFrom(void *to, sf_count_t count, void *user)
{
    auto *b = static_cast<Buffer *>(user);
    // At or past the end this comes to 0, which libsndfile takes as the end of the file.
    const sf_count_t n = std::clamp<sf_count_t>(b->bytes.size() - b->at, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(to, b->bytes.constData() + b->at, std::size_t(n));
    b->at += n;
    return n;
}

sf_count_t writeTo(const void *from, sf_count_t count, void *user)
{
    auto *b = static_cast<Buffer *>(user);
    // Grows only when the write crosses the end, so going back to rewrite the header replaces
    // bytes in place and keeps the samples after it.
    if (b->at + count > b->bytes.size())
        b->bytes.resize(qsizetype(b->at + count));
    std::memcpy(b->bytes.data() + b->at, from, std::size_t(count));
    b->at += count;
    return count;
}

sf_count_t tellAt(void *user)
{
    return static_cast<Buffer *>(user)->at;
}

struct Closer
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

} // namespace

QByteArray SoundWriter::wav16(const DecodedSound &sound, const QString &comment)
{
    Buffer buffer;
    SF_VIRTUAL_IO io{lengthOf, seekTo, readFrom, writeTo, tellAt};
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (sound.rate <= 0 || !sf_format_check(&info))
        return {};
    {
        // The inner scope matters: sf_close() writes the final sizes into the header, so the file
        // must be closed before buffer.bytes is returned. The buffer is declared outside it
        // because closing still calls back into it.
        const std::unique_ptr<SNDFILE, Closer> file{sf_open_virtual(&io, SFM_WRITE, &info, &buffer)};
        if (!file)
            return {};
        sf_set_string(file.get(), SF_STR_SOFTWARE, "soundsetup");
        if (!comment.isEmpty())
            sf_set_string(file.get(), SF_STR_COMMENT, comment.toUtf8().constData());
        // Rounded to the nearest step of 1/32767 and held to the range: what
        // is read back is never louder than what was asked for.
        std::vector<short> samples(sound.samples.size());
        // 1.0 gives 32767 and 1.5, which would be 49151, is held to 32767 instead of wrapping in
        // the short. The range is symmetric, so -32768 is not written.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = short(std::clamp(std::lround(double(sound.samples[i]) * 32767.0), -32767l, 32767l));
        if (sf_write_short(file.get(), samples.data(), sf_count_t(samples.size())) != sf_count_t(samples.size()))
            return {};
    }
    return buffer.bytes;
}
