/*
 * Paints the program's pictures with QPainter at run time. Each public function gets a transparent
 * pixmap from blankPixmap, opens an antialiasing painter on it and draws in logical units, so the
 * pixel ratio never enters the drawing code. The helpers for the illustration each add one part to
 * a painter that is already scaled to the 400 by 580 design, and the order of their calls is the
 * stacking order. The beam and the tagger share taggerPlace and TaggerLens, so moving the tagger
 * moves the start of the beam with it.
 */
#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace {

// The size is in logical units and the buffer in device pixels: 100 x 40 at a ratio of 1.5 gives
// 150 x 60 pixels that a painter still addresses as 100 x 40. The ratio has to be set before a
// painter is opened on the pixmap.
QPixmap blankPixmap(QSize size, qreal pixelRatio)
{
    QPixmap pixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap holds undefined pixels, so without this the area outside rounded corners could
    // show garbage.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void paintTarget(QPainter &p, QPointF centre)
{
    const QColor red(205, 40, 40, 200);
    const QColor pale(240, 240, 230, 190);
    const int radii[] = {92, 72, 52, 32, 12};
    // Largest ring first, since each smaller disc is painted over the middle of the one before.
    // Even indexes are red, which makes both the outermost ring and the bull's-eye red.
    for (int i = 0; i < 5; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i % 2 == 0 ? red : pale);
        p.drawEllipse(centre, radii[i], radii[i]);
    }
    p.setPen(QPen(QColor(255, 255, 255, 110), 1.5));
    p.drawLine(centre + QPointF(-110, 0), centre + QPointF(110, 0));
    p.drawLine(centre + QPointF(0, -110), centre + QPointF(0, 110));
}

// A tagger seen from the side, pointing up and to the right.
QTransform taggerPlace()
{
    // A point is turned about the tagger's own origin first and moved second, although the calls
    // read the other way round. The lens at (250, 8) thus lands near (286, 344) in the picture.
    QTransform place;
    place.translate(70, 470);
    place.rotate(-32);
    return place;
}

// In the tagger's own coordinates, before taggerPlace is applied; the beam has to map it through
// that transform.
const QPointF TaggerLens(250, 8);

void paintTagger(QPainter &p)
{
    p.save();
    // The true combines this placement with the scale already on the painter. Replacing it would
    // draw the tagger at design size whatever the size of the picture.
    p.setTransform(taggerPlace(), true);

    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(150, -8);
    body.lineTo(190, -2);
    body.lineTo(190, 22);
    body.lineTo(120, 30);
    body.lineTo(95, 30);
    body.lineTo(80, 82);
    body.lineTo(52, 82);
    body.lineTo(60, 30);
    body.lineTo(6, 28);
    body.closeSubpath();

    QLinearGradient metal(0, -10, 0, 82);
    metal.setColorAt(0, QColor(90, 96, 104));
    metal.setColorAt(1, QColor(34, 38, 44));
    p.setPen(QPen(QColor(15, 18, 22), 2));
    p.setBrush(metal);
    p.drawPath(body);

    // Barrel and emitter lens.
    p.setBrush(QColor(50, 54, 60));
    p.drawRoundedRect(QRectF(188, 0, 58, 16), 4, 4);
    QRadialGradient lens(TaggerLens, 9);
    lens.setColorAt(0, QColor(255, 220, 220));
    lens.setColorAt(0.5, QColor(255, 60, 60));
    lens.setColorAt(1, QColor(140, 0, 0));
    p.setBrush(lens);
    p.drawEllipse(TaggerLens, 8, 8);

    // Green stripe and sight.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 90));
    p.drawRect(QRectF(20, 8, 150, 5));
    p.setBrush(QColor(70, 76, 84));
    p.drawRoundedRect(QRectF(70, -26, 60, 16), 5, 5);
    p.restore();
}

// Three strokes along one line, from wide and faint to narrow and nearly white. In the reverse
// order the glow would tint the bright core.
void paintBeam(QPainter &p, QPointF from, QPointF to)
{
    p.setPen(QPen(QColor(255, 40, 40, 60), 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.setPen(QPen(QColor(255, 70, 70, 130), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.setPen(QPen(QColor(255, 235, 235), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
}

void paintSoundWaves(QPainter &p, QPointF centre)
{
    // Radii run 18, 36, 54, 72 while the alpha falls 190, 150, 110, 70, so the waves fade
    // outwards. Qt takes arc angles in sixteenths of a degree; from -50 over 100 degrees the arcs
    // open to the right.
    for (int i = 1; i <= 4; ++i) {
        const qreal r = 18.0 * i;
        p.setPen(QPen(QColor(80, 230, 120, 230 - 40 * i), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

void paintWaveform(QPainter &p, const QRectF &strip)
{
    QPainterPath wave;
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // The first sine is zero at both ends, so the wave starts and ends on the middle line. The
        // second factor stays between 0.1 and 1, which keeps the curve inside the strip.
        const qreal envelope = std::sin(t * std::numbers::pi) * (0.55 + 0.45 * std::sin(t * 9.0));
        const qreal y = strip.center().y() + envelope * strip.height() / 2 * std::sin(t * 70.0);
        const QPointF pt(strip.left() + t * strip.width(), y);
        if (i == 0)
            wave.moveTo(pt);
        else
            wave.lineTo(pt);
    }
    p.setPen(QPen(QColor(110, 240, 150), 1.6));
    // drawPath also fills an open path, and the painter may still carry a brush from an earlier
    // part.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

} // namespace

QPixmap drawPlate(const QString &words, QSize size, const QFont &font, qreal pixelRatio)
{
    QPixmap pixmap = blankPixmap(size, pixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // A one-unit pen is centred on its path, so the half-unit inset keeps the whole outline inside
    // the pixmap instead of cutting it at the edges.
    const QRectF plate = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient ground(plate.topLeft(), plate.bottomLeft());
    ground.setColorAt(0.0, QColor(170, 235, 150));
    ground.setColorAt(0.45, QColor(70, 170, 60));
    ground.setColorAt(1.0, QColor(25, 105, 30));
    p.setPen(QPen(QColor(20, 75, 25), 1));
    p.setBrush(ground);
    p.drawRoundedRect(plate, 5, 5);

    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.drawLine(QPointF(plate.left() + 5, plate.top() + 1.5), QPointF(plate.right() - 5, plate.top() + 1.5));

    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    const QRectF textBox = plate.adjusted(2, 0, -2, 0);
    // A translucent dark copy shifted by one unit goes down first, and the white words cover it,
    // leaving a shadow that keeps them legible on the light top of the gradient.
    p.setPen(QColor(10, 50, 10, 170));
    p.drawText(textBox.translated(1, 1), Qt::AlignCenter, words);
    p.setPen(Qt::white);
    p.drawText(textBox, Qt::AlignCenter, words);
    return pixmap;
}

QIcon speakerIcon(int side, qreal pixelRatio)
{
    QPixmap pixmap = blankPixmap(QSize(side, side), pixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is laid out on a 24 x 24 grid; a side of 48 doubles every coordinate and pen
    // width.
    p.scale(side / 24.0, side / 24.0);

    QPainterPath speaker;
    speaker.moveTo(2, 9);
    speaker.lineTo(7, 9);
    speaker.lineTo(13, 3);
    speaker.lineTo(13, 21);
    speaker.lineTo(7, 15);
    speaker.lineTo(2, 15);
    speaker.closeSubpath();
    p.setPen(QPen(QColor(30, 30, 30), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(70, 70, 75));
    p.drawPath(speaker);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(25, 110, 200), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(10, 8, 8, 8), -55 * 16, 110 * 16);
    p.drawArc(QRectF(8, 4.5, 15, 15), -55 * 16, 110 * 16);
    return QIcon(pixmap);
}

QPixmap drawIllustration(QSize size, qreal pixelRatio)
{
    QPixmap pixmap = blankPixmap(size, pixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Width and height scale separately: 200 x 290 halves both, while a size of other proportions
    // stretches the picture.
    p.scale(size.width() / 400.0, size.height() / 580.0);

    const QRectF card(0, 0, 400, 580);
    QLinearGradient sky(card.topLeft(), card.bottomLeft());
    sky.setColorAt(0.0, QColor(12, 24, 46));
    sky.setColorAt(0.6, QColor(16, 62, 78));
    sky.setColorAt(1.0, QColor(10, 34, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(card, 14, 14);

    // Arena floor in perspective.
    p.setClipRect(QRectF(0, 360, 400, 220));
    p.setPen(QPen(QColor(60, 220, 200, 70), 1));
    const QPointF vanishing(200, 300);
    for (int x = -400; x <= 800; x += 50)
        p.drawLine(vanishing, QPointF(x, 580));
    for (int i = 0; i < 9; ++i) {
        // The exponent widens the gaps towards the viewer: row 0 is at 360, row 4 near 423 and row
        // 8 at 580.
        const qreal y = 360 + 220 * std::pow(i / 8.0, 1.8);
        p.drawLine(QPointF(0, y), QPointF(400, y));
    }
    p.setClipping(false);

    // A few stars.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    const QPointF stars[] = {{30, 40}, {80, 110}, {150, 30}, {370, 60}, {330, 330}, {60, 250}, {120, 180}, {385, 250}};
    for (const QPointF &s : stars)
        p.drawEllipse(s, 1.4, 1.4);

    const QPointF target(275, 190);
    paintTarget(p, target);
    // Drawn after the target and before the tagger, so the beam lies over the rings while the lens
    // covers its near end.
    paintBeam(p, taggerPlace().map(TaggerLens), target);
    paintTagger(p);
    paintSoundWaves(p, QPointF(300, 420));
    paintWaveform(p, QRectF(24, 520, 352, 44));
    return pixmap;
}
