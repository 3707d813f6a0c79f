#pragma once

#include <QString>

// What the jobs tell the operator when they do not run to their end.
namespace JobTexts {

inline QString noSoundOutput()
{
    return QStringLiteral("Нет звукового выхода: звуки не будут слышны устройству. "
                          "Проверьте звуковую карту или звуковой сервер.");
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
