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

    // True when the erase ran its full time on the connection it began on.
    bool EraseBtnClick();

    // How long the erase still takes once its gauge reads this.
    static std::chrono::milliseconds timeLeftAt(int percent);

private:
    Link &m_link;
    Waits &m_waits;
    JobControls &m_controls;
};
