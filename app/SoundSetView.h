#pragma once

#include "SoundSetReport.h"
#include "VerifyReport.h"

#include <QDialog>

#include <array>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// The sound set as the check sees it: the 25 slots in slot order, each with
// its file, length, recording window, peak level, the check's verdict in a
// word or two and a picture of the sound against its recording, and below
// them the check's findings in full. "Прослушать" asks for the selected
// sound to be played on the computer.
//
// Opened from the window's menu it only shows the set. Before a recording
// it asks whether to go on despite the findings; Enter and Escape cancel
// there, so a slip of a key never starts a recording the check advised
// against.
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

    // A slot's row in the table: the reserve slot 0 has none.
    static int rowOf(int slot) { return slot - 1; }
    static QString verdictWord(SlotVerdict verdict);
    // What the verdict column shows for a slot: the check's verdicts with
    // what the file's fields tell by themselves (why it cannot be played, a
    // name in another letter case, a broken-off copy), in the verdicts'
    // order; for a file with none, whether the check said anything else
    // about it.
    static QString verdictText(const SlotReport &slot, bool hasFindings);

Q_SIGNALS:
    void playRequested(int slot);

private:
    void fillRow(const SoundSlot &slot, const SlotReport &file, const QList<Finding> &findings, int extraDelayMs);
    void playSelected();
    void updatePlayButton();
    int selectedSlot() const;
    // The width that shows every text of a column whole.
    int fullTextWidth(int column) const;
    // The view's width that shows every column without scrolling sideways.
    int widthFor() const;
    // Sized to its columns within the screen, the least needed of them
    // hidden where they would not fit.
    void fitToScreen();

    QLabel *m_intro = nullptr;
    QTableWidget *m_slots = nullptr;
    QListWidget *m_findings = nullptr;
    QPushButton *m_play = nullptr;
    std::array<bool, SlotCount> m_playable{};
};
