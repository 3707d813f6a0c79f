#include "LocalPlayer.h"

#include "AlertTone.h"
#include "AudioConvert.h"
#include "SoundFile.h"

#include <QFileInfo>

#include <SDL.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// One fixed output format; every file is converted to it when it is started,
// so the callback only copies. A short buffer keeps the start of a sound
// close to the moment the device is told to record.
constexpr int OutputRate = 44100;
constexpr int OutputChannels = 1;
constexpr int OutputFrames = 512;

} // namespace

struct LocalPlayer::Private
{
    enum class State { Unopened, Open, Unavailable };

    State state = State::Unopened;
    bool sdlAudio = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec output{};
    std::vector<std::uint8_t> alert;

    // Owned by the callback while the device is unlocked.
    std::vector<std::uint8_t> playing;
    std::size_t position = 0;

    // Decoding a long file takes milliseconds; it runs on a thread of its
    // own so the caller's timeline (the record command 10 ms after the
    // start) is not pushed back by it.
    std::mutex requestMutex;
    std::condition_variable requestReady;
    struct Request
    {
        QString path;                                // a preview, decoded here
        std::shared_ptr<const DecodedSound> decoded; // or a sound decoded beforehand
        TimePoint at;
    };
    std::optional<Request> request;
    bool stopping = false;
    std::thread decoder;

    bool ensureOpen();
    void giveUp(const char *reason);
    void start(std::vector<std::uint8_t> sound);
    std::vector<std::uint8_t> converted(const DecodedSound &sound) const;
    void post(Request request);
    void decodeLoop();

    static void SDLCALL fill(void *userdata, Uint8 *stream, int length);
};

bool LocalPlayer::Private::ensureOpen()
{
    if (state != State::Unopened)
        return state == State::Open;

    // The program handles its own signals; SDL must not take SIGINT/SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        giveUp(SDL_GetError());
        return false;
    }
    sdlAudio = true;

    // With no sound server SDL falls back to ALSA, whose library prints a
    // screenful of its own errors when there is no card to open.
    const char *driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "alsa") == 0 && !QFileInfo::exists(QStringLiteral("/dev/snd"))) {
        giveUp("no sound server and no sound card");
        return false;
    }

    SDL_AudioSpec wanted{};
    wanted.freq = OutputRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = OutputChannels;
    wanted.samples = OutputFrames;
    wanted.callback = &Private::fill;
    wanted.userdata = this;
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &output, 0);
    if (device == 0) {
        giveUp(SDL_GetError());
        return false;
    }

    const std::vector<std::int16_t> tone = alertTone(output.freq);
    SDL_AudioSpec toneFormat = output;
    toneFormat.format = AUDIO_S16SYS;
    toneFormat.channels = 1;
    alert = convertAudio(toneFormat, reinterpret_cast<const Uint8 *>(tone.data()),
                         tone.size() * sizeof(std::int16_t), output);

    decoder = std::thread([this] { decodeLoop(); });
    state = State::Open;
    // The device runs from now on and plays silence between sounds, so a
    // start never waits for the output stream to wake up.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void LocalPlayer::Private::giveUp(const char *reason)
{
    state = State::Unavailable;
    std::fprintf(stderr, "soundsetup: no audio output (%s); sounds will not be heard\n", reason);
    std::fflush(stderr);
}

void LocalPlayer::Private::start(std::vector<std::uint8_t> sound)
{
    SDL_LockAudioDevice(device);
    playing.swap(sound);
    position = 0;
    SDL_UnlockAudioDevice(device);
    // The replaced sound is freed here, outside the callback's lock.
}

std::vector<std::uint8_t> LocalPlayer::Private::converted(const DecodedSound &sound) const
{
    SDL_AudioSpec from{};
    from.freq = sound.rate;
    from.format = AUDIO_F32SYS;
    from.channels = 1;
    return convertAudio(from, reinterpret_cast<const Uint8 *>(sound.samples.data()),
                        sound.samples.size() * sizeof(float), output);
}

void LocalPlayer::Private::post(Request next)
{
    {
        std::lock_guard lock(requestMutex);
        request = std::move(next);
    }
    requestReady.notify_one();
}

void LocalPlayer::Private::decodeLoop()
{
    for (;;) {
        Request next;
        {
            std::unique_lock lock(requestMutex);
            requestReady.wait(lock, [this] { return stopping || request.has_value(); });
            if (stopping)
                return;
            next = std::move(*request);
            request.reset();
        }
        std::vector<std::uint8_t> sound;
        if (next.decoded) {
            sound = converted(*next.decoded);
        } else {
            const SoundFile file = SoundFile::read(next.path);
            if (file.sound())
                sound = converted(*file.sound());
        }
        {
            // A newer play that came in meanwhile wins.
            std::unique_lock lock(requestMutex);
            if (requestReady.wait_until(lock, next.at, [this] { return stopping || request.has_value(); }))
                continue;
        }
        start(sound.empty() ? alert : std::move(sound));
    }
}

void SDLCALL LocalPlayer::Private::fill(void *userdata, Uint8 *stream, int length)
{
    auto *self = static_cast<Private *>(userdata);
    const std::size_t wanted = std::size_t(length);
    const std::size_t left = self->playing.size() - self->position;
    const std::size_t copied = left < wanted ? left : wanted;
    if (copied > 0) {
        std::memcpy(stream, self->playing.data() + self->position, copied);
        self->position += copied;
    }
    std::memset(stream + copied, self->output.silence, wanted - copied);
}

LocalPlayer::LocalPlayer()
    : d(std::make_unique<Private>())
{
}

LocalPlayer::~LocalPlayer()
{
    if (d->decoder.joinable()) {
        {
            std::lock_guard lock(d->requestMutex);
            d->stopping = true;
        }
        d->requestReady.notify_one();
        d->decoder.join();
    }
    if (d->device != 0)
        SDL_CloseAudioDevice(d->device);
    if (d->sdlAudio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool LocalPlayer::hasOutput()
{
    return d->ensureOpen();
}

void LocalPlayer::PlayLocally(const QString &path)
{
    if (!d->ensureOpen())
        return;
    // The sound playing stops now; the new one follows as soon as it is
    // decoded. A request still waiting is simply replaced.
    d->start({});
    d->post({path, nullptr, Clock::now()});
}

void LocalPlayer::playAt(std::shared_ptr<const DecodedSound> sound, TimePoint at)
{
    if (!d->ensureOpen())
        return;
    d->start({});
    d->post({QString(), sound ? std::move(sound) : std::make_shared<const DecodedSound>(), at});
}

void LocalPlayer::stop()
{
    if (d->state != Private::State::Open)
        return;
    {
        std::lock_guard lock(d->requestMutex);
        d->request.reset();
    }
    d->start({});
}

std::chrono::microseconds LocalPlayer::outputLatency()
{
    return std::chrono::microseconds{0};
}
