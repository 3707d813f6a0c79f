#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

struct pa_context;
struct pa_mainloop_api;
struct pa_threaded_mainloop;
struct pa_time_event;

// A connection to the sound server on libpulse's own thread: the player's
// output stream and the sound input's capture stream each run on one. It
// never starts a server.
class PulseContext final
{
public:
    // Connected and ready, with the server's own rate read; null, with why
    // not, when no server is reachable or it does not answer in time.
    static std::unique_ptr<PulseContext> open(const char *clientName, QString &whyNot);
    // Stops the thread first, so nothing runs a callback while the
    // connection goes.
    ~PulseContext();

    PulseContext(const PulseContext &) = delete;
    PulseContext &operator=(const PulseContext &) = delete;

    pa_threaded_mainloop *loop() const { return m_loop; }
    pa_context *context() const { return m_context; }
    pa_mainloop_api *api() const;
    // The server's sample rate; 48000 when it does not say.
    int serverRate() const { return m_rate; }
    bool isReady() const;
    QString lastError() const;

    // Wakes whoever waits in waitFor(); from a callback.
    void signal();
    // Under the loop's lock: waits until `done` holds or the running
    // deadline has passed; whether `done` holds.
    bool waitFor(const std::function<bool()> &done);
    bool timedOut() const { return m_timedOut; }
    // Stops the thread: from then on no callback runs. For an owner whose
    // streams must go before the connection does.
    void stop();

    // While it lives, waitFor() gives up once `length` has passed; taken
    // under the loop's lock (a PulseLoopLock on loop()).
    class Deadline final
    {
    public:
        Deadline(PulseContext &pulse, std::chrono::microseconds length);
        ~Deadline();
        Deadline(const Deadline &) = delete;
        Deadline &operator=(const Deadline &) = delete;

    private:
        PulseContext &m_pulse;
        pa_time_event *m_event = nullptr;
    };

private:
    PulseContext() = default;
    bool connect(const char *clientName, QString &whyNot);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    int m_rate = 0;
    bool m_timedOut = false;
    bool m_stopped = false;
};
