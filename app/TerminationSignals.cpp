/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal: the handler writes one byte into a socket
 * pair, and a notifier on the other end emits requested() from the event loop.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but a plain descriptor; this one is
// set while a TerminationSignals exists.
int s_writeFd = -1;

void onSignal(int signo)
{
    const char byte = static_cast<char>(signo);
    if (s_writeFd >= 0)
        [[maybe_unused]] auto ignored = ::write(s_writeFd, &byte, 1);
}

constexpr int Handled[]{SIGTERM, SIGINT, SIGHUP};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking at both ends: a full buffer cannot hang the handler, and the draining read ends
    // once empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    s_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : Handled)
        ::sigaction(signo, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default actions return before the descriptors close, so later signals no longer reach
    // onSignal.
    for (int signo : Handled)
        std::signal(signo, SIG_DFL);
    s_writeFd = -1;
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignals::readSignal()
{
    char bytes[16];
    // Signals that arrived together are drained here and give one requested().
    while (::read(m_fds[1], bytes, sizeof bytes) > 0) {
    }
    Q_EMIT requested();
}
