/*
 * Runs one device command from connection to exit code for a single port or a gang of them. A
 * command connects the gang, hands its work as a callback to runJob, then prints a summary and
 * turns the outcome into an exit code. runJob gathers what the callback, the controls and the
 * ports report into a GangRun, appends it to m_runs and journals it; json() later builds its
 * answer from that list and the hearings. Ports, hearings and run results share one index, so
 * their order must stay the same. m_recordEnd marks where the recording's bytes stop and a
 * verify's begin, and it has to be set before the hearing sends anything.
 */
#include "DeviceCommands.h"

#include "AtOnceHearing.h"
#include "CliTexts.h"
#include "Commands.h"
#include "Console.h"
#include "EComPort.h"
#include "EraseJob.h"
#include "JournalEntry.h"
#include "JsonParts.h"
#include "ExitCode.h"
#include "JobTexts.h"
#include "LocalPlayer.h"
#include "PlaybackTest.h"
#include "PortOutcome.h"
#include "ProgressView.h"
#include "RealTimeScope.h"
#include "RecordAllJob.h"
#include "RememberedChoices.h"
#include "ResultJson.h"
#include "RunSummary.h"
#include "SetFingerprint.h"
#include "SoundSet.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"
#include "TBComPort.h"
#include "TerminalControls.h"

#include <QJsonArray>
#include <QJsonDocument>

DeviceCommands::DeviceCommands(const CliRequest &request, Console &console, const TerminationSignals &stop)
    : m_request(request)
    , m_console(console)
    , m_stop(stop)
    , m_connector(m_gang, console, stop, request.answerTimeout)
    , m_priorities(m_waits, [this] {
        // Asked again at each call, so a port that has dropped out of the gang is missing from the
        // next answer.
        QList<int> in;
        for (int i = 0; i < m_gang.size(); ++i) {
            if (m_gang.isIn(i))
                in << i;
        }
        return in;
    })
    , m_jobWaits(m_priorities, stop, [this] {
        // The slot is noted before the ports are closed, because runJob resets the gang's slot to
        // -1 before it works out the port outcomes and would otherwise not know where the stop
        // fell.
        m_stopSlot = m_gang.slot();
        m_gang.FormDestroy();
    })
    , m_journal(request.journal)
{
    // The three containers grow in step, so index i means the same port in the gang, the
    // components and the hearings. The gang is handed a reference to the component; the component
    // sits behind a unique_ptr, so its address holds when the vector grows.
    for (const QString &name : request.ports) {
        m_components.push_back(std::make_unique<TBComPort>());
        m_gang.addPort(*m_components.back(), name);
        m_hearings.push_back(std::make_unique<DeviceHearing>(request.input));
    }
}

DeviceCommands::~DeviceCommands() = default;

int DeviceCommands::run()
{
    // The commands that need no device are listed instead of covered by a default, so a compiler
    // can warn when a new command is added and not handled here. They end in the usage code.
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
    case CliCommand::Ports:
    case CliCommand::Check:
    case CliCommand::Journal:
    case CliCommand::Fit:
    case CliCommand::Pack:
        break;
    }
    return ExitCode::Usage;
}

// Must run before anything that dereferences m_set or m_player. Commands that skip it, such as
// erase and play, leave both null, which is why runJob and journalRun test them first.
void DeviceCommands::prepareSoundSet()
{
    const RememberedChoices remembered;
    m_set = std::make_unique<SoundSet>(remembered.chooseSoundFolder(m_request.sounds));
    // A delay given in the request wins even when it is 0; the remembered one is used just when
    // none was given.
    m_delayMs = m_request.delayMs.value_or(remembered.extraDelayMs());
    m_player = std::make_unique<LocalPlayer>();
    m_console.note(QStringLiteral("Набор звуков: %1, задержка при записи %2 мс").arg(m_set->displayFolder()).arg(m_delayMs));
    // Said at once, not only when the job gets to its check.
    const QString notThere = m_set->whyNotThere();
    if (!notThere.isEmpty())
        m_console.tell(notThere);
}

// The code depends on where the folder came from: one named in the request makes a refusal a usage
// error, while a remembered or default one counts as refused findings.
int DeviceCommands::setRefusalCode() const
{
    return m_request.sounds.isEmpty() ? ExitCode::FindingsRefused : ExitCode::Usage;
}

// Records once and, if asked, hears the result within the same job, while the ports are still
// open. The callback returns whether the recording succeeded; what the verify found is fetched
// afterwards through tellHeard and merged into the exit code.
int DeviceCommands::record()
{
    prepareSoundSet();
    if (!m_connector.connectAll()) {
        // An empty job still passes through runJob, so the failed connection gets its run, its
        // journal entries and its exit code, and m_runs.last() below has something to refer to.
        const JobEnd end = runJob(nullptr, {});
        RunSummary::tell(m_console, m_runs.last(), QStringLiteral("записано"));
        return RunSummary::exitCode(m_runs.last(), end, stopCode());
    }
    const SlotSelection chosen = chosenSlots();
    TerminalControls controls(m_console, m_gang, m_delayMs, m_request.yes);
    ProgressView view(m_console, m_gang, ProgressView::Job::Record, m_delayMs, chosen);
    // The controls keep a pointer to the view, so the view has to live until the job has ended;
    // both are locals of this function and outlast runJob.
    controls.setView(&view);
    RecordAllJob job(m_gang, *m_player, m_jobWaits, controls, *m_set);
    bool recorded = false;
    const JobEnd end = runJob(&controls, [&](JobEnd &how) {
        if (m_request.verify) {
            // Told before a byte of the recording, not after it.
            QString whyNot;
            if (!m_hearings.front()->inputReady(whyNot)) {
                controls.jobRefused(whyNot);
                return false;
            }
        }
        // The result is kept outside the callback because an exception from a later verify would
        // lose the return value, and the code after runJob needs to know that the recording itself
        // went through.
        recorded = job.record(chosen);
        view.finish();
        if (!recorded || !m_request.verify)
            return recorded;
        // From here on, sent bytes belong to the verify. If the log holds 950 bytes now and the
        // hearing adds 60, runJob still reports the run as ending at 950.
        m_recordEnd = m_gang.sent().size();
        m_recordSent.clear();
        for (int i = 0; i < m_gang.size(); ++i) {
            // A copy is taken for each port, dropped ones too, so that the list's positions match
            // the port indexes runJob looks up.
            m_recordSent << m_gang.port(i).sent;
            // Recorded, whatever becomes of the verify (a stop in it too).
            if (m_gang.isIn(i))
                how.portEnds[i] = {GangRun::Outcome::Done, -1, {}};
        }
        // The recording is done whatever the verify finds; the verify
        // tells its own end. How the device keeps a slot recorded on its
        // own is not known: after a few slots the whole device is heard,
        // not only those.
        hearInTurn(SlotSelection::all());
        return true;
    });
    // Slots that had no file are taken out of the selection first, so the summary does not claim
    // them as recorded.
    RunSummary::tell(m_console, m_runs.last(), CliTexts::recorded(chosen.without(controls.withoutFile())));
    if (recorded && !chosen.isAll() && !m_request.verify)
        m_console.note(CliTexts::verifyAfterPartial());
    const int code = RunSummary::exitCode(m_runs.last(), end, stopCode());
    // A negative mark means the recording never completed, so nothing was heard and the
    // recording's code stands alone.
    if (!m_request.verify || m_recordEnd < 0)
        return code;
    if (end.stopped) {
        // What the verify heard before the stop, said as unfinished; the
        // stop is what the shell is told.
        tellHeard(false);
        return code;
    }
    // The two codes are merged by severity: a good recording with a faulty verify must not end as
    // a success, and a failed port is not hidden by a clean verify.
    return ExitCode::worse(code, tellHeard(true));
}

// Hears what the devices already hold, without recording. With one port, a refusal or halt is the
// end of the whole job; with several, it is filed under the port's own end so that the others keep
// their results.
int DeviceCommands::verify()
{
    prepareSoundSet();
    JobEnd end;
    if (m_connector.connectAll()) {
        end = runJob(nullptr, [&](JobEnd &how) {
            if (m_gang.size() == 1) {
                DeviceHearing &hearing = *m_hearings.front();
                if (hearing.listen(m_gang, m_jobWaits, *m_set, m_console, m_delayMs, chosenSlots()))
                    return true;
                // A false return has two causes, and both are copied: a refusal, where the hearing
                // would not go ahead, and a halt, where it broke off at a slot. The refusal code
                // is replaced just for a refused sound set; otherwise the one in JobEnd stands.
                how.refusal = hearing.refusal();
                if (hearing.refusedTheSoundSet())
                    how.refusalCode = setRefusalCode();
                how.halted = hearing.halt();
                how.haltedSlot = hearing.haltSlot();
                return false;
            }
            // A device that could not be heard fails alone; the others
            // are heard all the same.
            hearGang(chosenSlots());
            for (int i = 0; i < m_gang.size(); ++i) {
                const DeviceHearing &hearing = *m_hearings[std::size_t(i)];
                // Ports that were never heard are skipped too: their outcome comes from the port
                // facts in runJob, such as a missing answer, and must not be overwritten here.
                if (!hearing.ran() || hearing.complete())
                    continue;
                if (!hearing.refusal().isEmpty())
                    how.portEnds[i] = {GangRun::Outcome::Refused, -1, hearing.refusal()};
                else
                    how.portEnds[i] = {GangRun::Outcome::Failed, hearing.haltSlot(), hearing.halt()};
            }
            return true;
        });
    } else {
        end = runJob(nullptr, {});
    }
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("проверено"));
    const int code = RunSummary::exitCode(m_runs.last(), end, stopCode());
    // The port's line has said why a verify ended mid-way.
    // A set that cannot be used: its refusal is the whole of it.
    const bool setRefused = std::any_of(m_hearings.begin(), m_hearings.end(),
                                        [](const auto &hearing) { return hearing->refusedTheSoundSet(); });
    // Slot verdicts are left out in both cases, and the run's own code is returned unmerged.
    if (end.stopped || setRefused)
        return code;
    return ExitCode::worse(code, tellHeard(false));
}

// Serves one gang after another until a wait gives up, a job is stopped or refused, or a stop is
// requested. Controls, view and job are built anew for each gang, while the tallies, the worst
// verify code and m_findingsShown carry over.
int DeviceCommands::recordRepeatedly()
{
    prepareSoundSet();
    const bool gang = m_gang.size() > 1;
    // Declared outside the loop because the exit code is worked out from the last job that ran. If
    // a wait ends the loop, this still describes the job before it, or is untouched when no gang
    // ever came.
    JobEnd end;
    for (;;) {
        m_console.note(QStringLiteral("%1: жду ответа на %2")
                           .arg(gang ? QStringLiteral("Подключите устройства") : QStringLiteral("Подключите устройство"),
                                m_request.ports.join(QStringLiteral(", "))));
        if (!m_connector.waitForDevices(m_request.gangWait))
            break;
        const SlotSelection chosen = chosenSlots();
        TerminalControls controls(m_console, m_gang, m_delayMs, m_request.yes);
        // Carries over that an earlier gang's run has already shown the findings for this sound
        // set, since these controls are new and cannot know it.
        controls.setFindingsShown(m_findingsShown);
        ProgressView view(m_console, m_gang, ProgressView::Job::Record, m_delayMs, chosen);
        controls.setView(&view);
        RecordAllJob job(m_gang, *m_player, m_jobWaits, controls, *m_set);
        bool viewFinished = false;
        // Has to come before runJob, which reads m_recordEnd: a mark left by the previous gang
        // would cut this run's bytes at the wrong place.
        if (m_request.verify)
            beginGangVerify();
        end = runJob(&controls, [&](JobEnd &) {
            if (!m_request.verify)
                return job.record(chosen);
            return recordThenHear(job, controls, chosen, [&] {
                view.finish();
                viewFinished = true;
            });
        });
        // Covers the paths where the callback did not close the view: no verify asked, an input
        // that was not ready, or a port failure thrown out of the recording.
        if (!viewFinished)
            view.finish();

        const GangRun &run = m_runs.last();
        RunSummary::tell(m_console, run, CliTexts::recorded(chosen.without(controls.withoutFile())));
        // A device whose verify heard a fault is no device to put with the done ones.
        int gangVerify = ExitCode::Ok;
        // The verdicts are told just when the recording completed and nothing stopped the job. The
        // code is kept in two forms: this gang's decides the closing message below, the
        // accumulated one goes into the final exit code.
        if (m_request.verify && !end.stopped && m_recordEnd >= 0) {
            gangVerify = tellHeard(true);
            m_verifyCode = ExitCode::worse(m_verifyCode, gangVerify);
            // The hearings are replaced when the next gang begins, so their results are saved as
            // JSON now.
            keepGangHeard();
        }
        for (const GangRun::PortResult &port : run.ports) {
            m_done += port.outcome == GangRun::Outcome::Done ? 1 : 0;
            m_failed += port.outcome == GangRun::Outcome::Failed ? 1 : 0;
            m_noAnswer += port.outcome == GangRun::Outcome::NoAnswer ? 1 : 0;
            m_interrupted += port.outcome == GangRun::Outcome::Stopped ? 1 : 0;
        }
        // A refusal ends the loop as a stop does, while a failed or silent device does not: the
        // loop goes on to ask for its removal and waits for the next one.
        if (end.stopped || end.findingsRefused || !end.refusal.isEmpty() || m_stop.requested())
            break;
        // Only now, with the job ended and every port told goodbye: a desktop
        // terminal may ring through the very output that feeds the devices.
        if (m_request.bell)
            m_console.bell();
        // Said last, beside the call to take the devices away: an empty
        // socket and a dead device look the same from here.
        for (const GangRun::PortResult &port : run.ports) {
            if (port.outcome == GangRun::Outcome::NoAnswer)
                m_console.tell(m_console.paint(QStringLiteral("%1: %2").arg(port.port, port.message), Console::Tone::Bad));
        }
        // Both halves must hold: a gang whose ports are all done but whose verify heard a fault
        // gets the failure message.
        if (RunSummary::allDone(run) && gangVerify == ExitCode::Ok)
            m_console.tell(m_console.paint(CliTexts::readyToRemove(gang), Console::Tone::Good));
        else
            m_console.tell(m_console.paint(CliTexts::failedToRemove(gang, run.ports.first().slot), Console::Tone::Bad));
        if (!m_connector.waitForRemoval())
            break;
    }
    // A device that answered while the program waited hears the goodbye too.
    m_gang.FormDestroy();
    m_console.tell(QStringLiteral("Итого устройств: записано %1, с ошибкой %2, прервано %3, без ответа %4")
                       .arg(m_done)
                       .arg(m_failed)
                       .arg(m_interrupted)
                       .arg(m_noAnswer));

    // A stop during the last job outranks the tallies, so its code is returned even if earlier
    // devices failed.
    if (end.stopped)
        return stopCode();
    // One bad device among many is enough. With 9 recorded and 1 silent, this starts from
    // DeviceFailed and then takes the worse of that and the accumulated verify code; refusals are
    // merged in the same way below.
    int code = ExitCode::worse(m_failed > 0 || m_noAnswer > 0 ? ExitCode::DeviceFailed : ExitCode::Ok, m_verifyCode);
    if (!end.refusal.isEmpty())
        code = ExitCode::worse(code, end.refusalCode);
    if (end.findingsRefused)
        code = ExitCode::worse(code, ExitCode::FindingsRefused);
    return code;
}

int DeviceCommands::erase()
{
    if (!m_connector.connectAll()) {
        const JobEnd end = runJob(nullptr, {});
        RunSummary::tell(m_console, m_runs.last(), QStringLiteral("стёрто"));
        return RunSummary::exitCode(m_runs.last(), end, stopCode());
    }
    // Erasing uses no sounds, so the delay is 0, and the last argument is fixed at true where
    // recording passes the request's own yes.
    TerminalControls controls(m_console, m_gang, 0, true);
    ProgressView view(m_console, m_gang, ProgressView::Job::Erase, 0);
    controls.setView(&view);
    EraseJob job(m_gang, m_jobWaits, controls);
    const JobEnd end = runJob(&controls, [&](JobEnd &) { return job.EraseBtnClick(); });
    view.finish();
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("стёрто"));
    return RunSummary::exitCode(m_runs.last(), end, stopCode());
}

int DeviceCommands::playbackTest()
{
    PlaybackTest test(m_gang, m_jobWaits);
    const SoundSlot &shot = slotAt(ShotSlot);
    JobEnd end;
    if (m_connector.connectAll()) {
        m_console.note(QStringLiteral("проверка записи: устройство играет «%1» десять раз").arg(shot.caption()));
        end = runJob(nullptr, [&](JobEnd &) {
            test.btnTestClick();
            // The last play is heard out before the goodbye byte.
            m_jobWaits.wait(shot.RecordWindowMs);
            // The test itself returns no result, so the job counts as run to its end if the gang
            // is still open after the last wait.
            return m_gang.isOpen();
        });
    } else {
        end = runJob(nullptr, {});
    }
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("проверка проведена"));
    return RunSummary::exitCode(m_runs.last(), end, stopCode());
}

int DeviceCommands::play()
{
    const SoundSlot &slot = slotAt(m_request.slot);
    JobEnd end;
    if (m_connector.connectAll()) {
        m_console.note(QStringLiteral("устройство играет слот %1 «%2»").arg(slot.Index).arg(slot.caption()));
        end = runJob(nullptr, [&](JobEnd &) {
            {
                // Paced as every job's bytes are, and so said in its result.
                const RealTimeScope realTime(m_jobWaits);
                // The command byte goes first and the slot number follows it. The scope closes
                // after these two sends, so the long wait for the sound lies outside it.
                m_gang.SendUART(CmdPlay);
                m_gang.SendUART(slot.Index);
            }
            // Returning at once would let runJob disconnect the ports while the device is still
            // playing, so the slot's whole window is waited out.
            m_jobWaits.wait(slot.RecordWindowMs);
            return m_gang.isOpen();
        });
    } else {
        end = runJob(nullptr, {});
    }
    RunSummary::tell(m_console, m_runs.last(), QStringLiteral("слот %1 сыгран").arg(slot.Index));
    return RunSummary::exitCode(m_runs.last(), end, stopCode());
}

// The one path by which a run is made. It executes the job, closes the ports, settles each port's
// outcome, appends the run and journals it. An empty job stands for a failed connection. Controls
// may be null, and then refusals and halts come just from what the job wrote into its JobEnd.
JobEnd DeviceCommands::runJob(TerminalControls *controls, const Job &job)
{
    // The gang's log keeps growing over repeated runs, so this run's bytes are found by their
    // offset.
    const qsizetype sentBefore = m_gang.sent().size();
    m_priorities.clear();
    // Taken while the devices are still plugged in.
    QList<PortIdentity::Adapter> adapters;
    for (int i = 0; i < m_gang.size(); ++i)
        adapters << PortIdentity::adapterOf(m_gang.port(i).name);
    std::optional<SoundSetReport> check;
    JobEnd end;
    bool ranToEnd = false;
    if (job) {
        if (controls) {
            controls->setFindingsShown(m_findingsShown);
            controls->jobStarting();
        }
        try {
            // The end is passed by reference, so what the job noted in it survives a port
            // exception: ports marked Done before a verify stay so. ranToEnd keeps its false in
            // that case.
            ranToEnd = job(end);
        } catch (const EComPort &) {
            // The last port failed: it is dropped with its slot already, and
            // what it was to hear must not go on playing.
            if (m_player)
                m_player->stop();
        }
        // Reset on the normal and the exceptional path alike, so no slot of this job is carried
        // into the next.
        m_gang.setSlot(-1);
        // Read before the ports are closed below, so it tells whether the job's own waits were cut
        // short, not whether a stop arrived later.
        end.stopped = m_jobWaits.stopped();
        if (controls) {
            end.findingsRefused = controls->findingsRefused();
            end.refusal = controls->refusal();
            if (controls->refusedTheSoundSet())
                end.refusalCode = setRefusalCode();
            end.halted = controls->stopText();
            // The halt text carries no slot of its own, so the last slot the controls saw is taken
            // as the place. With no slot begun, haltedSlot keeps its default.
            if (!end.halted.isEmpty() && !controls->slots().isEmpty())
                end.haltedSlot = controls->slots().last().slot;
            if (controls->report()) {
                // The member keeps the latest report for json(), even through later runs without
                // one. The local copy is this run's alone, so a run that ended before its check
                // gets no findings in the journal.
                m_report = controls->report();
                check = m_report;
                m_findingsShown = true;
            }
        }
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
        GangRun::PortResult result{port.name, GangRun::Outcome::Failed, -1, {}, port.sent, m_priorities.of(i)};
        // The port's counter has gone on through the verify, so the copy taken at the end of the
        // recording replaces it.
        if (m_recordEnd >= 0)
            result.sent = m_recordSent.value(i);
        PortFacts facts{m_connector.beforeJob(i), port.dropped, port.failedSlot, port.failure, std::nullopt};
        // An end the job wrote for this port goes along with the facts; a port without one is
        // judged from how it connected, whether it dropped and how the whole job ended.
        if (const auto own = end.portEnds.constFind(i); own != end.portEnds.constEnd())
            facts.ownEnd = *own;
        const JobEnd::PortEnd outcome = portOutcome(facts, end, {bool(job), ranToEnd, m_stopSlot});
        result.outcome = outcome.outcome;
        result.slot = outcome.slot;
        result.message = outcome.message;
        run.ports << result;
    }
    if (controls && job) {
        // A verify after the recording has its own bytes, not the last slot's.
        for (const TerminalControls::SentSlot &slot : controls->sentSlots(m_recordEnd))
            run.slots << GangRun::SlotResult{slot.slot, slot.since, slot.sent};
    }
    // With 200 bytes logged before the job and the recording ending at 950, this takes 750 bytes
    // from position 200. Without a mark the length is -1, which takes everything to the end.
    run.sent = m_gang.sent().mid(sentBefore, m_recordEnd >= 0 ? m_recordEnd - sentBefore : -1);
    // Appended before the return, because callers read m_runs.last() for their summary and
    // keepGangHeard counts the runs to find its place.
    m_runs << run;
    journalRun(run, adapters, check);
    return end;
}

// Writes an entry for each port of the run, both to the journal and, with JSON lines, to stdout.
// In repeat mode the device number runs on across gangs: three ports get 1 to 3, the next three 4
// to 6.
void DeviceCommands::journalRun(const GangRun &run, const QList<PortIdentity::Adapter> &adapters,
                          const std::optional<SoundSetReport> &check)
{
    if (!m_journal.isKept() && !m_request.jsonLines)
        return;
    // A gang's devices ended together, when the gang's job did.
    const QDateTime ended = QDateTime::currentDateTime();
    // Read once for all ports: they all took the same set.
    const QString fingerprint = m_set ? SetFingerprint::of(*m_set) : QString();
    for (qsizetype i = 0; i < run.ports.size(); ++i) {
        const GangRun::PortResult &port = run.ports[i];
        JournalEntry entry;
        entry.time = ended;
        entry.shift = m_shift;
        entry.frontEnd = QStringLiteral("cli");
        const SlotSelection chosen = chosenSlots();
        // A recording limited to some slots gets a job name of its own, so it cannot be mistaken
        // for a full one; other commands keep their name even with a selection.
        entry.job = m_request.command == CliCommand::Record && !chosen.isAll() ? QStringLiteral("partial-record")
                                                                               : ResultJson::commandName(m_request.command);
        if (!chosen.isAll())
            entry.chosenSlots = chosen.slots();
        entry.port = port.port;
        entry.adapter = adapters.value(i);
        if (m_set) {
            entry.folder = m_set->displayFolder();
            entry.fingerprint = fingerprint;
            entry.delayMs = m_delayMs;
        }
        entry.outcome = ResultJson::outcomeName(port.outcome);
        entry.slot = port.slot;
        entry.message = port.message;
        entry.priority = port.priority;
        if (check)
            entry.findings = check->findings;
        if (m_request.verify)
            entry.verify = m_hearings[std::size_t(i)]->journalJson(m_stop.requested());
        // A silent port may hold a dead device: it is numbered like any.
        if (m_request.repeat)
            entry.deviceNumber = ++m_deviceNumber;
        const QJsonObject line = entry.toJson();
        // A journal that cannot be written is reported and the loop goes on, so the remaining
        // ports and the line on stdout are not lost.
        const QString problem = m_journal.append(line);
        if (!problem.isEmpty())
            m_console.tell(problem);
        if (m_request.jsonLines)
            m_console.result(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    }
}

SlotSelection DeviceCommands::chosenSlots() const
{
    return m_request.slots.value_or(SlotSelection::all());
}

// Meaningful after a signal has been received. Callers pass it along on ordinary ends as well,
// together with the JobEnd that tells whether there was a stop.
int DeviceCommands::stopCode() const
{
    return ExitCode::SignalBase + m_stop.received();
}

// Builds the answer from what the commands left behind and changes nothing. The top level
// describes the last run; in repeat mode the full list follows under "runs". Values that do not
// apply are written as null, so a reader can tell them from empty ones.
QJsonObject DeviceCommands::json() const
{
    QJsonObject result = m_runs.isEmpty() ? QJsonObject{} : ResultJson::run(m_runs.last());
    result.insert(QStringLiteral("stopped"), m_stop.requested());
    result.insert(QStringLiteral("signal"),
                  m_stop.requested() ? QJsonValue(m_stop.received()) : QJsonValue(QJsonValue::Null));
    if (m_request.command == CliCommand::Record) {
        result.insert(QStringLiteral("folder"), m_set ? m_set->displayFolder() : QString());
        result.insert(QStringLiteral("delayMs"), m_delayMs);
        // null: the job ended before the check ran.
        result.insert(QStringLiteral("findings"),
                      m_report ? QJsonValue(JsonParts::findings(m_report->findings)) : QJsonValue(QJsonValue::Null));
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
        // a record they come beside the record's, with their own bytes.
        // A gang's devices were heard one by one: their verdicts are under
        // their ports, and there are no one device's to put here.
        const bool gang = m_gang.size() > 1;
        const bool stopped = m_stop.requested();
        if (m_request.command == CliCommand::Verify) {
            // Inserting replaces a key that is already there, so for this command the verdicts
            // take the place of any slots the run put in.
            result.insert(QStringLiteral("slots"),
                          gang ? QJsonValue(QJsonValue::Null) : m_hearings.front()->verdictsJson());
            result.insert(QStringLiteral("levelChangeDb"),
                          gang ? QJsonValue(QJsonValue::Null) : m_hearings.front()->levelChangeJson());
            result.insert(QStringLiteral("levelAdvice"),
                          gang ? QJsonValue(QJsonValue::Null) : m_hearings.front()->levelAdviceJson());
        }
        else
            result.insert(QStringLiteral("verify"),
                          gang ? QJsonValue(QJsonValue::Null) : QJsonValue(m_hearings.front()->json(stopped)));
        // JSON arrays and objects are values: each port is taken out, extended and put back, and
        // the array is inserted again at the end. Without that the changes would stay in the
        // copies.
        QJsonArray ports = result.value(QStringLiteral("ports")).toArray();
        for (qsizetype i = 0; i < ports.size() && i < qsizetype(m_hearings.size()); ++i) {
            const DeviceHearing &hearing = *m_hearings[std::size_t(i)];
            QJsonObject port = ports[i].toObject();
            if (m_request.command == CliCommand::Record)
                port.insert(QStringLiteral("verifySent"), hearing.sentTo(int(i)));
            port.insert(QStringLiteral("verify"), hearing.ran() ? QJsonValue(hearing.json(stopped)) : QJsonValue(QJsonValue::Null));
            // Channels count from 1 here, so zero or less means none was matched to this port and
            // gives null.
            if (m_request.atOnce)
                port.insert(QStringLiteral("inputChannel"), hearing.inputChannel() > 0 ? QJsonValue(hearing.inputChannel())
                                                                                      : QJsonValue(QJsonValue::Null));
            ports[i] = port;
        }
        result.insert(QStringLiteral("ports"), ports);
        result.insert(QStringLiteral("input"), anyHearing().inputJson());
    }
    if (m_request.repeat) {
        QJsonArray runs;
        for (qsizetype r = 0; r < m_runs.size(); ++r) {
            QJsonObject run = ResultJson::run(m_runs[r]);
            // Each gang's verify, under its own ports.
            if (r < m_gangsHeard.size()) {
                QJsonArray ports = run.value(QStringLiteral("ports")).toArray();
                for (qsizetype i = 0; i < ports.size() && i < m_gangsHeard[r].size(); ++i) {
                    QJsonObject port = ports[i].toObject();
                    const QJsonObject heard = m_gangsHeard[r][i].toObject();
                    // The saved keys are merged into the port's object beside its run results. A
                    // gang without a verify has an empty array, and its ports stay as they are.
                    for (auto it = heard.begin(); it != heard.end(); ++it)
                        port.insert(it.key(), it.value());
                    ports[i] = port;
                }
                run.insert(QStringLiteral("ports"), ports);
            }
            runs.append(run);
        }
        result.insert(QStringLiteral("runs"), runs);
        result.insert(QStringLiteral("devices"), QJsonObject{
                                                     {QStringLiteral("done"), m_done},
                                                     {QStringLiteral("failed"), m_failed},
                                                     {QStringLiteral("stopped"), m_interrupted},
                                                     {QStringLiteral("noAnswer"), m_noAnswer},
                                                 });
    }
    return result;
}

// Hears the devices one after another. Their faults are not returned: each hearing keeps its own
// result for tellHeard and json().
void DeviceCommands::hearInTurn(const SlotSelection &chosen)
{
    if (m_gang.size() == 1) {
        m_hearings.front()->listen(m_gang, m_jobWaits, *m_set, m_console, m_delayMs, chosen);
        return;
    }
    std::vector<int> heard;
    // The list is fixed before the first solo, so singling out one device cannot change which
    // others get their turn.
    for (int i = 0; i < m_gang.size(); ++i) {
        if (m_gang.isIn(i))
            heard.push_back(i);
    }
    for (const int i : heard) {
        // A stop leaves the remaining devices unheard; their hearings then report that they did
        // not run.
        if (m_jobWaits.stopped())
            break;
        m_gang.solo(i);
        m_console.note(QStringLiteral("%1: проверка — играет это устройство, остальные молчат").arg(m_gang.port(i).name));
        m_hearings[std::size_t(i)]->listen(m_gang, m_jobWaits, *m_set, m_console, m_delayMs, chosen);
    }
    // Puts the whole gang back in play; otherwise the sends that follow would concern just the
    // last device heard.
    m_gang.solo(-1);
}

int DeviceCommands::tellHeard(bool tellHalt) const
{
    // Slot lines must not mix with machine-readable output: with one JSON document they are
    // dropped, with JSON lines they go to stderr, and otherwise they are printed on stdout.
    const DeviceHearing::SlotLines lines = m_request.json ? DeviceHearing::SlotLines::None
        : m_request.jsonLines                              ? DeviceHearing::SlotLines::Stderr
                                                           : DeviceHearing::SlotLines::Stdout;
    if (m_gang.size() == 1)
        return m_hearings.front()->tell(m_console, lines, tellHalt);
    int code = ExitCode::Ok;
    for (int i = 0; i < m_gang.size(); ++i) {
        const DeviceHearing &hearing = *m_hearings[std::size_t(i)];
        // Devices that were not heard add nothing, so a gang in which none was heard gives Ok
        // here, and the connection's failure has to come from the run's own code.
        if (hearing.ran())
            code = ExitCode::worse(code, hearing.tell(m_console, lines, tellHalt, m_gang.port(i).name));
    }
    return code;
}

// Finds a hearing that can describe the input, preferring one that ran. With none it falls back on
// the first, so at least one port must have been given.
const DeviceHearing &DeviceCommands::anyHearing() const
{
    for (const auto &hearing : m_hearings) {
        if (hearing->ran())
            return *hearing;
    }
    return *m_hearings.front();
}

void DeviceCommands::hearGang(const SlotSelection &chosen)
{
    if (m_request.atOnce && m_gang.size() > 1) {
        AtOnceHearing atOnce(m_gang, m_jobWaits, m_console, m_request.input);
        // A false return means the joint hearing did not take place, and the devices are then
        // heard one by one below.
        if (atOnce.listen(*m_set, m_delayMs, chosen, m_hearings))
            return;
    }
    hearInTurn(chosen);
}

// Hearings hold the results of one gang, so new ones are made instead of reusing the old. The mark
// and the byte copies are cleared with them, since a recording that fails would otherwise be
// reported with the previous gang's bytes.
void DeviceCommands::beginGangVerify()
{
    for (auto &hearing : m_hearings)
        hearing = std::make_unique<DeviceHearing>(m_request.input);
    m_recordEnd = -1;
    m_recordSent.clear();
}

// The repeat mode's job when a verify is asked for. It returns whether the recording was made; a
// fault heard afterwards still gives true and is told through tellHeard.
bool DeviceCommands::recordThenHear(RecordAllJob &job, TerminalControls &controls, const SlotSelection &chosen,
                              const std::function<void()> &recordingEnded)
{
    // Told before a byte of the recording, not after it.
    QString whyNot;
    if (!m_hearings.front()->inputReady(whyNot)) {
        controls.jobRefused(whyNot);
        return false;
    }
    const bool recorded = job.record(chosen);
    // Called for a failed recording too, and before the hearing starts, so the progress view is
    // closed before the verify prints its own messages. An exception from the recording skips it,
    // and the caller closes the view itself.
    recordingEnded();
    if (!recorded)
        return false;
    // Bytes are counted before hearGang sends its play commands, which would otherwise be added to
    // the recording's.
    m_recordEnd = m_gang.sent().size();
    m_recordSent.clear();
    for (int i = 0; i < m_gang.size(); ++i)
        m_recordSent << m_gang.port(i).sent;
    hearGang(SlotSelection::all());
    return true;
}

void DeviceCommands::keepGangHeard()
{
    const bool stopped = m_stop.requested();
    QJsonArray ports;
    for (int i = 0; i < m_gang.size(); ++i) {
        const DeviceHearing &hearing = *m_hearings[std::size_t(i)];
        QJsonObject port{
            {QStringLiteral("verifySent"), hearing.sentTo(i)},
            {QStringLiteral("verify"), hearing.ran() ? QJsonValue(hearing.json(stopped)) : QJsonValue(QJsonValue::Null)},
        };
        if (m_request.atOnce)
            port.insert(QStringLiteral("inputChannel"), hearing.inputChannel() > 0 ? QJsonValue(hearing.inputChannel())
                                                                                  : QJsonValue(QJsonValue::Null));
        ports.append(port);
    }
    // Entries must line up with m_runs, but gangs without a finished verify leave none. If the
    // third run is the first one heard, two empty arrays are added so that its ports land at index
    // 2.
    while (m_gangsHeard.size() < m_runs.size() - 1)
        m_gangsHeard << QJsonArray{};
    m_gangsHeard << ports;
}
