#include "ResultJson.h"

#include <QJsonObject>

namespace ResultJson {

QString commandName(CliCommand command)
{
    switch (command) {
    case CliCommand::Ports:
        return QStringLiteral("ports");
    case CliCommand::Check:
        return QStringLiteral("check");
    case CliCommand::Record:
        return QStringLiteral("record");
    case CliCommand::Erase:
        return QStringLiteral("erase");
    case CliCommand::Test:
        return QStringLiteral("test");
    case CliCommand::Play:
        return QStringLiteral("play");
    case CliCommand::Verify:
        return QStringLiteral("verify");
    }
    return {};
}

QJsonArray findings(const QList<Finding> &findings)
{
    QJsonArray array;
    for (const Finding &f : findings) {
        QString severity;
        switch (f.severity) {
        case Finding::Severity::Information:
            severity = QStringLiteral("information");
            break;
        case Finding::Severity::Warning:
            severity = QStringLiteral("warning");
            break;
        case Finding::Severity::Error:
            severity = QStringLiteral("error");
            break;
        }
        array.append(QJsonObject{
            {QStringLiteral("slot"), f.slot < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(f.slot)},
            {QStringLiteral("severity"), severity},
            {QStringLiteral("text"), f.text},
        });
    }
    return array;
}

QJsonArray bytes(const QByteArray &bytes)
{
    QJsonArray array;
    for (char b : bytes)
        array.append(int(static_cast<quint8>(b)));
    return array;
}

} // namespace ResultJson
