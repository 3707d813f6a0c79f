#pragma once

#include "FitHistory.h"
#include "SoundFit.h"

#include <QString>
#include <QStringList>

// What a fit did to a sound's length and loudness, in the few words the set
// view's row and the command line both use: "обрезан с 3,00 до 0,67 с
// (затухание)", "ускорен в 1,4 раза", "громкость +6 дБ".
class FitWording final
{
public:
    static FitHistory::Did didOf(const SoundFit::Result &result);
    // Each part, empty when the fit did not do it: "ускорен в 1,4 раза",
    // "обрезан с 3,00 до 0,67 с (затухание)", "громкость +6 дБ".
    static QString spedUp(const FitHistory::Did &did);
    static QString cut(const FitHistory::Did &did);
    static QString louder(const FitHistory::Did &did);
    // The parts it did, in the order the fit does them.
    static QStringList parts(const FitHistory::Did &did);
    // The parts in one line, "ускорен в 1,4 раза, громкость +6 дБ".
    static QString line(const FitHistory::Did &did);
};
