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

bool QtMessageBoxes::askGoOn(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, m_title, text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton *goOn = box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // A slip of the Enter key must not start a recording the check advised against.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    // A box closed by an end request counts as cancelled, whatever it shows.
    if (!run(box) || m_end.endPending())
        return false;
    return box.clickedButton() == goOn;
}

bool QtMessageBoxes::run(QMessageBox &box) const
{
    if (m_end.endPending())
        return false;
    box.exec();
    return true;
}
