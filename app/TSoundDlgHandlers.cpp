#include "TSoundDlg.h"

#include "ApplicationEnd.h"
#include "Commands.h"
#include "EComPort.h"
#include "ExtraDelay.h"
#include "JobTexts.h"
#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "PortComboBox.h"
#include "SoundOutput.h"
#include "SoundSetEditing.h"
#include "SpinEdit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <algorithm>

void TSoundDlg::guarded(const std::function<void()> &handler)
{
    {
        // Qt cannot carry an exception through its event loop: the serial
        // component's errors end here, in the default error display.
        const QScopedValueRollback<int> running(m_handlersRunning, m_handlersRunning + 1);
        try {
            handler();
        } catch (const EComPort &error) {
            showError(error.message());
        }
    }
    keepChoices();
}

void TSoundDlg::showError(const QString &message)
{
    m_boxes.showError(withFullStop(message));
}

void TSoundDlg::BtnConnectClick()
{
    guarded([this] { m_link.BtnConnectClick(COMs->currentText()); });
}

void TSoundDlg::btnDisConnectClick()
{
    guarded([this] { m_link.btnDisConnectClick(); });
}

void TSoundDlg::RecAllBtnClick()
{
    guarded([this] {
        if (m_recordAll.RecAllBtnClick() && VerifyAfterRecordItem->isChecked())
            runVerify();
    });
}

void TSoundDlg::EraseBtnClick()
{
    guarded([this] { m_erase.EraseBtnClick(); });
}

void TSoundDlg::btnTestClick()
{
    guarded([this] { m_playbackTest.btnTestClick(); });
}

void TSoundDlg::SpeedButton3Click(QObject *sender)
{
    const auto found = std::find(m_soundButtons.cbegin(), m_soundButtons.cend(), sender);
    if (found == m_soundButtons.cend())
        return;
    const SoundSlot &slot = slotAt(int(found - m_soundButtons.cbegin()));
    guarded([&] {
        if (ViaCPU->isChecked()) {
            playOnComputer(slot.Index);
        } else if (m_link.isOpen()) {
            m_link.SendUART(CmdPlay);
            m_link.SendUART(slot.Index);
        }
    });
}

void TSoundDlg::playOnComputer(int slot)
{
    if (!m_player.hasOutput()) {
        // Said once: the operator knows after the first click.
        if (!m_noOutputTold)
            showError(JobTexts::noSoundOutput());
        m_noOutputTold = true;
        return;
    }
    m_player.PlayLocally(m_soundSet.filePath(slotAt(slot)));
}

void TSoundDlg::runVerify()
{
    for (;;) {
        const std::optional<VerifyReport> heard = m_verify.VerifyClick();
        if (!heard)
            return;
        // Said at once, before the table: which slots to record again.
        if (!heard->allOk())
            m_boxes.showWarning(QStringLiteral("Проверка устройства нашла замечания. %1.").arg(heard->problemSummary()));
        const std::optional<SlotSelection> again = lookAtSet(heard->check, &*heard);
        // How the device's firmware keeps a slot recorded on its own is not
        // known: after it the whole device is heard again, not only the slot.
        if (!again || !m_recordAll.record(*again))
            return;
    }
}

std::optional<SlotSelection> TSoundDlg::lookAtSet(const SoundSetReport &report, const VerifyReport *heard)
{
    SoundSetView view(report, extraDelayMs(DelaySound->text()), SoundSetView::Purpose::Look, this);
    if (heard)
        view.showHeard(*heard);
    if (m_connectedView && !m_jobRunning)
        view.offerRecording();
    // The set is changed from here only when nothing else looks at it: not
    // over a verify's results, not while a job runs.
    std::unique_ptr<SoundSetEditing> editing;
    if (!heard && !m_jobRunning)
        editing = std::make_unique<SoundSetEditing>(view, m_soundSet, extraDelayMs(DelaySound->text()),
                                                    m_player.outputLatency(), m_boxes,
                                                    [this](const QString &folder) { useSoundFolder(folder); });
    std::optional<SlotSelection> chosen;
    connect(&view, &SoundSetView::playRequested, this, &TSoundDlg::playOnComputer);
    connect(&view, &SoundSetView::recordRequested, this, [&chosen](const SlotSelection &slots) { chosen = slots; });
    if (!m_boxes.runDialog(view))
        return std::nullopt;
    return chosen;
}

void TSoundDlg::FormDestroy()
{
    if (m_shutDownDone)
        return;
    m_shutDownDone = true;
    guarded([this] { m_link.FormDestroy(); });
}

void TSoundDlg::closeEvent(QCloseEvent *event)
{
    if (m_handlersRunning > 0) {
        // The handler holds the window's thread; it must finish before
        // anything is torn down, and the program ends after it. Its open box
        // goes now, as if cancelled, so no job starts from it.
        event->ignore();
        m_end.requestEnd();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    FormDestroy();
    event->accept();
}
