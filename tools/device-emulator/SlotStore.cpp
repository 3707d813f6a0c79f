/*
 * Keeps recordings by slot, first as start and length only, with the sound filled in later. At
 * most one recording runs at a time; it is held apart from the slots and reaches its own only when
 * stopped, so until then that slot shows its earlier content.
 */
#include "SlotStore.h"

#include <algorithm>

SlotStore::SlotStore(std::bitset<SlotCount> forgetful)
    : m_forgetful(forgetful)
{
}

void SlotStore::startRecording(int slot, std::chrono::microseconds at)
{
    // Comes before the slot check, so an invalid slot still ends the running recording.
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
    // A stop 12 s after the start is stored as 10 s, one before the start as 0.
    const auto length = std::clamp(at - m_recordingStart, std::chrono::microseconds{0}, MaxRecording);
    auto &held = m_slots[static_cast<std::size_t>(*m_recordingSlot)];
    if (m_forgetful.test(static_cast<std::size_t>(*m_recordingSlot)))
        held.reset();
    else
        held = Recording{m_recordingStart, length, std::nullopt};
    m_recordingSlot.reset();
}

void SlotStore::eraseAll()
{
    // Dropped without being stored, or a later stop would fill a slot again.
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

std::optional<std::chrono::microseconds> SlotStore::recordingLimit() const
{
    if (!m_recordingSlot)
        return std::nullopt;
    return m_recordingStart + MaxRecording;
}

std::vector<int> SlotStore::awaitingSound() const
{
    std::vector<int> slots;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const auto &held = m_slots[static_cast<std::size_t>(slot)];
        if (held && !held->sound)
            slots.push_back(slot);
    }
    return slots;
}

void SlotStore::setSound(int slot, std::vector<std::int16_t> sound)
{
    // Sound for a slot erased in the meantime is discarded.
    if (holds(slot))
        m_slots[static_cast<std::size_t>(slot)]->sound = std::move(sound);
}
