/*
 * Fits one slot or every curable one and reports the outcome as JSON fields, console lines and an
 * exit code. run() first settles which folder to work in: the set itself, a copy, or a temporary
 * copy that is packed at the end. It then checks that folder, fits the chosen slots one after
 * another and judges what is left, by a second check or, in a dry run, by filtering the first
 * one's findings. The JSON object is filled along the way, so an early return leaves in it what
 * was known by then.
 */
#include "FitCommand.h"

#include "CheckExit.h"
#include "CliTexts.h"
#include "Console.h"
#include "DecimalText.h"
#include "ExitCode.h"
#include "RememberedChoices.h"
#include "JsonParts.h"
#include "ResultJson.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "SoundSetCheck.h"
#include "SoundSetFitter.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

#include <cmath>

namespace {

QString slotName(const SoundSlot &slot)
{
    return QStringLiteral("слот %1 «%2»").arg(slot.Index).arg(slot.caption());
}

// JSON has no infinity or NaN, so such a level becomes null; any other value is rounded to
// hundredths, -14.237 giving -14.24.
QJsonValue finite(double x)
{
    return std::isfinite(x) ? QJsonValue(std::round(x * 100) / 100) : QJsonValue(QJsonValue::Null);
}

QJsonObject fitJson(const SoundSlot &slot, const SoundSetFitter::SlotFit &fit)
{
    QJsonObject o{
        {QStringLiteral("slot"), slot.Index},
        {QStringLiteral("source"), QDir::fromNativeSeparators(fit.source)},
        {QStringLiteral("file"), SoundSet::baseName(slot)},
        {QStringLiteral("ok"), fit.ok},
    };
    // A failed fit has only its error to show. It returns before fit.result is read, so a reader
    // of the JSON must look at "ok" before expecting any of the measurements below.
    if (!fit.ok) {
        o.insert(QStringLiteral("error"), fit.error);
        return o;
    }
    const SoundFit::Result &r = fit.result;
    o.insert(QStringLiteral("summary"), fit.summary);
    o.insert(QStringLiteral("sourceMs"), r.sourceMs);
    o.insert(QStringLiteral("audibleFromMs"), r.audibleFromMs);
    o.insert(QStringLiteral("audibleToMs"), r.audibleToMs);
    o.insert(QStringLiteral("lengthMs"), r.sound.durationMs());
    o.insert(QStringLiteral("rate"), r.sound.rate);
    // The stretch keeps three decimals where the levels keep two: 1.23456 is written as 1.235.
    o.insert(QStringLiteral("stretch"), std::round(r.stretch * 1000) / 1000);
    o.insert(QStringLiteral("cutMs"), r.cutMs);
    o.insert(QStringLiteral("sourceLufs"), finite(r.sourceLufs));
    o.insert(QStringLiteral("lufs"), finite(r.lufs));
    o.insert(QStringLiteral("limitedDb"), std::round(r.limitedDb * 100) / 100);
    o.insert(QStringLiteral("sourceClipped"), r.sourceClipped);
    return o;
}

} // namespace

FitCommand::FitCommand(const CliRequest &request, Console &console, const TerminationSignals &stop)
    : m_request(request)
    , m_console(console)
    , m_stop(stop)
{
}

int FitCommand::stopped(const QList<int> &fitted, qsizetype asked, const QString &archive) const
{
    QStringList slots;
    for (int slot : fitted)
        slots << QString::number(slot);
    // The order of the tests matters: a dry run has written nothing even when fits succeeded, and
    // with an archive asked for, the slots fitted so far exist only in the temporary copy. Only
    // the last case may name slots as changed.
    if (m_request.dryRun)
        m_console.tell(QStringLiteral("Подгонка остановлена; ничего не записано (--dry-run)"));
    else if (!archive.isEmpty())
        m_console.tell(QStringLiteral("Подгонка остановлена: архив %1 не записан").arg(QDir::fromNativeSeparators(archive)));
    else
        m_console.tell(fitted.isEmpty() ? QStringLiteral("Подгонка остановлена: ни один слот не тронут")
                                    : QStringLiteral("Подгонка остановлена: подогнаны слоты %1 из %2, остальные не тронуты")
                                          .arg(slots.join(QStringLiteral(", ")))
                                          .arg(asked));
    // For example, an interrupt (signal 2) gives 130.
    return ExitCode::SignalBase + m_stop.received();
}

int FitCommand::run(QJsonObject &json)
{
    const RememberedChoices remembered;
    SoundSet set(remembered.chooseSoundFolder(m_request.sounds));
    // A delay given in the request wins even when it is 0; the remembered one is used only when
    // none was given. The same value goes to both checks and to the fitter, so the fits are judged
    // by the delay they were made for.
    const int delay = m_request.delayMs.value_or(remembered.extraDelayMs());
    json.insert(QStringLiteral("folder"), set.displayFolder());
    json.insert(QStringLiteral("delayMs"), delay);
    json.insert(QStringLiteral("dryRun"), m_request.dryRun);
    if (!set.exists()) {
        m_console.tell(set.whyNotThere());
        return m_request.sounds.isEmpty() ? ExitCode::FindingsRefused : ExitCode::Usage;
    }
    // A set that cannot be written into (opened from an archive) is fitted
    // in a copy: a new folder, or one packed into a new archive at the end.
    if (set.isReadOnly() && m_request.target.isEmpty() && !m_request.dryRun) {
        m_console.tell(QStringLiteral("Набор %1 открыт из архива и не меняется: укажите, куда записать подогнанный "
                                      "набор: --to ПАПКА или --to НАБОР.zip")
                           .arg(set.displayFolder()));
        return ExitCode::Usage;
    }
    // Declared out here so that the temporary folder outlives the fitting and the packing. It is
    // removed when run() returns, by a stop or an error too. It stays empty when the target is a
    // plain folder.
    std::optional<QTemporaryDir> packing;
    QString archive;
    if (!m_request.target.isEmpty() && !m_request.dryRun) {
        QString folder = m_request.target;
        if (SoundSetArchive::isArchiveName(m_request.target)) {
            // Said before any work: an archive there (another set, or the
            // one this set is read from) is the user's.
            const QFileInfo there(m_request.target);
            // exists() follows links and is false for one that points nowhere, so a dangling link
            // needs the second test.
            if (!m_request.force && (there.exists() || there.isSymLink())) {
                m_console.tell(CliTexts::fileExists(QDir::fromNativeSeparators(there.absoluteFilePath())));
                return ExitCode::DeviceFailed;
            }
            packing.emplace();
            // The last suffix alone is dropped: "winter.v2.zip" is prepared in a folder named
            // "winter.v2".
            folder = packing->filePath(QFileInfo(m_request.target).completeBaseName());
            archive = QFileInfo(m_request.target).absoluteFilePath();
        }
        // A folder that is not empty is a wrong --to; one that cannot be
        // made or written is a write that failed, as for an archive.
        const bool freshFolder = !QFileInfo::exists(folder) || QDir(folder).isEmpty();
        // freshFolder has to be worked out before this call: a copy that fails half way may leave
        // files behind, and the folder would then pass for one that was not empty to begin with.
        const QString copied = SoundSetArchive::copySet(set, folder);
        if (!copied.isEmpty()) {
            m_console.tell(copied);
            return freshFolder ? ExitCode::DeviceFailed : ExitCode::Usage;
        }
        // From here on the copy is the set. This has to come before the fitter and the checks are
        // made from it, or they would work on the original. The JSON then names the archive rather
        // than the temporary folder.
        set = SoundSet(folder);
        json.insert(QStringLiteral("folder"), archive.isEmpty() ? set.displayFolder() : QDir::fromNativeSeparators(archive));
    }

    FitOptions options;
    options.shorten = m_request.stretch ? FitOptions::Shorten::Stretch : FitOptions::Shorten::Fade;
    if (m_request.loudness)
        options.loudnessLufs = *m_request.loudness;
    options.extraDelayMs = delay;
    const SoundSetFitter fitter(set, options);
    m_console.note(QStringLiteral("Набор звуков: %1, задержка при записи %2 мс; громкость %3 LUFS, пики до %4 дБTP, %5")
                       .arg(set.displayFolder())
                       .arg(delay)
                       .arg(DecimalText::number(options.loudnessLufs, 1))
                       .arg(DecimalText::number(options.ceilingDbtp, 1))
                       .arg(m_request.stretch ? QStringLiteral("длинное — ускорить (до 1,5 раза), остаток затухает")
                                              : QStringLiteral("длинное — затухает к концу окна записи")));

    // Which slots, from which files.
    QList<QPair<int, QString>> work;
    const auto stopAsked = [this] { return m_stop.requested(); };
    // Run for a single slot too, not just to pick the curable ones: a dry run takes its remaining
    // findings from this report. A stop here comes before any fit, hence the empty list and the
    // zero.
    const SoundSetReport before = SoundSetCheck(set).run({delay, {}}, stopAsked);
    if (before.stopped)
        return stopped({}, 0, archive);
    if (m_request.fitAll) {
        // An empty list is no error: the loop below does nothing, and the second check and the
        // packing still follow.
        for (int slot : SoundSetFitter::curableSlots(before))
            work << qMakePair(slot, fitter.sourceFor(slotAt(slot)));
        if (work.isEmpty())
            m_console.note(QStringLiteral("Подгонять нечего: проверка не нашла того, что исправит подгонка"));
    } else {
        const SoundSlot &slot = slotAt(m_request.slot);
        // Without a named file the fitter supplies the source; an empty answer means the set has
        // nothing to fit this slot from.
        QString source = m_request.source.isEmpty() ? fitter.sourceFor(slot) : m_request.source;
        if (source.isEmpty()) {
            m_console.tell(QStringLiteral("%1: в наборе нет его файла; укажите звук: soundsetup-cli fit --sounds ПАПКА %2 ФАЙЛ")
                               .arg(slotName(slot))
                               .arg(slot.Index));
            return ExitCode::Usage;
        }
        if (!m_request.source.isEmpty() && !QFileInfo::exists(source)) {
            m_console.tell(QStringLiteral("Файл не найден: %1").arg(QDir::fromNativeSeparators(source)));
            return ExitCode::Usage;
        }
        work << qMakePair(m_request.slot, source);
    }

    QJsonArray fits;
    int failed = 0;
    int unreadable = 0;
    QList<int> fitted;
    for (const auto &[index, source] : work) {
        const SoundSlot &slot = slotAt(index);
        const SoundSetFitter::SlotFit fit = fitter.fit(slot, source, m_request.dryRun, stopAsked);
        // A fit cut short is neither a success nor a failure, so it is left out of both the JSON
        // and the counts.
        if (fit.stopped)
            break;
        fits.append(fitJson(slot, fit));
        if (fit.ok) {
            fitted << index;
            if (!m_request.json)
                m_console.result(QStringLiteral("%1: %2").arg(slotName(slot), fit.summary));
            continue;
        }
        // The loop goes on, so one bad slot does not keep the others from being fitted. Passing
        // both strings to one arg() call fills them in a single pass, so a "%1" inside the error
        // text is left as it is.
        m_console.tell(QStringLiteral("%1: не подогнан: %2").arg(slotName(slot), fit.error));
        // A source that is no sound is the operator's to mend; a file that
        // could not be written is the machine's.
        if (fit.writeFailed)
            ++failed;
        else
            ++unreadable;
    }
    // Put in before the stop is looked at, so an interrupted run still lists the slots it
    // finished. The signal itself is asked about, not fit.stopped, which also catches one that
    // came during the last fit.
    json.insert(QStringLiteral("fits"), fits);
    // What a stop leaves: the slots fitted so far in a folder of the set's
    // own; an archive is not written at all.
    if (m_stop.requested())
        return stopped(fitted, work.size(), archive);

    int code = ExitCode::Ok;
    if (m_request.dryRun) {
        // What the fits would leave: every finding but those of the slots
        // fitted that a fit cures.
        QList<Finding> left;
        // A finding is dropped only if its slot was fitted and its verdict is one a fit cures.
        // With slots 3 and 5 asked for and 5 failing, the findings of 5 stay; one without a
        // verdict stays in any case.
        for (const Finding &f : before.findings) {
            if (!(fitted.contains(f.slot) && f.verdict && fitCures(*f.verdict)))
                left << f;
        }
        for (const Finding &f : left)
            m_console.tell(f.text);
        m_console.note(left.isEmpty() ? QStringLiteral("Ничего не записано (--dry-run); после подгонки неполадок не останется")
                                      : QStringLiteral("Ничего не записано (--dry-run); после подгонки останется неполадок — %1")
                                            .arg(left.size()));
        json.insert(QStringLiteral("findings"), JsonParts::findings(left));
        code = left.isEmpty() ? ExitCode::Ok : ExitCode::FindingsRefused;
    } else {
        // The set is checked again from its folder, so the findings and the exit code describe
        // what was really written.
        const SoundSetReport after = SoundSetCheck(set).run({delay, {}}, stopAsked);
        // The slots fitted stand; the archive of a set not checked to its end is not written.
        if (after.stopped)
            return stopped(fitted, work.size(), archive);
        for (const QString &line : after.lines())
            m_console.tell(line);
        m_console.note(QStringLiteral("Набор звуков %1: подогнано слотов — %2, %3")
                           .arg(after.folder)
                           .arg(fitted.size())
                           .arg(findingsText(after)));
        json.insert(QStringLiteral("findings"), JsonParts::findings(after.findings));
        code = checkExitCode(after);
        if (!archive.isEmpty()) {
            // Findings that remain do not prevent the packing; they only show in the exit code.
            // Keep is passed although the target was looked at before the work, since a file may
            // have appeared there during the fitting.
            const SoundSetArchive::Packed packed = SoundSetArchive::packSet(
                set, archive, m_request.force ? SoundSetArchive::Existing::Replace : SoundSetArchive::Existing::Keep);
            if (!packed.error.isEmpty()) {
                m_console.tell(packed.error);
                return ExitCode::DeviceFailed;
            }
            m_console.note(QStringLiteral("Подогнанный набор записан в %1").arg(QDir::fromNativeSeparators(archive)));
        }
    }
    // With a single slot an unusable source decides the code: in a dry run it gives 2 even where
    // the findings left would give 3. When all slots are fitted, such a source counts only through
    // what the check still finds.
    if (unreadable > 0 && !m_request.fitAll)
        return ExitCode::Usage;
    // A fit that could not be written gives 1, whatever the check said.
    return failed > 0 ? ExitCode::DeviceFailed : code;
}
