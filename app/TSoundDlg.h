#pragma once

#include "DeviceLink.h"
#include "EraseJob.h"
#include "JobControls.h"
#include "Journal.h"
#include "JobPriorities.h"
#include "JournalledControls.h"
#include "LinkView.h"
#include "PlaybackTest.h"
#include "RecordAllJob.h"
#include "SoundDlgServices.h"
#include "SoundSet.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "StatusLine.h"
#include "StoppableWaits.h"
#include "VerifyJob.h"
#include "WindowChoices.h"
#include "WindowMenu.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Gauge;
class PictureButton;
class PortComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class SpinEdit;

// The program's one window, SoundDlg. It owns every control, the link to the
// device and the jobs, offers the four state operations the link and the
// jobs switch it with, and runs every click handler inside one error guard
// that hands the serial component's errors to the default error display.
//
// The 26 sound buttons are the window's first 26 children, in slot order:
// a button's creation index is its slot.
//
// Around the controls: a right-click anywhere opens the window's menu, and
// a folder or files of a set dropped on the window choose that set
// (WindowMenu); the set folder, the port that answered and the extra delay
// are remembered between runs (WindowChoices).
//
// The class is spread over files by role: TSoundDlg.cpp builds the controls
// and places them, TSoundDlgStates.cpp holds the state operations the link
// and the jobs call, TSoundDlgHandlers.cpp the click handlers and the close,
// and TSoundDlgPorts.cpp the start-up check and the port list.
class TSoundDlg final : public QWidget, public LinkView, public JobControls
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSoundDlg)

public:
    // Builds the controls and runs the start-up check (FormCreate), which may
    // show its messages and ask the application to end.
    explicit TSoundDlg(const SoundDlgServices &services, QWidget *parent = nullptr);
    // Runs the shut-down step if nothing has run it yet.
    ~TSoundDlg() override;

    // The link's views. While a job runs the connected view leaves the job
    // buttons hidden; the job brings them back when it ends.
    void applyConnectedView() override;
    void applyDisconnectedView() override;
    void foreignDataOnLine(const QString &text) override;
    void deviceGone(const QString &text) override;

    // The job's lock. EnableSndBtn shows the job buttons only in the
    // connected view, and never shows SpeedButton1.
    void DisableSndBtn() override;
    void EnableSndBtn() override;
    void setGauge(int percent) override;
    void setGaugeVisible(bool visible) override;
    QString delayText() const override;
    void delayUsed(int ms) override;
    bool confirmSoundSetProblems(const SoundSetReport &report) override;
    void jobRefused(const QString &text) override;
    void jobStopped(const QString &text) override;
    void soundSetChecked(const SoundSetReport &report) override;
    void slotsWithoutFile(const SlotSelection &left) override;
    void slotReached(const SoundSlot &slot) override;

    // Click handlers.
    void BtnConnectClick();
    void btnDisConnectClick();
    void RecAllBtnClick();
    void EraseBtnClick();
    void btnTestClick();
    void SpeedButton3Click(QObject *sender);
    // The press effect of the four picture buttons.
    void BtnConnectMouseDown(QObject *sender);
    void BtnConnectMouseUp(QObject *sender);
    // Leaving the extra-delay field: it shows, and remembers, the number a
    // job would take from it.
    void DelaySoundExit();
    // The menu's entries that run jobs: the set view (with recording from
    // it) and the device's verify.
    void SoundSetClick();
    void VerifyClick();
    // The menu, its own dialogs and the dropped sets.
    WindowMenu &menu() { return *m_menu; }

    // The link's shut-down step, inside the error guard; runs once however
    // often it is called (by a normal close, by main after the event loop, or
    // by the destructor).
    void FormDestroy();

    bool jobRunning() const { return m_jobRunning; }
    // What the gauge shows.
    QString gaugeText() const;
    const SoundSet &soundSet() const { return m_soundSet; }
    bool inConnectedView() const { return m_connectedView; }
    // The window's keys, which work wherever the focus is.
    static constexpr Qt::Key ConnectKey = Qt::Key_F2;
    static constexpr Qt::Key RecordKey = Qt::Key_F5;
    static constexpr Qt::Key EraseKey = Qt::Key_F8;
    static constexpr Qt::Key TestKey = Qt::Key_F9;
    // The hint last shown at a control (for a test to read).
    QString lastHint() const { return m_lastHint; }
    // The status line under the bottom row, whole, and where it is drawn.
    QString statusText() const { return m_status.text(); }
    QRect statusBand() const;
    // A length of the 96-dpi layout at the present text height.
    int scaled(int designPixels) const;

protected:
    // Refused while a handler runs: it then only asks the application to end.
    // A box or dialog the handler has open closes as cancelled, and a job
    // runs on to its end; the shut-down step follows when the loop ends.
    // Inside a job the close is a question at the job's next pump point
    // (stop now, or end when the job ends); while that question is open, or
    // once it has been answered, a second close stops the job at once.
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The window font's size: the design's at this dpi, or smaller where the
    // window would not fit the screen.
    int fittingFontPixels() const;
    // Centred on the available screen and held inside it, with room for a
    // frame of this size.
    void placeOnScreen(QMargins frame);
    void createControls();
    void wireControls();
    void FormCreate();
    void refreshPortList();
    void updateRadioTabStop();
    // RecAllBtn and EraseBtn follow the connected view and the job lock.
    void updateJobButtons();
    // The names sorted as the list keeps them, with the command-line port.
    QStringList withPortArgument(QStringList names) const;
    // The item chosen at start: the command-line port, else the port that
    // answered last time while the system lists it, else the first USB
    // adapter, else the first item.
    int preselectedPort() const;

    // From now on every sound comes from this folder; the choice is kept.
    void useSoundFolder(const QString &folder);
    void showSoundFolder();
    // The set, the link and the last job, as the status line says them.
    void updateStatus();
    void jobEnded(const QString &text);
    static QString keysNote();
    // The set view over a report; true when the operator goes on.
    bool runSoundSetView(const SoundSetReport &report, SoundSetView::Purpose purpose);
    // Which job runs, for its words on the gauge, in its boxes and in the
    // close question.
    enum class Job { Record, Verify, Erase };
    // How a job is asked to stop before its end.
    enum class Stop { None, Disconnect, Close };
    // Runs a job's handler: refused once the program is to end, its words
    // on the gauge, and a write error (the line has gone) told as where the
    // job stopped and what to do. left: the time the job still takes from a
    // slot on (null: from the gauge's percentage).
    void runJob(Job job, int slots, std::function<std::chrono::milliseconds(const SoundSlot *, int)> left,
                const std::function<void()> &handler);
    void updateGaugeWords();
    // The box for a write that failed mid-job: where the job stopped and
    // what to do.
    QString lineDiedText(const QString &error) const;
    static int slotsWithFile();
    bool stopRequested() const;
    // The job's stop step, at its next wait or pump point.
    void stopJob();
    // A job's pump point: the window's events, then the close question if a
    // close came among them.
    void jobPump();
    // Between two stretches of a job's long wait: the window's events, so a
    // stop asked for shows at once.
    void jobGlance();
    void askToStop(Stop how);
    // A slot's sound from the set, on the computer.
    void playOnComputer(int slot);
    // A short note at a control instead of a click that does nothing.
    void showHint(QWidget *at, const QString &text, int ms = HintMs);
    static constexpr int HintMs = 4000;
    // The chosen slots recorded again, with the gauge's words and the
    // window's stops; true when they all were, and nothing is to end.
    bool recordSlots(const SlotSelection &chosen);
    // The verify job, and its findings in the set view when it ran to its
    // end; slots recorded again from there are followed by another verify.
    void runVerify();
    // The set view to look at (after a verify, with what was heard): the
    // slots the operator asked from there to record again, if any.
    std::optional<SlotSelection> lookAtSet(const SoundSetReport &report, const VerifyReport *heard);

    // The jobs as the operator starts them, each with its journal line
    // whatever its end.
    bool recordJournalled(const SlotSelection &chosen);
    bool eraseJournalled();
    std::optional<VerifyReport> verifyJournalled();
    JournalledControls::Job journalJob(const QString &name, const SoundSet *set) const;

    // Runs a handler so that the serial component's errors end in the
    // default error display, and keeps the choices once no handler runs.
    void guarded(const std::function<void()> &handler);
    void showError(const QString &message);
    QRect place(int left, int top, int width, int height) const;

    PortEnumerator &m_ports;
    MessageBoxes &m_boxes;
    ApplicationEnd &m_end;
    ComPort &BComPort1;
    SoundOutput &m_player;
    WindowChoices m_choices;
    QString m_portArgument;
    QString m_soundFolderArgument; // --sounds as given
    SoundSet m_soundSet;
    std::unique_ptr<SoundInput> m_ownInput;
    SoundInput &m_input;

    Waits &m_waits;
    const TerminationSignals *m_signals = nullptr;
    JobPriorities m_priorities;
    StoppableWaits m_jobWaits;
    DeviceLink m_link;
    // Between the jobs and the window: every job's line in the journal.
    Journal m_journal;
    JournalledControls m_journalled;
    RecordAllJob m_recordAll;
    EraseJob m_erase;
    PlaybackTest m_playbackTest;
    VerifyJob m_verify;

    int m_textHeight = 0;
    int m_designTextHeight = 0;
    bool m_connectedView = false;
    bool m_jobRunning = false;
    bool m_shutDownDone = false;
    bool m_noOutputTold = false;
    bool m_shownOnce = false;
    QString m_lastHint;
    StatusLine m_status;
    // The running job, its place and how it is asked to stop.
    Job m_job = Job::Record;
    int m_jobSlots = 0;
    // The chosen slots a recording leaves out: the set has no file for them.
    SlotSelection m_jobLeftOut = SlotSelection::of({});
    int m_jobDone = 0;
    const SoundSlot *m_jobSlot = nullptr;
    std::function<std::chrono::milliseconds(const SoundSlot *, int)> m_jobLeft;
    Stop m_stop = Stop::None;
    // A close taken in a job's wait, to be asked about at its pump point.
    bool m_closeAsked = false;
    bool m_closeQuestionOpen = false;
    // Events run in the middle of a job's wait.
    bool m_glancing = false;
    // The findings the operator went on with before a recording.
    int m_findingsAccepted = 0;
    int m_handlersRunning = 0;

    std::array<QPushButton *, SlotCount> m_soundButtons{};
    QLabel *Label23 = nullptr;
    PictureButton *RecAllBtn = nullptr;
    PictureButton *EraseBtn = nullptr;
    PictureButton *BtnConnect = nullptr;
    PictureButton *BtnDisconnect = nullptr;
    QLabel *Image1 = nullptr;
    Gauge *Pbar = nullptr;
    SpinEdit *DelaySound = nullptr;
    QFrame *Panel1 = nullptr;
    QRadioButton *ViaCPU = nullptr;
    QRadioButton *ViaISD = nullptr;
    PortComboBox *COMs = nullptr;
    QPushButton *btnTest = nullptr;

    std::unique_ptr<WindowMenu> m_menu;
};
