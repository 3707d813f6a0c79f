#include "LocalPlayer.h"

#include "AlertTone.h"
#include "AudioConvert.h"
#include "OutputStream.h"
#include "PulseStream.h"
#include "SdlStream.h"
#include "SoundFile.h"

#include <SDL.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

struct LocalPlayer::Private
{
    enum class State { Unopened, Open, Unavailable };

    State state = State::Unopened;
    std::unique_ptr<OutputStream> output;
    SoundSchedule::Samples alert;

    // Decoding and resampling a long file take tens of milliseconds; they
    // run on a thread of their own so that the caller's timeline is not
    // pushed back by them. Only the newest request waits here.
    struct Request
    {
        std::uint64_t ticket = 0;
        QString path;                                // a preview, decoded here
        std::shared_ptr<const DecodedSound> decoded; // or a sound decoded beforehand
        std::optional<TimePoint> at;                 // none: as soon as possible
    };
    std::mutex requestMutex;
    std::condition_variable requestReady;
    std::optional<Request> request;
    bool stopping = false;
    std::thread decoder;

    bool ensureOpen();
    void open();
    void close();
    std::uint64_t cut();
    void post(Request next);
    void decodeLoop();
    SoundSchedule::Samples atOutputRate(const std::shared_ptr<const DecodedSound> &sound) const;
};

bool LocalPlayer::Private::ensureOpen()
{
    if (state == State::Open && !output->isAlive()) {
        // The server went away (restarted, or the session changed): try anew.
        close();
        state = State::Unopened;
    }
    if (state == State::Unopened)
        open();
    return state == State::Open;
}

void LocalPlayer::Private::open()
{
    QString noServer;
    output = PulseStream::open(noServer);
    QString noCard;
    if (!output)
        output = SdlStream::open(noCard);
    if (!output) {
        state = State::Unavailable;
        std::fprintf(stderr, "soundsetup: no audio output (%s; %s); sounds will not be heard\n",
                     qPrintable(noServer), qPrintable(noCard));
        std::fflush(stderr);
        return;
    }
    const std::vector<std::int16_t> tone = alertTone(output->rate());
    auto samples = std::make_shared<std::vector<float>>();
    samples->reserve(tone.size());
    for (std::int16_t x : tone)
        samples->push_back(float(x) / 32768.0f);
    alert = std::move(samples);
    stopping = false;
    decoder = std::thread([this] { decodeLoop(); });
    state = State::Open;
}

void LocalPlayer::Private::close()
{
    if (decoder.joinable()) {
        {
            const std::lock_guard lock(requestMutex);
            stopping = true;
            request.reset();
        }
        requestReady.notify_one();
        decoder.join();
    }
    output.reset();
}

std::uint64_t LocalPlayer::Private::cut()
{
    std::uint64_t ticket = 0;
    output->change([&ticket](SoundSchedule &schedule) { ticket = schedule.cut(); });
    return ticket;
}

void LocalPlayer::Private::post(Request next)
{
    {
        const std::lock_guard lock(requestMutex);
        request = std::move(next);
    }
    requestReady.notify_one();
}

SoundSchedule::Samples LocalPlayer::Private::atOutputRate(const std::shared_ptr<const DecodedSound> &sound) const
{
    if (!sound || sound->samples.empty())
        return nullptr;
    if (sound->rate == output->rate())
        return {sound, &sound->samples};
    auto samples = std::make_shared<std::vector<float>>(resampleMono(sound->samples, sound->rate, output->rate()));
    if (samples->empty())
        return nullptr;
    return samples;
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
        SoundSchedule::Samples samples;
        if (next.decoded)
            samples = atOutputRate(next.decoded);
        else
            samples = atOutputRate(SoundFile::read(next.path).sound());
        if (!samples)
            samples = alert;
        // Taken only if no newer request came in meanwhile; the check and the
        // start are one step under the output's lock.
        output->change([&](SoundSchedule &schedule) { schedule.offer(next.ticket, samples, next.at); });
    }
}

LocalPlayer::LocalPlayer()
    : d(std::make_unique<Private>())
{
}

LocalPlayer::~LocalPlayer()
{
    d->close();
}

bool LocalPlayer::hasOutput()
{
    return d->ensureOpen();
}

bool LocalPlayer::isOutputAlive()
{
    return d->state == Private::State::Open && d->output->isAlive();
}

void LocalPlayer::PlayLocally(const QString &path)
{
    if (!d->ensureOpen())
        return;
    // The sound playing stops now; the new one follows as soon as it is
    // decoded.
    d->post({d->cut(), path, nullptr, std::nullopt});
}

void LocalPlayer::playAt(std::shared_ptr<const DecodedSound> sound, TimePoint at)
{
    if (!d->ensureOpen())
        return;
    if (sound && !sound->samples.empty() && sound->rate == d->output->rate()) {
        // Nothing to convert: placed at once, with no thread in between.
        const SoundSchedule::Samples samples{sound, &sound->samples};
        d->output->change([&](SoundSchedule &schedule) { schedule.offer(schedule.cut(), samples, at); });
        return;
    }
    // A sound that is not there gives the alert tone, as an unplayable file does.
    d->post({d->cut(), QString(), sound ? std::move(sound) : std::make_shared<const DecodedSound>(), at});
}

void LocalPlayer::stop()
{
    if (d->state != Private::State::Open)
        return;
    {
        const std::lock_guard lock(d->requestMutex);
        d->request.reset();
    }
    d->cut();
}

std::chrono::microseconds LocalPlayer::outputLatency()
{
    if (!d->ensureOpen())
        return std::chrono::microseconds{0};
    return d->output->latency();
}
