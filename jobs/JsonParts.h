#pragma once

#include "SoundSetReport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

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

} // namespace JsonParts
