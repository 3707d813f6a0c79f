#pragma once

#include "ProgressLine.h"
#include "SlotSelection.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <vector>

class Console;
class GangLink;
struct SoundSlot;

// How a running job looks on the operator's screen: on a terminal one bar
// per port (slot n/25, its caption, the time left), redrawn in place;
// off a terminal one plain line per slot. A port dropped in mid-job is told
// once, as it is found, and its bar leaves the block.
class ProgressView final
{
public:
    enum class Job { Record, Erase, Verify };

    // chosen: the slots the job goes through, which it counts as n/m.
    ProgressView(Console &console, const GangLink &gang, Job job, int extraDelayMs,
                 SlotSelection chosen = SlotSelection::all());

    ProgressView(const ProgressView &) = delete;
    ProgressView &operator=(const ProgressView &) = delete;

    void slotReached(const SoundSlot &slot);
    void gauge(int percent);
    // The bars stay as they stand; a drop not told yet is told.
    void finish();

private:
    void tellDrops();
    void redraw();
    ProgressLine portLine(int index) const;
    std::chrono::milliseconds timeLeft() const;

    Console &m_console;
    const GangLink &m_gang;
    Job m_job;
    int m_delay;
    SlotSelection m_chosen;
    int m_percent = 0;
    const SoundSlot *m_slot = nullptr;
    std::chrono::milliseconds m_leftAtMark{0};
    QElapsedTimer m_sinceMark;
    QElapsedTimer m_sinceStart;
    std::vector<bool> m_dropTold;
    qsizetype m_nameWidth = 0;
};
