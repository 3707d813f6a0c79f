#pragma once

#include <QString>

// What the jobs tell the operator when they do not run to their end.
namespace JobTexts {

inline QString noSoundOutput()
{
    return QStringLiteral("Нет звукового выхода: звуки не будут слышны устройству. "
                          "Проверьте звуковую карту или звуковой сервер.");
}

// The set's folder is not there: mistyped, removed, or never made.
inline QString setFolderMissing(const QString &folder)
{
    return QStringLiteral("Папка набора звуков не найдена: %1").arg(folder);
}

inline QString noSetFile(const QString &folder)
{
    return QStringLiteral("В папке %1 нет ни одного файла набора").arg(folder);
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
