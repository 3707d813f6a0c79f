#include "SlotStore.h"

#include <algorithm>

void SlotStore::startRecording(int slot, std::chrono::microseconds at)
{
    stopRecording(at);
    if (!isSlot(slot))
        return;
    m_recordingSlot = slot;
    m_recordingStart = at;
}

void SlotStore::stopRecording(std::chrono::microseconds at)
{
    if (!m_recordingSlot)
        return;
    const auto length = std::clamp(at - m_recordingStart, std::chrono::microseconds{0}, MaxRecording);
    m_slots[static_cast<std::size_t>(*m_recordingSlot)] = Recording{m_recordingStart, length};
    m_recordingSlot.reset();
}

void SlotStore::eraseAll()
{
    m_recordingSlot.reset();
    m_slots.fill(std::nullopt);
}

bool SlotStore::holds(int slot) const
{
    return isSlot(slot) && m_slots[static_cast<std::size_t>(slot)].has_value();
}

const std::optional<SlotStore::Recording> &SlotStore::recording(int slot) const
{
    static const std::optional<Recording> none;
    return isSlot(slot) ? m_slots[static_cast<std::size_t>(slot)] : none;
}
