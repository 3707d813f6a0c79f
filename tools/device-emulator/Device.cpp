/*
 * Turns each byte into a name for the log, an answer and perhaps a slot to play. It is a small
 * state machine: m_expect says what the next byte will be taken for. take() first ends a running
 * recording, then reads the byte as an argument or hands it to command(), which sets m_expect for
 * the commands that take arguments.
 */
#include "Device.h"

#include "Commands.h"
#include "SlotStore.h"

namespace {

std::string slotName(const char *command, int slot)
{
    return std::string(command) + ":slot=" + std::to_string(slot);
}

} // namespace

Device::Device(SlotStore &slots, std::vector<std::uint8_t> connectAnswer, const Faults &faults)
    : m_slots(slots)
    , m_connectAnswer(std::move(connectAnswer))
    , m_faults(faults)
{
}

Device::Reaction Device::take(std::uint8_t byte, std::chrono::microseconds at)
{
    // Recording into a slot lasts until the next byte, whatever it is.
    m_slots.stopRecording(at);
    // Getting ready to record lasts until a byte of another command.
    m_prepared = (m_prepared && byte == CmdRecord && m_expect == Expect::Command) || byte == CmdPrepare;

    switch (m_expect) {
    case Expect::PlaySlot: {
        m_expect = Expect::Command;
        const int slot = byte;
        if (!SlotStore::isSlot(slot))
            return {slotName("CmdPlay", slot) + ":invalid", {}, -1, true};
        if (!m_slots.holds(slot))
            return {slotName("CmdPlay", slot) + ":empty", {}, -1, true};
        // Playback uses the slot as sent, since the faults act on recording alone. With slots 3
        // and 7 swapped, a sound recorded for 3 is played by asking for 7.
        return {slotName("CmdPlay", slot) + ":held", {}, slot, true};
    }
    case Expect::RecordSlot: {
        m_expect = Expect::Command;
        const int slot = byte;
        if (!SlotStore::isSlot(slot))
            return {slotName("CmdRecord", slot) + ":invalid", {}, -1, true};
        // The log names the slot as sent; a swapped slot records elsewhere.
        m_slots.startRecording(m_faults.recordsInto(slot), at);
        return {slotName("CmdRecord", slot), {}, -1, true};
    }
    case Expect::EraseArgument:
        // The index stays in range because the last match goes back to Expect::Command and a new
        // CmdErase starts at 0. Names count from 1, so the first right byte is logged as
        // "CmdErase:arg1".
        if (byte == EraseArguments[m_eraseArgument]) {
            ++m_eraseArgument;
            std::string name = "CmdErase:arg" + std::to_string(m_eraseArgument);
            if (m_eraseArgument == EraseArguments.size()) {
                m_expect = Expect::Command;
                m_slots.eraseAll();
                name += ":erased";
            }
            return {name, {}, -1, true};
        }
        // A broken erase sequence erases nothing; the byte counts on its own.
        m_expect = Expect::Command;
        // m_expect is reset before this call because command() may set it again, for instance when
        // the byte is another CmdErase.
        return command(byte);
    case Expect::Command:
        break;
    }
    return command(byte);
}

bool Device::isListening() const
{
    return m_prepared || m_expect == Expect::RecordSlot || m_slots.recordingLimit().has_value();
}

Device::Reaction Device::command(std::uint8_t byte)
{
    switch (byte) {
    case CmdConnect:
        return {"CmdConnect", m_connectAnswer};
    case CmdDisconnect:
        return {"CmdDisconnect", {}};
    case CmdPlay:
        m_expect = Expect::PlaySlot;
        return {"CmdPlay", {}};
    case CmdPrepare:
        return {"CmdPrepare", {}};
    case CmdRecord:
        m_expect = Expect::RecordSlot;
        return {"CmdRecord", {}};
    case CmdErase:
        m_expect = Expect::EraseArgument;
        m_eraseArgument = 0;
        return {"CmdErase", {}};
    default:
        return {"unknown", {}};
    }
}
