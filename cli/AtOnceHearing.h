#pragma once

#include "SlotSelection.h"

#include <QString>

#include <memory>
#include <vector>

class Console;
class DeviceHearing;
class GangLink;
class SoundSet;
class StoppableWaits;

// verify --at-once and record --verify --at-once: a gang's devices heard
// together, each on its own channel of one input. The wiring is found
// first (each device plays one short slot alone), then the devices play
// every slot in rounds: together where their channels are apart, one after
// another where they share one. What each device was heard to hold goes to
// its DeviceHearing as a device heard alone would leave it.
class AtOnceHearing final
{
public:
    AtOnceHearing(GangLink &gang, StoppableWaits &waits, Console &console, const QString &input);

    // False, having said why, when the input has one channel (or cannot be
    // heard at all): then the caller hears the devices in turn.
    bool listen(const SoundSet &set, int delayMs, const SlotSelection &chosen,
                std::vector<std::unique_ptr<DeviceHearing>> &hearings);

private:
    GangLink &m_gang;
    StoppableWaits &m_waits;
    Console &m_console;
    QString m_input;
};
