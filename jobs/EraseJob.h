#pragma once

#include <chrono>

class Link;
class JobControls;
class Waits;

// Clears the device's sound memory: the erase sequence, then a fixed
// four-second gauge while the chip works (the device reports no progress).
class EraseJob final
{
public:
    EraseJob(Link &link, Waits &waits, JobControls &controls);

    // Whether the erase ran to its end: false when it did not start or was
    // stopped (the operator has been told).
    bool EraseBtnClick();

    // How long the erase still takes once its gauge reads this.
    static std::chrono::milliseconds timeLeftAt(int percent);

private:
    Link &m_link;
    Waits &m_waits;
    JobControls &m_controls;
};
