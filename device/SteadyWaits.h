#pragma once

#include "Waits.h"

#include <memory>
#include <optional>

// The waits of the running program, on steady-clock deadlines. Where each
// wait ends is decided here, by one rule:
//
// 1. A wait ends its length after the moment the previous wait was due to
//    end. Time spent between two waits (a write, a pump point repainting the
//    window) that fits inside the next wait therefore shifts nothing.
// 2. No gap between two bytes comes out shorter than nominal by more than
//    CatchUp: a wait never ends sooner than the waits since the last byte
//    add up to, less CatchUp, after that byte actually went out (before the
//    first byte: after the previous wait ended). After an oversleep the
//    timeline so catches up by at most CatchUp per byte, and a recording
//    window, which runs from one byte to the next, is never cut short.
// 3. When the time spent since the previous wait ended does not fit into the
//    next wait (a modal box at a pump point), the timeline starts again from
//    now: everything after moves by the stall, and every later gap, the
//    sound-to-byte offsets among them, keeps its length.
//
// Plain waits never run events; only pumpEvents() does.
class SteadyWaits final : public Waits
{
public:
    static constexpr std::chrono::microseconds CatchUp{200};

    // What the waits need of the machine; a test stands a fake clock in.
    class Platform
    {
    public:
        virtual ~Platform() = default;
        virtual TimePoint now() const = 0;
        // Sleeps until the deadline; may raise the thread's priority for the
        // wake-up, which lasts until settle().
        virtual void sleepUntil(TimePoint deadline) = 0;
        virtual void settle() {}
        virtual void runPendingEvents() = 0;
        virtual void jobBegins() {}
        virtual void jobEnds() {}
        virtual Priority jobPriority() const { return {}; }
    };

    // On this machine's steady clock and the application's event loop.
    SteadyWaits();
    explicit SteadyWaits(Platform &platform);
    ~SteadyWaits() override;

    SteadyWaits(const SteadyWaits &) = delete;
    SteadyWaits &operator=(const SteadyWaits &) = delete;

    void wait(int ms) override;
    // One deadline for the whole wait, by the rule above; the glances fall
    // at its own moments and never move its end. A glance that ends it, or
    // keeps the thread past its end, starts the timeline again from there
    // (as rule 3: what follows moves by it, and a stop is not held up by the
    // rest of the wait).
    void waitGlancing(int ms, int glanceMs, const std::function<bool()> &glance) override;
    void pumpEvents() override;
    void send(int pacingMs, const std::function<void()> &write) override;
    TimePoint timeAfter(std::chrono::microseconds length) const override;
    void jobBegins() override;
    void jobEnds() override;
    Priority jobPriority() const override;

private:
    struct Deadline
    {
        TimePoint end;     // when the wait ends
        TimePoint due;     // when the timeline says it ends (rule 1, or the restart)
        bool restarted;    // rule 3
    };
    Deadline deadlineFor(Clock::duration length, TimePoint now) const;
    void sleepFor(int ms);

    std::unique_ptr<Platform> m_ownPlatform;
    Platform &m_platform;
    std::optional<TimePoint> m_due;
    std::optional<TimePoint> m_ended;
    // The last byte and the waits since it.
    std::optional<TimePoint> m_sentAt;
    Clock::duration m_sinceSent{};
};
