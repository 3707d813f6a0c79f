#include "HeardView.h"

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
    if (peak <= 0)
        return;
    const qint64 frames = qint64(sound.samples.size());
    const int w = std::max(1, width());
    const int middle = height() / 2;
    const int reach = std::max(1, height() / 2 - 1);
    const double msPerColumn = double(m_spanMs) / w;
    const double framesPerMs = sound.rate / 1000.0;
    p.setPen(colour);
    for (int x = 0; x < w; ++x) {
        const qint64 first = qint64(std::floor((fromMs + x * msPerColumn) * framesPerMs));
        const qint64 last = qint64(std::floor((fromMs + (x + 1) * msPerColumn) * framesPerMs));
        if (last <= 0)
            continue;
        if (first >= frames)
            break;
        const qint64 begin = std::max<qint64>(first, 0);
        const qint64 end = std::clamp<qint64>(last, begin + 1, frames);
        const auto [low, high] = std::minmax_element(sound.samples.begin() + begin, sound.samples.begin() + end);
        p.drawLine(x, middle - qRound(*high / peak * reach), x, middle - qRound(*low / peak * reach));
    }
}
