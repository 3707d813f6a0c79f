#include "JournalTexts.h"

#include "JobTexts.h"
#include "JournalEntry.h"

#include <QJsonArray>
#include <QStringList>

namespace JournalTexts {

QString time(const QJsonObject &line)
{
    const QDateTime when = JournalEntry::timeOf(line);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("?");
}

QString job(const QJsonObject &line)
{
    const QString name = line.value(QStringLiteral("job")).toString();
    if (name == QLatin1String("record"))
        return QStringLiteral("запись");
    if (name == QLatin1String("partial-record")) {
        QStringList slots;
        for (const QJsonValue &slot : line.value(QStringLiteral("chosenSlots")).toArray())
            slots << QString::number(slot.toInt());
        return QStringLiteral("запись слотов %1").arg(slots.join(QStringLiteral(", ")));
    }
    if (name == QLatin1String("erase"))
        return QStringLiteral("стирание");
    if (name == QLatin1String("verify"))
        return QStringLiteral("проверка");
    return name;
}

QString port(const QJsonObject &line)
{
    return line.value(QStringLiteral("port")).toString();
}

QString outcome(const QJsonObject &line)
{
    const QString outcome = line.value(QStringLiteral("outcome")).toString();
    const QString message = line.value(QStringLiteral("message")).toString();
    const QJsonValue slot = line.value(QStringLiteral("slot"));
    if (outcome == QLatin1String("done"))
        return QStringLiteral("готово");
    if (outcome == QLatin1String("failed"))
        return JobTexts::failedAt(slot.isDouble() ? slot.toInt() : -1, message);
    return message.isEmpty() ? outcome : message;
}

QString verify(const QJsonObject &line)
{
    const QJsonObject verify = line.value(QStringLiteral("verify")).toObject();
    if (verify.isEmpty() || !verify.contains(QStringLiteral("heard")))
        return {};
    const auto slotList = [&verify](const char *key) {
        QStringList slots;
        for (const QJsonValue &slot : verify.value(QLatin1String(key)).toArray())
            slots << QString::number(slot.toInt());
        return slots.join(QStringLiteral(", "));
    };
    const QString notOk = slotList("notOk");
    QString text = notOk.isEmpty() ? QStringLiteral("проверка: замечаний нет")
                                   : QStringLiteral("проверка: с замечаниями слоты %1").arg(notOk);
    const QString noFile = slotList("noFile");
    if (!noFile.isEmpty())
        text += QStringLiteral("; в наборе нет файла: %1").arg(noFile);
    return text;
}

QString set(const QJsonObject &line)
{
    const QString fingerprint = line.value(QStringLiteral("fingerprint")).toString();
    if (fingerprint.isEmpty())
        return {};
    return QStringLiteral("набор %1 (%2)").arg(line.value(QStringLiteral("folder")).toString(), fingerprint.left(12));
}

QString frontEnd(const QJsonObject &line)
{
    return line.value(QStringLiteral("frontEnd")).toString() == QLatin1String("window") ? QStringLiteral("окно")
                                                                                        : QStringLiteral("командная строка");
}

} // namespace JournalTexts
