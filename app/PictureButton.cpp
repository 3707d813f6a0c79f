#include "PictureButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtAlgorithms>

PictureButton::PictureButton(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    resize(picture.deviceIndependentSize().toSize());
    update();
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

void PictureButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const Qt::MouseButton button = event->button();
    if (m_held & button)
        return;
    m_held |= button;
    if (button == Qt::LeftButton)
        m_clickArmed = true;
    Q_EMIT mouseDown();
}

void PictureButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    const Qt::MouseButton button = event->button();
    // Qt 6 sends the double-click in place of the second press; should a
    // press come first after all, the plate is not pushed in twice.
    if (!(m_held & button)) {
        m_held |= button;
        Q_EMIT mouseDown();
    }
    if (button == Qt::LeftButton)
        m_clickArmed = false;
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const Qt::MouseButton button = event->button();
    if (!(m_held & button))
        return;
    m_held &= ~button;
    const bool click = button == Qt::LeftButton && m_clickArmed && rect().contains(event->position().toPoint());
    if (button == Qt::LeftButton)
        m_clickArmed = false;
    if (click)
        Q_EMIT clicked();
    Q_EMIT mouseUp();
}

void PictureButton::hideEvent(QHideEvent *event)
{
    // A hidden widget loses the mouse, so its releases would never come and
    // the plate would stay pushed in when it is shown again.
    const uint pressedIn = qPopulationCount(static_cast<quint32>(m_held.toInt()));
    m_held = {};
    m_clickArmed = false;
    for (uint i = 0; i < pressedIn; ++i)
        Q_EMIT mouseUp();
    QWidget::hideEvent(event);
}
