#pragma once

#include <QString>

// Every message box the program shows goes through here, so tests can stand
// a recorder in for it. Each box is modal and has the application title as
// its caption.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // A start-up message: no icon, one OK that Enter and Escape also press.
    virtual void showMessage(const QString &text) = 0;
    // The default error display: error icon and OK. The text is shown as given.
    virtual void showError(const QString &text) = 0;
    // An information box: information icon and OK.
    virtual void showInformation(const QString &text) = 0;
    // A warning with a choice; true when the operator goes on. Escape cancels.
    virtual bool askGoOn(const QString &text) = 0;
};
