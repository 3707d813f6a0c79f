#pragma once

#include "SlotSelection.h"
#include "SoundSetReport.h"
#include "VerifyReport.h"

#include <QDialog>
#include <QKeySequence>

#include <array>

class QCheckBox;
class QLabel;
class QMimeData;
class QListWidget;
class QPushButton;
class QTableWidget;

// The sound set as the check sees it: the 25 slots in slot order, each with
// its file, length, recording window, peak level, the check's verdict in a
// word or two and a picture of the sound against its recording, and below
// them the check's findings in full. "Прослушать" asks for the selected
// sound to be played on the computer.
//
// Opened from the window's menu it shows the set, and on a connected device
// offers to record the selected rows again, or after a verify the slots it
// found wrong or empty. Before a recording it asks whether to go on despite
// the findings; Enter and Escape cancel there, so a slip of a key never
// starts a recording the check advised against.
class SoundSetView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoundSetView)

public:
    enum class Purpose {
        Look,      // "Закрыть"
        PreFlight, // "Продолжить" / "Отмена"
    };
    enum Column {
        NumberColumn,
        CaptionColumn,
        FileColumn,
        LengthColumn,
        WindowColumn,
        PeakColumn,
        VerdictColumn,
        WaveColumn,
        // After a verify: what the device played back for the slot.
        HeardColumn,
        HeardWaveColumn,
        ColumnCount,
    };

    SoundSetView(const SoundSetReport &report, int extraDelayMs, Purpose purpose, QWidget *parent = nullptr);

    // Adds what the device played back of every slot: the verify's verdict
    // and a picture of what was heard over the slot's own sound.
    void showHeard(const VerifyReport &heard);
    // Offers to record slots again from here: the selected rows ("Записать
    // выбранные"), and after a verify the slots a recording may mend
    // ("Перезаписать слоты с замечаниями"). Either closes the view accepted
    // once it has asked for that recording.
    void offerRecording();
    // Offers to change the set from here: a sound file dropped on a row, or
    // "Выбрать звук…", is fitted into that slot; "Подогнать все" fits every
    // slot whose check finds what a fit mends; "Отменить" puts a slot's
    // previous file back. The view only asks (the signals below); whoever
    // changes the files shows the new check with showReport.
    void offerEditing();
    // The check again, after a change: the rows, their pictures and the
    // findings, the selection kept.
    void showReport(const SoundSetReport &report);
    // Which slots have a change to undo and a kept source to fit again.
    void setUndoable(const std::array<bool, SlotCount> &undoable);
    void setRefittable(const std::array<bool, SlotCount> &refittable);
    // Whether the operator asked long sounds to be played faster rather
    // than faded out.
    bool stretchChosen() const;
    // The slot of a table row at a point of the table's viewport, -1 for none.
    int slotAt(QPoint viewportPos) const;

    // A slot's row in the table: the reserve slot 0 has none.
    static int rowOf(int slot) { return slot - 1; }
    static QString verdictWord(SlotVerdict verdict);
    // What the verdict column shows for a slot: the check's verdicts with
    // what the file's fields tell by themselves (why it cannot be played, a
    // name in another letter case, a broken-off copy), in the verdicts'
    // order; for a file with none, whether the check said anything else
    // about it.
    static QString verdictText(const SlotReport &slot, bool hasFindings);

    // Presses Продолжить before a recording.
    static inline const QKeySequence GoOnKey{Qt::ALT | Qt::Key(0x041F)}; // Alt+П
    static inline const QKeySequence GoOnLatinKey{Qt::ALT | Qt::Key_G};

Q_SIGNALS:
    void playRequested(int slot);
    void recordRequested(const SlotSelection &slots);
    void soundDropped(int slot, const QString &path);
    void chooseRequested(int slot);
    void refitRequested(int slot);
    void undoRequested(int slot);
    void fitAllRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillRow(const SoundSlot &slot, const SlotReport &file, const QList<Finding> &findings, int extraDelayMs);
    // A slot whose file the check did not look at: not being recorded.
    void fillUnchecked(const SoundSlot &slot);
    void playSelected();
    void updatePlayButton();
    void updateRecordButtons();
    void requestRecording(const SlotSelection &slots);
    // The current row's slot when it is selected, else the first selected.
    int selectedSlot() const;
    SlotSelection selectedSlots() const;
    // The width that shows every text of a column whole.
    int fullTextWidth(int column) const;
    // The view's width that shows every column without scrolling sideways.
    int widthFor() const;
    // Sized to its columns within the screen, the least needed of them
    // hidden where they would not fit.
    void fitToScreen();
    void updateEditButtons();
    void showRowMenu(QPoint viewportPos);
    // The one local file a drag carries, when it may be a sound.
    static QString droppedFile(const QMimeData *mime);

    QLabel *m_intro = nullptr;
    QLabel *m_findingsTitle = nullptr;
    int m_extraDelayMs = 0;
    QTableWidget *m_slots = nullptr;
    QListWidget *m_findings = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_recordChosen = nullptr;
    QPushButton *m_recordFlagged = nullptr;
    bool m_recordingOffered = false;
    SlotSelection m_flagged;
    std::array<bool, SlotCount> m_playable{};
    // Editing, when offered.
    QWidget *m_editBar = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_fitAll = nullptr;
    QCheckBox *m_stretch = nullptr;
    bool m_editingOffered = false;
    std::array<bool, SlotCount> m_undoable{};
    std::array<bool, SlotCount> m_refittable{};
};
