#pragma once

#include <QPixmap>
#include <QWidget>

// A picture that acts as a button: it shows its plate and reports the mouse
// to the window, which gives it the press effect. It never takes the focus.
//
// Each mouse button pressed on it gives one mouseDown and, on the matching
// release, one mouseUp. Only the left button released over the picture it
// was pressed on gives clicked, once and before that button's mouseUp; a
// double-click gives no second click.
class PictureButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureButton)

public:
    explicit PictureButton(QWidget *parent = nullptr);

    // The button takes the picture's size.
    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return m_picture; }

Q_SIGNALS:
    void mouseDown();
    void mouseUp();
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPixmap m_picture;
    Qt::MouseButtons m_held;
    bool m_clickArmed = false;
};
