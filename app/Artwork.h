#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's own pictures, painted at run time so they come out sharp at
// any size and pixel ratio.

// A picture-button plate: a green gradient with its words, transparent
// outside its rounded edge.
QPixmap drawPlate(const QString &words, QSize size, const QFont &font, qreal pixelRatio);

// The speaker glyph of the playback-test button.
QIcon speakerIcon(int side, qreal pixelRatio);

// The decorative picture beside the sound buttons (designed at 400 x 580).
QPixmap drawIllustration(QSize size, qreal pixelRatio);
