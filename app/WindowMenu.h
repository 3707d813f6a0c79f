#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class MessageBoxes;
class QAction;
class QContextMenuEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QWidget;
class SoundSet;

// The main window's right-click menu with the dialogs of its entries (the
// set's folder, a new set, the set saved as one file, the journal, About),
// and the sets dropped on the window. What runs a job (the set view, the
// device's verify) it asks the window for.
class WindowMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowMenu)

public:
    // What the menu needs of its window.
    struct Window
    {
        QWidget &widget;
        MessageBoxes &boxes;
        // Runs a handler inside the window's error guard.
        std::function<void(const std::function<void()> &)> guarded;
        // A handler runs: no dialog of the menu's may open then, and no drop
        // is taken (a job's waits would stretch by it).
        std::function<bool()> busy;
        // The device may be verified now.
        std::function<bool()> verifyOffered;
        std::function<const SoundSet &()> soundSet;
        QString journalPath;
    };

    WindowMenu(Window window, bool verifyAfterRecord);
    ~WindowMenu() override;

    // The entries' own dialogs.
    void SoundFolderClick();
    void NewSetClick();
    void SaveSetAsClick();
    void JournalClick();
    void AboutClick();

    bool verifyAfterRecord() const;
    // The text About shows.
    QString aboutText() const;
    // The folder in use as the operator reads it, saying so when it is not there.
    QString soundFolderText() const;

    // The keys that open the menu, besides a right-click.
    static inline const QKeySequence ShiftF10Key{Qt::SHIFT | Qt::Key_F10};
    static inline const QKeySequence MenuKey{Qt::Key_Menu};

    // The window's events, handed on by it.
    void contextMenuEvent(QContextMenuEvent *event);
    void dragMoveEvent(QDragMoveEvent *event);
    void dropEvent(QDropEvent *event);

Q_SIGNALS:
    // From now on every sound comes from this folder.
    void folderChosen(const QString &folder);
    // "Набор звуков…", and a new set once its folder is made.
    void setViewAsked();
    void verifyAsked();
    void verifyAfterRecordToggled(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // byKey: the first entry is selected, so the arrows and Enter go on.
    void openAt(QPoint globalPos, bool byKey = false);
    // Shift+F10 or the Menu key, wherever the focus is: at the control
    // that has it.
    void openByKey();

    Window m_window;
    // Not a child of the window: the window's children are its controls.
    std::unique_ptr<QMenu> m_menu;
    QAction *SoundFolderItem = nullptr;
    QAction *SoundSetItem = nullptr;
    QAction *NewSetItem = nullptr;
    QAction *SaveSetAsItem = nullptr;
    QAction *VerifyItem = nullptr;
    QAction *VerifyAfterRecordItem = nullptr;
    QAction *JournalItem = nullptr;
    QAction *AboutItem = nullptr;
    // A right-click's menu waits for the button's release.
    bool m_awaitsRelease = false;
    QPoint m_openAt;
};
