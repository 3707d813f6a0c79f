/*
 * Keeps a slot-to-slot table that starts with each slot mapped to itself and changes by exchanging
 * pairs, beside a set of dropped slots.
 */
#include "Faults.h"

#include <numeric>

Faults::Faults()
{
    std::iota(m_into.begin(), m_into.end(), 0);
}

bool Faults::swap(int a, int b)
{
    if (!SlotStore::isSlot(a) || !SlotStore::isSlot(b) || a == b)
        return false;
    // Swapping a-b and then b-c would send three slots round in a circle.
    if (m_swapped.test(std::size_t(a)) || m_swapped.test(std::size_t(b)))
        return false;
    std::swap(m_into[std::size_t(a)], m_into[std::size_t(b)]);
    m_swapped.set(std::size_t(a));
    m_swapped.set(std::size_t(b));
    return true;
}

bool Faults::drop(int slot)
{
    if (!SlotStore::isSlot(slot))
        return false;
    m_dropped.set(std::size_t(slot));
    return true;
}

int Faults::recordsInto(int slot) const
{
    return SlotStore::isSlot(slot) ? m_into[std::size_t(slot)] : slot;
}
