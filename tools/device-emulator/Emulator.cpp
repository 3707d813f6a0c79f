#include "Emulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Signals arrive as readable data instead of interrupting a handler, so the
// loop ends where it decides and the link is removed on the way out.
int blockedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error(std::string("sigprocmask: ") + std::strerror(errno));
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    // A reader of our stdout or log that went away is no reason to stop.
    ::signal(SIGPIPE, SIG_IGN);
    return fd;
}

// Often enough that a play or a dump never waits noticeably for a cut.
constexpr int CutPollMs = 10;
// The capture's latency is tens of milliseconds and its time stamps settle
// two seconds after the start; a dump waits no longer than that.
constexpr std::chrono::milliseconds DumpWaitsForEars{3000};

} // namespace

Emulator::Emulator(const Options &options)
    : m_options(options)
    , m_signals(blockedSignals())
    , m_log(options.log)
    , m_slots(options.faults.dropped())
    , m_device(m_slots, options.silent ? std::vector<std::uint8_t>{} : options.answer, options.faults)
{
    if (!options.dump.empty())
        m_dump.emplace(options.dump, options.arguments);
    if (!options.link.empty())
        m_pty.linkAs(options.link);
    if (options.deaf)
        return;
    // Hearing starts with the emulator, so the capture's time stamps have
    // settled by the time the program records.
    auto ears = std::make_unique<Ears>(m_start);
    std::string error;
    if (!ears->start(error)) {
        std::fprintf(stderr, "device-emulator: no sound server (%s): the device hears and plays nothing\n",
                     error.c_str());
        std::fflush(stderr);
        return;
    }
    m_ears = std::move(ears);
    m_mouth = std::make_unique<Mouth>(Ears::Rate, options.channel, options.playTo, options.playChannel);
}

Emulator::~Emulator()
{
    if (m_signals >= 0)
        ::close(m_signals);
}

int Emulator::run()
{
    std::printf("%s\n", m_pty.slavePath().c_str());
    std::fflush(stdout);

    for (;;) {
        pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_pty.master(), POLLIN, 0}};
        const nfds_t count = m_pty.master() >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, tickTimeout());
        tick();
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "device-emulator: poll: %s\n", std::strerror(errno));
            finish();
            return 1;
        }
        // The line first: a byte sent before the stop was asked for is still
        // the device's to take (a program's last CmdDisconnect).
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readLine())
            m_pty.vanish();
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(m_signals, &info, sizeof info) > 0)
                break;
        }
    }
    drainLine();
    return finish();
}

void Emulator::drainLine()
{
    while (m_pty.master() >= 0) {
        pollfd line{m_pty.master(), POLLIN, 0};
        if (::poll(&line, 1, 0) <= 0 || !(line.revents & POLLIN))
            return;
        if (!readLine()) {
            m_pty.vanish();
            return;
        }
    }
}

std::chrono::microseconds Emulator::sinceStart() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start);
}

bool Emulator::readLine()
{
    std::uint8_t buffer[256];
    const ssize_t n = ::read(m_pty.master(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        std::fprintf(stderr, "device-emulator: the line failed: %s\n", n < 0 ? std::strerror(errno) : "end of file");
        return false;
    }
    const auto at = sinceStart();
    for (ssize_t i = 0; i < n; ++i) {
        const Device::Reaction reaction = m_device.take(buffer[i], at);
        // Answer first: the log may be slow, the device is not.
        reply(reaction.reply);
        m_log.add(at, buffer[i], reaction.name, reaction.argument);
        if (reaction.play >= 0)
            m_pendingPlay = reaction.play;
        if (m_mouth)
            m_mouth->setListening(m_device.isListening());
        ++m_received;
        if (m_options.vanishAfter && m_received >= *m_options.vanishAfter) {
            std::fprintf(stderr, "device-emulator: vanished after %ld bytes\n", m_received);
            std::fflush(stderr);
            return false;
        }
    }
    tick();
    return true;
}

void Emulator::reply(const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_pty.master(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "device-emulator: cannot answer: %s\n", std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Emulator::tick()
{
    const auto now = sinceStart();
    if (const auto limit = m_slots.recordingLimit(); limit && now >= *limit) {
        m_slots.stopRecording(now);
        if (m_mouth)
            m_mouth->setListening(m_device.isListening());
    }
    if (!m_ears)
        return;

    const bool deaf = !m_ears->isHearing();
    if (deaf && !m_deafnessReported) {
        m_deafnessReported = true;
        std::fprintf(stderr, "device-emulator: the sound server went away (%s): recordings from now on are silent\n",
                     m_ears->failure().c_str());
        std::fflush(stderr);
    }
    if (!deaf && !m_hearingReported && m_ears->isSettled()) {
        // Whoever drives the emulator waits for this before it records.
        m_hearingReported = true;
        std::fprintf(stderr, "device-emulator: hearing the sound output\n");
        std::fflush(stderr);
    }
    cutRecordings(deaf);

    if (!m_pendingPlay)
        return;
    const auto &recording = m_slots.recording(*m_pendingPlay);
    if (!recording) {
        m_pendingPlay.reset();
    } else if (recording->sound) {
        // Seeded by the slot: a slot sounds the same every time it is played.
        m_mouth->play(*recording->sound, unsigned(*m_pendingPlay));
        m_pendingPlay.reset();
    }
}

void Emulator::cutRecordings(bool evenUnsettled)
{
    for (const int slot : m_slots.awaitingSound()) {
        const auto &recording = *m_slots.recording(slot);
        if (evenUnsettled || m_ears->hasHeard(recording.start + recording.length))
            m_slots.setSound(slot, m_ears->cut(recording.start, recording.length));
    }
}

int Emulator::tickTimeout() const
{
    int timeout = -1;
    if (const auto limit = m_slots.recordingLimit()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - sinceStart());
        timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    const bool settling = m_ears && !m_hearingReported && m_ears->isHearing();
    if (settling || (m_ears && (m_pendingPlay || !m_slots.awaitingSound().empty())))
        timeout = timeout < 0 ? CutPollMs : std::min(timeout, CutPollMs);
    return timeout;
}

int Emulator::finish()
{
    m_slots.stopRecording(sinceStart());
    if (!m_dump)
        return 0;
    if (m_ears) {
        std::chrono::microseconds lastEnd{0};
        for (const int slot : m_slots.awaitingSound()) {
            const auto &recording = *m_slots.recording(slot);
            lastEnd = std::max(lastEnd, recording.start + recording.length);
        }
        m_ears->waitUntilHeard(lastEnd, DumpWaitsForEars);
        cutRecordings(true);
    }
    std::string error;
    if (!m_dump->write(m_slots, Ears::Rate, m_ears != nullptr, m_log.summary(), error)) {
        std::fprintf(stderr, "device-emulator: dump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
