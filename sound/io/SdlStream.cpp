#include "SdlStream.h"

#include <QFileInfo>

#include <SDL.h>

#include <span>

namespace {

constexpr int OutputRate = 48000;
// About 43 ms: with no placement to keep, a deep buffer costs only a later
// start and keeps a late wake-up from running the card dry.
constexpr int OutputFrames = 2048;

} // namespace

std::unique_ptr<SdlStream> SdlStream::open(QString &whyNot)
{
    std::unique_ptr<SdlStream> stream{new SdlStream};
    if (!stream->connect(whyNot))
        return nullptr;
    return stream;
}

SdlStream::~SdlStream()
{
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    if (m_audioInit)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlStream::connect(QString &whyNot)
{
    // ALSA's library prints a screenful of its own errors when there is no
    // card to open.
    if (!QFileInfo::exists(QStringLiteral("/dev/snd"))) {
        whyNot = QStringLiteral("no sound card");
        return false;
    }
    // The program handles its own signals; SDL must not take SIGINT/SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only reached when the sound server is not: its SDL driver would fail too.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "alsa", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        whyNot = QString::fromUtf8(SDL_GetError());
        return false;
    }
    m_audioInit = true;

    SDL_AudioSpec wanted{};
    wanted.freq = OutputRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = OutputFrames;
    wanted.callback = [](void *self, Uint8 *stream, int length) { fill(self, stream, length); };
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts to what the card takes; the callback always sees this format.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (m_device == 0) {
        whyNot = QString::fromUtf8(SDL_GetError());
        return false;
    }
    m_rate = obtained.freq;
    m_schedule.emplace(m_rate);
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlStream::fill(void *self, std::uint8_t *stream, int length)
{
    auto *output = static_cast<SdlStream *>(self);
    const std::span<float> frames{reinterpret_cast<float *>(stream), std::size_t(length) / sizeof(float)};
    output->m_schedule->render(frames, output->m_frame, std::chrono::steady_clock::now());
    output->m_frame += std::int64_t(frames.size());
}

void SdlStream::change(const std::function<void(SoundSchedule &)> &edit)
{
    SDL_LockAudioDevice(m_device);
    edit(*m_schedule);
    SDL_UnlockAudioDevice(m_device);
}

bool SdlStream::isAlive()
{
    return SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_STOPPED;
}
