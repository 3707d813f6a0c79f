/*
 * Filters keys before the base spin box sees them, while the text itself is never validated.
 * Stepping reads the text through value(), clamps the result to the range and writes it back with
 * setText. Text typed or pasted outside the range therefore stays until the next step.
 */
#include "SpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

SpinEdit::SpinEdit(int minimum, int maximum, QWidget *parent)
    : QAbstractSpinBox(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setText(QString::number(minimum));
    // A folder dropped anywhere on the window is for the window.
    lineEdit()->setAcceptDrops(false);
}

void SpinEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        refuse(event);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only the arrow keys step the value.
        event->accept();
        return;
    default:
        break;
    }
    const QString typed = event->text();
    // Shortcuts such as Ctrl+V skip the character check and go to the base class, so a paste is
    // not filtered.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!typed.isEmpty() && !command && !takesTyped(typed)) {
        refuse(event);
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Leaving for another window or a context menu is not leaving the field.
    const Qt::FocusReason reason = event->reason();
    QAbstractSpinBox::focusOutEvent(event);
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        Q_EMIT left();
}

void SpinEdit::wheelEvent(QWheelEvent *event)
{
    // Passed on to the parent, so scrolling over the field does not change the number.
    event->ignore();
}

void SpinEdit::stepBy(int steps)
{
    // With a range of 0 to 1000, text 5000 steps up to 5001 and is held at 1000.
    setText(QString::number(qBound(m_minimum, value() + steps, m_maximum)));
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

bool SpinEdit::takesTyped(const QString &typed) const
{
    const QString decimal = QLocale().decimalPoint();
    // Compared whole first, since the loop below would miss a separator of several characters.
    if (typed == decimal)
        return true;
    for (const QChar c : typed) {
        // Control characters are editing keys (Backspace, Delete, Escape).
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool sign = c == QLatin1Char('+') || c == QLatin1Char('-');
        if (!control && !digit && !sign && QString(c) != decimal)
            return false;
    }
    return true;
}

void SpinEdit::refuse(QKeyEvent *event)
{
    event->accept();
    QApplication::beep();
    Q_EMIT keyRefused();
}

int SpinEdit::value() const
{
    bool isNumber = false;
    const int number = text().toInt(&isNumber);
    // An empty field, "1,5" or a number too large for int counts as the minimum.
    return isNumber ? number : m_minimum;
}
