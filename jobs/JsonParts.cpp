/*
 * Converts findings, verify results, slot numbers and send priorities into JSON values. The
 * functions keep no state and depend only on their arguments. Enumerations are written as words,
 * and a value that does not apply becomes null, so a reader needs no knowledge of the program's
 * numbering.
 */
#include "JsonParts.h"

#include "VerifyReport.h"

namespace JsonParts {

QString severityName(Finding::Severity severity)
{
    switch (severity) {
    case Finding::Severity::Information:
        return QStringLiteral("information");
    case Finding::Severity::Warning:
        return QStringLiteral("warning");
    case Finding::Severity::Error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new severity is left out.
    return {};
}

QJsonArray findings(const QList<Finding> &findings)
{
    QJsonArray array;
    for (const Finding &f : findings) {
        // A finding without a verdict gets false for fitCures, as the && stops before the verdict
        // is dereferenced.
        array.append(QJsonObject{
            {QStringLiteral("slot"), slotOrNull(f.slot)},
            {QStringLiteral("severity"), severityName(f.severity)},
            {QStringLiteral("text"), f.text},
            // Whether soundsetup-cli fit mends it.
            {QStringLiteral("fitCures"), f.verdict && fitCures(*f.verdict)},
        });
    }
    return array;
}

// Counts only the slots that were played, so the numbers under "verdicts" add up to "heard", also
// for a verify that ended early. The job's outcome is not included; JournalledControls::write adds
// it afterwards.
QJsonObject verifyCounts(const VerifyReport &report)
{
    QJsonObject counts;
    // These keys start at zero so that they are present even when no slot got that verdict.
    for (HeardVerdict verdict : {HeardVerdict::Ok, HeardVerdict::Wrong, HeardVerdict::Empty, HeardVerdict::Quiet,
                                 HeardVerdict::Clipped, HeardVerdict::Unsure, HeardVerdict::Alike})
        counts.insert(VerifyReport::verdictKey(verdict), 0);
    QJsonArray notOk;
    int heard = 0;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = report.slots[slot.Index];
        if (!h.played)
            continue;
        ++heard;
        const QString key = VerifyReport::verdictKey(h.match.verdict);
        // With two slots heard Ok and one Quiet, the Ok count goes 0, 1, 2, the Quiet count
        // becomes 1 and heard ends at 3.
        counts.insert(key, counts.value(key).toInt() + 1);
        if (!VerifyReport::passes(h.match.verdict))
            notOk.append(slot.Index);
    }
    // Counted apart: not heard, and no fault of the device's.
    QJsonArray noFile;
    for (const int slot : report.withoutFile().slots())
        noFile.append(slot);
    return QJsonObject{
        {QStringLiteral("heard"), heard},
        {QStringLiteral("verdicts"), counts},
        {QStringLiteral("notOk"), notOk},
        {QStringLiteral("noFile"), noFile},
    };
}

// Slot 0 stays a number; only negative values mean "no slot".
QJsonValue slotOrNull(int slot)
{
    return slot < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(slot);
}

QJsonValue priority(const std::optional<Waits::Priority> &priority)
{
    // Null says that no priority was recorded, unlike an object with class "other" and through
    // "none", which describes a job that did have sends.
    if (!priority)
        return QJsonValue(QJsonValue::Null);
    const auto className = [](Waits::Priority::Class c) {
        switch (c) {
        case Waits::Priority::Class::Fifo:
            return QStringLiteral("fifo");
        case Waits::Priority::Class::RoundRobin:
            return QStringLiteral("rr");
        case Waits::Priority::Class::Other:
            break;
        }
        // Other and any value not listed above both end here, so the class is never left empty;
        // throughName does the same with "none".
        return QStringLiteral("other");
    };
    const auto throughName = [](Waits::Priority::Through t) {
        switch (t) {
        case Waits::Priority::Through::Direct:
            return QStringLiteral("direct");
        case Waits::Priority::Through::RealtimeKit:
            return QStringLiteral("realtimekit");
        case Waits::Priority::Through::None:
            break;
        }
        return QStringLiteral("none");
    };
    return QJsonObject{
        {QStringLiteral("class"), className(priority->schedulingClass)},
        {QStringLiteral("level"), priority->level},
        {QStringLiteral("through"), throughName(priority->through)},
    };
}

} // namespace JsonParts
