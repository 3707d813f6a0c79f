/*
 * Builds one device's journal line as a JSON object and reads the time back out of such a line. A
 * caller fills the entry's fields, some through setSoundSet and setAdapterOf, and toJson then
 * writes the same set of keys whatever was filled in. Values nobody supplied mostly become null,
 * so a reader can tell "not known" from zero.
 */
#include "JournalEntry.h"

#include "JsonParts.h"
#include "ResultSchema.h"
#include "SetFingerprint.h"
#include "SoundSet.h"

#include <QJsonArray>
#include <QRandomGenerator>

#include <cstdlib>

namespace {

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue adapterJson(const PortIdentity::Adapter &a)
{
    const QJsonObject adapter{
        {QStringLiteral("byId"), textOrNull(a.byId)},
        {QStringLiteral("serialNumber"), textOrNull(a.serialNumber)},
        {QStringLiteral("manufacturer"), textOrNull(a.manufacturer)},
        {QStringLiteral("description"), textOrNull(a.description)},
        {QStringLiteral("vendorId"), textOrNull(a.vendorId)},
        {QStringLiteral("productId"), textOrNull(a.productId)},
    };
    // One known field is enough to keep the object, with null for the rest; only when all six are
    // null does the whole adapter become null.
    for (const QJsonValue &v : adapter) {
        if (!v.isNull())
            return adapter;
    }
    // A pseudo-terminal, or a port the system does not list.
    return QJsonValue(QJsonValue::Null);
}

QJsonArray slotList(const QList<int> &slots)
{
    QJsonArray list;
    for (int slot : slots)
        list.append(slot);
    return list;
}

} // namespace

// Takes what it needs from the set now and keeps no reference to it. Once this has run, a delay of
// 0 is written as 0, while an entry with no set has null there.
void JournalEntry::setSoundSet(const SoundSet &set, int extraDelayMs)
{
    folder = set.displayFolder();
    fingerprint = SetFingerprint::of(set);
    delayMs = extraDelayMs;
}

void JournalEntry::setAdapterOf(const QString &portName)
{
    adapter = PortIdentity::adapterOf(portName);
}

QJsonObject JournalEntry::toJson() const
{
    // An empty findings list is written as [], meaning the check ran and found nothing; null means
    // it did not run.
    return QJsonObject{
        {QStringLiteral("schemaVersion"), ResultSchema::Version},
        {QStringLiteral("time"), timeText(time)},
        {QStringLiteral("frontEnd"), frontEnd},
        {QStringLiteral("job"), job},
        {QStringLiteral("chosenSlots"), chosenSlots.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(slotList(chosenSlots))},
        {QStringLiteral("port"), port},
        {QStringLiteral("adapter"), adapterJson(adapter)},
        {QStringLiteral("folder"), textOrNull(folder)},
        {QStringLiteral("fingerprint"), textOrNull(fingerprint)},
        {QStringLiteral("delayMs"), delayMs ? QJsonValue(*delayMs) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("slot"), JsonParts::slotOrNull(slot)},
        {QStringLiteral("message"), message},
        {QStringLiteral("findings"),
         findings ? QJsonValue(JsonParts::findings(*findings)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("verify"), verify.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(verify)},
        {QStringLiteral("priority"), JsonParts::priority(priority)},
        {QStringLiteral("deviceNumber"), deviceNumber > 0 ? QJsonValue(deviceNumber) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("shift"), textOrNull(shift)},
    };
}

// The clock is read once, so the time and its offset belong to the same moment. The random part is
// padded to eight hex digits, 0x1a2b giving "00001a2b", and tells apart runs begun within the same
// second.
QString JournalEntry::newShift()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("%1/%2")
        .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate))
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

QString JournalEntry::timeText(const QDateTime &time)
{
    // The local time with its offset written out (never "Z"), so a line
    // reads as the workshop's clock and still sorts with lines from
    // elsewhere.
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the division works on the absolute value: an offset of
    // -12600 seconds gives 210 minutes, hence "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A missing or non-text time reads as an empty string and parses to an invalid QDateTime, so
// callers must test isValid() as JournalTexts::time does.
QDateTime JournalEntry::timeOf(const QJsonObject &line)
{
    return QDateTime::fromString(line.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
}
