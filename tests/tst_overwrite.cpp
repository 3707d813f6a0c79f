/*
 * Runs the command-line program as a separate process and judges it by its exit code, its error
 * text and what it leaves on disk. Before each test and data row, init() lays out a fresh folder
 * holding a set with one sound that is too long, an archive packed from it and an unrelated file
 * named like an archive. The refusal rows compare the target's bytes and the folder listing before
 * and after the run; the forced runs look for a replacement that is a working set, or for the old
 * bytes where the write fails. Since the layout is rebuilt each time, a test may spoil its files
 * freely.
 */
#include "CliProcess.h"
#include "SoundSet.h"
#include "SoundSlot.h"
#include "ToneFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file that can't be opened reads as empty, the same as a file with nothing in it; a caller that
// must tell them apart needs another check.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the whole array was taken. The file is closed on return, so a process started
// afterwards sees the bytes.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Something of the user's that is no sound set: it must come through whole.
const QByteArray Unrelated = "PK\x03\x04 the user's own archive, not a set";

} // namespace

// fit --to and pack never write over a file that is there, unless told to;
// told to, they replace it only with a whole new archive.
class TstOverwrite final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void anExistingFileIsRefused_data();
    void anExistingFileIsRefused();
    void forcedPackReplacesTheFile();
    void forcedFitReplacesItsOwnSource();
    void aFailedForcedWriteLeavesTheOldFileWhole();

private:
    // Every run gets the folder m_config, which stays the same for all tests, unlike the working
    // folder that init() replaces.
    CliProcess cli(const QStringList &arguments) const
    {
        return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, m_config.path(), 60000);
    }
    QString set() const { return m_dir->filePath(u"sounds"_s); }
    QString file(const SoundSlot &slot) const { return QDir(set()).filePath(SoundSet::baseName(slot)); }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // System is what makes a link to nothing show up; Qt leaves broken links out otherwise. The
    // names come sorted, so a listing can be compared with a fixed list.
    QStringList entries() const { return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }

    QTemporaryDir m_config;
    // Held by pointer so that init() can swap it: assigning a new folder deletes the previous one
    // with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstOverwrite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_config.isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(u"sounds"_s));
    // The last argument differs by slot, 280 for index 2 and 320 for index 3, so the sounds are
    // not copies of each other. writeTone() returns an error text, empty on success.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            QCOMPARE(writeTone(file(slot), 300, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200 + 40 * slot.Index),
                     QString());
    }
    // Too long for its window: a fit has something to do.
    QCOMPARE(writeTone(file(slotAt(2)), 1330), QString());
    // Packed only after the long sound is in place, so the archive has the same fault as the
    // folder and a fit of it has work to do.
    QCOMPARE(cli({u"pack"_s, u"--sounds"_s, set(), path(u"arena.zip"_s)}).exitCode, 0);
    QVERIFY(writeBytes(path(u"other.zip"_s), Unrelated));
}

// File names are bare here because the working folder is new for each row; the test puts the full
// path in front of them.
void TstOverwrite::anExistingFileIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("target");

    QTest::newRow("fit --to an unrelated archive")
        << QStringList{u"fit"_s, u"--sounds"_s, u"arena.zip"_s, u"--all"_s, u"--to"_s, u"other.zip"_s}
        << u"other.zip"_s;
    QTest::newRow("fit --to the source archive")
        << QStringList{u"fit"_s, u"--sounds"_s, u"arena.zip"_s, u"--all"_s, u"--to"_s, u"arena.zip"_s}
        << u"arena.zip"_s;
    // The "2" is a slot number. It neither ends in .zip nor equals "sounds", so the test passes it
    // on as it stands.
    QTest::newRow("fit of one slot --to an archive")
        << QStringList{u"fit"_s, u"--sounds"_s, u"arena.zip"_s, u"2"_s, u"--to"_s, u"other.zip"_s} << u"other.zip"_s;
    QTest::newRow("pack onto a file") << QStringList{u"pack"_s, u"--sounds"_s, u"sounds"_s, u"other.zip"_s}
                                      << u"other.zip"_s;
    QTest::newRow("pack onto the set's own archive")
        << QStringList{u"pack"_s, u"--sounds"_s, u"sounds"_s, u"arena.zip"_s} << u"arena.zip"_s;
    // QFile::exists() says false for such a link, so a refusal resting on that alone would let
    // this row through.
    QTest::newRow("pack onto a link to nothing")
        << QStringList{u"pack"_s, u"--sounds"_s, u"sounds"_s, u"dangling.zip"_s} << u"dangling.zip"_s;
}

void TstOverwrite::anExistingFileIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    // Made before the listing is taken, and for every row, so the link counts as part of what must
    // stay unchanged.
    QVERIFY(QFile::link(path(u"nowhere.zip"_s), path(u"dangling.zip"_s)));
    // Names as given, from the test's folder.
    for (QString &a : arguments) {
        if (a.endsWith(u".zip"_s) || a == u"sounds"_s)
            a = path(a);
    }
    // For the dangling link this is empty both before and after, which is why its target is
    // compared separately at the end.
    const QByteArray before = bytesOf(path(target));
    const QStringList there = entries();

    const CliProcess run = cli(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"Файл %1 уже есть: укажите новый или добавьте --force"_s.arg(path(target))),
             qPrintable(run.err));
    QCOMPARE(bytesOf(path(target)), before);
    QCOMPARE(entries(), there);
    if (target == u"dangling.zip"_s)
        QCOMPARE(QFileInfo(path(target)).symLinkTarget(), path(u"nowhere.zip"_s));
}

void TstOverwrite::forcedPackReplacesTheFile()
{
    // The target held bytes that are no archive of a set, so success here can't depend on reading
    // the old file first.
    const CliProcess run = cli({u"pack"_s, u"--sounds"_s, set(), path(u"other.zip"_s), u"--force"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(bytesOf(path(u"other.zip"_s)) != Unrelated);
    // The new archive is a set, and nothing was left beside it.
    const CliProcess check = cli({u"check"_s, u"--sounds"_s, path(u"other.zip"_s)});
    // The archive must give the same findings as the folder. Only the output is compared, because
    // the set still has its long sound and need not pass the check.
    QCOMPARE(check.out, cli({u"check"_s, u"--sounds"_s, set()}).out);
    QCOMPARE(entries(), (QStringList{u"arena.zip"_s, u"other.zip"_s, u"sounds"_s}));
}

void TstOverwrite::forcedFitReplacesItsOwnSource()
{
    const QString zip = path(u"arena.zip"_s);
    // The 3 here and the 0 after the fit belong together: without the first, a fit that changed
    // nothing could pass.
    QCOMPARE(cli({u"check"_s, u"--sounds"_s, zip}).exitCode, 3);
    // Source and target are one file, so the old archive has to be read before it is replaced.
    const CliProcess run = cli({u"fit"_s, u"--sounds"_s, zip, u"--all"_s, u"--to"_s, zip, u"--force"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(u"Подогнанный набор записан в %1"_s.arg(zip)), qPrintable(run.err));
    QCOMPARE(cli({u"check"_s, u"--sounds"_s, zip}).exitCode, 0);
    QCOMPARE(entries(), (QStringList{u"arena.zip"_s, u"other.zip"_s, u"sounds"_s}));
}

// The shell ignores XFSZ and then execs prlimit, which starts the program; an ignored signal stays
// ignored across exec, so the program gets a write error instead of being killed. The second "sh"
// only fills $0, which makes "$@" begin at prlimit.
void TstOverwrite::aFailedForcedWriteLeavesTheOldFileWhole()
{
    const QString prlimit = QStandardPaths::findExecutable(u"prlimit"_s);
    if (prlimit.isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    // The archive of 25 tones is hundreds of kB; no file may grow past 64 kB,
    // and the write fails (EFBIG, the signal ignored) part way.
    const CliProcess run = CliProcess::run(
        u"sh"_s,
        {u"-c"_s, u"trap '' XFSZ; exec \"$@\""_s, u"sh"_s, prlimit, u"--fsize=65536"_s, QStringLiteral(SOUNDSETUP_CLI_PATH),
         u"pack"_s, u"--sounds"_s, set(), path(u"other.zip"_s), u"--force"_s},
        m_config.path(), 60000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"не удалось записать %1"_s.arg(path(u"other.zip"_s))), qPrintable(run.err));
    // The old bytes must be intact although the write had already begun, so the target can't have
    // been opened and cut short for it.
    QCOMPARE(bytesOf(path(u"other.zip"_s)), Unrelated);
    QCOMPARE(entries(), (QStringList{u"arena.zip"_s, u"other.zip"_s, u"sounds"_s}));
}

QTEST_GUILESS_MAIN(TstOverwrite)
#include "tst_overwrite.moc"
