#pragma once

#include "DecodedSound.h"

#include <QColor>
#include <QWidget>

#include <memory>

// What was heard of a slot drawn over the slot's own sound: the source as a
// grey band, what the device played back as a blue trace, each scaled to
// its own peak (the device plays at its own level) and the heard one moved
// to where the comparison found the sound's start, so a slot that holds its
// sound shows two shapes on top of each other and a wrong or empty one
// shows at a glance.
class HeardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeardView)

public:
    static constexpr QColor GroundColor{255, 255, 255};
    static constexpr QColor SourceColor{200, 200, 200};
    // Let the source show through where the two differ.
    static constexpr QColor HeardColor{20, 40, 150, 190};

    explicit HeardView(QWidget *parent = nullptr);

    // heard: from its own start; startMs: where in it the source's first
    // sample lies. spanMs: the length of time the width stands for.
    void setSounds(std::shared_ptr<const DecodedSound> source, std::shared_ptr<const DecodedSound> heard,
                   int startMs, int spanMs);

    int startMs() const { return m_startMs; }
    int spanMs() const { return m_spanMs; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The min/max trace of `sound` from `fromMs` of it, one line a column.
    void drawTrace(QPainter &p, const DecodedSound &sound, int fromMs, const QColor &colour) const;

    std::shared_ptr<const DecodedSound> m_source;
    std::shared_ptr<const DecodedSound> m_heard;
    int m_startMs = 0;
    int m_spanMs = 1;
};
