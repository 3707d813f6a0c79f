#include "TSoundDlg.h"

#include "ApplicationEnd.h"
#include "ComPort.h"
#include "Commands.h"
#include "EComPort.h"
#include "EraseJob.h"
#include "ExtraDelay.h"
#include "Gauge.h"
#include "JobTexts.h"
#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "PortComboBox.h"
#include "RecordAllJob.h"
#include "SoundOutput.h"
#include "SoundSetCheck.h"
#include "SoundSetReport.h"
#include "SoundSetEditing.h"
#include "SpinEdit.h"
#include "TerminationSignals.h"
#include "VerifyJob.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QToolTip>

#include <algorithm>
#include <utility>

void TSoundDlg::guarded(const std::function<void()> &handler)
{
    {
        // Qt cannot carry an exception through its event loop: the serial
        // component's errors end here, in the default error display.
        const QScopedValueRollback<int> running(m_handlersRunning, m_handlersRunning + 1);
        const bool connected = m_connectedView;
        const QString port = BComPort1.port();
        try {
            handler();
        } catch (const EComPort &error) {
            // A write to the connected device failed outside a job, and the
            // link let go of the line: the device has gone.
            const bool gone = connected && !m_connectedView && !m_link.isOpen();
            showError(gone ? DeviceLink::goneText(port, error.message()) : error.message());
        }
    }
    m_choices.keep();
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
    // Inside a job's wait the stop is asked for here, shown at once and
    // taken at the job's next wait, which closes the line as Disconnect
    // does: no box may open in the middle of a wait. At a pump point the
    // line is closed there and then, and the job ends on finding it so.
    if (m_jobRunning && m_glancing) {
        askToStop(Stop::Disconnect);
        return;
    }
    guarded([this] { m_link.btnDisConnectClick(); });
}

void TSoundDlg::RecAllBtnClick()
{
    guarded([this] {
        m_findingsAccepted = 0;
        bool recorded = false;
        runJob(Job::Record, slotsWithFile(), [this](const SoundSlot *slot, int) {
            return RecordAllJob::timeLeftAt(slot ? *slot : slotAt(0), extraDelayMs(DelaySound->text()));
        }, [&] { recorded = recordJournalled(SlotSelection::all()); });
        // Nothing starts once the program is to end, not even the verify.
        if (!recorded || m_end.endPending())
            return;
        if (m_menu->verifyAfterRecord()) {
            runVerify();
            return;
        }
        QString text = QStringLiteral("Набор записан: %1.").arg(JobTexts::slotCount(slotsWithFile()));
        if (m_findingsAccepted > 0)
            text += QStringLiteral(" Замечаний проверки, с которыми запись продолжена: %1.").arg(m_findingsAccepted);
        m_boxes.showInformation(text);
    });
}

void TSoundDlg::EraseBtnClick()
{
    guarded([this] {
        if (m_end.endPending() || m_jobRunning)
            return;
        // The device's sounds cannot be brought back without the set: one
        // stray click, Enter or Escape must not erase them.
        if (m_link.isOpen()
            && !m_boxes.ask(QStringLiteral("Стереть все звуки устройства? Это нельзя отменить."),
                            QStringLiteral("Стереть"), QStringLiteral("Отмена")))
            return;
        bool erased = false;
        runJob(Job::Erase, 0, [this](const SoundSlot *, int) { return EraseJob::timeLeftAt(Pbar->progress()); },
               [&] { erased = eraseJournalled(); });
        if (erased && !m_end.endPending())
            m_boxes.showInformation(QStringLiteral("Устройство стёрто."));
    });
}

void TSoundDlg::btnTestClick()
{
    guarded([this] {
        if (m_end.endPending())
            return;
        if (!m_link.isOpen())
            showHint(btnTest, QStringLiteral("Сначала подключите устройство"));
        m_playbackTest.btnTestClick();
    });
}

int TSoundDlg::slotsWithFile()
{
    return int(std::count_if(soundSlots().begin(), soundSlots().end(), [](const SoundSlot &s) { return HasFile(s); }));
}

void TSoundDlg::runJob(Job job, int slots, std::function<std::chrono::milliseconds(const SoundSlot *, int)> left,
                       const std::function<void()> &handler)
{
    if (m_end.endPending())
        return;
    m_job = job;
    m_jobSlots = slots;
    m_jobLeftOut = SlotSelection::of({});
    m_jobDone = 0;
    m_jobSlot = nullptr;
    m_jobLeft = std::move(left);
    m_stop = Stop::None;
    m_closeAsked = false;
    m_jobWaits.rearm();
    updateGaugeWords();
    const auto ended = qScopeGuard([this] {
        // A stop or a close asked for after the job's last wait; a close no
        // pump point came to ask about (a stop behind it ended the job
        // first) is the program's end too, now that the job is over.
        const Stop asked = std::exchange(m_stop, Stop::None);
        const bool taken = m_jobWaits.stopped();
        if ((!taken && asked == Stop::Close) || m_closeAsked)
            m_end.requestEnd();
        m_closeAsked = false;
        m_jobLeft = {};
        m_jobSlot = nullptr;
        Pbar->setWords({});
        if (!taken && asked == Stop::Disconnect)
            m_link.btnDisConnectClick();
    });
    try {
        handler();
    } catch (const EComPort &error) {
        // Mid-job the line has gone: the link has let go of the port and
        // the window is in the disconnected view. Nothing more is to sound.
        m_player.stop();
        showError(lineDiedText(error.message()));
    }
}

QString TSoundDlg::lineDiedText(const QString &error) const
{
    // Slot 0 has no sound: its turn is only the start of the record-all.
    if (!m_jobSlot || !HasFile(*m_jobSlot)) {
        switch (m_job) {
        case Job::Record:
            return JobTexts::lineDied(QStringLiteral("Запись не началась"), error, QStringLiteral("запишите набор"));
        case Job::Verify:
            return JobTexts::lineDied(QStringLiteral("Проверка не началась"), error,
                                      QStringLiteral("проверьте устройство"));
        case Job::Erase:
            break;
        }
    }
    const int slot = m_jobSlot ? m_jobSlot->Index : 0;
    switch (m_job) {
    case Job::Record:
        return JobTexts::lineDied(QStringLiteral("Запись прервана на слоте %1 из %2").arg(slot).arg(m_jobSlots), error,
                                  QStringLiteral("запишите набор заново"));
    case Job::Verify:
        return JobTexts::lineDied(QStringLiteral("Проверка прервана на слоте %1 из %2").arg(slot).arg(m_jobSlots), error,
                                  QStringLiteral("проверьте устройство заново"));
    case Job::Erase:
        return JobTexts::lineDied(QStringLiteral("Стирание прервано"), error, QStringLiteral("сотрите устройство заново"));
    }
    return error;
}

void TSoundDlg::slotReached(const SoundSlot &slot)
{
    m_jobSlot = &slot;
    if (HasFile(slot))
        ++m_jobDone;
    updateGaugeWords();
}

void TSoundDlg::updateGaugeWords()
{
    if (m_stop != Stop::None || m_jobWaits.stopped()) {
        Pbar->setWords({QStringLiteral("останавливаю…")});
        return;
    }
    if (!m_jobLeft) {
        Pbar->setWords({});
        return;
    }
    const QString name = m_job == Job::Record ? QStringLiteral("Запись")
                         : m_job == Job::Verify ? QStringLiteral("Проверка")
                                                : QStringLiteral("Стирание");
    const QString place = m_jobSlots > 0 ? QStringLiteral("%1 %2/%3").arg(name).arg(m_jobDone).arg(m_jobSlots) : name;
    const qint64 seconds = (m_jobLeft(m_jobSlot, Pbar->progress()).count() + 999) / 1000;
    const QString left = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    QStringList forms;
    if (m_jobSlot && HasFile(*m_jobSlot))
        forms << QStringLiteral("%1 %2 · %3").arg(place, m_jobSlot->caption(), left);
    forms << QStringLiteral("%1 · %2").arg(place, left) << place;
    Pbar->setWords(forms);
}

QString TSoundDlg::gaugeText() const
{
    return Pbar->text();
}

bool TSoundDlg::stopRequested() const
{
    return m_stop != Stop::None || (m_signals && m_signals->requested());
}

void TSoundDlg::askToStop(Stop how)
{
    if (m_stop == Stop::None)
        m_stop = how;
    updateGaugeWords();
    // Shown now: inside a job's wait no paint would come before its end.
    Pbar->repaint();
}

void TSoundDlg::stopJob()
{
    m_player.stop();
    updateGaugeWords();
    if (m_signals && m_signals->requested()) {
        // The system or the session is ending and will not wait: the
        // shut-down step now, and the end.
        m_journalled.stoppedBySignal();
        m_end.requestEnd();
        FormDestroy();
        return;
    }
    try {
        m_link.btnDisConnectClick();
    } catch (const EComPort &) {
        // The line had gone already; the link has let go of it, and the
        // job says where it stopped.
    }
    if (m_stop == Stop::Close)
        m_end.requestEnd();
}

void TSoundDlg::jobPump()
{
    m_waits.pumpEvents();
    if (!m_closeAsked || m_closeQuestionOpen)
        return;
    m_closeAsked = false;
    if (m_stop != Stop::None || m_end.endPending())
        return;
    const QString what = m_job == Job::Record ? QStringLiteral("запись")
                         : m_job == Job::Verify ? QStringLiteral("проверка")
                                                : QStringLiteral("стирание");
    const QString act = m_job == Job::Record ? QStringLiteral("Прервать запись")
                        : m_job == Job::Verify ? QStringLiteral("Прервать проверку")
                                               : QStringLiteral("Прервать стирание");
    m_closeQuestionOpen = true;
    const bool stopNow = m_boxes.ask(QStringLiteral("Программа закроется, когда закончится %1.").arg(what), act,
                                     QStringLiteral("Дождаться конца"));
    m_closeQuestionOpen = false;
    if (!stopNow) {
        // Kept in sight until the end: nothing else says the program will go.
        const QString after = m_job == Job::Record   ? QStringLiteral("записи")
                              : m_job == Job::Verify ? QStringLiteral("проверки")
                                                     : QStringLiteral("стирания");
        m_status.setNote(QStringLiteral("закроется после %1").arg(after));
        update(statusBand());
    }
    // A second close or a signal while the question stood open: now.
    if (stopNow || m_stop == Stop::Close || (m_signals && m_signals->requested()))
        askToStop(Stop::Close);
    else
        m_end.requestEnd();
}

void TSoundDlg::jobGlance()
{
    const QScopedValueRollback<bool> glancing(m_glancing, true);
    QCoreApplication::processEvents();
}

void TSoundDlg::SpeedButton3Click(QObject *sender)
{
    const auto found = std::find(m_soundButtons.cbegin(), m_soundButtons.cend(), sender);
    if (found == m_soundButtons.cend())
        return;
    const SoundSlot &slot = slotAt(int(found - m_soundButtons.cbegin()));
    QWidget *button = *found;
    guarded([&] {
        if (ViaCPU->isChecked()) {
            // The alert tone that plays instead tells only that something
            // is wrong; the hint tells what.
            if (!QFileInfo::exists(m_soundSet.filePath(slot)))
                showHint(button, QStringLiteral("Нет файла %1 в %2").arg(SoundSet::baseName(slot), m_soundSet.displayFolder()));
            playOnComputer(slot.Index);
        } else if (m_link.isOpen()) {
            m_link.SendUART(CmdPlay);
            m_link.SendUART(slot.Index);
        } else {
            showHint(button, QStringLiteral("Сначала подключите устройство"));
        }
    });
}

void TSoundDlg::showHint(QWidget *at, const QString &text, int ms)
{
    m_lastHint = text;
    QToolTip::showText(at->mapToGlobal(at->rect().center()), text, at, {}, ms);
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
        std::optional<VerifyReport> heard;
        runJob(Job::Verify, slotsWithFile(),
               [](const SoundSlot *slot, int) { return VerifyJob::timeLeftAt(slot ? *slot : slotAt(0)); },
               [&] { heard = verifyJournalled(); });
        if (!heard || m_end.endPending())
            return;
        // Said at once, before the table: which slots to record again.
        if (!heard->allOk())
            m_boxes.showWarning(QStringLiteral("Проверка устройства нашла замечания. %1.").arg(heard->problemSummary()));
        const std::optional<SlotSelection> again = lookAtSet(heard->check, &*heard);
        // How the device's firmware keeps a slot recorded on its own is not
        // known: after it the whole device is heard again, not only the slot.
        if (!again || !recordSlots(*again))
            return;
    }
}

bool TSoundDlg::recordSlots(const SlotSelection &chosen)
{
    bool recorded = false;
    runJob(
        Job::Record, chosen.count(),
        [this, chosen](const SoundSlot *slot, int) {
            return RecordAllJob::timeLeftAt(slot ? *slot : slotAt(0), extraDelayMs(DelaySound->text()),
                                            chosen.without(m_jobLeftOut));
        },
        [&] { recorded = recordJournalled(chosen); });
    return recorded && !m_end.endPending();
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
        // anything is torn down, and the program ends after it.
        event->ignore();
        const bool signalled = m_signals && m_signals->requested();
        if (m_jobRunning && !signalled) {
            if (m_closeQuestionOpen || m_end.endPending()) {
                askToStop(Stop::Close);
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            } else {
                // Asked about at the job's next pump point; a box that
                // opens while the end is pending would close unread.
                m_closeAsked = true;
            }
            return;
        }
        // An open box goes now, as if cancelled, so no job starts from it;
        // a signal's stop is taken at the job's next wait.
        m_end.requestEnd();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    FormDestroy();
    event->accept();
}

JournalledControls::Job TSoundDlg::journalJob(const QString &name, const SoundSet *set) const
{
    // The port the job talks to; before a connection, the one chosen.
    return {name, m_link.isOpen() ? BComPort1.port() : COMs->currentText(), set, {}};
}

bool TSoundDlg::recordJournalled(const SlotSelection &chosen)
{
    JournalledControls::Job job = journalJob(chosen.isAll() ? QStringLiteral("record") : QStringLiteral("partial-record"),
                                             &m_soundSet);
    if (!chosen.isAll())
        job.chosenSlots = chosen.slots();
    bool done = false;
    const auto told = qScopeGuard([&] {
        jobEnded(done ? QStringLiteral("запись: записано") : QStringLiteral("запись: не закончена"));
    });
    done = m_journalled.run(job, [&] { return chosen.isAll() ? m_recordAll.RecAllBtnClick() : m_recordAll.record(chosen); });
    return done;
}

bool TSoundDlg::eraseJournalled()
{
    bool done = false;
    const auto told = qScopeGuard([&] {
        jobEnded(done ? QStringLiteral("стирание: стёрто") : QStringLiteral("стирание: не закончено"));
    });
    done = m_journalled.run(journalJob(QStringLiteral("erase"), nullptr), [this] { return m_erase.EraseBtnClick(); });
    return done;
}

std::optional<VerifyReport> TSoundDlg::verifyJournalled()
{
    std::optional<VerifyReport> heard;
    const auto told = qScopeGuard([&] {
        if (!heard)
            jobEnded(QStringLiteral("проверка: не закончена"));
        else if (heard->allOk())
            jobEnded(QStringLiteral("проверка: в каждом проверенном слоте свой звук"));
        else {
            QStringList notOk;
            for (const SoundSlot &slot : soundSlots()) {
                const SlotHearing &h = heard->slots[slot.Index];
                if (h.played && !VerifyReport::passes(h.match.verdict))
                    notOk << QString::number(slot.Index);
            }
            jobEnded(QStringLiteral("проверено, замечания: %1").arg(notOk.join(QStringLiteral(", "))));
        }
    });
    m_journalled.run(journalJob(QStringLiteral("verify"), &m_soundSet), [&] {
        // Noted on every way out, a dead line's error among them: the line
        // keeps what was heard up to there.
        const auto noted = qScopeGuard([&] {
            if (heard)
                m_journalled.heard(*heard);
            else if (m_verify.heardSoFar())
                m_journalled.heard(*m_verify.heardSoFar());
        });
        heard = m_verify.VerifyClick();
        return heard.has_value();
    });
    return heard;
}

void TSoundDlg::SoundSetClick()
{
    guarded([this] {
        const int delay = extraDelayMs(DelaySound->text());
        const std::optional<SlotSelection> chosen =
            lookAtSet(SoundSetCheck(m_soundSet).run({delay, m_player.outputLatency()}), nullptr);
        // A few slots recorded on their own are always heard back, with
        // the rest of the device.
        if (chosen && recordSlots(*chosen))
            runVerify();
    });
}

void TSoundDlg::VerifyClick()
{
    guarded([this] {
        if (m_connectedView && !m_jobRunning)
            runVerify();
    });
}

bool TSoundDlg::runSoundSetView(const SoundSetReport &report, SoundSetView::Purpose purpose)
{
    SoundSetView view(report, extraDelayMs(DelaySound->text()), purpose, this);
    connect(&view, &SoundSetView::playRequested, this, &TSoundDlg::playOnComputer);
    return m_boxes.runDialog(view);
}

void TSoundDlg::useSoundFolder(const QString &folder)
{
    m_soundSet = SoundSet(folder);
    if (!m_lastHint.isEmpty() && m_status.startNote() == m_lastHint)
        m_status.setStartNote(keysNote());
    updateStatus();
    // An archive is remembered by its own name, not by where it is unpacked.
    m_choices.keepFolder(m_soundSet.isArchive() ? QFileInfo(folder).absoluteFilePath() : m_soundSet.folder());
    showSoundFolder();
}

void TSoundDlg::showSoundFolder()
{
    Image1->setToolTip(QStringLiteral("Набор звуков: %1").arg(m_menu->soundFolderText()));
}

void TSoundDlg::contextMenuEvent(QContextMenuEvent *event)
{
    m_menu->contextMenuEvent(event);
}

void TSoundDlg::dragEnterEvent(QDragEnterEvent *event)
{
    m_menu->dragMoveEvent(event);
}

void TSoundDlg::dragMoveEvent(QDragMoveEvent *event)
{
    m_menu->dragMoveEvent(event);
}

void TSoundDlg::dropEvent(QDropEvent *event)
{
    m_menu->dropEvent(event);
}
