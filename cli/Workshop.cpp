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
#include "SoundSet.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"
#include "TBComPort.h"
#include "TerminalControls.h"
#include "VerifyJob.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// How often a waiting workshop knocks: CmdConnect on every port this often.
constexpr auto KnockInterval = 500ms;
// How often an idle wait looks whether what it waits for has come.
constexpr auto LookInterval = 10ms;

QString outcomeName(Workshop::Outcome outcome)
{
    switch (outcome) {
    case Workshop::Outcome::Done:
        return QStringLiteral("done");
    case Workshop::Outcome::NoAnswer:
        return QStringLiteral("no-answer");
    case Workshop::Outcome::Failed:
        return QStringLiteral("failed");
    case Workshop::Outcome::Stopped:
        return QStringLiteral("stopped");
    case Workshop::Outcome::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

QJsonObject runJson(const Workshop::Run &run)
{
    QJsonArray ports;
    for (const Workshop::PortResult &p : run.ports) {
        ports.append(QJsonObject{
            {QStringLiteral("port"), p.port},
            {QStringLiteral("outcome"), outcomeName(p.outcome)},
            {QStringLiteral("slot"), p.slot < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(p.slot)},
            {QStringLiteral("message"), p.message},
            {QStringLiteral("sent"), p.sent},
        });
    }
    QJsonArray slots;
    for (const Workshop::SlotResult &s : run.slots) {
        slots.append(QJsonObject{
            {QStringLiteral("slot"), s.slot},
            {QStringLiteral("caption"), slotAt(s.slot).caption()},
            {QStringLiteral("startMs"), double(s.since.count()) / 1000.0},
            {QStringLiteral("sent"), ResultJson::bytes(s.sent)},
        });
    }
    return QJsonObject{
        {QStringLiteral("ports"), ports},
        {QStringLiteral("slots"), slots},
        {QStringLiteral("sent"), ResultJson::bytes(run.sent)},
    };
}

// The smaller of two exit codes where both say something went wrong.
int worse(int code, int other)
{
    if (code == ExitCode::Ok)
        return other;
    if (other == ExitCode::Ok)
        return code;
    return qMin(code, other);
}

} // namespace

Workshop::Workshop(const CliRequest &request, Console &console, const TerminationSignals &stop)
    : m_request(request)
    , m_console(console)
    , m_stop(stop)
    , m_jobWaits(m_waits, stop, [this] {
        m_stopSlot = m_gang.slot();
        m_gang.FormDestroy();
    })
    , m_input(request.input)
{
    for (const QString &name : request.ports) {
        m_components.push_back(std::make_unique<TBComPort>());
        m_gang.addPort(*m_components.back(), name);
    }
}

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
    case CliCommand::Ports:
    case CliCommand::Check:
        break;
    }
    return ExitCode::Usage;
}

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
    if (!connectAll()) {
        const JobEnd end = runJob(nullptr, {});
        tellSummary(m_runs.last(), QStringLiteral("записано"));
        return exitCodeOf(m_runs.last(), end);
    }
    TerminalControls controls(m_console, m_gang, m_delayMs, m_request.yes);
    ProgressView view(m_console, m_gang, ProgressView::Job::Record, m_delayMs);
    controls.setView(&view);
    RecordAllJob job(m_gang, *m_player, m_jobWaits, controls, *m_set);
    const JobEnd end = runJob(&controls, [&] {
        const bool recorded = job.RecAllBtnClick();
        view.finish();
        if (recorded && m_request.verify)
            hearDevice();
    });
    tellSummary(m_runs.last(), QStringLiteral("записано"));
    const int code = exitCodeOf(m_runs.last(), end);
    return m_request.verify && !end.stopped ? worse(code, tellHeard()) : code;
}

int Workshop::verify()
{
    prepareSoundSet();
    JobEnd end;
    if (connectAll())
        end = runJob(nullptr, [&] { hearDevice(); });
    else
        end = runJob(nullptr, {});
    tellSummary(m_runs.last(), m_heard || m_heardRefusal.isEmpty() ? QStringLiteral("проверено") : m_heardRefusal);
    const int code = exitCodeOf(m_runs.last(), end);
    return end.stopped ? code : worse(code, tellHeard());
}

void Workshop::hearDevice()
{
    TerminalControls controls(m_console, m_gang, m_delayMs, true);
    ProgressView view(m_console, m_gang, ProgressView::Job::Verify, m_delayMs);
    controls.setView(&view);
    controls.jobStarting();
    VerifyJob job(m_gang, m_input, m_jobWaits, controls, *m_set);
    m_heard = job.VerifyClick();
    view.finish();
    m_heardRefusal = controls.refusal();
    m_heardHalt = controls.stopText();
}

int Workshop::tellHeard()
{
    if (!m_heard) {
        // Refused (no input: told already), or ended mid-way: the device went
        // (told with its port too) or the input died.
        if (!m_heardHalt.isEmpty())
            m_console.tell(m_heardHalt);
        return ExitCode::DeviceFailed;
    }
    int notOk = 0;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = m_heard->slots[slot.Index];
        if (!h.played)
            continue;
        notOk += h.match.verdict == HeardVerdict::Ok ? 0 : 1;
        // With --json the verdicts go into the object instead.
        if (!m_request.json)
            m_console.result(
                QStringLiteral("слот %1 «%2»: %3").arg(slot.Index).arg(slot.caption(), m_heard->describe(slot.Index)));
    }
    m_console.tell(notOk == 0 ? QStringLiteral("проверка устройства: в каждом слоте свой звук")
                              : QStringLiteral("проверка устройства: слотов с замечаниями — %1").arg(notOk));
    return notOk == 0 ? ExitCode::Ok : ExitCode::VerifyMismatch;
}

int Workshop::recordRepeatedly()
{
    prepareSoundSet();
    JobEnd end;
    for (;;) {
        m_console.note(QStringLiteral("Подключите устройство: жду ответа на %1").arg(m_request.ports.join(QStringLiteral(", "))));
        if (!waitForDevices())
            break;
        m_preJob.assign(std::size_t(m_gang.size()), std::nullopt);
        TerminalControls controls(m_console, m_gang, m_delayMs, m_request.yes);
        controls.setFindingsShown(m_findingsShown);
        ProgressView view(m_console, m_gang, ProgressView::Job::Record, m_delayMs);
        controls.setView(&view);
        RecordAllJob job(m_gang, *m_player, m_jobWaits, controls, *m_set);
        end = runJob(&controls, [&] { job.RecAllBtnClick(); });
        view.finish();

        const Run &run = m_runs.last();
        tellSummary(run, QStringLiteral("записано"));
        for (const PortResult &port : run.ports) {
            m_done += port.outcome == Outcome::Done ? 1 : 0;
            m_failed += port.outcome == Outcome::Failed || port.outcome == Outcome::NoAnswer ? 1 : 0;
            m_interrupted += port.outcome == Outcome::Stopped ? 1 : 0;
        }
        if (end.stopped || end.findingsRefused || !end.refusal.isEmpty() || m_stop.requested())
            break;
        m_console.tell(CliTexts::readyToRemove());
        if (!waitForRemoval())
            break;
    }
    // A device that answered while the workshop waited hears the goodbye too.
    m_gang.FormDestroy();
    m_console.tell(QStringLiteral("Итого устройств: записано %1, с ошибкой %2, прервано %3")
                       .arg(m_done)
                       .arg(m_failed)
                       .arg(m_interrupted));

    if (end.stopped)
        return stopCode();
    int code = m_failed > 0 ? ExitCode::DeviceFailed : ExitCode::Ok;
    if (!end.refusal.isEmpty())
        code = worse(code, ExitCode::DeviceFailed);
    if (end.findingsRefused)
        code = worse(code, ExitCode::FindingsRefused);
    return code;
}

int Workshop::erase()
{
    if (!connectAll()) {
        const JobEnd end = runJob(nullptr, {});
        tellSummary(m_runs.last(), QStringLiteral("стёрто"));
        return exitCodeOf(m_runs.last(), end);
    }
    TerminalControls controls(m_console, m_gang, 0, true);
    ProgressView view(m_console, m_gang, ProgressView::Job::Erase, 0);
    controls.setView(&view);
    EraseJob job(m_gang, m_jobWaits, controls);
    const JobEnd end = runJob(&controls, [&] { job.EraseBtnClick(); });
    view.finish();
    tellSummary(m_runs.last(), QStringLiteral("стёрто"));
    return exitCodeOf(m_runs.last(), end);
}

int Workshop::playbackTest()
{
    PlaybackTest test(m_gang, m_jobWaits);
    const SoundSlot &shot = slotAt(ShotSlot);
    JobEnd end;
    if (connectAll()) {
        m_console.note(QStringLiteral("проверка записи: устройство играет «%1» десять раз").arg(shot.caption()));
        end = runJob(nullptr, [&] {
            test.btnTestClick();
            // The last play is heard out before the goodbye byte.
            m_jobWaits.wait(shot.RecordWindowMs);
        });
    } else {
        end = runJob(nullptr, {});
    }
    tellSummary(m_runs.last(), QStringLiteral("проверка проведена"));
    return exitCodeOf(m_runs.last(), end);
}

int Workshop::play()
{
    const SoundSlot &slot = slotAt(m_request.slot);
    JobEnd end;
    if (connectAll()) {
        m_console.note(QStringLiteral("устройство играет слот %1 «%2»").arg(slot.Index).arg(slot.caption()));
        end = runJob(nullptr, [&] {
            m_gang.SendUART(CmdPlay);
            m_gang.SendUART(slot.Index);
            m_jobWaits.wait(slot.RecordWindowMs);
        });
    } else {
        end = runJob(nullptr, {});
    }
    tellSummary(m_runs.last(), QStringLiteral("слот %1 сыгран").arg(slot.Index));
    return exitCodeOf(m_runs.last(), end);
}

bool Workshop::connectAll()
{
    m_preJob.assign(std::size_t(m_gang.size()), std::nullopt);
    for (int i = 0; i < m_gang.size(); ++i) {
        m_gang.connectPort(i);
        if (m_gang.port(i).dropped) {
            m_preJob[std::size_t(i)] = Outcome::Failed;
            m_console.tell(QStringLiteral("%1: %2").arg(m_gang.port(i).name, m_gang.port(i).failure));
        }
    }
    const bool waited = idle(m_request.answerTimeout, [this] {
        for (int i = 0; i < m_gang.size(); ++i) {
            if (!m_gang.port(i).answered && !m_gang.port(i).dropped)
                return false;
        }
        return true;
    });
    if (!waited) {
        m_gang.FormDestroy();
        m_stoppedMidJob = true;
        return false;
    }
    m_gang.dropUnanswered(CliTexts::noAnswer(m_request.answerTimeout));
    for (int i = 0; i < m_gang.size(); ++i) {
        if (m_gang.port(i).dropped && !m_preJob[std::size_t(i)]) {
            m_preJob[std::size_t(i)] = Outcome::NoAnswer;
            m_console.tell(QStringLiteral("%1: %2").arg(m_gang.port(i).name, m_gang.port(i).failure));
        }
    }
    return m_gang.isOpen();
}

Workshop::JobEnd Workshop::runJob(TerminalControls *controls, const std::function<void()> &job)
{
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
            if (!controls->slots().isEmpty())
                end.haltedSlot = controls->slots().last().slot;
            if (controls->report()) {
                m_report = controls->report();
                m_findingsShown = true;
            }
        }
        if (m_stop.requested())
            m_gang.FormDestroy();
        else
            m_gang.disconnectAll();
    } else {
        end.stopped = m_stoppedMidJob;
    }

    Run run;
    for (int i = 0; i < m_gang.size(); ++i) {
        const GangLink::Port &port = m_gang.port(i);
        PortResult result{port.name, Outcome::Done, -1, {}, port.sent};
        if (const auto &before = m_preJob[std::size_t(i)]) {
            result.outcome = *before;
            result.message = port.failure;
        } else if (port.dropped) {
            result.outcome = Outcome::Failed;
            result.slot = port.failedSlot;
            result.message = port.failure;
        } else if (end.stopped) {
            result.outcome = Outcome::Stopped;
            result.slot = m_stopSlot;
            result.message = CliTexts::stopped(m_stopSlot);
        } else if (!end.halted.isEmpty()) {
            // The job gave up on every port at once: what it recorded is not a set.
            result.outcome = Outcome::Failed;
            result.slot = end.haltedSlot;
            result.message = end.halted;
        } else if (end.findingsRefused) {
            result.outcome = Outcome::Refused;
            result.message = CliTexts::findingsRefused();
        } else if (!end.refusal.isEmpty()) {
            result.outcome = Outcome::Refused;
            result.message = end.refusal;
        }
        run.ports << result;
    }
    if (controls && job) {
        for (const TerminalControls::SentSlot &slot : controls->sentSlots())
            run.slots << SlotResult{slot.slot, slot.since, slot.sent};
    }
    run.sent = m_gang.sent().mid(sentBefore);
    m_runs << run;
    return end;
}

bool Workshop::waitForDevices()
{
    for (int i = 0; i < m_gang.size(); ++i)
        m_gang.resetPort(i);
    const auto allAnswered = [this] {
        for (int i = 0; i < m_gang.size(); ++i) {
            if (!m_gang.port(i).answered)
                return false;
        }
        return true;
    };
    for (;;) {
        for (int i = 0; i < m_gang.size(); ++i) {
            if (m_gang.port(i).answered)
                continue;
            if (m_gang.isPortOpen(i)) {
                m_gang.pingPort(i);
            } else {
                m_gang.resetPort(i);
                m_gang.connectPort(i);
            }
        }
        if (!idle(KnockInterval, allAnswered))
            return false;
        if (allAnswered())
            return true;
    }
}

bool Workshop::waitForRemoval()
{
    using Clock = std::chrono::steady_clock;
    const std::size_t count = std::size_t(m_gang.size());
    std::vector<bool> gone(count, false);
    std::vector<int> seen(count);
    std::vector<Clock::time_point> lastAnswer(count, Clock::now());
    for (std::size_t i = 0; i < count; ++i) {
        // A port dropped in mid-job is looked at afresh: its device may
        // still be there.
        if (m_gang.port(int(i)).dropped)
            m_gang.resetPort(int(i));
        seen[i] = m_gang.port(int(i)).answers;
    }
    const auto allGone = [&] { return std::all_of(gone.begin(), gone.end(), [](bool g) { return g; }); };
    for (;;) {
        for (std::size_t i = 0; i < count; ++i) {
            if (gone[i])
                continue;
            const int index = int(i);
            if (m_gang.isPortOpen(index))
                m_gang.pingPort(index);
            else
                m_gang.connectPort(index);
            // The port went away, or cannot be opened: the device with it.
            if (m_gang.port(index).dropped) {
                gone[i] = true;
                m_gang.resetPort(index);
            }
        }
        if (allGone())
            return true;
        if (!idle(KnockInterval))
            return false;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            if (gone[i])
                continue;
            const int answers = m_gang.port(int(i)).answers;
            if (answers != seen[i]) {
                seen[i] = answers;
                lastAnswer[i] = now;
            } else if (now - lastAnswer[i] >= m_request.answerTimeout) {
                gone[i] = true;
                m_gang.resetPort(int(i));
            }
        }
        if (allGone())
            return true;
    }
}

bool Workshop::idle(std::chrono::milliseconds length, const std::function<bool()> &done)
{
    if (m_stop.requested())
        return false;
    if (done && done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer look;
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    QObject::connect(&m_stop, &TerminationSignals::arrived, &loop, &QEventLoop::quit);
    deadline.start(length);
    if (done)
        look.start(LookInterval);
    loop.exec();
    return !m_stop.requested();
}

void Workshop::tellSummary(const Run &run, const QString &doneText)
{
    for (const PortResult &port : run.ports) {
        const QString text = port.outcome == Outcome::Done ? doneText
            : port.outcome == Outcome::Failed             ? CliTexts::failedAt(port.slot, port.message)
                                                          : port.message;
        m_console.tell(QStringLiteral("%1: %2").arg(port.port, text));
    }
}

int Workshop::exitCodeOf(const Run &run, const JobEnd &end) const
{
    if (end.stopped)
        return stopCode();
    int code = ExitCode::Ok;
    for (const PortResult &port : run.ports) {
        if (port.outcome == Outcome::NoAnswer || port.outcome == Outcome::Failed)
            code = worse(code, ExitCode::DeviceFailed);
    }
    if (!end.refusal.isEmpty())
        code = worse(code, ExitCode::DeviceFailed);
    if (end.findingsRefused)
        code = worse(code, ExitCode::FindingsRefused);
    return code;
}

int Workshop::stopCode() const
{
    return ExitCode::SignalBase + m_stop.received();
}

QJsonObject Workshop::json() const
{
    QJsonObject result = m_runs.isEmpty() ? QJsonObject{} : runJson(m_runs.last());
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
    if (m_request.verify) {
        QJsonArray heard;
        if (m_heard) {
            for (const SoundSlot &slot : soundSlots()) {
                const SlotHearing &h = m_heard->slots[slot.Index];
                if (!h.played)
                    continue;
                heard.append(QJsonObject{
                    {QStringLiteral("slot"), slot.Index},
                    {QStringLiteral("verdict"), VerifyReport::verdictKey(h.match.verdict)},
                    {QStringLiteral("best"), h.match.best < 0 || h.match.verdict == HeardVerdict::Empty
                                                 ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(h.match.best)},
                    {QStringLiteral("score"), std::round(h.match.score * 1000) / 1000},
                    {QStringLiteral("own"), std::round(h.match.ownScore * 1000) / 1000},
                    // How far apart the candidates were, and how well it was
                    // heard: for a verdict that surprises.
                    {QStringLiteral("runnerUp"), h.match.runnerUp < 0 ? QJsonValue(QJsonValue::Null)
                                                                      : QJsonValue(h.match.runnerUp)},
                    {QStringLiteral("runnerUpScore"), std::round(h.match.runnerUpScore * 1000) / 1000},
                    {QStringLiteral("peakDb"), std::round(h.match.peakDb * 10) / 10},
                    {QStringLiteral("floorDb"), std::round(h.match.floorDb * 10) / 10},
                    {QStringLiteral("foundAtMs"), h.match.verdict == HeardVerdict::Empty
                                                      ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(h.match.startMs - h.playedAtMs)},
                });
            }
        }
        // The verify's own subcommand has its verdicts as its slots; after
        // a record they come beside the record's.
        const QJsonValue verdicts = m_heard ? QJsonValue(heard) : QJsonValue(QJsonValue::Null);
        if (m_request.command == CliCommand::Verify)
            result.insert(QStringLiteral("slots"), verdicts);
        else
            result.insert(QStringLiteral("verify"), QJsonObject{{QStringLiteral("slots"), verdicts}});
        result.insert(QStringLiteral("input"), m_input.name());
    }
    if (m_request.repeat) {
        QJsonArray runs;
        for (const Run &run : m_runs)
            runs.append(runJson(run));
        result.insert(QStringLiteral("runs"), runs);
        result.insert(QStringLiteral("devices"), QJsonObject{
                                                     {QStringLiteral("done"), m_done},
                                                     {QStringLiteral("failed"), m_failed},
                                                     {QStringLiteral("stopped"), m_interrupted},
                                                 });
    }
    return result;
}
