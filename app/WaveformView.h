#pragma once

#include "DecodedSound.h"

#include <QColor>
#include <QWidget>

#include <memory>

class QPainter;

// A small picture of one sound against its slot's recording: the samples as
// a min/max trace over time, the recording window marked, the part the
// extra delay skips shaded, and what falls outside the recording drawn in
// red, so a cut end or a silent head shows at a glance. A truncated file's
// missing part is hatched. The picture spans the longer of the sound (as its
// header promises) and the end of the recording.
class WaveformView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaveformView)

public:
    static constexpr QColor GroundColor{255, 255, 255};
    static constexpr QColor SkippedColor{208, 208, 208};
    static constexpr QColor WindowColor{220, 240, 220};
    static constexpr QColor EdgeColor{0, 140, 0};
    static constexpr QColor WaveColor{20, 40, 150};
    static constexpr QColor LostColor{200, 0, 0};

    explicit WaveformView(QWidget *parent = nullptr);

    // No sound (a file that cannot be played) draws the recording alone.
    void setSound(std::shared_ptr<const DecodedSound> sound, int declaredMs = 0);
    void setRecording(int extraDelayMs, int windowMs);

    int extraDelayMs() const { return m_extraDelayMs; }
    int windowMs() const { return m_windowMs; }
    // The length of time the picture's width stands for.
    int spanMs() const;
    // The column a moment is drawn in.
    int columnAt(int ms) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool recorded(double ms) const;
    void drawTrace(QPainter &p) const;

    std::shared_ptr<const DecodedSound> m_sound;
    int m_declaredMs = 0;
    int m_extraDelayMs = 0;
    int m_windowMs = 0;
};
