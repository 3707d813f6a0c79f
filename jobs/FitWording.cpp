/*
 * Turns a fit's measurements into short Russian phrases. didOf reduces a result to a record, from
 * which spedUp, cut and louder each word one part or return an empty string. parts drops the empty
 * ones and line joins the rest.
 */
#include "FitWording.h"

#include "DecimalText.h"

#include <cmath>

FitHistory::Did FitWording::didOf(const SoundFit::Result &result)
{
    FitHistory::Did did;
    if (!result.audible)
        return did;
    did.audibleMs = result.audibleToMs - result.audibleFromMs;
    did.stretch = result.stretch;
    did.cutMs = result.cutMs;
    // Without a finite source loudness the gain counts as 0, since louder could not round an
    // infinite difference.
    did.gainDb = std::isfinite(result.sourceLufs) ? result.lufs - result.sourceLufs : 0;
    return did;
}

QString FitWording::spedUp(const FitHistory::Did &did)
{
    if (!did.known() || did.stretch <= 1.001)
        return {};
    // "1,0" would say it was not sped up at all.
    const int decimals = did.stretch < 1.05 ? 2 : 1;
    return QStringLiteral("ускорен в %1 раза").arg(DecimalText::number(did.stretch, decimals));
}

QString FitWording::cut(const FitHistory::Did &did)
{
    if (!did.known() || did.cutMs <= 0)
        return {};
    // In the time the fitted sound plays: after it was sped up.
    const double stretch = did.stretch > 1 ? did.stretch : 1;
    // cutMs is in source time, so it is subtracted before dividing: 3000 ms less 1000 at stretch
    // 1.5 reads 2,00 to 1,33.
    const double fromMs = did.audibleMs / stretch;
    const double toMs = (did.audibleMs - did.cutMs) / stretch;
    return QStringLiteral("обрезан с %1 до %2 с (затухание)")
        .arg(DecimalText::number(fromMs / 1000, 2), DecimalText::number(toMs / 1000, 2));
}

QString FitWording::louder(const FitHistory::Did &did)
{
    // Told in whole decibels: what rounds to none is not told.
    const long db = did.known() ? std::lround(did.gainDb) : 0;
    if (db == 0)
        return {};
    // The sign is written apart, so labs drops it from the figure.
    return QStringLiteral("громкость %1%2 дБ").arg(db > 0 ? QStringLiteral("+") : QString(QChar(0x2212))).arg(std::labs(db));
}

QStringList FitWording::parts(const FitHistory::Did &did)
{
    QStringList parts{spedUp(did), cut(did), louder(did)};
    parts.removeAll(QString());
    return parts;
}

QString FitWording::line(const FitHistory::Did &did)
{
    return parts(did).join(QStringLiteral(", "));
}
