#pragma once

#include "SlotSelection.h"

#include <QString>

// What the jobs tell the operator when they do not run to their end.
namespace JobTexts {

inline QString noSoundOutput()
{
    return QStringLiteral("Нет звукового выхода: звуки не будут слышны устройству. "
                          "Проверьте звуковую карту или звуковой сервер.");
}

inline QString noSetFile(const QString &folder)
{
    return QStringLiteral("В папке %1 нет ни одного файла набора").arg(folder);
}

// name: the input as the operator named it; empty for the system's default.
inline QString noSoundInput(const QString &name)
{
    const QString which = name.isEmpty() ? QStringLiteral("Нет звукового входа")
                                         : QStringLiteral("Нет звукового входа «%1»").arg(name);
    return which + QStringLiteral(": программа не услышит устройство. "
                                  "Проверьте микрофон или кабель от выхода устройства и звуковой сервер.");
}

// A recording of chosen slots leaves out those the set has no file for:
// it would put the alert tone over what the device holds.
inline QString noFileNotRecorded(const SlotSelection &left)
{
    return left.count() == 1
               ? QStringLiteral("В наборе нет файла для слота %1: он не записывается.").arg(left.text())
               : QStringLiteral("В наборе нет файлов для слотов %1: они не записываются.").arg(left.text());
}

inline QString noFileNothingToRecord(const SlotSelection &left)
{
    return QStringLiteral("В наборе нет файла ни для одного выбранного слота (%1): записывать нечего.")
        .arg(left.text());
}

inline QString notConnected()
{
    return QStringLiteral("Устройство не подключено: нажмите «Подключить» и дождитесь ответа устройства.");
}

// "1 слот", "3 слота", "25 слотов".
inline QString slotCount(int n)
{
    const int tens = n % 100;
    const int ones = n % 10;
    const char *word = tens >= 11 && tens <= 14 ? "слотов"
                       : ones == 1             ? "слот"
                       : ones >= 2 && ones <= 4 ? "слота"
                                                : "слотов";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// "1 файл", "2 файла", "13 файлов".
inline QString fileCount(int n)
{
    const int tens = n % 100;
    const int ones = n % 10;
    const char *word = tens >= 11 && tens <= 14 ? "файлов"
                       : ones == 1             ? "файл"
                       : ones >= 2 && ones <= 4 ? "файла"
                                                : "файлов";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// What a saved set keeps of its fits, so each can be undone from the copy
// too: "; исходные файлы: 4 слота, 13 файлов".
inline QString keptSources(int slots, int files)
{
    return QStringLiteral("; исходные файлы: %1, %2").arg(slotCount(slots), fileCount(files));
}

// A write to the device failed in mid-job: the line has most likely gone
// (an unplugged adapter). `stopped` tells what stopped where ("Запись
// прервана на слоте 6 из 25"), `again` what to do once it is back
// ("запишите набор заново").
inline QString lineDied(const QString &stopped, QString error, const QString &again)
{
    if (!error.isEmpty())
        error[0] = error[0].toLower();
    return QStringLiteral("%1: %2 — устройство отключено? Подключите его и %3.").arg(stopped, error, again);
}

// A job that failed, with the slot it was at (none: -1).
inline QString failedAt(int slot, const QString &message)
{
    if (slot < 0)
        return message;
    return QStringLiteral("отказ на слоте %1: %2").arg(slot).arg(message);
}

// A job on a line found dead before its first slot's sound.
inline QString beforeFirstSlot(const QString &error)
{
    return QStringLiteral("отказ до первого слота: %1").arg(error);
}

// A job a signal stopped (Ctrl+C, SIGTERM, the session's end), with the slot
// it was at (none: -1).
inline QString stoppedBySignal(int slot)
{
    if (slot < 0)
        return QStringLiteral("остановлено по сигналу: устройству отправлена команда отключения");
    return QStringLiteral("остановлено по сигналу на слоте %1: устройству отправлена команда отключения").arg(slot);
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
