#include "ExtraDelay.h"

int extraDelayMs(const QString &text)
{
    const QString t = text.trimmed();
    int pos = 0;
    bool negative = false;
    if (pos < t.size() && (t[pos] == QLatin1Char('+') || t[pos] == QLatin1Char('-'))) {
        negative = t[pos] == QLatin1Char('-');
        ++pos;
    }
    if (pos == t.size())
        return 0;
    // Held to the range digit by digit, so a pasted 30-digit number is 1000,
    // not an overflow.
    int value = 0;
    for (; pos < t.size(); ++pos) {
        const QChar c = t[pos];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = qMin(value * 10 + (c.unicode() - '0'), MaxExtraDelayMs + 1);
    }
    if (negative)
        return 0;
    return qMin(value, MaxExtraDelayMs);
}
