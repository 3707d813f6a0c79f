/*
 * Formats numbers with QString::number, which ignores the locale, then swaps characters in the
 * finished text; both other functions build on number.
 */
#include "DecimalText.h"

namespace DecimalText {

QString number(double x, int precision, char format)
{
    return QString::number(x, format, precision).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString signedNumber(double x, int precision)
{
    return number(x, precision).replace(QLatin1Char('-'), QChar(0x2212));
}

QString seconds(int ms)
{
    return number(ms / 1000.0, 2) + QStringLiteral(" с");
}

} // namespace DecimalText
