#pragma once

class DeviceLink;
class JobControls;
class SoundOutput;
class Waits;

// Records the whole sound set into the device: for every slot, prepare, play
// the slot's file on the computer and tell the device to record it while it
// plays, for the slot's recording window.
class RecordAllJob final
{
public:
    RecordAllJob(DeviceLink &link, SoundOutput &player, Waits &waits, JobControls &controls);

    void RecAllBtnClick();

private:
    bool soundSetAccepted();

    DeviceLink &m_link;
    SoundOutput &m_player;
    Waits &m_waits;
    JobControls &m_controls;
};
