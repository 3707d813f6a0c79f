#pragma once

class DeviceLink;
class JobControls;
class Waits;

// Clears the device's sound memory: the erase sequence, then a fixed
// four-second gauge while the chip works (the device reports no progress).
class EraseJob final
{
public:
    EraseJob(DeviceLink &link, Waits &waits, JobControls &controls);

    void EraseBtnClick();

private:
    DeviceLink &m_link;
    Waits &m_waits;
    JobControls &m_controls;
};
