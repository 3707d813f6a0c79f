/*
 * Connects to the sound server and turns the library's callbacks into calls that wait. The
 * library's own thread runs the callbacks; a caller holding the loop's lock sleeps in waitFor()
 * until a signal finds its condition met or a Deadline has set the timeout flag. Opening waits
 * this way twice, for the connection and then for the server's sample rate. On teardown the thread
 * stops before the context and the loop are released.
 */
#include "PulseContext.h"

#include "PulseLoopLock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

namespace {
using namespace std::chrono_literals;
constexpr auto ConnectTimeout = 5s;
constexpr int FallbackRate = 48000;
} // namespace

// The timeout flag belongs to the whole context, so only one Deadline should live at a time; a new
// one clears what the last left.
PulseContext::Deadline::Deadline(PulseContext &pulse, std::chrono::microseconds length)
    : m_pulse(pulse)
{
    m_pulse.m_timedOut = false;
    m_event = pa_context_rttime_new(
        m_pulse.m_context, pa_rtclock_now() + pa_usec_t(length.count()),
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self) {
            auto *pulse = static_cast<PulseContext *>(self);
            pulse->m_timedOut = true;
            pulse->signal();
        },
        &m_pulse);
}

PulseContext::Deadline::~Deadline()
{
    if (m_event)
        m_pulse.api()->time_free(m_event);
}

std::unique_ptr<PulseContext> PulseContext::open(const char *clientName, QString &whyNot)
{
    std::unique_ptr<PulseContext> pulse{new PulseContext};
    if (!pulse->connect(clientName, whyNot))
        return nullptr;
    return pulse;
}

PulseContext::~PulseContext()
{
    if (!m_loop)
        return;
    stop();
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
}

// May be called twice: an owner stops the thread before its streams go, and the destructor calls
// this again. The loop's lock must not be held here, as stopping waits for the thread to end.
void PulseContext::stop()
{
    if (m_loop && !m_stopped)
        pa_threaded_mainloop_stop(m_loop);
    m_stopped = true;
}

pa_mainloop_api *PulseContext::api() const
{
    return pa_threaded_mainloop_get_api(m_loop);
}

void PulseContext::signal()
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

QString PulseContext::lastError() const
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
}

bool PulseContext::isReady() const
{
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

// Sleeping releases the loop's lock, so callbacks can run. A signal says only that something
// changed, hence the new test after each wake; the last test lets a result that comes together
// with the timeout count as success.
bool PulseContext::waitFor(const std::function<bool()> &done)
{
    while (!done() && !m_timedOut)
        pa_threaded_mainloop_wait(m_loop);
    return done();
}

bool PulseContext::connect(const char *clientName, QString &whyNot)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        whyNot = QStringLiteral("cannot start the sound server's client thread");
        return false;
    }
    m_context = pa_context_new(api(), clientName);
    if (!m_context) {
        whyNot = QStringLiteral("cannot talk to a sound server");
        return false;
    }
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *self) { static_cast<PulseContext *>(self)->signal(); }, this);
    // A desktop without a running server has no sound; starting one of our
    // own would play into nowhere and hear nothing.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        whyNot = QStringLiteral("no sound server (%1)").arg(lastError());
        return false;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        whyNot = QStringLiteral("cannot start the sound server's client thread");
        return false;
    }

    const PulseLoopLock lock{m_loop};
    // Declared after the lock so that it is destroyed first, while the lock is still held.
    const Deadline deadline{*this, ConnectTimeout};
    const auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitFor(settled) || !isReady()) {
        whyNot = m_timedOut ? QStringLiteral("the sound server does not answer")
                            : QStringLiteral("no sound server (%1)").arg(lastError());
        return false;
    }

    // The same five seconds cover this request too. A missing answer is not fatal: the request is
    // cancelled, so its callback cannot run later, and the fallback rate is used.
    pa_operation *info = pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *server, void *self) {
            auto *pulse = static_cast<PulseContext *>(self);
            if (server && pa_sample_spec_valid(&server->sample_spec))
                pulse->m_rate = int(server->sample_spec.rate);
            pulse->signal();
        },
        this);
    if (info) {
        if (!waitFor([info] { return pa_operation_get_state(info) != PA_OPERATION_RUNNING; }))
            pa_operation_cancel(info);
        pa_operation_unref(info);
    }
    if (m_rate <= 0)
        m_rate = FallbackRate;
    return true;
}
