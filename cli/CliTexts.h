#pragma once

#include "DecimalText.h"
#include "JobTexts.h"
#include "SlotSelection.h"
#include "SoundSlot.h"

#include <QString>

#include <chrono>

// What soundsetup-cli tells the operator, in one place.
namespace CliTexts {

inline QString seconds(std::chrono::milliseconds length)
{
    return DecimalText::number(double(length.count()) / 1000.0, 4, 'g');
}

inline QString noAnswer(std::chrono::milliseconds timeout)
{
    return QStringLiteral("устройство не ответило за %1 с").arg(seconds(timeout));
}

inline QString failedAt(int slot, const QString &message)
{
    return JobTexts::failedAt(slot, message);
}

inline QString stopped(int slot)
{
    return JobTexts::stoppedBySignal(slot);
}

// An archive --to or pack would write over: nothing of the user's is
// replaced unasked.
inline QString fileExists(const QString &path)
{
    return QStringLiteral("Файл %1 уже есть: укажите новый или добавьте --force").arg(path);
}

inline QString findingsRefused()
{
    return QStringLiteral("не записано: проверка набора нашла неполадки (--yes — записать всё равно)");
}

inline QString unfinished()
{
    return JobTexts::unfinished();
}

// What a recording that ran to its end did, on its port's line.
inline QString recorded(const SlotSelection &chosen)
{
    if (chosen.isAll())
        return QStringLiteral("записано");
    return chosen.count() == 1 ? QStringLiteral("записан слот %1").arg(chosen.text())
                               : QStringLiteral("записаны слоты %1").arg(chosen.text());
}

inline QString verifyAfterPartial()
{
    return QStringLiteral("Как устройство хранит слоты, записанные отдельно от набора, не проверено: "
                          "проверьте всё устройство (verify или record --verify)");
}

// After a verify, the slots a new recording may mend, and how.
inline QString recordAgain(const SlotSelection &again)
{
    return QStringLiteral("записать заново слоты %1: record --slots %2 --verify").arg(again.text(), again.listText());
}

inline QString readyToRemove(bool gang)
{
    return gang ? QStringLiteral("готово — отключите устройства") : QStringLiteral("готово — отключите устройство");
}

// After a device that failed: the slot with it, for one device; for a gang
// the summary just above names the ports.
inline QString failedToRemove(bool gang, int slot)
{
    if (gang)
        return QStringLiteral("отказ — отключите устройства");
    if (slot < 0)
        return QStringLiteral("отказ — отключите устройство");
    return QStringLiteral("отказ на слоте %1 — отключите устройство").arg(slot);
}

// A gang's port silent while the others answered: an empty socket, or a
// device that is there and dead; the operator must not take it for done.
inline QString silentInGang()
{
    return QStringLiteral("нет ответа — если устройство на месте, оно не отвечает: не кладите его к записанным");
}

inline QString notAnsweredInGrace(std::chrono::milliseconds grace)
{
    return QStringLiteral("нет ответа за %1 с").arg(seconds(grace));
}

inline QString time(std::chrono::milliseconds left)
{
    const auto s = std::chrono::ceil<std::chrono::seconds>(left).count();
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace CliTexts
