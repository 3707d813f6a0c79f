#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler reaches nothing but these; they are set while a
// TerminationSignals exists.
std::atomic<int> s_received{0};
int s_writeFd = -1;

static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signo)
{
    int expected = 0;
    s_received.compare_exchange_strong(expected, signo);
    const char byte = static_cast<char>(signo);
    if (s_writeFd >= 0)
        [[maybe_unused]] auto ignored = ::write(s_writeFd, &byte, 1);
}

constexpr int Handled[]{SIGINT, SIGTERM, SIGHUP};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    s_received = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) == 0) {
        s_writeFd = m_fds[0];
        m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    }

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls resume after the handler, so a write into a full pipe
    // or terminal loses nothing; the waits look at the flag. That holds only
    // because nothing blocks without a bound: sound files are opened only
    // when regular, and non-blocking (RegularFile), a port's write ends at
    // its time-out. The second signal ends the program whatever it is in.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signo : Handled)
        ::sigaction(signo, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int signo : Handled)
        std::signal(signo, SIG_DFL);
    s_writeFd = -1;
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

int TerminationSignals::received() const
{
    return s_received.load();
}

void TerminationSignals::readPipe()
{
    char bytes[16];
    while (::read(m_fds[1], bytes, sizeof bytes) > 0) {
    }
    Q_EMIT arrived();
}
