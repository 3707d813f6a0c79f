#pragma once

#include <QString>

class QDialog;

// Every message box and dialog the program shows goes through here, so tests
// can stand a recorder in for it. Each is modal; the boxes have the
// application title as their caption.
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
    // A warning box: warning icon and OK.
    virtual void showWarning(const QString &text) = 0;
    // A question with two answers; true only when the operator chose `act`.
    // `keep` is the default: Enter, Escape and closing the box answer it,
    // so a slip of a key never does what cannot be undone.
    virtual bool ask(const QString &text, const QString &act, const QString &keep) = 0;
    // One of the window's own dialogs (the set view, the folder chooser, the
    // About box), built by the caller; true when the operator accepted it.
    virtual bool runDialog(QDialog &dialog) = 0;
};
