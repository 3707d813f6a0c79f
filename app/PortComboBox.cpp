/*
 * Refills an editable list without disturbing what is being typed, and completes typed text by
 * hand. A key goes through the base class first, then completeTyped looks at the resulting text. A
 * popup sends its signal before it opens, so a receiver can still refill the list through
 * setPortNames.
 */
#include "PortComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>

PortComboBox::PortComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // QCompleter's inline completion keeps the typed letter case, and port
    // names on Linux are case-sensitive: the name must be spelt as listed.
    setCompleter(nullptr);
}

void PortComboBox::setPortNames(const QStringList &names)
{
    // clear and setCurrentIndex overwrite the edit text, so text, cursor and selection are saved
    // first and restored afterwards.
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = edit->selectionLength();

    clear();
    addItems(names);
    setCurrentIndex(findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    edit->setText(text);
    // A cursor at the selection's start means it was made backwards; the negative length keeps the
    // cursor there.
    if (selectionStart >= 0 && cursor == selectionStart)
        edit->setSelection(selectionStart + selectionLength, -selectionLength);
    else if (selectionStart >= 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(cursor);
}

QStringList PortComboBox::portNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << itemText(i);
    return names;
}

void PortComboBox::showPopup()
{
    Q_EMIT popupAboutToShow();
    QComboBox::showPopup();
}

void PortComboBox::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Backspace and Delete yield no printable text, so deleting a completion does not bring it
    // back.
    const bool printable = !typed.isEmpty() && !command && typed.front().isPrint();
    QComboBox::keyPressEvent(event);
    if (printable)
        completeTyped();
}

void PortComboBox::completeTyped()
{
    QLineEdit *edit = lineEdit();
    const QString typed = edit->text();
    if (typed.isEmpty() || edit->hasSelectedText() || edit->cursorPosition() != typed.size())
        return;
    const int match = findText(typed, Qt::MatchStartsWith);
    if (match < 0)
        return;
    setCurrentIndex(match);
    const QString name = itemText(match);
    edit->setText(name);
    edit->setSelection(typed.size(), name.size() - typed.size());
}
