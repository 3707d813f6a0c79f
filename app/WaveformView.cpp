/*
 * Paints a sound and its recording window on one time axis, the widget's width standing for
 * spanMs(). The setters only store values and ask for a repaint. paintEvent then works in layers,
 * each covering the last: ground, skipped part, window, hatching, trace, edges. columnAt turns
 * times into columns and drawTrace turns columns back into times, both through spanMs(), which
 * keeps the layers aligned.
 */
#include "WaveformView.h"

#include "SoundTrace.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int HintWidth = 220;
constexpr int HintHeight = 24;
} // namespace

WaveformView::WaveformView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void WaveformView::setSound(std::shared_ptr<const DecodedSound> sound, int declaredMs)
{
    m_sound = std::move(sound);
    m_declaredMs = declaredMs;
    update();
}

void WaveformView::setRecording(int extraDelayMs, int windowMs)
{
    m_extraDelayMs = std::max(0, extraDelayMs);
    m_windowMs = std::max(0, windowMs);
    update();
}

int WaveformView::spanMs() const
{
    const int soundMs = m_sound ? m_sound->durationMs() : 0;
    // The 1 keeps columnAt from dividing by zero when nothing is set. A 2500 ms sound with delay
    // 300 and window 2000 spans max(2500, 2300) = 2500.
    return std::max({1, soundMs, m_declaredMs, m_extraDelayMs + m_windowMs});
}

int WaveformView::columnAt(int ms) const
{
    const int w = std::max(1, width());
    // The product is taken in 64 bits so long times cannot overflow. At width 220 and span 2500,
    // 2300 ms falls in column 202; 2500 ms would give 220 and is clamped to 219.
    return std::clamp(int(qint64(ms) * w / spanMs()), 0, w - 1);
}

QSize WaveformView::sizeHint() const
{
    return {HintWidth, HintHeight};
}

bool WaveformView::recorded(double ms) const
{
    // The end is exclusive: with delay 300 and window 2000, 300 is recorded and 2300 is not.
    return ms >= m_extraDelayMs && ms < m_extraDelayMs + m_windowMs;
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int h = height();
    p.fillRect(rect(), GroundColor);

    const int windowStart = columnAt(m_extraDelayMs);
    const int windowEnd = columnAt(m_extraDelayMs + m_windowMs);
    if (m_extraDelayMs > 0)
        p.fillRect(QRect(0, 0, windowStart, h), SkippedColor);
    p.fillRect(QRect(windowStart, 0, windowEnd - windowStart + 1, h), WindowColor);

    if (m_sound && m_declaredMs > m_sound->durationMs()) {
        const int from = columnAt(m_sound->durationMs());
        p.fillRect(QRect(from, 0, width() - from, h), QBrush(LostColor, Qt::BDiagPattern));
    }

    drawTrace(p);

    // The edges last, so a loud sound never hides where the recording lies.
    p.setPen(EdgeColor);
    p.drawLine(windowStart, 0, windowStart, h - 1);
    p.drawLine(windowEnd, 0, windowEnd, h - 1);
}

void WaveformView::drawTrace(QPainter &p) const
{
    if (!m_sound || m_sound->rate <= 0 || m_sound->samples.empty())
        return;
    const int w = std::max(1, width());
    const int middle = height() / 2;
    // At height 24 the middle is row 12 and the reach 11, so full scale runs from row 1 to row 23.
    const int reach = std::max(1, height() / 2 - 1);
    const double msPerColumn = double(spanMs()) / w;

    for (int x = 0; x < w; ++x) {
        const std::optional<TraceColumn> column = traceColumn(*m_sound, x * msPerColumn, (x + 1) * msPerColumn);
        if (!column)
            continue;
        const int top = middle - qRound(std::clamp(column->high, -1.0f, 1.0f) * reach);
        const int bottom = middle - qRound(std::clamp(column->low, -1.0f, 1.0f) * reach);
        // The column's midpoint decides its colour, so a column cut by an edge gets one colour.
        p.setPen(recorded((x + 0.5) * msPerColumn) ? WaveColor : LostColor);
        p.drawLine(x, top, x, bottom);
    }
}
