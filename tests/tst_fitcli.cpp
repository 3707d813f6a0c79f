/*
 * Runs the command line program as a separate process on sound sets made of generated tones, then
 * checks its exit code, its output and the files it leaves. init() builds a fresh set before a
 * test, the test spoils or removes chosen slots, and cli() runs check, fit or pack on the result.
 * Reports are expected on stdout and messages on stderr, so the two are checked apart. The tests
 * pin four exit codes: 0 for success, 1 for a file that cannot be written, 2 for unusable
 * arguments or sources, 3 for a set that still has findings.
 */
#include "CliProcess.h"
#include "MonoFile.h"
#include "SoundSet.h"
#include "SoundSetEdit.h"
#include "SoundSlot.h"
#include "ToneFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace {

// A set whose every slot holds a short tone that records as it is.
QString writeCleanSet(const QDir &folder)
{
    // Stops at the first tone that cannot be written and returns its error; an empty string means
    // the whole set is in place, which is what callers compare with.
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        // The pitch depends on the slot, so the files differ in content: Index 2 gives 200 + 40 *
        // 2 = 280 Hz.
        const QString error = writeTone(folder.filePath(SoundSet::baseName(slot)), 300, -6, 0,
                                        SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200 + 40 * slot.Index);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// A file that cannot be opened gives the same empty array as an empty file, so at least one side
// of a comparison should be known to have content.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The expected texts hold Cyrillic, dashes and arrows, so the literals are decoded as UTF-8 and
// this source has to stay in that encoding.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data fills the rows for the test of the
// same name. init() runs again before each row, so no test can build on a set that another one
// fitted.
class TstFitCli final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void checkTellsWhatAFitMends();
    void fitOneSlotFromAFile();
    void fitAllMendsTheSet_data();
    void fitAllMendsTheSet();
    void aDryRunWritesNothing();
    void fitAgainStartsFromTheKeptSource();
    void exitCodes_data();
    void exitCodes();
    void usage_data();
    void usage();
    void packWritesOneFileOfTheSet();
    void aPackedSetIsCheckedAsItsFolder();
    void aPackedSetIsFittedIntoANewOne_data();
    void aPackedSetIsFittedIntoANewOne();

private:
    // Runs the program to its end and returns its exit code and both outputs. The configuration
    // folder passed here is a temporary one, which keeps the runs apart from the settings of
    // whoever runs the tests.
    CliProcess cli(const QStringList &arguments) const
    {
        return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, m_config.path(), 60000);
    }
    QString set() const { return m_dir->filePath(QStringLiteral("sounds")); }
    QString file(const SoundSlot &slot) const { return QDir(set()).filePath(SoundSet::baseName(slot)); }

    // Lives as long as the test object, so all runs share it, unlike m_dir.
    QTemporaryDir m_config;
    // Replaced by init(); dropping the old object deletes its folder with the set and whatever a
    // test wrote beside it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstFitCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_config.isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sounds")));
    // A failure here makes Qt Test skip the test function, so the tests can take a complete set
    // for granted.
    QCOMPARE(writeCleanSet(QDir(set())), QString());
}

void TstFitCli::checkTellsWhatAFitMends()
{
    // Too long, which a fit mends; missing, which it cannot.
    QCOMPARE(writeTone(file(slotAt(2)), 1330), QString());
    QVERIFY(QFile::remove(file(slotAt(5))));
    const CliProcess plain = cli({s("check"), s("--sounds"), set()});
    // Findings alone give 3, even though the command itself ran as asked.
    QCOMPARE(plain.exitCode, 3);
    // The whole of stdout is compared: one line per finding, in slot order, and only the one that
    // a fit can mend carries the hint.
    QCOMPARE(plain.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{s("Выстрел (02_fire.wav) — звук длится 1,33 с, а на запись отведено 0,70 с: конец будет "
                            "обрезан (поправит подгонка: fit)"),
                          s("Промах (05_miss.wav) — файл не найден")}));
    // The count covers the curable findings only: 1 of the 2 listed. The suggested command has to
    // name the set that was checked.
    QVERIFY2(plain.err.contains(s("Подгонка поправит находок — 1: soundsetup-cli fit --sounds %1 --all").arg(set())),
             qPrintable(plain.err));

    // check changes nothing in the set, so a second run finds the same two problems in the same
    // order: slot 2 first, then slot 5.
    const QJsonArray findings = cli({s("check"), s("--sounds"), set(), s("--json")}).json()[s("findings")].toArray();
    QCOMPARE(findings.size(), 2);
    QCOMPARE(findings[0][s("fitCures")].toBool(), true);
    QCOMPARE(findings[1][s("fitCures")].toBool(), false);
}

// Takes one source through the whole fit: 150 ms of leading silence is cut, then 1400 ms of tone
// has to go into a 700 ms window. Getting to 670 ms by speed alone would take a factor of about
// 2.1; the sound is sped up by 1.5 to 1400 / 1.5 = 933 ms, and the fade cuts the rest.
void TstFitCli::fitOneSlotFromAFile()
{
    const QString source = m_dir->filePath(s("Front_Center.wav"));
    QCOMPARE(writeTone(source, 1400, -20, 150, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440, 48000), QString());
    const CliProcess run = cli({s("fit"), s("--sounds"), set(), s("2"), source, s("--stretch")});
    QCOMPARE(run.exitCode, 0);
    // The source's own loudness depends on the meter's gating of its
    // silent start; the rest is the fit's.
    const QString line = run.out.trimmed();
    // Takes the part after the last "; ". Cutting it off by length leaves that separator at the
    // end of the text compared below.
    const QString loudness = line.section(s("; "), -1);
    QCOMPARE(line.left(line.size() - loudness.size()),
             s("слот 2 «Выстрел»: Front_Center.wav → 02_fire.wav: тишина срезана (в начале 0,15 с); "
               "звук длиной 1,40 с не помещается в окно записи (0,70 с): ускорен в 1,5 раза без смены высоты, "
               "обрезан с 0,93 до 0,67 с (затухание); "));
    // The pattern lets the measured loudness vary between −23 and −24,9 LUFS, with a gain of 5 or
    // 6 dB to reach −18. The minus signs in the output are typographic ones, not ASCII hyphens.
    QVERIFY2(QRegularExpression(s("^громкость \\+[56] дБ \\(−2[34],\\d → −18,0 LUFS\\)$")).match(loudness).hasMatch(),
             qPrintable(loudness));
    QVERIFY2(run.err.contains(s("подогнано слотов — 1, неполадок не найдено")), qPrintable(run.err));

    const std::optional<MonoFile> fitted = readMono(file(slotAt(2)));
    QVERIFY(fitted);
    QCOMPARE(fitted->rate, 48000);
    // At 48000 samples a second, 670 ms is at most 32160 samples; the source's rate is kept, not
    // converted.
    QVERIFY(fitted->samples.size() <= std::size_t(48000 * 670 / 1000));
    const SoundSetEdit edit(set());
    // The set keeps the source byte for byte, which is what a later fit without a file starts
    // from.
    QCOMPARE(bytesOf(edit.currentSource(slotAt(2))), bytesOf(source));

    // The same by the slot's file name, with --json.
    const CliProcess json = cli({s("fit"), s("--sounds"), set(), s("11_medic"), source, s("--json"), s("--quiet")});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject result = json.json();
    QCOMPARE(result[s("command")].toString(), s("fit"));
    // The default of -1 makes a missing key fail, since a plain toInt() would turn it into the
    // expected 0.
    QCOMPARE(result[s("exitCode")].toInt(-1), 0);
    const QJsonArray fits = result[s("fits")].toArray();
    QCOMPARE(fits.size(), 1);
    QCOMPARE(fits[0][s("slot")].toInt(), 11);
    QCOMPARE(fits[0][s("file")].toString(), s("11_medic.wav"));
    QCOMPARE(fits[0][s("ok")].toBool(), true);
    // Adding 18 gives the distance from the −18 LUFS target, so anything from −18.5 to −17.5
    // passes.
    QVERIFY(std::abs(fits[0][s("lufs")].toDouble() + 18) < 0.5);
    // Without --stretch the speed is left alone, and the report says so with a factor of 1.
    QCOMPARE(fits[0][s("stretch")].toDouble(), 1.0);
    QVERIFY(result[s("findings")].toArray().isEmpty());
}

// The options go to fit only. The delay goes to both fit and check, because what counts as a
// finding depends on it.
void TstFitCli::fitAllMendsTheSet_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("delay");
    QTest::newRow("fade") << QStringList{} << 0;
    QTest::newRow("stretch, at a delay") << QStringList{s("--stretch")} << 60;
    QTest::newRow("louder") << QStringList{s("--loudness"), s("-14")} << 0;
}

void TstFitCli::fitAllMendsTheSet()
{
    QFETCH(QStringList, options);
    QFETCH(int, delay);
    if (delay > 0)
        QCOMPARE(writeCleanSet(QDir(set())), QString());
    // Each slot of the base set starts at once: at a delay they are all cut.
    QCOMPARE(writeTone(file(slotAt(2)), 1330), QString());                    // too long
    QCOMPARE(writeTone(file(slotAt(8)), 1000, -45), QString());               // too quiet
    QCOMPARE(writeTone(file(slotAt(12)), 1200, -6, 600), QString());          // starts late, ends too late
    // Slot 20 is left in its good state, to show that --all does not rewrite a file that needs
    // nothing.
    const QByteArray untouched = bytesOf(file(slotAt(20)));

    QStringList arguments{s("fit"), s("--sounds"), set(), s("--all"), s("--delay"), QString::number(delay)};
    const CliProcess run = cli(arguments + options);
    QCOMPARE(run.exitCode, 0);
    QStringList slots;
    // Keeps what stands before the first colon, so "слот 2 «Выстрел»: 02_fire.wav → …" becomes
    // "слот 2 «Выстрел»".
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        slots << line.section(QLatin1Char(':'), 0, 0);
    if (delay == 0)
        QCOMPARE(slots, (QStringList{s("слот 2 «Выстрел»"), s("слот 8 «Начало игры»"), s("слот 12 «+ Патроны»")}));
    else
        QCOMPARE(slots.size(), 25); // the delay cuts every start
    // Has to use the delay the fit used. In the "louder" row it also shows that check accepts a
    // set fitted to −14 LUFS without being told of that target.
    const CliProcess check = cli({s("check"), s("--sounds"), set(), s("--delay"), QString::number(delay)});
    QCOMPARE(check.exitCode, 0);
    // With a delay slot 20 is fitted like the rest, so its bytes are compared only without one.
    if (delay == 0)
        QCOMPARE(bytesOf(file(slotAt(20))), untouched);
    // Nothing left to fit.
    const CliProcess again = cli(arguments + options);
    // Fitting has to settle after one pass: the same options find no work, print no report and
    // still count as success.
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QString());
    QVERIFY(again.err.contains(s("Подгонять нечего")));
}

// The exit code and the list of problems describe the set as the fit would leave it, so slot 2 is
// reported as fitted and missing from the remaining findings, while its file stays as it was.
void TstFitCli::aDryRunWritesNothing()
{
    QCOMPARE(writeTone(file(slotAt(2)), 1330), QString());
    QVERIFY(QFile::remove(file(slotAt(5))));
    const QByteArray before = bytesOf(file(slotAt(2)));
    const CliProcess run = cli({s("fit"), s("--sounds"), set(), s("--all"), s("--dry-run")});
    // The missing file stays missing: the check would still refuse.
    QCOMPARE(run.exitCode, 3);
    // With no source given, the slot's own file is the source, hence the same name on both sides
    // of the arrow.
    QVERIFY2(run.out.startsWith(s("слот 2 «Выстрел»: 02_fire.wav → 02_fire.wav: ")), qPrintable(run.out));
    QVERIFY(run.err.contains(s("Промах (05_miss.wav) — файл не найден")));
    QVERIFY(!run.err.contains(s("Выстрел (02_fire.wav) —")));
    QVERIFY(run.err.contains(s("Ничего не записано (--dry-run); после подгонки останется неполадок — 1")));
    QCOMPARE(bytesOf(file(slotAt(2))), before);
    // The folder for kept sources must not appear either, as it would be a trace of a fit that
    // never took place.
    QVERIFY(!QFileInfo::exists(QDir(set()).filePath(SoundSetEdit::sourcesFolderName())));
}

// The first fit shortens the slot's file, so a second one that read that file could not report
// 2000 ms. The length and the name together prove that the kept source was used.
void TstFitCli::fitAgainStartsFromTheKeptSource()
{
    const QString source = m_dir->filePath(s("long.wav"));
    QCOMPARE(writeTone(source, 2000), QString());
    QCOMPARE(cli({s("fit"), s("--sounds"), set(), s("10"), source}).exitCode, 0);
    // Without a file: again from long.wav, now stretched.
    const CliProcess again = cli({s("fit"), s("--sounds"), set(), s("10"), s("--stretch"), s("--json")});
    QCOMPARE(again.exitCode, 0);
    const QJsonObject fit = again.json()[s("fits")].toArray().at(0).toObject();
    QCOMPARE(QFileInfo(fit[s("source")].toString()).fileName(), s("long.wav"));
    QCOMPARE(fit[s("sourceMs")].toInt(), 2000);
    // 2000 / 1470 is about 1.36, the factor that brings the whole source down to 1470 ms. That is
    // below the 1.5 reached in fitOneSlotFromAFile().
    QVERIFY(std::abs(fit[s("stretch")].toDouble() - 2000.0 / 1470) < 0.01);
}

// The kind selects how exitCodes() prepares the set; a kind without a branch there needs no
// preparation. This function runs before init() makes the row's folder, so "@" stands for a path
// inside it that is filled in later.
void TstFitCli::exitCodes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments"); // after fit --sounds SET
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("a source that is not there") << s("") << QStringList{s("2"), s("/no/such/shot.wav")} << 2
                                                << s("Файл не найден: /no/such/shot.wav");
    QTest::newRow("a source that is no sound") << s("text") << QStringList{s("2"), s("@notes.txt")} << 2
                                               << s("слот 2 «Выстрел»: не подогнан: ");
    // Slot 2 is named without a source, its file is removed and nothing was fitted before, so
    // there is nothing to start from.
    QTest::newRow("a slot with no file and no source") << s("no shot") << QStringList{s("2")} << 2
                                                       << s("в наборе нет его файла");
    QTest::newRow("a silent source") << s("silence") << QStringList{s("2"), s("@silence.wav")} << 2
                                     << s("подгонять нечего");
    QTest::newRow("the set still lacks a file") << s("no miss") << QStringList{s("--all")} << 3
                                                << s("Промах (05_miss.wav) — файл не найден");
    // A folder stands where the file must be written.
    QTest::newRow("the file cannot be written") << s("blocked") << QStringList{s("2"), s("@shot.wav")} << 1
                                                << s("Не удалось записать 02_fire.wav");
    QTest::newRow("a set folder that is not there") << s("no set") << QStringList{s("--all")} << 2
                                                    << s("Папка набора звуков не найдена: ");
}

void TstFitCli::exitCodes()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    const QDir dir(m_dir->path());
    // These files are written for all rows, whatever the kind, and only the arguments decide which
    // one is used.
    QCOMPARE(writeTone(dir.filePath(s("shot.wav")), 400), QString());
    // A level of -200 dB is an amplitude of 10^-10: a valid sound file with nothing to hear in it.
    QCOMPARE(writeTone(dir.filePath(s("silence.wav")), 400, -200), QString());
    QFile notes(dir.filePath(s("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a sound at all\n");
    notes.close();
    QString folder = set();
    if (kind == s("no shot"))
        QVERIFY(QFile::remove(file(slotAt(2))));
    if (kind == s("no miss"))
        QVERIFY(QFile::remove(file(slotAt(5))));
    // The sound has to go first, because a folder cannot be made under the name of an existing
    // file.
    if (kind == s("blocked")) {
        QVERIFY(QFile::remove(file(slotAt(2))));
        QVERIFY(QDir(set()).mkpath(s("02_fire.wav")));
    }
    if (kind == s("no set"))
        folder = dir.filePath(s("nowhere"));
    // Turns "@shot.wav" into the full path in this row's folder; other arguments pass unchanged.
    for (QString &a : arguments) {
        if (a.startsWith(QLatin1Char('@')))
            a = dir.filePath(a.mid(1));
    }
    const CliProcess run = cli(QStringList{s("fit"), s("--sounds"), folder} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    // Only a part of stderr is compared, as the messages may also hold the path of the temporary
    // folder.
    QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
}

// Unlike in exitCodes_data(), the rows hold the complete command line. The files they name need
// not exist, since the arguments are expected to be refused first.
void TstFitCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("no slot") << QStringList{s("fit")} << s("fit: укажите слот и звук для него");
    QTest::newRow("a slot and --all") << QStringList{s("fit"), s("2"), s("x.wav"), s("--all")} << s("fit --all: слот и файл не нужны");
    // The set has 25 slots, so 26 is the first number past the end.
    QTest::newRow("no such slot") << QStringList{s("fit"), s("26"), s("x.wav")} << s("fit: нет слота «26»");
    // Number and name must belong together: the slot called "fire" is 02_fire, so 03_fire matches
    // nothing.
    QTest::newRow("no such slot name") << QStringList{s("fit"), s("03_fire"), s("x.wav")} << s("fit: нет слота «03_fire»");
    QTest::newRow("--stretch and --fade") << QStringList{s("fit"), s("--all"), s("--stretch"), s("--fade")}
                                          << s("--stretch и --fade вместе не работают");
    // -5 and -41 lie one step outside the range of -40 to -6, and "loud" is no number at all.
    for (const char *lufs : {"-5", "-41", "loud"})
        QTest::addRow("loudness %s", lufs) << QStringList{s("fit"), s("--all"), s("--loudness"), s(lufs)}
                                           << s("--loudness: нужно число LUFS от -40 до -6");
    QTest::newRow("pack without a file") << QStringList{s("pack")} << s("pack: укажите один файл архива");
    QTest::newRow("pack into no zip") << QStringList{s("pack"), s("set.tar")} << s("pack: архив набора — файл .zip");
    QTest::newRow("--stretch for check") << QStringList{s("check"), s("--stretch")} << s("неизвестный параметр --stretch");
    QTest::newRow("--delay for pack") << QStringList{s("pack"), s("x.zip"), s("--delay"), s("10")}
                                      << s("неизвестный параметр --delay");
}

void TstFitCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stderrHas);
    const CliProcess run = cli(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
    // A refused command leaves stdout empty, so a script reading it never takes a usage message
    // for a report.
    QCOMPARE(run.out, QString());
}

void TstFitCli::packWritesOneFileOfTheSet()
{
    // A fitted slot, so there are sources to keep too.
    const QString source = m_dir->filePath(s("long.wav"));
    QCOMPARE(writeTone(source, 2000), QString());
    QCOMPARE(cli({s("fit"), s("--sounds"), set(), s("2"), source}).exitCode, 0);
    QVERIFY(QFile::remove(file(slotAt(5))));
    const QString zip = m_dir->filePath(s("arena.zip"));
    const CliProcess run = cli({s("pack"), s("--sounds"), set(), zip});
    QCOMPARE(run.exitCode, 0);
    // 25 files less the removed one make 24. A missing file is named in the message but does not
    // stop the packing, which still ends with 0.
    QVERIFY2(run.err.contains(s("%1: файлов набора — 24, нет: 05_miss.wav; исходные файлы: 1 слот, 3 файла").arg(zip)),
             qPrintable(run.err));
    QVERIFY(QFileInfo(zip).size() > 0);
}

// The folder's own check is the yardstick, so the archive has to give the same exit code and the
// same report. stderr is left out of that comparison because it names the path that was checked.
void TstFitCli::aPackedSetIsCheckedAsItsFolder()
{
    QCOMPARE(writeTone(file(slotAt(2)), 1330), QString());
    QVERIFY(QFile::remove(file(slotAt(5))));
    const QString zip = m_dir->filePath(s("arena.zip"));
    QCOMPARE(cli({s("pack"), s("--sounds"), set(), zip}).exitCode, 0);
    const CliProcess folder = cli({s("check"), s("--sounds"), set()});
    const CliProcess packed = cli({s("check"), s("--sounds"), zip});
    QCOMPARE(packed.exitCode, folder.exitCode);
    QCOMPARE(packed.out, folder.out);
    QVERIFY2(packed.err.contains(s("Набор звуков %1: найдено неполадок — 2").arg(zip)), qPrintable(packed.err));
    // The report names the archive itself, the path the user gave.
    QCOMPARE(cli({s("check"), s("--sounds"), zip, s("--json")}).json()[s("folder")].toString(), zip);
}

// The name alone decides the form of the result: one ending in .zip becomes an archive, the other
// a folder.
void TstFitCli::aPackedSetIsFittedIntoANewOne_data()
{
    QTest::addColumn<QString>("to");
    QTest::newRow("into a folder") << s("fitted");
    QTest::newRow("into an archive") << s("fitted.zip");
}

void TstFitCli::aPackedSetIsFittedIntoANewOne()
{
    QFETCH(QString, to);
    QCOMPARE(writeTone(file(slotAt(2)), 1330), QString());
    const QString zip = m_dir->filePath(s("arena.zip"));
    QCOMPARE(cli({s("pack"), s("--sounds"), set(), zip}).exitCode, 0);
    // Remembered so that both the refused fit and the successful one can be shown to leave the
    // archive as it was.
    const QByteArray packed = bytesOf(zip);

    // Nothing is written into an archive.
    const CliProcess refused = cli({s("fit"), s("--sounds"), zip, s("--all")});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(s("открыт из архива и не меняется: укажите, куда записать подогнанный набор")),
             qPrintable(refused.err));

    const QString target = m_dir->filePath(to);
    const CliProcess fitted = cli({s("fit"), s("--sounds"), zip, s("--all"), s("--to"), target});
    QCOMPARE(fitted.exitCode, 0);
    QVERIFY(fitted.out.startsWith(s("слот 2 «Выстрел»: 02_fire.wav → 02_fire.wav: ")));
    QCOMPARE(bytesOf(zip), packed);
    // check opens either form of the target, so one call serves both rows.
    const CliProcess check = cli({s("check"), s("--sounds"), target});
    QCOMPARE(check.exitCode, 0);
    QVERIFY2(check.err.contains(s("неполадок не найдено")), qPrintable(check.err));
    // And a folder that is not empty is no place for it.
    const CliProcess again = cli({s("fit"), s("--sounds"), zip, s("--all"), s("--to"), set()});
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(s("не пуста")), qPrintable(again.err));
}

// The program under test runs in a process of its own, so no GUI application is needed here. The
// .moc file is included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstFitCli)
#include "tst_fitcli.moc"
