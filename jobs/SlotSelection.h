#pragma once

#include "SoundSlot.h"

#include <QList>
#include <QString>

#include <bitset>
#include <optional>

// The slots a job goes through: every slot (the whole set, slot 0's turn
// included), or the ones the operator chose to record or hear again. A job
// takes its chosen slots in slot order, whatever order they were named in.
class SlotSelection final
{
public:
    // Every slot of the table.
    static SlotSelection all();
    // These slots (those outside the table are left out).
    static SlotSelection of(const QList<int> &slots);
    // A list as the operator writes it: slot numbers 1..25 and ranges,
    // separated by commas ("3,4,9", "3-5,9"). None, with what is wrong in
    // error, for an empty list, a number outside 1..25, a range that runs
    // backwards or a slot named twice.
    static std::optional<SlotSelection> parse(const QString &text, QString &error);

    bool contains(int slot) const { return slot >= 0 && slot < SlotCount && m_slots.test(std::size_t(slot)); }
    bool isAll() const { return m_slots.all(); }
    bool isEmpty() const { return count() == 0; }
    // These slots, less those of the other selection.
    SlotSelection without(const SlotSelection &other) const;

    // The chosen slots that have a file, in slot order: those a recording
    // records and a verify hears.
    QList<int> slots() const;
    int count() const { return int(slots().size()); }
    // Where a chosen slot with a file stands among them, from 1.
    int positionOf(int slot) const;
    // The chosen slots' progress weights: what a job's gauge counts up to.
    int weight() const;
    // "3, 4, 9", for the operator.
    QString text() const;
    // As parse() takes it, runs of three or more as ranges: "3,4,9",
    // "1,2,10-25".
    QString listText() const;

    bool operator==(const SlotSelection &other) const { return m_slots == other.m_slots; }

private:
    std::bitset<SlotCount> m_slots;
};
