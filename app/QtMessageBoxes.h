#pragma once

#include "MessageBoxes.h"

#include <QMessageBox>

class ApplicationEnd;

// The message boxes on QMessageBox: start-up messages centred on the screen,
// the others over the active window. While an end request is pending a box
// or dialog closes at once as if cancelled, without being shown, so the end
// is never held up by a box nobody asked to read.
class QtMessageBoxes final : public MessageBoxes
{
public:
    QtMessageBoxes(QString title, const ApplicationEnd &end);

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    void showInformation(const QString &text) override;
    void showWarning(const QString &text) override;
    bool ask(const QString &text, const QString &act, const QString &keep) override;
    bool runDialog(QDialog &dialog) override;

private:
    // Runs the box unless an end is pending.
    void run(QMessageBox &box) const;
    // Information, warning: the box over the active window with OK.
    void tell(QMessageBox::Icon icon, const QString &text) const;

    QString m_title;
    const ApplicationEnd &m_end;
};
