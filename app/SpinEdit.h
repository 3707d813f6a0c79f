#pragma once

#include <QAbstractSpinBox>

// A whole-number field with arrow buttons that keeps what the operator puts
// in it. Typed digits, signs and the locale's decimal separator are taken and
// any other typed character is refused with a beep, but pasted text goes in
// unchanged; the arrows and the Up and Down keys step by 1 within the range.
// Whoever reads the text checks it again, and says on leaving (left) what
// the text is taken for.
class SpinEdit final : public QAbstractSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpinEdit)

public:
    SpinEdit(int minimum, int maximum, QWidget *parent = nullptr);

    void setText(const QString &text);

Q_SIGNALS:
    // A typed key was refused (the beep).
    void keyRefused();
    // The focus went to another control of the window.
    void left();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    bool takesTyped(const QString &typed) const;
    void refuse(QKeyEvent *event);
    // The number the text holds, or the minimum when it holds none.
    int value() const;

    int m_minimum;
    int m_maximum;
};
