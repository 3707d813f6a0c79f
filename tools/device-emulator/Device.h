#pragma once

#include "Faults.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class SlotStore;

// What the device makes of each byte it receives: its name in the byte log,
// the bytes it answers, and what it does with its slots.
class Device final
{
public:
    struct Reaction
    {
        std::string name;
        std::vector<std::uint8_t> reply;
        // The slot whose recording is to be played, or -1.
        int play = -1;
        // The byte was the argument of the command before it.
        bool argument = false;
    };

    // connectAnswer: what CmdConnect is answered with (empty: never);
    // faults: where recordings land.
    Device(SlotStore &slots, std::vector<std::uint8_t> connectAnswer, const Faults &faults);

    Reaction take(std::uint8_t byte, std::chrono::microseconds at);
    // Whether the device is getting ready to record (CmdPrepare, CmdRecord)
    // or recording: its input is open.
    bool isListening() const;

private:
    enum class Expect { Command, PlaySlot, RecordSlot, EraseArgument };

    Reaction command(std::uint8_t byte);

    SlotStore &m_slots;
    std::vector<std::uint8_t> m_connectAnswer;
    Faults m_faults;
    Expect m_expect = Expect::Command;
    std::size_t m_eraseArgument = 0;
    bool m_prepared = false;
};
