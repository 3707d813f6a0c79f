/*
 * Takes one source file through decoding, fitting and encoding as WAV, and hands the bytes to
 * SoundSetEdit as the last step. A stage that fails or is stopped returns early with the error
 * text filled in, so ok turns true only at the very end. Stop requests are looked at up to the end
 * of the fitting and not after it. The operator's summary line is worded from the same fit result
 * that goes into the slot's history.
 */
#include "SoundSetFitter.h"

#include "DecimalText.h"
#include "FitSource.h"
#include "FitWording.h"
#include "SoundFile.h"
#include "SoundLevels.h"
#include "SoundSetEdit.h"
#include "SoundSlot.h"
#include "SoundWriter.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Builds the line from the parts that apply, joined by "; ". A source of 1200 ms that is audible
// from 80 to 1000 ms gives 80 ms cut at the start, 200 ms at the end and an audible length of 920
// ms.
QString summaryOf(const SoundSlot &slot, const QString &source, const SoundFit::Result &r, const FitOptions &o)
{
    QStringList did;
    const int lead = r.audibleFromMs;
    const int tail = r.sourceMs - r.audibleToMs;
    // What rounds to nothing is not said.
    QStringList trimmed;
    if (lead >= 5)
        trimmed << QStringLiteral("в начале %1").arg(DecimalText::seconds(lead));
    if (tail >= 5)
        trimmed << QStringLiteral("в конце %1").arg(DecimalText::seconds(tail));
    if (!trimmed.isEmpty())
        did << QStringLiteral("тишина срезана (%1)").arg(trimmed.join(QStringLiteral(", ")));
    // The set view's row says the same in the same words (FitWording).
    const int audible = r.audibleToMs - r.audibleFromMs;
    const FitHistory::Did done = FitWording::didOf(r);
    QStringList shortened;
    // Speeding up and cutting can both apply; an empty wording means that the fit did not do it.
    if (const QString faster = FitWording::spedUp(done); !faster.isEmpty())
        shortened << faster + QStringLiteral(" без смены высоты");
    if (const QString cut = FitWording::cut(done); !cut.isEmpty())
        shortened << cut;
    if (!shortened.isEmpty())
        did << QStringLiteral("звук длиной %1 не помещается в окно записи (%2): %3")
                   .arg(DecimalText::seconds(audible), DecimalText::seconds(slot.RecordWindowMs),
                        shortened.join(QStringLiteral(", ")));
    // A source loudness that is not finite cannot be shown as a starting value, so only the level
    // reached is named.
    if (!std::isfinite(r.sourceLufs))
        did << QStringLiteral("громкость %1 LUFS").arg(DecimalText::signedNumber(r.lufs, 1));
    else if (const QString louder = FitWording::louder(done); !louder.isEmpty())
        did << QStringLiteral("%1 (%2 → %3 LUFS)")
                   .arg(louder, DecimalText::signedNumber(r.sourceLufs, 1), DecimalText::signedNumber(r.lufs, 1));
    else
        did << QStringLiteral("громкость %1 → %2 LUFS").arg(DecimalText::signedNumber(r.sourceLufs, 1), DecimalText::signedNumber(r.lufs, 1));
    // The figure has one decimal: a limit of 0.04 dB would read as 0.0, so it is left out.
    if (r.limitedDb > 0.05)
        did << QStringLiteral("пики приглушены на %1 дБ").arg(DecimalText::signedNumber(r.limitedDb, 1));
    // With a target of -16 LUFS, a result of -17.2 is mentioned and one of -16.4 is not.
    if (std::abs(r.lufs - o.loudnessLufs) > 0.5)
        did << QStringLiteral("до %1 LUFS не дотянуть, не исказив пики").arg(DecimalText::signedNumber(o.loudnessLufs, 1));
    if (o.extraDelayMs > 0)
        did << QStringLiteral("в начале %1 мс тишины на задержку при записи").arg(o.extraDelayMs);
    QString line = QStringLiteral("%1 → %2: %3").arg(QFileInfo(source).fileName(), SoundSet::baseName(slot),
                                                    did.join(QStringLiteral("; ")));
    if (r.sourceClipped)
        line += QStringLiteral(". Источник был перегружен: искажения останутся и после подгонки");
    return line;
}

} // namespace

SoundSetFitter::SoundSetFitter(SoundSet set, FitOptions options)
    : m_set(std::move(set))
    , m_options(options)
{
}

QString SoundSetFitter::sourceFor(const SoundSlot &slot) const
{
    const SoundSetEdit edit(m_set.folder());
    const QString kept = edit.currentSource(slot);
    if (!kept.isEmpty())
        return kept;
    // The path is handed on only when the file exists, so an empty string tells the caller there
    // is nothing to fit from.
    const SoundSet::File file = m_set.file(slot);
    return file.exists ? file.path : QString();
}

SoundSetFitter::SlotFit SoundSetFitter::fit(const SoundSlot &slot, const QString &source, bool dryRun,
                                            const std::function<bool()> &stopAsked) const
{
    SlotFit out;
    out.slot = slot.Index;
    out.source = source;
    // Latches: once out.stopped is set, here or by a stage below, stopAsked is not called again
    // and the call just fills in the error text.
    const auto stopped = [&] {
        out.stopped = out.stopped || (stopAsked && stopAsked());
        if (out.stopped)
            out.error = QStringLiteral("остановлено");
        return out.stopped;
    };
    if (stopped())
        return out;
    const FitSource read = FitSource::read(source, slot, m_options, stopAsked);
    const SoundFile &file = read.file();
    // Comes before the isPlayable test, so that a read given up halfway is reported as stopped and
    // not as a bad file.
    if (read.stopped()) {
        out.stopped = true;
        stopped();
        return out;
    }
    if (!file.isPlayable()) {
        out.error = QStringLiteral("%1: %2").arg(QDir::fromNativeSeparators(source), file.problemText());
        return out;
    }
    if (read.changed()) {
        out.error = QStringLiteral("%1: файл изменился, пока читался: подгоните его ещё раз").arg(QDir::fromNativeSeparators(source));
        return out;
    }
    out.before = file.sound();
    out.result = read.fit(slot, m_options, stopAsked);
    // The last look: from here on the slot is written whole.
    out.stopped = out.result.stopped;
    // Tested before the audible flag, so that a fit given up is not reported as a source with
    // nothing to hear.
    if (stopped())
        return out;
    if (!out.result.audible) {
        out.error = QStringLiteral("%1: в файле нет ничего громче %2 дБ ниже его пика: подгонять нечего")
                        .arg(QDir::fromNativeSeparators(source))
                        .arg(int(-SoundLevels::AudibleDb));
        return out;
    }
    // Encoded in a dry run too, so a sound that cannot be turned into WAV shows up there as well.
    const QByteArray wav = SoundWriter::wav16(out.result.sound, QStringLiteral("подогнан из %1").arg(QFileInfo(source).fileName()));
    if (wav.isEmpty()) {
        out.error = QStringLiteral("%1: звук не удалось записать в WAV").arg(SoundSet::baseName(slot));
        out.writeFailed = true;
        return out;
    }
    out.after = std::make_shared<const DecodedSound>(out.result.sound);
    // Set before the file is placed: when placing fails, summary and after are filled although ok
    // is false, so callers must look at ok first.
    out.summary = summaryOf(slot, source, out.result, m_options);
    if (!dryRun) {
        SoundSetEdit edit(m_set.folder());
        const SoundSetEdit::Done done = edit.place(
            slot, source,
            {wav, out.result.sourceClipped,
             m_options.shorten == FitOptions::Shorten::Stretch ? QStringLiteral("stretch") : QStringLiteral("fade"),
             out.result.lufs, FitWording::didOf(out.result)});
        if (!done.ok) {
            out.error = done.error;
            out.writeFailed = true;
            return out;
        }
    }
    out.ok = true;
    return out;
}

// Reports are looked up by slot.Index, while the order of the result follows soundSlots(). The
// break keeps a slot from being listed twice: one that is both TooQuiet and SilentStart is added
// at the first of them.
QList<int> SoundSetFitter::curableSlots(const SoundSetReport &report)
{
    QList<int> slots;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        for (SlotVerdict v : report.slots[slot.Index].verdicts) {
            if (fitCures(v)) {
                slots << slot.Index;
                break;
            }
        }
    }
    return slots;
}
