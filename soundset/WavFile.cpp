/*
 * Decodes a WAV once, in the constructor, and keeps either the samples or the reason there are
 * none. An empty m_problem is the one sign of success, and durationMs and convertedTo check it
 * before they touch the buffer or divide by its format. convertedTo hands the decoded samples to
 * convertAudio, which does not depend on the class.
 */
#include "WavFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

int frameBytes(const SDL_AudioSpec &format)
{
    return int(SDL_AUDIO_BITSIZE(format.format) / 8) * format.channels;
}

} // namespace

WavFile::WavFile(const QString &path)
{
    const QFileInfo info{path};
    if (!info.exists()) {
        m_problem = QStringLiteral("файл не найден");
        return;
    }
    QFile file{path};
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("файл не читается");
        return;
    }
    // Read through Qt first, so that a read error is told apart from a
    // file SDL does not understand.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_problem = QStringLiteral("файл не читается");
        return;
    }
    if (bytes.isEmpty()) {
        m_problem = QStringLiteral("файл пуст");
        return;
    }
    SDL_RWops *source = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    // The 1 makes SDL close source, on failure too. The decoded samples get a buffer of SDL's own,
    // so bytes may go when the constructor ends.
    if (!source || !SDL_LoadWAV_RW(source, 1, &m_format, &m_buffer, &m_length)) {
        m_buffer = nullptr;
        m_problem = QStringLiteral("не звуковой файл WAV или его формат не поддерживается");
        return;
    }
    // Less than one whole frame counts as empty, so a playable file has at least one. The buffer
    // is still freed by the destructor.
    if (m_length < Uint32(frameBytes(m_format)))
        m_problem = QStringLiteral("файл пуст");
}

WavFile::~WavFile()
{
    SDL_FreeWAV(m_buffer);
}

int WavFile::durationMs() const
{
    if (!isPlayable())
        return 0;
    const qint64 frames = m_length / Uint32(frameBytes(m_format));
    // Half the rate is added to round to the nearest millisecond: 1010 frames at 22050 Hz are 45.8
    // ms and give 46.
    return int((frames * 1000 + m_format.freq / 2) / m_format.freq);
}

std::vector<std::uint8_t> WavFile::convertedTo(const SDL_AudioSpec &target) const
{
    if (!isPlayable())
        return {};
    return convertAudio(m_format, m_buffer, m_length, target);
}

std::vector<std::uint8_t> convertAudio(const SDL_AudioSpec &from, const Uint8 *data, std::size_t length,
                                       const SDL_AudioSpec &to)
{
    // SDL_AudioCVT over the whole sound at once: SDL 2's SDL_AudioStream
    // drops the last few hundred frames of a resampled sound at the flush.
    SDL_AudioCVT cvt;
    const int needed = SDL_BuildAudioCVT(&cvt, from.format, from.channels, from.freq, to.format, to.channels, to.freq);
    if (needed < 0)
        return {};
    // SDL converts in place, so the buffer needs room for the largest intermediate stage, len_mult
    // times the input.
    std::vector<std::uint8_t> out(length * std::size_t(std::max(1, cvt.len_mult)));
    std::memcpy(out.data(), data, length);
    if (needed > 0) {
        cvt.buf = out.data();
        cvt.len = int(length);
        if (SDL_ConvertAudio(&cvt) != 0)
            return {};
        out.resize(std::size_t(cvt.len_cvt));
    } else {
        out.resize(length);
    }
    return out;
}
