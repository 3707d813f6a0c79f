#pragma once

#include "DecodedSound.h"
#include "SlotSelection.h"
#include "SoundSlot.h"

#include <array>
#include <chrono>
#include <memory>

class JobControls;
class Link;
class SoundOutput;
class SoundSet;
class Waits;

// Records the sound set into the device: for every slot, prepare, play the
// slot's sound on the computer and tell the device to record it while it
// plays, for the slot's recording window. The same steps record a chosen
// few slots again, each exactly as in the whole run. The job is bound to the
// connection it starts on and to the sound output, and ends, telling the
// operator, where it finds either gone.
class RecordAllJob final
{
public:
    RecordAllJob(Link &link, SoundOutput &player, Waits &waits, JobControls &controls, const SoundSet &set);

    // Whether every slot was recorded: false when the job did not start or
    // was stopped (the operator has been told).
    bool RecAllBtnClick();
    // The same for the chosen slots only: the warm-up, then each chosen
    // slot's turn in slot order; the check looks at their files alone.
    bool record(const SlotSelection &chosen);

    // The sound's first sample reaches the output this long after the end of
    // the 100-ms prepare wait: when the slot byte has reached the device
    // (two paced bytes and the slot byte's time on the wire), so the device
    // records from the very start of the sound.
    static std::chrono::microseconds soundLead();
    // How long before a sound's first sample is due the player is handed it:
    // the prepare wait and the lead. An output slower than this starts
    // every sound late.
    static std::chrono::microseconds playerHeadStart();

    // How long the job runs from the moment it reaches this slot to its
    // end, at this extra delay: for front ends that show the time left.
    static std::chrono::milliseconds timeLeftAt(const SoundSlot &slot, int extraDelayMs,
                                                const SlotSelection &chosen = SlotSelection::all());

private:
    using Sounds = std::array<std::shared_ptr<const DecodedSound>, SlotCount>;

    // The output and the set are checked, and the sounds decoded, before
    // anything is sent; false when the job is not to run.
    // chosen: narrowed to the slots that are to be recorded.
    bool preflight(SlotSelection &chosen, Sounds &sounds);
    bool stillConnected(quint64 connection, const SoundSlot &slot, const SlotSelection &chosen);
    bool stillHeard(const SoundSlot &slot, const SlotSelection &chosen);

    Link &m_link;
    SoundOutput &m_player;
    Waits &m_waits;
    JobControls &m_controls;
    const SoundSet &m_set;
};
