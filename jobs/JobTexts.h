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

inline QString noSlotsChosen()
{
    return QStringLiteral("Не выбрано ни одного слота со звуком.");
}

} // namespace JobTexts
