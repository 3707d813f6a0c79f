/*
 * Runs the sound check of one device and turns what it heard into operator lines, an exit code,
 * JSON and a journal entry. The results come from listen(), which drives a VerifyJob itself, from
 * heardAtOnce(), which takes over a report made elsewhere, or from notHeard(), for a device with
 * nothing to report. They leave the same state behind, which tell(), json() and journalJson() then
 * read without changing it. A complete hearing implies that a report is present, and tell() relies
 * on that.
 */
#include "DeviceHearing.h"

#include "CliTexts.h"
#include "Console.h"
#include "EComPort.h"
#include "ExitCode.h"
#include "GangLink.h"
#include "JobTexts.h"
#include "JsonParts.h"
#include "ProgressView.h"
#include "ResultJson.h"
#include "SoundSet.h"
#include "SoundSlot.h"
#include "TerminalControls.h"
#include "VerifyJob.h"

#include <QJsonArray>

#include <cmath>

DeviceHearing::DeviceHearing(const QString &input)
    : m_input(input)
{
}

// Opens the input just to see whether it can be opened; the capture is released on return and the
// job gets the input anew. The reason given by listen() is dropped in favour of the general text
// with the input's name.
bool DeviceHearing::inputReady(QString &whyNot)
{
    QString why;
    const std::unique_ptr<SoundInput::Capture> capture = m_input.listen(why);
    if (!capture) {
        whyNot = JobTexts::noSoundInput(m_input.name());
        return false;
    }
    // Kept so that inputJson() can name the real source even if no verify follows or its report
    // carries no source.
    m_source = capture->sourceName();
    return true;
}

bool DeviceHearing::listen(GangLink &gang, Waits &waits, const SoundSet &set, Console &console, int delayMs,
                           const SlotSelection &chosen)
{
    // Both counters are taken before the job sends anything: the gang's byte log may already hold
    // an earlier job's bytes, and keepWhatWasSent() subtracts these marks to leave only the
    // hearing's own.
    const qsizetype sentBefore = gang.sent().size();
    QList<int> portsBefore;
    for (int i = 0; i < gang.size(); ++i)
        portsBefore << gang.port(i).sent;

    TerminalControls controls(console, gang, delayMs, true);
    ProgressView view(console, gang, ProgressView::Job::Verify, delayMs, chosen);
    controls.setView(&view);
    controls.jobStarting();
    VerifyJob job(gang, m_input, waits, controls, set);
    // Set before the job starts, so a verify that refuses or loses its device still counts as run
    // and gets an outcome in the results.
    m_ran = true;
    QString lost;
    // Only a port error is absorbed here; any other exception leaves the method before the results
    // below are gathered.
    try {
        m_heard = job.verify(chosen);
    } catch (const EComPort &error) {
        // The device went mid-way (unplugged, a write error): what was heard
        // stays, and in a gang the next device is heard all the same.
        m_heard.reset();
        lost = error.message();
    }
    // Completeness is decided before the partial report is fetched. After the next step m_heard
    // may hold a value in either case, so it no longer tells a full hearing from a broken one.
    m_complete = m_heard.has_value();
    if (!m_complete)
        m_heard = job.heardSoFar();
    view.finish();
    m_refusal = controls.refusal();
    m_setRefused = controls.refusedTheSoundSet();
    // A port error outranks the text of the controls, because it is the direct cause of the
    // ending.
    m_halt = lost.isEmpty() ? controls.stopText() : lost;
    // The last slot started is the one where the verify ended. With no slot started there is none
    // to name, and m_haltSlot is left as it was.
    if (!m_halt.isEmpty() && !controls.slots().isEmpty())
        m_haltSlot = controls.slots().last().slot;
    if (m_heard && !m_heard->source.isEmpty())
        m_source = m_heard->source;

    keepWhatWasSent(gang, controls, sentBefore, portsBefore);
    return m_complete;
}

// No report is set, so verdictsJson() gives null unless one was kept before, and outcome() can
// only be Stopped, Refused or Failed.
void DeviceHearing::notHeard(const QString &why, int slot)
{
    m_ran = true;
    m_complete = false;
    m_halt = why;
    m_haltSlot = slot;
}

void DeviceHearing::heardAtOnce(const GangLink &gang, const TerminalControls &controls, qsizetype sentBefore,
                                const QList<int> &portsBefore, bool complete, std::optional<VerifyReport> report,
                                const QString &lost, int lostSlot)
{
    m_ran = true;
    // The caller's word is not enough: without a report the hearing is incomplete, since tell()
    // reads the report of a complete one unchecked.
    m_complete = complete && report.has_value();
    m_heard = std::move(report);
    m_refusal = controls.refusal();
    m_setRefused = controls.refusedTheSoundSet();
    m_halt = lost.isEmpty() ? controls.stopText() : lost;
    // A lost device brings its own slot, as the controls are shared by the round and their last
    // slot need not be where this device went. Otherwise a stop text points to the last slot
    // started, and with neither the slot is -1.
    m_haltSlot = !lost.isEmpty() ? lostSlot : !m_halt.isEmpty() && !controls.slots().isEmpty() ? controls.slots().last().slot : -1;
    if (m_heard && !m_heard->source.isEmpty())
        m_source = m_heard->source;
    keepWhatWasSent(gang, controls, sentBefore, portsBefore);
}

void DeviceHearing::keepWhatWasSent(const GangLink &gang, const TerminalControls &controls, qsizetype sentBefore,
                                    const QList<int> &portsBefore)
{
    // With 100 bytes logged before and 130 now, the last 30 are kept.
    m_sent = gang.sent().mid(sentBefore);
    const auto &starts = controls.slots();
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // A slot's bytes run up to the first byte of the next slot, and the last slot's to the end
        // of the log. With starts at 100 and 115 and a log of 130 bytes, each slot gets 15. The
        // offsets count from the start of the whole log, not from sentBefore.
        const qsizetype to = i + 1 < starts.size() ? starts[i + 1].firstByte : gang.sent().size();
        m_slotBytes << std::pair{starts[i].slot, gang.sent().mid(starts[i].firstByte, to - starts[i].firstByte)};
    }
    m_portSent.clear();
    // A port absent from portsBefore counts from 0, as value() returns a default instead of
    // failing.
    for (int i = 0; i < gang.size(); ++i)
        m_portSent << gang.port(i).sent - portsBefore.value(i);
}

int DeviceHearing::tell(Console &console, SlotLines lines, bool tellHalt, const QString &port) const
{
    const QString from = port.isEmpty() ? QString() : port + QStringLiteral(": ");
    int heard = 0;
    int notOk = 0;
    if (m_heard) {
        for (const SoundSlot &slot : soundSlots()) {
            const SlotHearing &h = m_heard->slots[slot.Index];
            // Slots neither played nor lacking a file were not reached or not chosen, so they get
            // no line. A slot without a file gets a line but is not counted as heard.
            if (!h.played && !h.noFile)
                continue;
            if (h.played) {
                ++heard;
                notOk += VerifyReport::passes(h.match.verdict) ? 0 : 1;
            }
            const QString line = from + QStringLiteral("слот %1 «%2»: %3")
                                            .arg(slot.Index)
                                            .arg(slot.caption(), m_heard->describe(slot.Index));
            if (lines == SlotLines::Stdout)
                console.result(line);
            else if (lines == SlotLines::Stderr)
                console.tell(line);
        }
    }
    // An incomplete hearing returns DeviceFailed however good the verdicts so far. With an empty
    // halt text nothing more is printed.
    if (!m_complete) {
        // Refused (no input: told already), or ended mid-way: the device went
        // (told with its port too) or the input died.
        if (tellHalt && !m_halt.isEmpty())
            console.tell(from + m_halt);
        if (!m_halt.isEmpty())
            console.tell(from + QStringLiteral("проверка устройства не закончена: услышано слотов — %1, с замечаниями — %2")
                                    .arg(heard)
                                    .arg(notOk));
        return ExitCode::DeviceFailed;
    }
    // A slot the set has no file for was not heard: not a fault of the
    // device's, and not "its own sound" either.
    const QString noFile = m_heard->withoutFileSummary();
    // Remarks come first; only without them does the wording depend on missing files, claiming
    // every slot or just every checked one. Two failing slots give the count 2 and VerifyMismatch,
    // while a missing file alone still gives Ok.
    const QString summary = notOk > 0 ? QStringLiteral("проверка устройства: слотов с замечаниями — %1").arg(notOk)
                            : noFile.isEmpty() ? QStringLiteral("проверка устройства: в каждом слоте свой звук")
                                               : QStringLiteral("проверка устройства: в каждом проверенном слоте свой звук");
    console.tell(from + summary + (noFile.isEmpty() ? QString() : QStringLiteral("; ") + noFile));
    const QString advice = m_heard->levelAdvice();
    if (!advice.isEmpty())
        console.tell(from + advice);
    const SlotSelection again = m_heard->worthRecordingAgain();
    if (!again.isEmpty())
        console.tell(from + CliTexts::recordAgain(again));
    return notOk == 0 ? ExitCode::Ok : ExitCode::VerifyMismatch;
}

QJsonValue DeviceHearing::verdictsJson() const
{
    if (!m_heard)
        return QJsonValue(QJsonValue::Null);
    QJsonArray heard;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = m_heard->slots[slot.Index];
        if (!h.played)
            continue;
        QByteArray sent;
        // The search runs to the end, so if a slot was started more than once its latest bytes
        // win.
        for (const auto &[index, bytes] : m_slotBytes) {
            if (index == slot.Index)
                sent = bytes;
        }
        // Scores are rounded to three decimals and levels to one: 0.87654 becomes 0.877, and
        // -12.34 becomes -12.3. The found time is relative to the slot's own start, so a match at
        // 5230 ms for a slot played at 5000 ms gives 230.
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
            // With alike: the other slot of the group it may hold.
            {QStringLiteral("alike"), JsonParts::slotOrNull(h.match.verdict == HeardVerdict::Alike ? h.match.alike : -1)},
            {QStringLiteral("peakDb"), std::round(h.match.peakDb * 10) / 10},
            {QStringLiteral("floorDb"), std::round(h.match.floorDb * 10) / 10},
            {QStringLiteral("foundAtMs"), h.match.verdict == HeardVerdict::Empty
                                              ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(h.match.startMs - h.playedAtMs)},
            {QStringLiteral("sent"), ResultJson::bytes(sent)},
        });
    }
    return heard;
}

QJsonValue DeviceHearing::levelChangeJson() const
{
    const std::optional<double> change = m_heard ? m_heard->levelChangeDb() : std::nullopt;
    return change ? QJsonValue(std::round(*change * 10) / 10) : QJsonValue(QJsonValue::Null);
}

QJsonValue DeviceHearing::levelAdviceJson() const
{
    const QString advice = m_heard ? m_heard->levelAdvice() : QString();
    return advice.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(advice);
}

// The order matters: a stop that arrives after every slot was heard does not undo Done, and a stop
// outranks a refusal, which outranks a plain failure.
GangRun::Outcome DeviceHearing::outcome(bool stopped) const
{
    // Earned: done only where every slot was heard.
    if (m_complete)
        return GangRun::Outcome::Done;
    if (stopped)
        return GangRun::Outcome::Stopped;
    if (!m_refusal.isEmpty())
        return GangRun::Outcome::Refused;
    return GangRun::Outcome::Failed;
}

QJsonObject DeviceHearing::json(bool stopped) const
{
    const GangRun::Outcome how = outcome(stopped);
    // A stopped verify has an empty message; its outcome and slot tell the story.
    const QString message = how == GangRun::Outcome::Refused ? m_refusal
        : how == GangRun::Outcome::Failed                    ? m_halt
                                                             : QString();
    return QJsonObject{
        {QStringLiteral("outcome"), m_ran ? QJsonValue(ResultJson::outcomeName(how)) : QJsonValue(QJsonValue::Null)},
        // Where it ended short: a stop has its slot as a failure has.
        {QStringLiteral("slot"), how == GangRun::Outcome::Failed || how == GangRun::Outcome::Stopped
                                     ? JsonParts::slotOrNull(m_haltSlot)
                                     : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("message"), message},
        {QStringLiteral("sent"), ResultJson::bytes(m_sent)},
        {QStringLiteral("slots"), verdictsJson()},
        {QStringLiteral("levelChangeDb"), levelChangeJson()},
        {QStringLiteral("levelAdvice"), levelAdviceJson()},
        // Not played, nothing to compare with: the set has no file there.
        {QStringLiteral("noFile"), m_heard ? JsonParts::verifyCounts(*m_heard).value(QStringLiteral("noFile"))
                                           : QJsonValue(QJsonArray{})},
    };
}

QJsonObject DeviceHearing::journalJson(bool stopped) const
{
    if (!m_ran)
        return {};
    QJsonObject counts = m_heard ? JsonParts::verifyCounts(*m_heard) : QJsonObject{};
    const GangRun::Outcome how = outcome(stopped);
    counts.insert(QStringLiteral("outcome"), ResultJson::outcomeName(how));
    if ((how == GangRun::Outcome::Failed || how == GangRun::Outcome::Stopped) && m_haltSlot >= 0)
        counts.insert(QStringLiteral("slot"), m_haltSlot);
    // Channels count from 1, so 0 means none was found and the key is left out.
    if (m_inputChannel > 0)
        counts.insert(QStringLiteral("inputChannel"), m_inputChannel);
    return counts;
}

QJsonValue DeviceHearing::inputJson() const
{
    if (!m_source.isEmpty())
        return m_source;
    if (!m_input.name().isEmpty())
        return m_input.name();
    return QJsonValue(QJsonValue::Null);
}
