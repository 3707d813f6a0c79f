/*
 * Tests fitting sounds into a sound-set folder and taking them back, on real audio files in a
 * temporary tree. A test writes tones, lets a SoundSetFitter put one in a slot, then asks a
 * SoundSetEdit what is current, kept or undoable. The two objects share nothing here but the
 * folder's path, so what one wrote the other must find on disk. The last tests add SoundSetCheck:
 * its report names the curable slots, the fitter treats them, and a second run must show the
 * finding gone or changed.
 */
#include "FitHistory.h"
#include "MonoFile.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetEdit.h"
#include "SoundSetFitter.h"
#include "SoundSlot.h"
#include "ToneFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace {

// A file that cannot be opened reads as empty, so the comparison with a tone's bytes is what
// fails.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists plain files only, so the folder of kept sources never shows in a set's listing. The order
// goes by character code, capitals before small letters and a dot before an underscore:
// 02_FIRE.WAV leads 02_fire.flac, and 02_fire.wav leads 02_fire_old.wav.
QStringList namesIn(const QDir &dir)
{
    return dir.entryList(QDir::Files, QDir::Name);
}

const SoundSlot &Shot = slotAt(2);   // 02_fire.wav, a 0.7-s window
const SoundSlot &Medic = slotAt(11); // 11_medic.wav, 1.5 s

} // namespace

// No test leans on another: Qt Test calls init() before each of them, and before each data row, so
// every one starts with an empty set.
class TstSetEdit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void placeKeepsTheSourceAndEveryReplacedFile();
    void aFitFromTheSlotsOwnFileMovesIt();
    void undoPutsBackWhatWasThereAndRedoTheFit_data();
    void undoPutsBackWhatWasThereAndRedoTheFit();
    void nothingToUndo();
    void aFileChangedByHandIsNoLongerTheFits();
    void aRefitStartsFromTheKeptSource();
    void twoSourcesOfOneNameAreBothKept();
    void aDryRunWritesNothing();
    void aFileThatCannotBeWrittenLosesNothing();
    void aClippedSourceStaysAFinding();
    void fittingCuresWhatTheCheckFound_data();
    void fittingCuresWhatTheCheckFound();

private:
    // Owns the tree on disk. The two QDir members are bare paths into it and go stale once it is
    // replaced or destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QDir m_set;
    QDir m_outside;
};

// Assigning to m_dir deletes the previous test's tree. A QDir creates nothing by itself, so mkpath
// has to make both folders first.
void TstSetEdit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sounds")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("downloads")));
    m_set = QDir(m_dir->filePath(QStringLiteral("sounds")));
    m_outside = QDir(m_dir->filePath(QStringLiteral("downloads")));
}

void TstSetEdit::placeKeepsTheSourceAndEveryReplacedFile()
{
    // The two spellings are two files only where the file system tells letter case apart. The
    // lengths differ, 400, 300 and 200 ms, so the bytes would show a mix-up.
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.wav")), 400), QString());
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_FIRE.WAV")), 300), QString());
    // After the length come the level in dB, the silence ahead of the tone in ms and the
    // libsndfile format. Level and silence are spelled out here just to reach the format.
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.flac")), 200, -6, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), QString());
    // Another slot's file and a file that only starts like the slot's stay.
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("03_hotfire.wav")), 300), QString());
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire_old.wav")), 300), QString());
    const QString source = m_outside.filePath(QStringLiteral("gunshot.wav"));
    QCOMPARE(writeTone(source, 1300, -20, 200), QString());
    const QByteArray exactBefore = bytesOf(m_set.filePath(QStringLiteral("02_fire.wav")));

    SoundSetEdit edit(m_set.path());
    QCOMPARE(edit.slotFiles(Shot), (QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("02_FIRE.WAV"),
                                               QStringLiteral("02_fire.flac")}));
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    const SoundSetFitter::SlotFit fit = fitter.fit(Shot, source, false);
    QVERIFY2(fit.ok, qPrintable(fit.error));

    QCOMPARE(namesIn(m_set), (QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("02_fire_old.wav"),
                                          QStringLiteral("03_hotfire.wav")}));
    const QDir kept = edit.slotSources(Shot);
    QCOMPARE(kept.path(), m_set.filePath(QStringLiteral("исходники/02_fire")));
    QCOMPARE(namesIn(kept), (QStringList{QStringLiteral("02_FIRE.WAV"), QStringLiteral("02_fire.flac"),
                                         QStringLiteral("02_fire.wav"), QStringLiteral("gunshot.wav"),
                                         QString::fromUtf8(FitHistory::FileName)}));
    QCOMPARE(bytesOf(kept.filePath(QStringLiteral("02_fire.wav"))), exactBefore);
    QCOMPARE(bytesOf(kept.filePath(QStringLiteral("gunshot.wav"))), bytesOf(source));
    QVERIFY(QFileInfo::exists(source));

    // The written file is 16-bit mono and is what the fit made.
    SF_INFO info{};
    // sf_open fills info from the file's header, so it can still be read after the close.
    SNDFILE *written = sf_open(QFile::encodeName(m_set.filePath(QStringLiteral("02_fire.wav"))).constData(), SFM_READ, &info);
    QVERIFY(written);
    sf_close(written);
    QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(info.channels, 1);
    // The casts give QCOMPARE two sides of one type; libsndfile's own frame count is 64 bits wide.
    QCOMPARE(int(info.frames), int(fit.after->frames()));

    // edit was made before the fit, so it has to look the fit up when asked and cannot answer from
    // what it saw at the start.
    const std::optional<FitHistory::Change> current = edit.currentFit(Shot);
    QVERIFY(current);
    QCOMPARE(current->sourceName, QStringLiteral("gunshot.wav"));
    QCOMPARE(current->replaced.size(), 3);
    QCOMPARE(edit.currentSource(Shot), kept.filePath(QStringLiteral("gunshot.wav")));
    QVERIFY(edit.canUndo(Shot));
    QVERIFY(!edit.canRedo(Shot));
}

// A source from outside is copied and left where it was. The slot's own file is moved instead: it
// goes to the kept sources under its old spelling, and the fit takes the slot's standard name.
void TstSetEdit::aFitFromTheSlotsOwnFileMovesIt()
{
    // A sound saved on Windows under another letter case, too long.
    const QString own = m_set.filePath(QStringLiteral("11_Medic.wav"));
    QCOMPARE(writeTone(own, 2500, -12, 300), QString());
    const QByteArray before = bytesOf(own);
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    QCOMPARE(fitter.sourceFor(Medic), own);
    const SoundSetFitter::SlotFit fit = fitter.fit(Medic, own, false);
    QVERIFY2(fit.ok, qPrintable(fit.error));

    const SoundSetEdit edit(m_set.path());
    QCOMPARE(namesIn(m_set), QStringList{QStringLiteral("11_medic.wav")});
    QCOMPARE(edit.currentSource(Medic), edit.slotSources(Medic).filePath(QStringLiteral("11_Medic.wav")));
    QCOMPARE(bytesOf(edit.currentSource(Medic)), before);
}

void TstSetEdit::undoPutsBackWhatWasThereAndRedoTheFit_data()
{
    QTest::addColumn<QStringList>("before"); // the slot's files before the fit
    QTest::newRow("one file") << QStringList{QStringLiteral("02_fire.wav")};
    // Undo has nothing to bring back here and must still take the fitted file away.
    QTest::newRow("no file") << QStringList{};
    QTest::newRow("a WAV and an FLAC") << QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("02_fire.flac")};
}

void TstSetEdit::undoPutsBackWhatWasThereAndRedoTheFit()
{
    QFETCH(QStringList, before);
    QMap<QString, QByteArray> original;
    int ms = 300;
    for (const QString &name : before) {
        // ms grows before it is used, 400 for the first file and 500 for the second, so the two
        // originals differ in their bytes.
        QCOMPARE(writeTone(m_set.filePath(name), ms += 100), QString());
        original[name] = bytesOf(m_set.filePath(name));
    }
    const QString source = m_outside.filePath(QStringLiteral("shot.wav"));
    QCOMPARE(writeTone(source, 900), QString());
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    QVERIFY(fitter.fit(Shot, source, false).ok);
    const QByteArray fitted = bytesOf(m_set.filePath(QStringLiteral("02_fire.wav")));

    SoundSetEdit edit(m_set.path());
    const SoundSetEdit::Done undone = edit.undo(Shot);
    QVERIFY2(undone.ok, qPrintable(undone.error));
    QCOMPARE(edit.slotFiles(Shot), before);
    for (const QString &name : before)
        QCOMPARE(bytesOf(m_set.filePath(name)), original[name]);
    // Only one fit was made, so one undo uses up the way back and opens the way forward.
    QVERIFY(!edit.canUndo(Shot));
    QVERIFY(edit.canRedo(Shot));
    QVERIFY(!edit.currentFit(Shot));

    const SoundSetEdit::Done redone = edit.redo(Shot);
    QVERIFY2(redone.ok, qPrintable(redone.error));
    // Redo clears the slot again as well: in the row with two files the FLAC must leave the set a
    // second time.
    QCOMPARE(edit.slotFiles(Shot), QStringList{QStringLiteral("02_fire.wav")});
    QCOMPARE(bytesOf(m_set.filePath(QStringLiteral("02_fire.wav"))), fitted);
    QVERIFY(edit.currentFit(Shot));
    // And undone again, the originals are still whole.
    QVERIFY(edit.undo(Shot).ok);
    for (const QString &name : before)
        QCOMPARE(bytesOf(m_set.filePath(name)), original[name]);
}

// A file that no fit wrote is not a change: with no history both undo and redo refuse, and the
// file stays.
void TstSetEdit::nothingToUndo()
{
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.wav")), 300), QString());
    SoundSetEdit edit(m_set.path());
    QVERIFY(!edit.canUndo(Shot));
    const SoundSetEdit::Done undone = edit.undo(Shot);
    QVERIFY(!undone.ok);
    QCOMPARE(undone.error, QStringLiteral("Для слота «Выстрел» нечего отменять"));
    QVERIFY(!edit.redo(Shot).ok);
    QCOMPARE(namesIn(m_set), QStringList{QStringLiteral("02_fire.wav")});
}

void TstSetEdit::aFileChangedByHandIsNoLongerTheFits()
{
    const QString source = m_outside.filePath(QStringLiteral("shot.wav"));
    QCOMPARE(writeTone(source, 900), QString());
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    QVERIFY(fitter.fit(Shot, source, false).ok);
    // Then the operator copies another sound over it.
    QVERIFY(QFile::remove(m_set.filePath(QStringLiteral("02_fire.wav"))));
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.wav")), 500, -3), QString());
    const SoundSetEdit edit(m_set.path());
    // A fit is current only while the slot's file is still the one it wrote; a file of the right
    // name is not enough.
    QVERIFY(!edit.currentFit(Shot));
    // If the kept shot.wav were still offered, the next fit would be made from the old sound and
    // not from the one just put in.
    QCOMPARE(fitter.sourceFor(Shot), m_set.filePath(QStringLiteral("02_fire.wav")));
}

void TstSetEdit::aRefitStartsFromTheKeptSource()
{
    const QString source = m_outside.filePath(QStringLiteral("long.wav"));
    QCOMPARE(writeTone(source, 2000, -10, 100), QString());
    // Nothing is set, so this relies on fading being the default way to shorten; the summary in
    // aDryRunWritesNothing() shows that it is.
    FitOptions fade;
    const SoundSetFitter fading(SoundSet(m_set.path()), fade);
    QVERIFY(fading.fit(Medic, source, false).ok);
    const SoundSetEdit edit(m_set.path());
    const QString kept = edit.currentSource(Medic);
    QCOMPARE(fading.sourceFor(Medic), kept);

    // Redone with a stretch: from the 2-s source, not from the 1.47-s fit.
    FitOptions stretch;
    stretch.shorten = FitOptions::Shorten::Stretch;
    const SoundSetFitter stretching(SoundSet(m_set.path()), stretch);
    // sourceFor() hands back a path already inside the kept sources. fit() must recognise it and
    // not store a second copy.
    const SoundSetFitter::SlotFit refit = stretching.fit(Medic, stretching.sourceFor(Medic), false);
    QVERIFY2(refit.ok, qPrintable(refit.error));
    // The tone's 2000 ms go into 1470, a ratio of about 1.36; the 100 ms of silence ahead of it do
    // not count. Starting from the 1470-ms result would need no stretch.
    QVERIFY(std::abs(refit.result.stretch - 2000.0 / 1470) < 0.01);
    QCOMPARE(edit.currentSource(Medic), kept);
    // The source is kept once; the first fit's file is kept as replaced.
    QCOMPARE(namesIn(edit.slotSources(Medic)),
             (QStringList{QStringLiteral("11_medic.wav"), QStringLiteral("long.wav"),
                          QString::fromUtf8(FitHistory::FileName)}));
    // Undo goes back to the first fit.
    const QByteArray first = bytesOf(edit.slotSources(Medic).filePath(QStringLiteral("11_medic.wav")));
    // A newly made SoundSetEdit can undo what the fitters did, so the history outlives the object
    // that wrote it.
    QVERIFY(SoundSetEdit(m_set.path()).undo(Medic).ok);
    QCOMPARE(bytesOf(m_set.filePath(QStringLiteral("11_medic.wav"))), first);
}

void TstSetEdit::twoSourcesOfOneNameAreBothKept()
{
    QVERIFY(m_outside.mkpath(QStringLiteral("a")));
    QVERIFY(m_outside.mkpath(QStringLiteral("b")));
    const QString first = m_outside.filePath(QStringLiteral("a/shot.wav"));
    const QString second = m_outside.filePath(QStringLiteral("b/shot.wav"));
    QCOMPARE(writeTone(first, 500, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440), QString());
    QCOMPARE(writeTone(second, 500, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 660), QString());
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    QVERIFY(fitter.fit(Shot, first, false).ok);
    QVERIFY(fitter.fit(Shot, second, false).ok);
    const SoundSetEdit edit(m_set.path());
    const QDir kept = edit.slotSources(Shot);
    QCOMPARE(bytesOf(kept.filePath(QStringLiteral("shot.wav"))), bytesOf(first));
    // The number goes before the extension. Had the second copy replaced the first, the earlier
    // fit would be left with the wrong source after an undo.
    QCOMPARE(bytesOf(kept.filePath(QStringLiteral("shot (2).wav"))), bytesOf(second));
    QCOMPARE(edit.currentSource(Shot), kept.filePath(QStringLiteral("shot (2).wav")));
}

void TstSetEdit::aDryRunWritesNothing()
{
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.wav")), 1300), QString());
    const QByteArray before = bytesOf(m_set.filePath(QStringLiteral("02_fire.wav")));
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    // With no fit made yet, sourceFor() gives the slot's own file, hence the same name on both
    // sides of the arrow in the summary.
    const SoundSetFitter::SlotFit fit = fitter.fit(Shot, fitter.sourceFor(Shot), true);
    QVERIFY(fit.ok);
    QVERIFY(fit.after);
    QVERIFY2(fit.summary.startsWith(QStringLiteral("02_fire.wav → 02_fire.wav: ")), qPrintable(fit.summary));
    // The fit keeps 0.03 s in hand: 0.67 of 0.70 s here, as 1.47 of 1.5 s for 11_medic.wav.
    QVERIFY2(fit.summary.contains(QStringLiteral("звук длиной 1,30 с не помещается в окно записи (0,70 с): обрезан с 1,30 до 0,67 с (затухание)")), qPrintable(fit.summary));
    QCOMPARE(namesIn(m_set), QStringList{QStringLiteral("02_fire.wav")});
    QCOMPARE(bytesOf(m_set.filePath(QStringLiteral("02_fire.wav"))), before);
    // namesIn() skips folders, so this needs its own check: not even an empty sources folder may
    // appear.
    QVERIFY(!QFileInfo::exists(m_set.filePath(SoundSetEdit::sourcesFolderName())));
}

void TstSetEdit::aFileThatCannotBeWrittenLosesNothing()
{
    // A folder stands where the slot's file must go (as root, no
    // permission stops a write): the fit cannot write it, and the slot's
    // other file, moved aside first, comes back as it was.
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.flac")), 1300, -6, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
             QString());
    const QByteArray before = bytesOf(m_set.filePath(QStringLiteral("02_fire.flac")));
    QVERIFY(m_set.mkpath(QStringLiteral("02_fire.wav")));
    const QString source = m_outside.filePath(QStringLiteral("shot.wav"));
    QCOMPARE(writeTone(source, 500), QString());
    const SoundSetFitter fitter(SoundSet(m_set.path()), {});
    const SoundSetFitter::SlotFit fit = fitter.fit(Shot, source, false);
    QVERIFY(!fit.ok);
    QVERIFY2(fit.error.startsWith(QStringLiteral("Не удалось записать 02_fire.wav: ")), qPrintable(fit.error));
    QCOMPARE(bytesOf(m_set.filePath(QStringLiteral("02_fire.flac"))), before);
    QVERIFY(QFileInfo(m_set.filePath(QStringLiteral("02_fire.wav"))).isDir());
    // A failed fit must leave no step in the history, or undo would reverse a change that never
    // took place.
    QVERIFY(!SoundSetEdit(m_set.path()).canUndo(Shot));
}

void TstSetEdit::aClippedSourceStaysAFinding()
{
    // The whole set is filled so that the only finding is the shot's. Pitches step by 40 Hz, 200 +
    // 40 * 2 = 280 Hz for slot 2, which gives every file a sound of its own.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            QCOMPARE(writeTone(m_set.filePath(SoundSet::baseName(slot)), 300, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               200 + 40 * slot.Index),
                     QString());
    }
    // Driven 6 dB over full scale and cut flat: a recording that was clipped.
    QVERIFY(QFile::remove(m_set.filePath(SoundSet::baseName(Shot))));
    QCOMPARE(writeTone(m_set.filePath(QStringLiteral("02_fire.wav")), 500, 6), QString());
    const SoundSet set(m_set.path());
    const SoundSetReport before = SoundSetCheck(set).run({});
    QCOMPARE(SoundSetFitter::curableSlots(before), QList<int>{Shot.Index});

    const SoundSetFitter fitter(set, {});
    const SoundSetFitter::SlotFit fit = fitter.fit(Shot, fitter.sourceFor(Shot), false);
    QVERIFY(fit.ok);
    QVERIFY(fit.result.sourceClipped);
    QVERIFY2(fit.summary.endsWith(QStringLiteral(". Источник был перегружен: искажения останутся и после подгонки")),
             qPrintable(fit.summary));
    // The file is under its ceiling now, but the check still names the source.
    const SoundSetReport after = SoundSetCheck(set).run({});
    QCOMPARE(after.lines(), QStringList{QStringLiteral("Выстрел (02_fire.wav) — источник был перегружен (02_fire.wav): "
                                                       "подгонка не убирает хрип — найдите запись чище")});
    QCOMPARE(after.findings.first().severity, Finding::Severity::Warning);
    // SourceClipped speaks of the recording the current fit was made from, Clipped of the file in
    // the slot itself.
    QCOMPARE(after.slots[Shot.Index].verdicts, QList<SlotVerdict>{SlotVerdict::SourceClipped});
    // Another fit could not remove the distortion, so the slot is no longer curable although its
    // warning stays.
    QVERIFY(SoundSetFitter::curableSlots(after).isEmpty());
    // Undone, the clipped file itself is back, and so is its own finding.
    QVERIFY(SoundSetEdit(m_set.path()).undo(Shot).ok);
    QCOMPARE(SoundSetCheck(set).run({}).slots[Shot.Index].verdicts, QList<SlotVerdict>{SlotVerdict::Clipped});
}

void TstSetEdit::fittingCuresWhatTheCheckFound_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<double>("db");
    QTest::addColumn<int>("leadMs");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("stretch");

    QTest::newRow("too long, faded") << 1330 << -6.0 << 0 << 0 << false;
    QTest::newRow("too long, stretched") << 1330 << -6.0 << 0 << 0 << true;
    QTest::newRow("too quiet") << 400 << -45.0 << 0 << 0 << false;
    // The tone alone fits the 700-ms window; with the silence ahead of it the file lasts 400 + 500
    // = 900 ms.
    QTest::newRow("late start makes it too long") << 500 << -6.0 << 400 << 0 << false;
    // The tone starts at once, so the delay falls on the sound itself. In the next row the 200-ms
    // tone is over before the 300-ms delay is.
    QTest::newRow("the delay would cut its start") << 400 << -6.0 << 0 << 80 << false;
    QTest::newRow("the delay would skip it all") << 200 << -6.0 << 0 << 300 << true;
}

void TstSetEdit::fittingCuresWhatTheCheckFound()
{
    QFETCH(int, ms);
    QFETCH(double, db);
    QFETCH(int, leadMs);
    QFETCH(int, delay);
    QFETCH(bool, stretch);

    // A set of short clean tones, and one slot the check finds fault with.
    for (const SoundSlot &slot : soundSlots()) {
        // The silence ahead is as long as the delay, so the delay costs these slots no sound and
        // the shot stays the only one at fault.
        if (HasFile(slot))
            QCOMPARE(writeTone(m_set.filePath(SoundSet::baseName(slot)), 300, -6, delay, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               200 + 40 * slot.Index),
                     QString());
    }
    QVERIFY(QFile::remove(m_set.filePath(SoundSet::baseName(Shot))));
    QCOMPARE(writeTone(m_set.filePath(SoundSet::baseName(Shot)), ms, db, leadMs), QString());

    const SoundSet set(m_set.path());
    // The check and the fitter must get the same delay, or a start that suits one would be wrong
    // for the other.
    const SoundSetReport before = SoundSetCheck(set).run({delay, {}});
    QVERIFY(!before.isClean());
    QCOMPARE(SoundSetFitter::curableSlots(before), QList<int>{Shot.Index});

    FitOptions options;
    options.extraDelayMs = delay;
    options.shorten = stretch ? FitOptions::Shorten::Stretch : FitOptions::Shorten::Fade;
    const SoundSetFitter fitter(set, options);
    for (int slot : SoundSetFitter::curableSlots(before)) {
        const SoundSetFitter::SlotFit fit = fitter.fit(slotAt(slot), fitter.sourceFor(slotAt(slot)), false);
        QVERIFY2(fit.ok, qPrintable(fit.error));
    }
    // The same SoundSet is checked again without being rebuilt, so the run has to see the files as
    // they are now.
    const SoundSetReport after = SoundSetCheck(set).run({delay, {}});
    QVERIFY2(after.isClean(), qPrintable(after.lines().join(QLatin1Char('\n'))));
    // What the device gets: the file read back, loud enough and under the ceiling.
    const std::optional<MonoFile> written = readMono(m_set.filePath(SoundSet::baseName(Shot)));
    QVERIFY(written);
    float peak = 0;
    for (float x : written->samples)
        peak = std::max(peak, std::abs(x));
    // The ceiling is -1 dBFS: 10^(-1/20), about 0.891 of full scale.
    QVERIFY(peak <= std::pow(10.0f, -1.0f / 20));
    // A sine at -18 LUFS peaks at -15 dBFS.
    QVERIFY(std::abs(20 * std::log10(peak) + 15) < 1);
}

// The guiless main sets up a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstSetEdit)
#include "tst_setedit.moc"
