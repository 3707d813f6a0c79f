#pragma once

#include "SlotSelection.h"
#include "SoundSlot.h"

#include <QString>

#include <chrono>

// What soundsetup-cli tells the operator, in one place.
namespace CliTexts {

inline QString seconds(std::chrono::milliseconds length)
{
    return QString::number(double(length.count()) / 1000.0, 'g', 4).replace(QLatin1Char('.'), QLatin1Char(','));
}

inline QString noAnswer(std::chrono::milliseconds timeout)
{
    return QStringLiteral("устройство не ответило за %1 с").arg(seconds(timeout));
}

inline QString failedAt(int slot, const QString &message)
{
    if (slot < 0)
        return message;
    return QStringLiteral("отказ на слоте %1: %2").arg(slot).arg(message);
}

inline QString stopped(int slot)
{
    if (slot < 0)
        return QStringLiteral("остановлено по сигналу: устройству отправлена команда отключения");
    return QStringLiteral("остановлено по сигналу на слоте %1: устройству отправлена команда отключения").arg(slot);
}

inline QString findingsRefused()
{
    return QStringLiteral("не записано: проверка набора нашла неполадки (--yes — записать всё равно)");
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

inline QString readyToRemove()
{
    return QStringLiteral("готово — отключите устройство");
}

inline QString time(std::chrono::milliseconds left)
{
    const auto s = std::chrono::ceil<std::chrono::seconds>(left).count();
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace CliTexts
