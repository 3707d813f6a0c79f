/*
 * Turns commands, outcomes and the record of a finished run into the names and values that --json
 * prints. run() is the main entry: it walks the ports and the slots and uses the smaller helpers
 * for outcome names and byte arrays. Nothing is kept between calls, so the result depends on the
 * arguments alone.
 */
#include "ResultJson.h"

#include "JsonParts.h"
#include "SoundSlot.h"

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
    case CliCommand::Journal:
        return QStringLiteral("journal");
    case CliCommand::Fit:
        return QStringLiteral("fit");
    case CliCommand::Pack:
        return QStringLiteral("pack");
    }
    // Reached only for a value outside the cases above. With no default label a compiler can warn
    // when a new command lacks its name here.
    return {};
}

QJsonArray bytes(const QByteArray &bytes)
{
    QJsonArray array;
    // Plain char may be signed. Without the cast a byte of 0xFF could come out as -1 instead of
    // 255.
    for (char b : bytes)
        array.append(int(static_cast<quint8>(b)));
    return array;
}

QString outcomeName(GangRun::Outcome outcome)
{
    switch (outcome) {
    case GangRun::Outcome::Done:
        return QStringLiteral("done");
    case GangRun::Outcome::NoAnswer:
        return QStringLiteral("no-answer");
    case GangRun::Outcome::Failed:
        return QStringLiteral("failed");
    case GangRun::Outcome::Stopped:
        return QStringLiteral("stopped");
    case GangRun::Outcome::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

QJsonObject run(const GangRun &run)
{
    QJsonArray ports;
    for (const GangRun::PortResult &p : run.ports) {
        // A slot below 0 stands for no slot and becomes null, so a reader never meets -1 as a slot
        // number.
        ports.append(QJsonObject{
            {QStringLiteral("port"), p.port},
            {QStringLiteral("outcome"), outcomeName(p.outcome)},
            {QStringLiteral("slot"), p.slot < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(p.slot)},
            {QStringLiteral("message"), p.message},
            {QStringLiteral("sent"), p.sent},
            {QStringLiteral("priority"), JsonParts::priority(p.priority)},
        });
    }
    QJsonArray slots;
    for (const GangRun::SlotResult &s : run.slots) {
        // The caption is looked up from the slot number here. Dividing as double keeps the
        // fraction: a count of 1500 gives 1.5.
        slots.append(QJsonObject{
            {QStringLiteral("slot"), s.slot},
            {QStringLiteral("caption"), slotAt(s.slot).caption()},
            {QStringLiteral("startMs"), double(s.since.count()) / 1000.0},
            {QStringLiteral("sent"), bytes(s.sent)},
        });
    }
    // This byte list comes from the run itself and is not joined from the slots' lists above.
    return QJsonObject{
        {QStringLiteral("ports"), ports},
        {QStringLiteral("slots"), slots},
        {QStringLiteral("sent"), bytes(run.sent)},
    };
}

} // namespace ResultJson
