#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The device's sound memory: 26 slots, each holding at most one recording.
// A recording runs from its slot byte until the next byte on the line, and
// never longer than the chip takes; times are µs since the emulator started,
// so the sound heard at those times can be cut out of a capture.
class SlotStore final
{
public:
    static constexpr int SlotCount = 26;
    static constexpr std::chrono::microseconds MaxRecording = std::chrono::seconds(10);

    struct Recording
    {
        std::chrono::microseconds start;
        std::chrono::microseconds length;
        // What the device heard over that time; nothing until it has been
        // cut from the capture, and never without a sound server.
        std::optional<std::vector<std::int16_t>> sound;
    };

    static bool isSlot(int slot) { return slot >= 0 && slot < SlotCount; }

    // forgetful: the slots that keep nothing recorded into them.
    explicit SlotStore(std::bitset<SlotCount> forgetful = {});

    // Ends any recording that is running, then starts one into slot.
    void startRecording(int slot, std::chrono::microseconds at);
    // Ends the running recording, if any, at this time; a forgetful slot is
    // left empty.
    void stopRecording(std::chrono::microseconds at);
    // When the running recording reaches MaxRecording.
    std::optional<std::chrono::microseconds> recordingLimit() const;

    void eraseAll();

    bool holds(int slot) const;
    const std::optional<Recording> &recording(int slot) const;

    // The slots whose recording has ended and still waits for its sound.
    std::vector<int> awaitingSound() const;
    void setSound(int slot, std::vector<std::int16_t> sound);

private:
    std::bitset<SlotCount> m_forgetful;
    std::array<std::optional<Recording>, SlotCount> m_slots;
    std::optional<int> m_recordingSlot;
    std::chrono::microseconds m_recordingStart{};
};
