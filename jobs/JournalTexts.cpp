/*
 * Turns the fields of a parsed journal line into short Russian texts for display. Each function
 * takes the line by itself and shares no state with the others. Text copied out of the line goes
 * through printable first, and slots and counts are read as numbers. A missing key yields an empty
 * text, a placeholder or a default, not an error.
 */
#include "JournalTexts.h"

#include "JobTexts.h"
#include "Journal.h"
#include "JournalEntry.h"

#include <QJsonArray>
#include <QStringList>

namespace JournalTexts {

QString printable(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        const QChar::Category category = c.category();
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        if (!hidden) {
            out += c;
            continue;
        }
        // Two hex digits hold any code below 0x100, and four hold any other, since a QChar is a
        // 16-bit unit.
        out += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                   : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

QString time(const QJsonObject &line)
{
    const QDateTime when = JournalEntry::timeOf(line);
    // The offset in the line is converted to the reader's own zone: 15:02:18+07:00 shows as
    // 08:02:18 on a machine set to UTC.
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
    // A job name not known here is still shown, escaped, so the row does not lose it.
    return printable(name);
}

QString port(const QJsonObject &line)
{
    return printable(line.value(QStringLiteral("port")).toString());
}

QString outcome(const QJsonObject &line)
{
    const QString outcome = printable(line.value(QStringLiteral("outcome")).toString());
    const QString message = printable(line.value(QStringLiteral("message")).toString());
    const QJsonValue slot = line.value(QStringLiteral("slot"));
    if (outcome == QLatin1String("done"))
        return QStringLiteral("готово");
    // The slot is null in the line when no slot was reached. Testing isDouble() keeps that apart
    // from a real number, and -1 stands for "no slot".
    if (outcome == QLatin1String("failed"))
        return JobTexts::failedAt(slot.isDouble() ? slot.toInt() : -1, message);
    // Other endings, such as a refusal or a stop, carry their explanation in the message; the bare
    // outcome word is the fallback.
    return message.isEmpty() ? outcome : message;
}

QString verify(const QJsonObject &line)
{
    // A null or missing verify becomes an empty object here, so jobs without a verify give an
    // empty text.
    const QJsonObject verify = line.value(QStringLiteral("verify")).toObject();
    if (verify.isEmpty() || !verify.contains(QStringLiteral("heard")))
        return {};
    // Gives [3, 4] as "3, 4", and an empty string for an empty or missing list, which the code
    // below takes as nothing to mention.
    const auto slotList = [&verify](const char *key) {
        QStringList slots;
        for (const QJsonValue &slot : verify.value(QLatin1String(key)).toArray())
            slots << QString::number(slot.toInt());
        return slots.join(QStringLiteral(", "));
    };
    const QString noFile = slotList("noFile");
    // Starts with its own "; " because it is appended to both the finished and the unfinished
    // wording.
    const QString noFileText = noFile.isEmpty() ? QString() : QStringLiteral("; в наборе нет файла: %1").arg(noFile);
    // Only a verify that heard every slot it was to hear has no remarks.
    const QString outcome = verify.value(QStringLiteral("outcome")).toString();
    // A verify object without an outcome is worded as a finished one. An unfinished one gives only
    // how many slots had remarks, not which, and never says there were none.
    if (!outcome.isEmpty() && outcome != QLatin1String("done")) {
        const QJsonValue slot = verify.value(QStringLiteral("slot"));
        return QStringLiteral("проверка не закончена%1: услышано слотов — %2, с замечаниями — %3")
                   .arg(slot.isDouble() ? QStringLiteral(" (%1 на слоте %2)")
                                              .arg(outcome == QLatin1String("stopped") ? QStringLiteral("остановлена")
                                                                                       : QStringLiteral("прервана"))
                                              .arg(slot.toInt())
                                        : QString())
                   .arg(verify.value(QStringLiteral("heard")).toInt())
                   .arg(verify.value(QStringLiteral("notOk")).toArray().size())
            + noFileText;
    }
    const QString notOk = slotList("notOk");
    const QString text = notOk.isEmpty() ? QStringLiteral("проверка: замечаний нет")
                                         : QStringLiteral("проверка: с замечаниями слоты %1").arg(notOk);
    return text + noFileText;
}

// The fingerprint decides whether a set took part; a folder alone shows nothing.
QString set(const QJsonObject &line)
{
    const QString fingerprint = line.value(QStringLiteral("fingerprint")).toString();
    if (fingerprint.isEmpty())
        return {};
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside a folder name stays as it is. The fingerprint is cut before it is escaped, so the cut
    // cannot split an escape.
    return QStringLiteral("набор %1 (%2)").arg(printable(line.value(QStringLiteral("folder")).toString()),
                                               printable(fingerprint.left(12)));
}

QString tooLong(qsizetype count)
{
    // Shifting by 20 bits turns bytes into whole megabytes: 1024 * 1024 gives 1.
    return QStringLiteral("Пропущено строк длиннее %1 МБ: %2").arg(Journal::MaxLineBytes >> 20).arg(count);
}

QString frontEnd(const QJsonObject &line)
{
    // Whatever is not "window", a missing field included, reads as the command line.
    return line.value(QStringLiteral("frontEnd")).toString() == QLatin1String("window") ? QStringLiteral("окно")
                                                                                        : QStringLiteral("командная строка");
}

} // namespace JournalTexts
