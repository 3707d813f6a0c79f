#pragma once

#include <array>
#include <chrono>
#include <optional>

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
    };

    static bool isSlot(int slot) { return slot >= 0 && slot < SlotCount; }

    // Ends any recording that is running, then starts one into slot.
    void startRecording(int slot, std::chrono::microseconds at);
    // Ends the running recording, if any, at this time.
    void stopRecording(std::chrono::microseconds at);
    bool isRecording() const { return m_recordingSlot.has_value(); }

    void eraseAll();

    bool holds(int slot) const;
    const std::optional<Recording> &recording(int slot) const;

private:
    std::array<std::optional<Recording>, SlotCount> m_slots;
    std::optional<int> m_recordingSlot;
    std::chrono::microseconds m_recordingStart{};
};
