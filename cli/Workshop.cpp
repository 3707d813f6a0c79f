/*
 * Takes one device subcommand from connecting its ports to an exit code. The subcommand methods
 * wrap their work in a function and pass it to runJob, which runs it, lets the ports go and
 * appends a GangRun to m_runs; the summary and the exit code are then read from the last entry.
 * When connecting fails, an empty function goes the same way, so the failure is recorded like a
 * run. Recording and verifying need prepareSoundSet first, since it creates the set, the player
 * and the delay they use. json() only reads what run() left in the members, so it belongs after
 * it.
 */
#include "Workshop.h"

#include "CliTexts.h"
#include "Commands.h"
#include "Console.h"
#include "EComPort.h"
#include "EraseJob.h"
#include "ExitCode.h"
#include "LocalPlayer.h"
#include "PlaybackTest.h"
#include "ProgressView.h"
#include "RecordAllJob.h"
#include "RememberedChoices.h"
#include "ResultJson.h"
#include "RunSummary.h"
#include "SoundSet.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"
#include "TBComPort.h"
#include "TerminalControls.h"

#include <QJsonArray>

// The initializers pass m_gang and m_waits on by reference, which relies on the header declaring
// them before m_connector and m_jobWaits: members are constructed in declaration order.
Workshop::Workshop(const CliRequest &request, Console &console, const TerminationSignals &stop)
    : m_request(request)
    , m_console(console)
    , m_stop(stop)
    , m_connector(m_gang, console, stop, request.answerTimeout)
    , m_jobWaits(m_waits, stop, [this] {
        // The slot has to be noted here, at the moment of the stop: runJob sets the gang's slot
        // back to -1 before it builds the results, and m_stopSlot is what a stopped port then
        // reports.
        m_stopSlot = m_gang.slot();
        m_gang.FormDestroy();
    })
    , m_hearing(request.input)
{
    for (const QString &name : request.ports) {
        // The gang is given a reference to the component. Each is held by its own unique_ptr, so
        // its address stays the same when the vector grows for the next port.
        m_components.push_back(std::make_unique<TBComPort>());
        m_gang.addPort(*m_components.back(), name);
    }
}

// Defined here because the header only forward-declares TBComPort, LocalPlayer and SoundSet, and a
// unique_ptr needs the complete type to delete its object.
Workshop::~Workshop() = default;

int Workshop::run()
{
    switch (m_request.command) {
    case CliCommand::Record:
        return m_request.repeat ? recordRepeatedly() : record();
    case CliCommand::Erase:
        return erase();
    case CliCommand::Test:
        return playbackTest();
    case CliCommand::Play:
        return play();
    case CliCommand::Verify:
        return verify();
    // Neither of these runs a job on a device; they fall out of the switch to the usage error.
    case CliCommand::Ports:
    case CliCommand::Check:
        break;
    }
    return ExitCode::Usage;
}

// What the request gives is put before the remembered choices. Only an absent delay falls back to
// the remembered one: a requested 0 stays 0.
void Workshop::prepareSoundSet()
{
    const RememberedChoices remembered;
    m_set = std::make_unique<SoundSet>(remembered.chooseSoundFolder(m_request.sounds));
    m_delayMs = m_request.delayMs.value_or(remembered.extraDelayMs());
    m_player = std::make_unique<LocalPlayer>();
    m_console.note(QStringLiteral("Набор звуков: %1, задержка при записи %2 мс").arg(m_set->displayFolder()).arg(m_delayMs));
}

int Workshop::record()
{
    prepareSoundSet();
    if (!m_connector.connectAll()) {
        // The empty function tells runJob that no job took place; it still records how each port
        // fared while connecting, and that record feeds the summary and the exit code.
        const JobEnd end = runJob(nullptr, {});
        RunSummary::tell(m_console, m_runs.last(), QStringLiteral("записано"));
        return RunSummary::exitCode(m_runs.last(), end, stopCode());
    }
    const SlotSelection chosen = chosenSlots();
    TerminalControls controls(m_console, m_gang, m_delayMs, m_request.yes);
    ProgressView view(m_console, m_gang, ProgressView::Job::Record, m_delayMs, chosen);
    controls.setView(&view);
    RecordAllJob job(m_gang, *m_player, m_jobWaits, controls, *m_set);
    // Stays false when a port error leaves the job early, as the assignment in the function is
    // then never reached; the advice to verify is not printed in that case.
    bool recorded = false;
    const JobEnd end = runJob(&controls, [&] {
        recorded = job.record(chosen);
        view.finish();
        // How the device keeps a slot recorded on its own is not known:
        // after a few slots the whole device is heard, not only those.
        if (recorded && m_request.verify)
            m_hearing.listen(m_gang, m_jobWaits, *m_set, m_console, m_delayMs);
    });
    RunSummary::tell(m_console, m_runs.last(), CliTexts::recorded(chosen));
    if (recorded && !chosen.isAll() && !m_request.verify)
        m_console.note(CliTexts::verifyAfterPartial());
    const int code = RunSummary::exitCode(m_runs.last(), end, stopCode());
    // After a stop the hearing's verdicts are neither told nor counted, and the stop decides the
    // code. Otherwise the worse of the two results wins, so a recording that went well can still
    // end with the hearing's code.
    return m_request.verify && !end.stopped ? ExitCode::worse(code, m_hearing.tell(m_console, m_request.json)) : code;
}

int Workshop::verify()
{
    prepareSoundSet();
    JobEnd end;
    if (m_connector.connectAll())
        end = runJob(nullptr, [&] {
            m_hearing.listen(m_gang, m_jobWaits, *m_set, m_console, m_delayMs, chosenSlots());
        });
    else
        end = runJob(nullptr, {});
    // The refusal replaces the usual word only when nothing was heard and a reason is there. A job
    // that never began has no refusal, and its ports' outcomes tell the story.
    RunSummary::tell(m_console, m_runs.last(),
                     m_hearing.heard() || m_hearing.refusal().isEmpty() ? QStringLiteral("проверено")
                                                                         : m_hearing.refusal());
    const int code = RunSummary::exitCode(m_runs.last(), end, stopCode());
    return end.stopped ? code : ExitCode::worse(code, m_hearing.tell(m_console, m_request.json));
}

// One pass of the loop is one device, or one gang of them. The set, the player and the tallies
// live through the whole run; the controls, the view and the job are made anew, so slots, refusals
// and stop texts do not carry over to the next device.
int Workshop::recordRepeatedly()
{
    prepareSoundSet();
    const bool gang = m_gang.size() > 1;
    JobEnd end;
    for (;;) {
        m_console.note(QStringLiteral("%1: жду ответа на %2")
                           .arg(gang ? QStringLiteral("Подключите устройства") : QStringLiteral("Подключите устройство"),
                                m_request.ports.join(QStringLiteral(", "))));
        if (!m_connector.waitForDevices(m_request.gangWait))
            break;
        const SlotSelection chosen = chosenSlots();
        TerminalControls controls(m_console, m_gang, m_delayMs, m_request.yes);
        controls.setFindingsShown(m_findingsShown);
        ProgressView view(m_console, m_gang, ProgressView::Job::Record, m_delayMs, chosen);
        controls.setView(&view);
        RecordAllJob job(m_gang, *m_player, m_jobWaits, controls, *m_set);
        end = runJob(&controls, [&] { job.record(chosen); });
        view.finish();

        const GangRun &run = m_runs.last();
        RunSummary::tell(m_console, run, CliTexts::recorded(chosen));
        // Counts ports, not passes: a gang of three that ends Done, NoAnswer and Stopped adds one
        // to each tally. A Refused port adds to none of them.
        for (const GangRun::PortResult &port : run.ports) {
            m_done += port.outcome == GangRun::Outcome::Done ? 1 : 0;
            m_failed += port.outcome == GangRun::Outcome::Failed || port.outcome == GangRun::Outcome::NoAnswer ? 1 : 0;
            m_interrupted += port.outcome == GangRun::Outcome::Stopped ? 1 : 0;
        }
        // A refusal or findings turned down end the run, not just this pass. A job halted with a
        // stop text is not in this list: its ports count as failed and the loop goes on to the
        // next device.
        if (end.stopped || end.findingsRefused || !end.refusal.isEmpty() || m_stop.requested())
            break;
        // Only now, with the job ended and every port told goodbye: a desktop
        // terminal may ring through the very output that feeds the devices.
        if (m_request.bell)
            m_console.bell();
        if (RunSummary::allDone(run))
            m_console.tell(m_console.paint(CliTexts::readyToRemove(gang), Console::Tone::Good));
        else
            m_console.tell(m_console.paint(CliTexts::failedToRemove(gang, run.ports.first().slot), Console::Tone::Bad));
        // Without this wait the device just recorded, still plugged in, could answer the next pass
        // and be recorded again.
        if (!m_connector.waitForRemoval())
            break;
    }
    // A device that answered while the workshop waited hears the goodbye too.
    m_gang.FormDestroy();
    m_console.tell(QStringLiteral("Итого устройств: записано %1, с ошибкой %2, прервано %3")
                       .arg(m_done)
                       .arg(m_failed)
                       .arg(m_interrupted));

    // This is the end of the last job. A signal that comes between jobs, while waiting for a
    // device, leaves it false, and the code then comes from the tallies: five recorded and none
    // failed gives Ok.
    if (end.stopped)
        return stopCode();
    int code = m_failed > 0 ? ExitCode::DeviceFailed : ExitCode::Ok;
    if (!end.refusal.isEmpty())
        code = ExitCode::worse(code, ExitCode::DeviceFailed);
    if (end.findingsRefused)
        code = ExitCode::worse(code, ExitCode::FindingsRefused);
    return code;
}

int Workshop::erase()
{
    if (!m_connector.connectAll()) {
        const JobEnd end = runJob(nullptr, {});
        RunSummary::tell(m_console, m_runs.last(), QStringLiteral("стёрто"));
        return RunSummary::exitCode(m_runs.last(), end, stopCode());
    }
    // Erasing uses no sound set, so prepareSoundSet is not called: the delay is a plain 0 and
    // m_player stays null.
    TerminalControls controls(m_console, m_gang, 0, true);
    ProgressView view(m_console, m_gang, ProgressView::Job::Erase, 0);
    controls.setView(&view);
    EraseJob job(m_gang, m_jobWaits, controls);
    const JobEnd end = runJob(&controls, [&] { job.EraseBtnClick(); });
    view.finish();
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("стёрто"));
    return RunSummary::exitCode(m_runs.last(), end, stopCode());
}

int Workshop::playbackTest()
{
    PlaybackTest test(m_gang, m_jobWaits);
    const SoundSlot &shot = slotAt(ShotSlot);
    JobEnd end;
    if (m_connector.connectAll()) {
        m_console.note(QStringLiteral("проверка записи: устройство играет «%1» десять раз").arg(shot.caption()));
        end = runJob(nullptr, [&] {
            test.btnTestClick();
            // The last play is heard out before the goodbye byte.
            m_jobWaits.wait(shot.RecordWindowMs);
        });
    } else {
        end = runJob(nullptr, {});
    }
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("проверка проведена"));
    return RunSummary::exitCode(m_runs.last(), end, stopCode());
}

int Workshop::play()
{
    const SoundSlot &slot = slotAt(m_request.slot);
    JobEnd end;
    if (m_connector.connectAll()) {
        m_console.note(QStringLiteral("устройство играет слот %1 «%2»").arg(slot.Index).arg(slot.caption()));
        end = runJob(nullptr, [&] {
            // The command byte must come first and the slot byte right after it: index 5 goes out
            // as 0x70, 0x05.
            m_gang.SendUART(CmdPlay);
            m_gang.SendUART(slot.Index);
            // runJob disconnects as soon as the function returns, so the port is held for the
            // slot's whole window to let the sound play out.
            m_jobWaits.wait(slot.RecordWindowMs);
        });
    } else {
        end = runJob(nullptr, {});
    }
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("слот %1 сыгран").arg(slot.Index));
    return RunSummary::exitCode(m_runs.last(), end, stopCode());
}

// Returns how the job as a whole ended and appends one GangRun with a result for each port. An
// empty job skips straight to the results; null controls mean a job with no findings, refusals or
// slot times to collect.
JobEnd Workshop::runJob(TerminalControls *controls, const std::function<void()> &job)
{
    // Marks where this run begins in the gang's bytes. With 120 bytes already there, run.sent
    // starts at offset 120 and leaves out what earlier devices were sent.
    const qsizetype sentBefore = m_gang.sent().size();
    JobEnd end;
    if (job) {
        if (controls) {
            controls->setFindingsShown(m_findingsShown);
            controls->jobStarting();
        }
        try {
            job();
        } catch (const EComPort &) {
            // The last port failed: it is dropped with its slot already, and
            // what it was to hear must not go on playing.
            if (m_player)
                m_player->stop();
        }
        m_gang.setSlot(-1);
        end.stopped = m_jobWaits.stopped();
        if (controls) {
            end.findingsRefused = controls->findingsRefused();
            end.refusal = controls->refusal();
            end.halted = controls->stopText();
            // The last slot reached is where a halted job gave up. It is filled in for other
            // endings too, but used only together with the stop text.
            if (!controls->slots().isEmpty())
                end.haltedSlot = controls->slots().last().slot;
            // Copied only if the check ran, so in a repeated run a later job that ends before its
            // check keeps the earlier report for json().
            if (controls->report()) {
                m_report = controls->report();
                m_findingsShown = true;
            }
        }
        // Asks the signal itself rather than end.stopped, so a stop that no wait of the job
        // noticed still shuts the gang down. Without a signal the ports are only disconnected, and
        // a repeated run can connect them again.
        if (m_stop.requested())
            m_gang.FormDestroy();
        else
            m_gang.disconnectAll();
    } else {
        end.stopped = m_connector.stopped();
    }

    GangRun run;
    for (int i = 0; i < m_gang.size(); ++i) {
        const GangLink::Port &port = m_gang.port(i);
        GangRun::PortResult result{port.name, GangRun::Outcome::Done, -1, {}, port.sent};
        // The first case that fits wins, and Done is what remains. What befell a port alone comes
        // before what ended the job for the gang: a port dropped at slot 7 stays Failed at 7 when
        // a stop follows at slot 12, while the ports still running become Stopped at 12.
        if (const auto &before = m_connector.beforeJob(i)) {
            result.outcome = *before;
            result.message = port.failure;
        } else if (port.dropped) {
            result.outcome = GangRun::Outcome::Failed;
            result.slot = port.failedSlot;
            result.message = port.failure;
        } else if (end.stopped) {
            result.outcome = GangRun::Outcome::Stopped;
            result.slot = m_stopSlot;
            result.message = CliTexts::stopped(m_stopSlot);
        } else if (!end.halted.isEmpty()) {
            // The job gave up on every port at once: what it recorded is not a set.
            result.outcome = GangRun::Outcome::Failed;
            result.slot = end.haltedSlot;
            result.message = end.halted;
        } else if (end.findingsRefused) {
            result.outcome = GangRun::Outcome::Refused;
            result.message = CliTexts::findingsRefused();
        } else if (!end.refusal.isEmpty()) {
            result.outcome = GangRun::Outcome::Refused;
            result.message = end.refusal;
        }
        run.ports << result;
    }
    // Slots are noted through the controls, so test, play and verify, which pass none, leave
    // run.slots empty.
    if (controls && job) {
        for (const TerminalControls::SentSlot &slot : controls->sentSlots())
            run.slots << GangRun::SlotResult{slot.slot, slot.since, slot.sent};
    }
    run.sent = m_gang.sent().mid(sentBefore);
    m_runs << run;
    return end;
}

SlotSelection Workshop::chosenSlots() const
{
    return m_request.slots.value_or(SlotSelection::all());
}

// Meaningful only once a signal has arrived. Callers pass it to RunSummary::exitCode along with
// the job's end even when there was no stop.
int Workshop::stopCode() const
{
    return ExitCode::SignalBase + m_stop.received();
}

QJsonObject Workshop::json() const
{
    // The top level describes the last run only; with no run yet it starts as an empty object. The
    // inserts below add to it, and replace a value already under the same key.
    QJsonObject result = m_runs.isEmpty() ? QJsonObject{} : ResultJson::run(m_runs.last());
    result.insert(QStringLiteral("stopped"), m_stop.requested());
    if (m_stop.requested())
        result.insert(QStringLiteral("signal"), m_stop.received());
    if (m_request.command == CliCommand::Record) {
        result.insert(QStringLiteral("folder"), m_set ? m_set->displayFolder() : QString());
        result.insert(QStringLiteral("delayMs"), m_delayMs);
        // null: the job ended before the check ran.
        result.insert(QStringLiteral("findings"),
                      m_report ? QJsonValue(ResultJson::findings(m_report->findings)) : QJsonValue(QJsonValue::Null));
    }
    if (m_request.command == CliCommand::Record || m_request.command == CliCommand::Verify) {
        // What the job was to record or hear; the slots it reached are in
        // "slots".
        QJsonArray chosen;
        for (int slot : chosenSlots().slots())
            chosen.append(slot);
        result.insert(QStringLiteral("chosenSlots"), chosen);
    }
    if (m_request.verify) {
        // The verify's own subcommand has its verdicts as its slots; after
        // a record they come beside the record's.
        const QJsonValue verdicts = m_hearing.verdictsJson();
        if (m_request.command == CliCommand::Verify)
            result.insert(QStringLiteral("slots"), verdicts);
        else
            result.insert(QStringLiteral("verify"), QJsonObject{{QStringLiteral("slots"), verdicts}});
        result.insert(QStringLiteral("input"), m_hearing.inputName());
    }
    if (m_request.repeat) {
        QJsonArray runs;
        for (const GangRun &run : m_runs)
            runs.append(ResultJson::run(run));
        result.insert(QStringLiteral("runs"), runs);
        // The three need not add up to the ports listed in "runs", because refused ports are not
        // tallied.
        result.insert(QStringLiteral("devices"), QJsonObject{
                                                     {QStringLiteral("done"), m_done},
                                                     {QStringLiteral("failed"), m_failed},
                                                     {QStringLiteral("stopped"), m_interrupted},
                                                 });
    }
    return result;
}
