#pragma once

#include "CliRequest.h"
#include "SoundSetReport.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

// The pieces --json output is made of, named the same in every subcommand.
namespace ResultJson {

QString commandName(CliCommand command);
QJsonArray findings(const QList<Finding> &findings);
QJsonArray bytes(const QByteArray &bytes);

} // namespace ResultJson
