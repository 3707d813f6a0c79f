#pragma once

#include "PortIdentity.h"
#include "SoundSetReport.h"
#include "Waits.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class SoundSet;
class VerifyReport;

// One device's line in the journal: what was done to it, by which front
// end, with which set, and how it ended. The front end fills in what it
// knows; what it does not stays null in the line.
struct JournalEntry
{
    QDateTime time = QDateTime::currentDateTime();
    QString frontEnd;      // "cli" or "window"
    QString job;           // "record", "partial-record", "erase", "verify"
    // The slots a job on a few of them was given; empty for the whole set.
    QList<int> chosenSlots;
    QString port;
    PortIdentity::Adapter adapter;

    QString folder;        // the set, with "/" separators; empty: no set took part
    QString fingerprint;
    std::optional<int> delayMs;

    // done, no-answer, failed, stopped or refused, as in --json.
    QString outcome;
    int slot = -1;         // where it failed or stopped; -1 outside a job
    QString message;

    // The check's findings; none when it did not run.
    std::optional<QList<Finding>> findings;
    // The verify's counts (JsonParts::verifyCounts); empty when none ran.
    QJsonObject verify;
    // The priority its job's paced sends had; none when no job talked to
    // the device.
    std::optional<Waits::Priority> priority;
    // The device's running number in a shift of one device after another;
    // 0 outside one.
    int deviceNumber = 0;
    // The run of the program that wrote it (newShift()): tells two shifts
    // in one journal apart, whose device numbers both start at 1.
    QString shift;

    // The set's folder and fingerprint, and the delay.
    void setSoundSet(const SoundSet &set, int extraDelayMs);
    void setAdapterOf(const QString &portName);
    QJsonObject toJson() const;

    // A run's own id: its start, to the second with the offset, and a
    // random part ("2027-01-04T15:02:18+07:00/5f3a9c1e").
    static QString newShift();
    // ISO 8601 to the millisecond with the offset from UTC.
    static QString timeText(const QDateTime &time);
    // A line's time as written; invalid when it has none.
    static QDateTime timeOf(const QJsonObject &line);
};
