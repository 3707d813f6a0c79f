#pragma once

#include "CliRequest.h"
#include "GangRun.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The pieces --json output is made of, named the same in every subcommand.
namespace ResultJson {

QString commandName(CliCommand command);
QJsonArray bytes(const QByteArray &bytes);
QString outcomeName(GangRun::Outcome outcome);
// A job's ports, slots and bytes.
QJsonObject run(const GangRun &run);

} // namespace ResultJson
