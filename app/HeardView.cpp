/*
 * Overlays two sounds on a common time scale. setSounds stores them, and each paint draws the
 * source first and the heard sound over it, either of which may be absent. The start offset
 * applies to the heard sound alone, which brings its matching point to the left edge.
 */
#include "HeardView.h"

#include "SoundTrace.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int HintWidth = 220;
constexpr int HintHeight = 24;

float peakOf(const DecodedSound &sound)
{
    float peak = 0;
    for (float x : sound.samples)
        peak = std::max(peak, std::abs(x));
    return peak;
}
} // namespace

HeardView::HeardView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void HeardView::setSounds(std::shared_ptr<const DecodedSound> source, std::shared_ptr<const DecodedSound> heard,
                          int startMs, int spanMs)
{
    m_source = std::move(source);
    m_heard = std::move(heard);
    m_startMs = startMs;
    // Keeps the time per column above zero.
    m_spanMs = std::max(1, spanMs);
    update();
}

QSize HeardView::sizeHint() const
{
    return {HintWidth, HintHeight};
}

void HeardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), GroundColor);
    if (m_source)
        drawTrace(p, *m_source, 0, SourceColor);
    if (m_heard)
        drawTrace(p, *m_heard, m_startMs, HeardColor);
}

void HeardView::drawTrace(QPainter &p, const DecodedSound &sound, int fromMs, const QColor &colour) const
{
    if (sound.rate <= 0 || sound.samples.empty())
        return;
    const float peak = peakOf(sound);
    // Silence has no peak to scale by, and dividing by it would fail, so nothing is drawn.
    if (peak <= 0)
        return;
    const int w = std::max(1, width());
    const int middle = height() / 2;
    // At height 24 the middle is 12 and the reach 11, so the trace stays within rows 1 to 23.
    const int reach = std::max(1, height() / 2 - 1);
    const double msPerColumn = double(m_spanMs) / w;
    p.setPen(colour);
    for (int x = 0; x < w; ++x) {
        // Each column covers its own slice of time: with a span of 2200 ms over 220 columns,
        // column 5 from a start of 300 covers 350 to 360 ms.
        const std::optional<TraceColumn> column
            = traceColumn(sound, fromMs + x * msPerColumn, fromMs + (x + 1) * msPerColumn);
        if (column)
            p.drawLine(x, middle - qRound(column->high / peak * reach), x, middle - qRound(column->low / peak * reach));
    }
}
