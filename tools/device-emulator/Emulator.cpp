#include "Emulator.h"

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

} // namespace

Emulator::Emulator(const Options &options)
    : m_options(options)
    , m_signals(blockedSignals())
    , m_log(options.log)
    , m_device(m_slots, options.silent ? std::vector<std::uint8_t>{} : options.answer)
{
    if (!options.link.empty())
        m_pty.linkAs(options.link);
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
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "device-emulator: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(m_signals, &info, sizeof info) > 0)
                break;
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readLine())
            m_pty.vanish();
    }
    m_slots.stopRecording(sinceStart());
    return 0;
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
        m_log.add(at, buffer[i], reaction.name);
        ++m_received;
        if (m_options.vanishAfter && m_received >= *m_options.vanishAfter) {
            std::fprintf(stderr, "device-emulator: vanished after %ld bytes\n", m_received);
            std::fflush(stderr);
            return false;
        }
    }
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
