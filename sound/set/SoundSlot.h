#pragma once

#include <QDir>
#include <QString>

#include <array>

// One row of the fixed slot table. The index is at once the row's position,
// the creation order of the slot's button and the byte sent to the device
// after the play and record commands.
struct SoundSlot
{
    quint8 Index;
    const char *Button;
    const char *Caption;  // UTF-8
    const char *FileName; // relative to the working directory, or "1" for none
    int Top;
    int RecordWindowMs;
    int ProgressWeight;

    QString caption() const { return QString::fromUtf8(Caption); }
    QString fileName() const { return QString::fromUtf8(FileName); }
};

inline constexpr int SlotCount = 26;

// Every sound button but slot 0's sits in one column, 160 x 20 at left 30.
inline constexpr int SlotButtonLeft = 30;
inline constexpr int SlotButtonWidth = 160;
inline constexpr int SlotButtonHeight = 20;
inline constexpr int ReserveButtonLeft = 426;

// The slot the record-all job warms up with and the playback test plays.
inline constexpr int ShotSlot = 2;

const std::array<SoundSlot, SlotCount> &soundSlots();
const SoundSlot &slotAt(int index);

int SlotLeft(const SoundSlot &slot);
bool HasFile(const SoundSlot &slot);

// The table's names use a backslash after "sounds"; this gives the local path
// of such a name, taken relative to base (the working directory by default).
QString localSoundPath(const QString &fileName, const QDir &base = QDir::current());
