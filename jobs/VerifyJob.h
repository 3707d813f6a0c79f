#pragma once

#include "SlotSelection.h"
#include "SoundInput.h"
#include "SoundSlot.h"
#include "VerifyReport.h"
#include "Waits.h"

#include <optional>

class JobControls;
class Link;
class SoundSet;

// Hears what each slot of the device holds: the device plays every slot
// that has a file, the computer listens through its sound input for the
// slot's recording window and a margin, and each stretch heard is compared
// with the set's sounds. The job is bound to the connection it starts on
// and ends, telling the operator, where it finds it gone.
class VerifyJob final
{
public:
    // What is heard of a slot: from EarlyMs before the slot byte reaches the
    // device to LateMs after its recording window, which allows for the
    // device's and the input's delays; then a pause so that no slot's tail
    // runs into the next one's stretch.
    static constexpr int EarlyMs = 100;
    static constexpr int LateMs = 400;
    static constexpr int PauseMs = 200;
    // A device starts playing within this of the slot byte.
    static constexpr int MaxStartMs = 300;
    // A new input's times settle within a few seconds; the job waits no
    // longer than this for them.
    static constexpr int SettleMs = 6000;
    // The input is looked at this often while the job waits for it; it may
    // hand over its last samples late on a loaded machine, up to HeardWithinMs.
    static constexpr int StepMs = 20;
    static constexpr int HeardWithinMs = 2000;
    static constexpr int FullGauge = 100;

    VerifyJob(Link &link, SoundInput &input, Waits &waits, JobControls &controls, const SoundSet &set);

    // The report when every slot was heard; nothing when the job did not
    // start or was stopped (the operator has been told).
    std::optional<VerifyReport> VerifyClick();
    // The same for the chosen slots only; each is still compared with every
    // sound of the set.
    std::optional<VerifyReport> verify(const SlotSelection &chosen);
    // When the job ended by itself mid-way (the input died, the device
    // went, the line died): the verdicts of the slots heard whole before that slot, for a
    // front end that keeps what was found. Empty otherwise.
    const std::optional<VerifyReport> &heardSoFar() const { return m_heardSoFar; }

    // Where in a slot's stretch its sound's first sample may lie: from just
    // before the slot byte reaches the device (earlier by the extra delay
    // the recording was made with, whose part of the sound the device never
    // got) to MaxStartMs after it.
    static SoundMatch::Starts soundStarts(int extraDelayMs);
    // How long the job runs from the start of this slot's turn to its end,
    // for a front end that shows the time left.
    static std::chrono::milliseconds timeLeftAt(const SoundSlot &from,
                                                const SlotSelection &chosen = SlotSelection::all());
    // The slot byte reaches the device this long after the paced send of
    // CmdPlay begins.
    static std::chrono::microseconds slotByteLead();
    // Each slot played compared with the set's sounds, as the job does at
    // its end.
    static void judge(VerifyReport &report, const SoundMatch::Sounds &sounds, int extraDelayMs);

private:
    // What was heard of a slot the device was told to play at `played`,
    // once the input has it.
    SlotHearing hear(const SoundInput::Capture &capture, const SoundSlot &slot, Waits::TimePoint played,
                     std::shared_ptr<const DecodedSound> source);
    bool stillConnected(quint64 connection, const SoundSlot &slot);

    Link &m_link;
    SoundInput &m_input;
    Waits &m_waits;
    JobControls &m_controls;
    const SoundSet &m_set;
    std::optional<VerifyReport> m_heardSoFar;
};
