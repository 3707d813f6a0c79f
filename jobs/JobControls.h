#pragma once

#include <QString>

struct SoundSlot;
class SlotSelection;
class SoundSetReport;

// What a job needs of the front end that runs it (the window, the command
// line): the control lock, the gauge, the extra delay, the operator's answer
// to the check, and the two ways a job tells that it did not run to its end.
class JobControls
{
public:
    virtual ~JobControls() = default;

    virtual void DisableSndBtn() = 0;
    virtual void EnableSndBtn() = 0;
    virtual void setGauge(int percent) = 0;
    virtual void setGaugeVisible(bool visible) = 0;

    // The text of the extra-delay field as it stands, unchecked.
    virtual QString delayText() const = 0;
    // The delay the job has just taken from that text, to be shown back.
    virtual void delayUsed(int ms) = 0;

    // The sound-set check has run, whatever it found: for front ends that
    // keep its findings or show those that ask for no answer.
    virtual void soundSetChecked(const SoundSetReport &report) { static_cast<void>(report); }
    // The sound-set check found something; true when the operator goes on.
    virtual bool confirmSoundSetProblems(const SoundSetReport &report) = 0;
    // The job cannot start; nothing has been sent or played. One error box.
    virtual void jobRefused(const QString &text) = 0;
    // The same, because the sound set cannot be used at all (its folder is
    // not there, or holds none of its files): whatever the operator would
    // answer to findings, there is nothing to record.
    virtual void soundSetRefused(const QString &text) { jobRefused(text); }
    // The job ended before its end; nothing more is sent. One information box.
    virtual void jobStopped(const QString &text) = 0;

    // A recording of chosen slots leaves out these, which the set has no
    // file for; nothing is sent for them. Said before the recording starts.
    virtual void slotsWithoutFile(const SlotSelection &left) { static_cast<void>(left); }

    // A slot's turn in a job that goes slot by slot (record-all, verify)
    // begins: for front ends that show more than the gauge.
    virtual void slotReached(const SoundSlot &slot) { static_cast<void>(slot); }
};
