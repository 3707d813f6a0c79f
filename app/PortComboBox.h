#pragma once

#include <QComboBox>

// The editable port list. Typing completes the text to the first listed name
// that begins with it (letter case ignored), spelt as listed, makes that name
// the current item and selects the added part, so the next key replaces it.
// Typed text is never added as an item.
class PortComboBox final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortComboBox)

public:
    explicit PortComboBox(QWidget *parent = nullptr);

    // Replaces the items, keeping the text and its selection as they are.
    void setPortNames(const QStringList &names);
    QStringList portNames() const;

    void showPopup() override;

Q_SIGNALS:
    // Just before the list drops down, so it can be read afresh.
    void popupAboutToShow();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void completeTyped();
};
