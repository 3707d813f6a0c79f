#pragma once

#include "SoundSetReport.h"
#include "Waits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class VerifyReport;

// The pieces that --json and the journal both hold, made in one place so
// they read the same in each.
namespace JsonParts {

QString severityName(Finding::Severity severity);
// Each finding's slot (null for the set as a whole), severity and text.
QJsonArray findings(const QList<Finding> &findings);
// A verify in counts: how many slots heard with each verdict, and which
// slots were not ok.
QJsonObject verifyCounts(const VerifyReport &report);
// null for a negative slot: outside a job, or the set as a whole.
QJsonValue slotOrNull(int slot);
// The priority a device's job ran at: its scheduling class ("fifo", "rr",
// "other"), level and how it was had ("direct", "realtimekit", "none");
// null when no job talked to the device.
QJsonValue priority(const std::optional<Waits::Priority> &priority);

} // namespace JsonParts
