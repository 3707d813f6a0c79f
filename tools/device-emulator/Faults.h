#pragma once

#include "SlotStore.h"

#include <array>
#include <bitset>

// The faults a device can be set up with, so the program's own checks have
// something to find: two slots whose recordings land in each other's place
// (the line still carries the right bytes), and slots that keep nothing.
class Faults final
{
public:
    using SlotSet = std::bitset<SlotStore::SlotCount>;

    // Every recording where it belongs.
    Faults();

    // false when a slot is out of range, both are the same, or either is
    // swapped already.
    bool swap(int a, int b);
    // false when the slot is out of range.
    bool drop(int slot);

    // The slot that a recording sent for `slot` ends up in.
    int recordsInto(int slot) const;
    const SlotSet &dropped() const { return m_dropped; }

private:
    std::array<int, SlotStore::SlotCount> m_into{};
    SlotSet m_swapped;
    SlotSet m_dropped;
};
