#pragma once

#include "ChannelInput.h"
#include "InputWiring.h"
#include "SlotSelection.h"
#include "VerifyReport.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class GangLink;
class JobControls;
class SoundSet;
class Waits;

// The gang's verify with each device on its own channel of one input: first
// each device plays one short slot alone, so the channel that hears it is
// found; then the devices of a round play every slot together, each judged
// on its own channel as a device heard alone is.
class AtOnceVerifyJob final
{
public:
    // One device's part of a round.
    struct Heard
    {
        bool complete = false;
        // Every slot's verdict, or those heard whole before its end.
        std::optional<VerifyReport> report;
        // Why it ended mid-way (its port went), at which slot.
        QString lost;
        int lostSlot = -1;
    };

    AtOnceVerifyJob(GangLink &gang, ChannelInput::Capture &capture, Waits &waits, const SoundSet &set,
                    int extraDelayMs);

    // The slot the devices play to be found: of those the set holds a sound
    // for, the one with the shortest recording window; -1 for none.
    int wiringSlot() const;
    // Each device (its index in the gang) plays the slot alone; per device
    // the level of each channel meanwhile. Fewer rows when it was stopped or
    // the gang went.
    QList<QList<InputWiring::Level>> probe(const QList<int> &devices, int slot);
    // members: per device its index in the gang and its channel. They play
    // each chosen slot together; per member what was heard. Nothing when
    // the job did not start (controls were told why).
    std::optional<QList<Heard>> verify(const QList<std::pair<int, int>> &members, JobControls &controls,
                                       const SlotSelection &chosen);

private:
    bool settle();

    GangLink &m_gang;
    ChannelInput::Capture &m_capture;
    Waits &m_waits;
    const SoundSet &m_set;
    int m_extraDelayMs = 0;
    SoundSetReport m_check;
};
