#pragma once

#include "MessageBoxes.h"

class ApplicationEnd;
class QMessageBox;

// The message boxes on QMessageBox: start-up messages centred on the screen,
// the others over the active window. While an end request is pending a box
// closes at once as if cancelled, without being shown, so the end is never
// held up by a box nobody asked to read.
class QtMessageBoxes final : public MessageBoxes
{
public:
    QtMessageBoxes(QString title, const ApplicationEnd &end);

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    void showInformation(const QString &text) override;
    bool askGoOn(const QString &text) override;

private:
    // Runs the box unless an end is pending; false when it did not run.
    bool run(QMessageBox &box) const;

    QString m_title;
    const ApplicationEnd &m_end;
};
