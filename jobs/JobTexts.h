#pragma once

#include <QString>

// What the jobs tell the operator when they do not run to their end.
namespace JobTexts {

inline QString noSoundOutput()
{
    return QStringLiteral("Нет звукового выхода: звуки не будут слышны устройству. "
                          "Проверьте звуковую карту или звуковой сервер.");
}

// name: the input as the operator named it; empty for the system's default.
inline QString noSoundInput(const QString &name)
{
    const QString which = name.isEmpty() ? QStringLiteral("Нет звукового входа")
                                         : QStringLiteral("Нет звукового входа «%1»").arg(name);
    return which + QStringLiteral(": программа не услышит устройство. "
                                  "Проверьте микрофон или кабель от выхода устройства и звуковой сервер.");
}

inline QString notConnected()
{
    return QStringLiteral("Устройство не подключено: нажмите «Подключить» и дождитесь ответа устройства.");
}

// A job that failed, with the slot it was at (none: -1).
inline QString failedAt(int slot, const QString &message)
{
    if (slot < 0)
        return message;
    return QStringLiteral("отказ на слоте %1: %2").arg(slot).arg(message);
}

// A job that ended short for no reason it told.
inline QString unfinished()
{
    return QStringLiteral("работа не доведена до конца");
}

// The operator did not go past the check's findings.
inline QString findingsDeclined()
{
    return QStringLiteral("не записано: проверка набора нашла неполадки, запись отменена");
}

inline QString noSlotsChosen()
{
    return QStringLiteral("Не выбрано ни одного слота со звуком.");
}

} // namespace JobTexts
