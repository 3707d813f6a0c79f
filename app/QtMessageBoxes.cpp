/*
 * Builds modal boxes on the stack and hands them to run, which skips exec while an end is pending.
 * The single OK, or the keeping button of a question, is both default and escape button. ask and
 * runDialog look at the end request again afterwards, so a box closed by it does not count as
 * agreement.
 */
#include "QtMessageBoxes.h"

#include "ApplicationEnd.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

QtMessageBoxes::QtMessageBoxes(QString title, const ApplicationEnd &end)
    : m_title(std::move(title))
    , m_end(end)
{
}

void QtMessageBoxes::showMessage(const QString &text)
{
    // No parent, unlike the other boxes here, so it does not depend on an active window.
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    run(box);
}

void QtMessageBoxes::showError(const QString &text)
{
    // Kept above the window it reports on.
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    run(box);
}

void QtMessageBoxes::showInformation(const QString &text)
{
    tell(QMessageBox::Information, text);
}

void QtMessageBoxes::showWarning(const QString &text)
{
    tell(QMessageBox::Warning, text);
}

void QtMessageBoxes::tell(QMessageBox::Icon icon, const QString &text) const
{
    QMessageBox box(icon, m_title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    run(box);
}

bool QtMessageBoxes::ask(const QString &text, const QString &act, const QString &keep)
{
    QMessageBox box(QMessageBox::Question, m_title, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("question"));
    QPushButton *acting = box.addButton(act, QMessageBox::DestructiveRole);
    acting->setObjectName(QStringLiteral("act"));
    QPushButton *keeping = box.addButton(keep, QMessageBox::RejectRole);
    keeping->setObjectName(QStringLiteral("keep"));
    // Enter and Escape both keep things as they are; acting takes a deliberate press.
    box.setDefaultButton(keeping);
    box.setEscapeButton(keeping);
    run(box);
    // A box that was not run has no clicked button, so the first test fails; the second covers an
    // end requested while it was open.
    return box.clickedButton() == acting && !m_end.endPending();
}

bool QtMessageBoxes::runDialog(QDialog &dialog)
{
    if (m_end.endPending())
        return false;
    const int result = dialog.exec();
    // A dialog closed by an end request counts as cancelled, whatever it shows.
    return result == QDialog::Accepted && !m_end.endPending();
}

void QtMessageBoxes::run(QMessageBox &box) const
{
    if (!m_end.endPending())
        box.exec();
}
