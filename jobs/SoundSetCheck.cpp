#include "SoundSetCheck.h"

#include "DecimalText.h"
#include "JobTexts.h"
#include "RecordAllJob.h"
#include "SoundLevels.h"
#include "SoundMatch.h"
#include "SoundSetEdit.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Severity = Finding::Severity;

// "в 1 месте", "в 21 месте", "в 2 местах", "в 11 местах".
QString inPlaces(int count)
{
    // 21 leaves 1 by 10 and 21 by 100, so it takes the singular; 11 and 111 leave 11 by 100 and do
    // not.
    const bool one = count % 10 == 1 && count % 100 != 11;
    return QStringLiteral("в %1 %2").arg(count).arg(one ? QStringLiteral("месте") : QStringLiteral("местах"));
}

QString fileName(const QString &path)
{
    return QDir::fromNativeSeparators(path).section(QLatin1Char('/'), -1);
}

// The name comes from the report's path, so run() has to fill that in before a check adds
// anything.
QString slotLabel(const SoundSlot &slot, const SlotReport &file)
{
    return QStringLiteral("%1 (%2)").arg(slot.caption(), fileName(file.path));
}

// Each check below calls this for what it finds; the checks are called in
// the order of SlotVerdict, so a slot's verdicts and lines keep that order.
using Add = std::function<void(SlotVerdict, Severity, const QString &)>;

// The problem picks the verdict; one without a verdict of its own counts as Unplayable.
void checkUnplayable(const SoundFile &file, const Add &add)
{
    add(verdictOf(file.problem()).value_or(SlotVerdict::Unplayable), Severity::Error, file.problemText());
}

void checkTruncated(const SoundFile &file, const Add &add)
{
    if (!file.isTruncated())
        return;
    add(SlotVerdict::Truncated, Severity::Warning,
        file.declaredMs() > 0
            ? QStringLiteral("файл оборван: заголовок обещает %1 звука, а в файле только %2")
                  .arg(DecimalText::seconds(file.declaredMs()), DecimalText::seconds(file.durationMs()))
            : QStringLiteral("файл оборван: в нём только %1 звука").arg(DecimalText::seconds(file.durationMs())));
}

// Where the sound ends as a cut would be heard: the end of its last sample
// louder than CutTailDb under its peak or than the audible level, whichever
// is lower. A quiet sound's tail is heard to be cut well under the audible
// level.
int endMs(const DecodedSound &sound, const SoundLevels &levels)
{
    const double db = std::min(SoundLevels::AudibleDb, levels.peakDb() - SoundSetCheck::CutTailDb);
    const float level = float(std::pow(10.0, db / 20));
    for (std::size_t i = sound.samples.size(); i-- > 0;) {
        if (std::abs(sound.samples[i]) > level)
            return std::max(levels.audibleToMs(),
                            int((static_cast<long long>(i + 1) * 1000 + sound.rate / 2) / sound.rate));
    }
    return levels.audibleToMs();
}

// The recording takes the sound's part from the extra delay on, for the
// slot's window. A sound too long is judged by where it stops being heard,
// but its length is the file's, as the set view's table shows it; where the
// two differ (silence or a faint tail at the end) both are said.
void checkRecordedPart(const SoundSlot &slot, const DecodedSound &sound, const SoundLevels &levels, int lengthMs,
                       int delayMs, bool isMp3, const Add &add)
{
    if (!levels.isAudible())
        return;
    const int window = slot.RecordWindowMs;
    const int recordingEnd = delayMs + window;
    if (const int end = endMs(sound, levels); end > recordingEnd) {
        const QString heard = DecimalText::seconds(end);
        const QString length = DecimalText::seconds(lengthMs) == heard
                                   ? heard
                                   : QStringLiteral("%1 (слышен до %2)").arg(DecimalText::seconds(lengthMs), heard);
        add(SlotVerdict::TooLong, Severity::Warning,
            delayMs == 0 ? QStringLiteral("звук длится %1, а на запись отведено %2: конец будет обрезан")
                               .arg(length, DecimalText::seconds(window))
                         : QStringLiteral("звук длится %1, а с задержкой при записи %2 мс запись захватит его "
                                          "только до %3: конец будет обрезан")
                               .arg(length)
                               .arg(delayMs)
                               .arg(DecimalText::seconds(recordingEnd)));
    }
    if (levels.audibleToMs() <= delayMs) {
        add(SlotVerdict::LeftEmpty, Severity::Warning,
            QStringLiteral("звук слышен только до %1, а с задержкой при записи %2 мс запись начнётся позже: "
                           "слот останется пустым")
                .arg(DecimalText::seconds(levels.audibleToMs()))
                .arg(delayMs));
    } else if (levels.audibleFromMs() < delayMs) {
        add(SlotVerdict::HeadCut, Severity::Information,
            QStringLiteral("задержка при записи %1 мс срежет начало звука: он слышен уже с %2")
                .arg(delayMs)
                .arg(DecimalText::seconds(levels.audibleFromMs())));
    } else if (const int lead = levels.audibleFromMs() - delayMs; lead >= SoundSetCheck::SilentStartMs || (isMp3 && lead >= SoundSetCheck::Mp3DelayMs)) {
        // An MP3 decoder starts with the encoder's delay unless the file
        // says how long it is: worth naming. Whether the source itself began
        // with silence is not known here, so both are said.
        add(SlotVerdict::SilentStart, Severity::Information,
            isMp3 ? QStringLiteral("звук начинается только с %1 — это задержка кодировщика MP3 или тишина в начале "
                                   "самого звука: запись начнётся с тишины")
                        .arg(DecimalText::seconds(levels.audibleFromMs()))
                  : QStringLiteral("звук начинается только с %1: запись начнётся с тишины")
                        .arg(DecimalText::seconds(levels.audibleFromMs())));
    }
}

// The share of a sound's power above SpeakerLowHz, through a fourth-order
// Butterworth high-pass (two biquads).
double shareAboveSpeakerLow(const DecodedSound &sound)
{
    if (sound.rate <= 0 || sound.samples.empty())
        return 1;
    const double w = 2 * std::numbers::pi * SoundSetCheck::SpeakerLowHz / sound.rate;
    std::vector<double> x(sound.samples.begin(), sound.samples.end());
    double total = 0;
    for (const double v : x)
        total += v * v;
    if (total <= 0)
        return 1;
    for (const double q : {0.54119610, 1.30656296}) {
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
        const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double &v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    double above = 0;
    for (const double v : x)
        above += v * v;
    return above / total;
}

void checkLevels(const DecodedSound &sound, const SoundLevels &levels, const std::optional<FitHistory::Change> &fit,
                 const Add &add)
{
    if (levels.peakDb() > SoundLevels::NothingDb && levels.peakDb() < SoundLevels::QuietPeakDb)
        add(SlotVerdict::TooQuiet, Severity::Warning,
            QStringLiteral("звук очень тихий: пик %1 дБ, а нужно не ниже %2 дБ")
                .arg(DecimalText::signedNumber(levels.peakDb(), 1), DecimalText::signedNumber(SoundLevels::QuietPeakDb, 0)));
    if (levels.clippedRuns() > 0)
        add(SlotVerdict::Clipped, Severity::Warning,
            QStringLiteral("звук перегружен: пики срезаны %1, запись будет хрипеть")
                .arg(inPlaces(levels.clippedRuns())));
    else if (levels.peakDb() >= -SoundSetCheck::FullScaleMarginDb)
        add(SlotVerdict::AtFullScale, Severity::Warning,
            QStringLiteral("звук на пределе уровня — запишется с хрипом; подгонка убавит"));
    // The fitted file is under its ceiling; what the source's clipping
    // broke, no fit mends.
    if (fit && fit->sourceClipped)
        add(SlotVerdict::SourceClipped, Severity::Warning,
            QStringLiteral("источник был перегружен (%1): подгонка не убирает хрип — найдите запись чище")
                .arg(fit->sourceName));
    if (!levels.isAudible())
        add(SlotVerdict::Silent, Severity::Warning,
            QStringLiteral("в файле нет ничего громче %1 дБ: слот останется пустым")
                .arg(DecimalText::signedNumber(SoundLevels::AudibleDb, 0)));
    else if (shareAboveSpeakerLow(sound) < SoundSetCheck::SpeakerShare)
        add(SlotVerdict::TooLow, Severity::Warning,
            QStringLiteral("почти вся мощность звука ниже 300 Гц: маленький динамик устройства его почти не "
                           "воспроизведёт, и проверка устройства его не услышит"));
}

// The format names a file's extension stands for; none for an extension
// that says nothing (or one this does not know).
QStringList formatsOfExtension(const QString &suffix)
{
    // Lower case first, so "WAV" and "wav" agree. The names returned have to match
    // SoundFile::format() letter for letter, as checkName() compares them as they stand.
    const QString ext = suffix.toLower();
    if (ext == QLatin1String("wav") || ext == QLatin1String("wave"))
        return {QStringLiteral("WAV")};
    if (ext == QLatin1String("flac"))
        return {QStringLiteral("FLAC")};
    if (ext == QLatin1String("aif") || ext == QLatin1String("aiff") || ext == QLatin1String("aifc"))
        return {QStringLiteral("AIFF")};
    if (ext == QLatin1String("w64"))
        return {QStringLiteral("W64")};
    if (ext == QLatin1String("rf64"))
        return {QStringLiteral("RF64")};
    if (ext == QLatin1String("caf"))
        return {QStringLiteral("CAF")};
    if (ext == QLatin1String("au") || ext == QLatin1String("snd"))
        return {QStringLiteral("AU")};
    if (ext == QLatin1String("ogg") || ext == QLatin1String("oga"))
        return {QStringLiteral("Ogg Vorbis"), QStringLiteral("Opus"), QStringLiteral("Ogg")};
    if (ext == QLatin1String("opus"))
        return {QStringLiteral("Opus")};
    if (ext == QLatin1String("mp3"))
        return {QStringLiteral("MP3")};
    return {};
}

void checkName(const SoundSlot &slot, const SoundSet::File &where, const SoundFile &file, const Add &add)
{
    if (where.caseDiffers)
        add(SlotVerdict::OtherCase, Severity::Information,
            QStringLiteral("взят этот файл: в наборе он называется %1, буквы отличаются регистром")
                .arg(SoundSet::baseName(slot)));
    const QString suffix = QFileInfo(where.path).suffix();
    const QStringList named = formatsOfExtension(suffix);
    // Opus under .ogg passes, since that extension allows three names, while FLAC under .wav is
    // reported. An unknown extension gives an empty list and so no line.
    if (file.isPlayable() && !named.isEmpty() && !named.contains(file.format()))
        add(SlotVerdict::NamedOtherFormat, Severity::Information,
            QStringLiteral("это %1 под именем .%2: будет прочитан как %1").arg(file.format(), suffix));
    if (!where.others.isEmpty())
        add(SlotVerdict::SeveralFiles, Severity::Information,
            QStringLiteral("под именем слота несколько файлов: взят этот, а не %1")
                .arg(where.others.join(QStringLiteral(", "))));
}

// "слоты 4 и 5", "слоты 4, 5 и 7".
QString slotList(const std::vector<int> &slots)
{
    // Needs a list that is not empty, for takeLast(), and reads properly from two slots on: 4, 5,
    // 7 splits into "4, 5" and "7".
    QStringList numbers;
    for (const int slot : slots)
        numbers << QString::number(slot);
    const QString last = numbers.takeLast();
    return QStringLiteral("слоты %1 и %2").arg(numbers.join(QStringLiteral(", ")), last);
}

// Different sounds that the device's check would not tell apart: worth
// knowing before recording, since a mix-up between them goes unseen.
void checkAlike(SoundSetReport &report)
{
    // Filled by slot number, so the groups that come back name slots directly.
    SoundMatch::Sounds sounds;
    for (const SoundSlot &slot : soundSlots())
        sounds[slot.Index] = report.slots[slot.Index].sound;
    const SoundMatch match(sounds);
    for (const std::vector<int> &group : match.alikeGroups()) {
        for (const int slot : group)
            report.slots[std::size_t(slot)].verdicts << SlotVerdict::Alike;
        // Each slot of the group carries the verdict, but the line is written once, under the
        // group's first slot.
        report.findings << Finding{group.front(), Severity::Information,
                                   QStringLiteral("%1 звучат почти одинаково: проверка устройства их не различит")
                                       .arg(slotList(group)),
                                   SlotVerdict::Alike};
    }
}

// Rounds up, so a sound 1 µs late is told as 1 ms and not as 0; 1000 stays 1 and 1001 becomes 2.
int wholeMsUp(std::chrono::microseconds us)
{
    return int((us.count() + 999) / 1000);
}

// Rounds to the nearest: 1499 µs gives 1, 1500 gives 2.
int wholeMs(std::chrono::microseconds us)
{
    return int((us.count() + 500) / 1000);
}

} // namespace

SoundSetCheck::SoundSetCheck(SoundSet set)
    : m_set(std::move(set))
{
}

SoundSetReport SoundSetCheck::run(const Conditions &conditions, const std::function<bool()> &stopAsked) const
{
    SoundSetReport report;
    report.folder = m_set.displayFolder();
    const std::array<SoundSet::File, SlotCount> files = m_set.files();

    // Every file missing says nothing the folder's own absence does not.
    const bool anyFile = std::any_of(files.begin(), files.end(), [](const SoundSet::File &f) { return f.exists; });
    if (!m_set.exists())
        report.refusal = m_set.whyNotThere();
    else if (!anyFile)
        report.refusal = JobTexts::noSetFile(report.folder);
    if (!report.refusal.isEmpty())
        report.findings << Finding{-1, Severity::Error, report.refusal};
    report.checked = conditions.slots;

    // The job hands each sound to the player this long before it is due; a
    // slower output cannot be made up for, and every sound starts late.
    const std::chrono::microseconds late = conditions.outputLatency - RecordAllJob::playerHeadStart();
    if (late.count() > 0)
        report.findings << Finding{-1, Severity::Information,
            QStringLiteral("Вывод звука — звук доходит до выхода за %1 мс, поэтому каждый "
                           "звук начнётся на %2 мс позже, чем нужно для записи; обычно так "
                           "бывает с выводом через Bluetooth или по сети")
                .arg(wholeMs(conditions.outputLatency))
                .arg(wholeMsUp(late))};

    // What fitting left of each slot's file: whether its source was clipped.
    const SoundSetEdit edit(m_set.folder());
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot) || !conditions.slots.contains(slot.Index))
            continue;
        SlotReport &r = report.slots[slot.Index];
        const SoundSet::File &where = files[slot.Index];
        r.path = where.path;
        r.caseDiffers = where.caseDiffers;
        if (!report.refusal.isEmpty()) {
            r.verdicts << SlotVerdict::Missing;
            continue;
        }
        if (stopAsked && stopAsked()) {
            report.stopped = true;
            return report;
        }
        const SoundFile file = SoundFile::read(where.path, stopAsked);
        if (file.problem() == SoundFile::Problem::Stopped) {
            report.stopped = true;
            return report;
        }
        r.problem = file.problem();
        r.sound = file.sound();
        r.durationMs = file.durationMs();
        r.declaredMs = file.declaredMs();

        const Add add = [&](SlotVerdict verdict, Severity severity, const QString &what) {
            r.verdicts << verdict;
            report.findings << Finding{slot.Index, severity, QStringLiteral("%1 — %2").arg(slotLabel(slot, r), what), verdict};
        };
        if (!file.isPlayable()) {
            checkUnplayable(file, add);
            // Cut before its first sample: the alert tone, and the reason.
            if (file.problem() == SoundFile::Problem::BrokenOff)
                r.verdicts << SlotVerdict::Truncated;
            checkName(slot, where, file, add);
            continue;
        }
        // Measured over the whole sound as it streamed through; only its
        // start is kept.
        const SoundLevels &levels = file.levels();
        r.peakDb = levels.peakDb();
        r.audibleFromMs = levels.audibleFromMs();
        r.audibleToMs = levels.audibleToMs();
        r.clippedRuns = levels.clippedRuns();

        checkTruncated(file, add);
        checkRecordedPart(slot, *file.sound(), levels, file.durationMs(), conditions.extraDelayMs, file.isMp3(), add);
        const std::optional<FitHistory::Change> fit = edit.currentFit(slot);
        if (fit)
            r.fit = fit->did;
        checkLevels(*file.sound(), levels, fit, add);
        checkName(slot, where, file, add);
    }
    if (stopAsked && stopAsked()) {
        report.stopped = true;
        return report;
    }
    checkAlike(report);
    return report;
}
