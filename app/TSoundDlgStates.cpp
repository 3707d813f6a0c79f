#include "TSoundDlg.h"

#include "ComPort.h"
#include "ExtraDelay.h"
#include "JobTexts.h"
#include "Gauge.h"
#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "PictureButton.h"
#include "PortComboBox.h"
#include "SpinEdit.h"

#include <QPushButton>

void TSoundDlg::updateJobButtons()
{
    // Offered only on an open line and never inside a running job: a device
    // answer at a job's pump point must not offer a second job inside the
    // first, and after a Disconnect at a pump point they would start jobs on
    // a closed port.
    const bool offered = m_connectedView && !m_jobRunning;
    RecAllBtn->setVisible(offered);
    EraseBtn->setVisible(offered);
}

void TSoundDlg::applyConnectedView()
{
    // The device answered on this port: the one to offer next time.
    m_choices.keepPort(BComPort1.port());
    m_connectedView = true;
    updateJobButtons();
    BtnConnect->setVisible(false);
    BtnDisconnect->setVisible(true);
    COMs->setEnabled(false);
    updateStatus();
}

void TSoundDlg::applyDisconnectedView()
{
    m_connectedView = false;
    updateJobButtons();
    BtnConnect->setVisible(true);
    BtnDisconnect->setVisible(false);
    COMs->setEnabled(true);
    updateStatus();
}

void TSoundDlg::foreignDataOnLine(const QString &text)
{
    // Comes from the line, not from a click: shown as the guard shows a
    // click's error.
    m_boxes.showError(withFullStop(text));
}

void TSoundDlg::deviceGone(const QString &text)
{
    // Inside a job the job finds the line closed at this pump point and
    // says where it stopped.
    if (!m_jobRunning)
        m_boxes.showError(withFullStop(text));
}

void TSoundDlg::DisableSndBtn()
{
    m_jobRunning = true;
    updateJobButtons();
    btnTest->setEnabled(false);
    for (QPushButton *button : m_soundButtons)
        button->setEnabled(false);
}

void TSoundDlg::EnableSndBtn()
{
    m_jobRunning = false;
    updateJobButtons();
    btnTest->setEnabled(true);
    btnTest->setVisible(true);
    for (QPushButton *button : m_soundButtons)
        button->setEnabled(true);
}

void TSoundDlg::setGauge(int percent)
{
    Pbar->setProgress(percent);
    updateGaugeWords();
}

void TSoundDlg::setGaugeVisible(bool visible)
{
    Pbar->setVisible(visible);
}

QString TSoundDlg::delayText() const
{
    return DelaySound->text();
}

void TSoundDlg::delayUsed(int ms)
{
    const QString shown = QString::number(ms);
    if (DelaySound->text() != shown)
        DelaySound->setText(shown);
    m_choices.keepDelay(ms);
}

void TSoundDlg::DelaySoundExit()
{
    delayUsed(extraDelayMs(DelaySound->text()));
}

bool TSoundDlg::confirmSoundSetProblems(const SoundSetReport &report)
{
    const bool goOn = runSoundSetView(report, SoundSetView::Purpose::PreFlight);
    m_findingsAccepted = goOn ? int(report.findings.size()) : 0;
    return goOn;
}

void TSoundDlg::soundSetChecked(const SoundSetReport &report)
{
    // A check of a few slots says nothing of the whole set.
    if (report.checked.isAll()) {
        m_status.setFindings(int(report.findings.size()));
        updateStatus();
    }
}

void TSoundDlg::slotsWithoutFile(const SlotSelection &left)
{
    // Said before the first byte; the gauge counts only the slots recorded.
    m_jobSlots -= left.count();
    m_jobLeftOut = left;
    m_boxes.showInformation(JobTexts::noFileNotRecorded(left));
}

void TSoundDlg::jobRefused(const QString &text)
{
    showError(text);
}

void TSoundDlg::jobStopped(const QString &text)
{
    m_boxes.showInformation(text);
}
