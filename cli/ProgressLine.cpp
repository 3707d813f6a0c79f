#include "ProgressLine.h"

#include <QList>

#include <initializer_list>

namespace {

constexpr int FullGauge = 100;
// A cut caption keeps at least three letters and the ellipsis, a cut name
// four characters of its end.
constexpr int LeastCaption = 4;
constexpr int LeastName = 5;
const QChar Ellipsis(0x2026);

QString bar(int percent, int cells)
{
    const int filled = qBound(0, percent, FullGauge) * cells / FullGauge;
    return QLatin1Char('[') + QString(filled, QChar(0x2588)) + QString(cells - filled, QChar(0x2591))
        + QLatin1Char(']');
}

QString cutEnd(const QString &text, int columns)
{
    if (ProgressLine::columnsOf(text) <= columns)
        return text;
    return text.left(qMax(0, columns - 1)).trimmed() + Ellipsis;
}

QString cutStart(const QString &text, int columns)
{
    if (ProgressLine::columnsOf(text) <= columns)
        return text.leftJustified(columns);
    return Ellipsis + text.right(qMax(0, columns - 1));
}

} // namespace

int ProgressLine::columnsOf(const QString &text)
{
    return int(text.toUcs4().size());
}

QString ProgressLine::layout(int width) const
{
    const auto compose = [this](int cells, bool word, const QString &shownCaption, const QString &shownName) {
        QString text = shownName;
        if (!text.isEmpty())
            text += QStringLiteral("  ");
        if (cells > 0)
            text += bar(percent, cells) + QLatin1Char(' ');
        text += step;
        if (!shownCaption.isEmpty())
            text += QLatin1Char(' ') + shownCaption;
        if (!left.isEmpty())
            text += (word ? QStringLiteral("  осталось ") : QStringLiteral("  ")) + left;
        return text;
    };
    const bool hasBar = percent >= 0;
    const QString padded = name.leftJustified(nameWidth);

    // The bar gives way first, down to its least; then the word before the time.
    for (const bool word : {true, false}) {
        const int rest = columnsOf(compose(0, word, caption, padded));
        if (!hasBar && rest <= width)
            return compose(0, word, caption, padded);
        const int cells = qMin(FullBar, width - rest - 3);
        if (hasBar && cells >= LeastBar)
            return compose(cells, word, caption, padded);
    }
    // Then the caption, first beside the least bar, then alone.
    if (!caption.isEmpty()) {
        for (const int cells : {hasBar ? LeastBar : 0, 0}) {
            const int room = width - columnsOf(compose(cells, false, {}, padded)) - 1;
            if (room >= LeastCaption)
                return compose(cells, false, cutEnd(caption, room), padded);
        }
    }
    if (columnsOf(compose(0, false, {}, padded)) <= width)
        return compose(0, false, {}, padded);
    // Last the name, cut from its start.
    const int room = width - columnsOf(compose(0, false, {}, {})) - 2;
    if (room >= LeastName)
        return compose(0, false, {}, cutStart(name, room));
    return compose(0, false, {}, {}).left(qMax(0, width));
}
