#include "QtMessageBoxes.h"

#include "ApplicationEnd.h"

#include <QApplication>
#include <QMessageBox>

QtMessageBoxes::QtMessageBoxes(QString title, const ApplicationEnd &end)
    : m_title(std::move(title))
    , m_end(end)
{
}

void QtMessageBoxes::showMessage(const QString &text)
{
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
    QMessageBox box(QMessageBox::Information, m_title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    run(box);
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
