/*
 * Holds a percentage and optional wordings and paints them as a framed bar. The setters repaint
 * only on a real change, and the wording is chosen anew at each paint, so a resize can switch to a
 * longer or shorter form.
 */
#include "Gauge.h"

#include <QPainter>

namespace {

// The bar's (128, 0, 0) becomes (127, 255, 255).
QColor inverse(const QColor &c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

} // namespace

Gauge::Gauge(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Gauge::setProgress(int percent)
{
    const int held = qBound(Minimum, percent, Maximum);
    if (held == m_progress)
        return;
    m_progress = held;
    update();
}

void Gauge::setWords(const QStringList &forms)
{
    if (forms == m_words)
        return;
    m_words = forms;
    update();
}

QString Gauge::text() const
{
    const QString percent = QStringLiteral("%1%").arg(m_progress);
    // Room for the frame and a little air on either side.
    const int room = width() - 2 - 2 * fontMetrics().averageCharWidth();
    for (const QString &words : m_words) {
        // Both values go in with one arg call, so a "%1" inside the words is not taken for a
        // placeholder.
        const QString whole = QStringLiteral("%1 · %2").arg(percent, words);
        if (fontMetrics().horizontalAdvance(whole) <= room)
            return whole;
    }
    return percent;
}

void Gauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // A gauge 202 wide has 200 inside the frame; 44 percent fills 88 and leaves 112 for the
    // ground. The two rectangles meet without a gap.
    const int filled = inner.width() * (m_progress - Minimum) / (Maximum - Minimum);
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    const QRect ground(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    p.fillRect(bar, BarColor);
    p.fillRect(ground, GroundColor);

    // Whole pixels only, so every pixel of the figures is exactly the
    // inverse of the one beneath it.
    QFont crisp = font();
    crisp.setStyleStrategy(QFont::NoAntialias);
    p.setFont(crisp);
    const QString text = this->text();
    // The same text is drawn twice at the same place, each time clipped to one colour's area, so a
    // digit on the boundary changes colour within itself.
    p.setClipRect(bar);
    p.setPen(inverse(BarColor));
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(ground);
    p.setPen(inverse(GroundColor));
    p.drawText(inner, Qt::AlignCenter, text);
}
