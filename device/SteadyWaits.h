#pragma once

#include "Waits.h"

#include <chrono>
#include <optional>

// Waits that end on steady-clock deadlines. A wait that follows the previous
// one within a millisecond starts at that one's deadline, so oversleeping
// does not add up over a long job; after a slower gap (a pump point that ran
// a modal box) it starts now, so later waits are never squeezed.
class SteadyWaits final : public Waits
{
public:
    void wait(int ms) override;
    void pumpEvents() override;

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> m_lastDeadline;
};
