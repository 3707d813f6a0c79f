/*
 * Checks the packing, unpacking and opening of sound sets kept as zip archives, against real files
 * in a temporary folder. Each test writes an archive, with SoundSetArchive::pack or straight
 * through writeZip when it needs entry names or sizes of its own, then opens it with
 * SoundSetArchive::unpack or as a SoundSet. It then looks at the folder that came out or at the
 * Russian message that says why there is none. The tests share m_dir and the TMPDIR variable, both
 * set anew by init() before every test and data row.
 */
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "SoundSlot.h"
#include "ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. The contents the
// tests expect are not empty, so a missing file still fails the comparison.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are listed too, so a stray "._02_fire.wav" would show up in a comparison.
// Subfolders are left out, and the order is by name, which the expected lists have to follow.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test runs the private slots as tests and pairs a test with the slot of the same name plus
// "_data", so the two must be renamed together. A test with data runs once for each row.
class TstArchive final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void packedSetUnpacksAsItWas();
    void theFolderWithTheSetIsTaken_data();
    void theFolderWithTheSetIsTaken();
    void hostileArchivesAreRefused_data();
    void hostileArchivesAreRefused();
    void nothingLeavesThePrivateFolder();
    void aSetOpensFromItsArchive();
    void aSetThatIsNotThereSaysWhy_data();
    void aSetThatIsNotThereSaysWhy();

private:
    // Holds the archives the tests write and, under "tmp", what is unpacked from them. Being new
    // for each row, it lets many rows use the same name "set.zip".
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstArchive::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Unpacked sets go into a temporary folder of this test's own, so what
    // a refused archive leaves behind can be counted.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("tmp")));
    // QDir::temp() reads TMPDIR on Unix, so the refusal test can list this folder and expect it
    // empty. The variable belongs to the whole process and stays set until the next init().
    qputenv("TMPDIR", QFile::encodeName(QDir(m_dir->path()).filePath(QStringLiteral("tmp"))));
}

void TstArchive::packedSetUnpacksAsItWas()
{
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath(QStringLiteral("arena")));
    // The three names differ in extension and letter case, and all must come back unchanged. They
    // stand in name order because namesIn() returns them that way.
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("02_fire.wav"), QByteArray("RIFF fire") + QByteArray(5000, 'x')},
        {QStringLiteral("08_start.flac"), QByteArray("fLaC start")},
        {QStringLiteral("23_Point.wav"), QByteArray("RIFF point")},
    };
    QList<QPair<QString, QString>> toPack;
    for (const auto &[name, bytes] : files) {
        // The file is local to the loop body, so its destructor flushes and closes it before
        // pack() reads it from disk.
        QFile file(dir.filePath(QStringLiteral("arena/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        toPack << qMakePair(file.fileName(), name);
    }
    const QString zip = dir.filePath(QStringLiteral("arena.zip"));
    // Each pair is the file on disk and its name in the archive. An empty string returned means
    // success; otherwise it is the error text.
    QCOMPARE(SoundSetArchive::pack(zip, QStringLiteral("arena"), toPack), QString());

    const SoundSetArchive::Unpacked set = SoundSetArchive::unpack(zip);
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
    QCOMPARE(set.files, 3);
    QCOMPARE(namesIn(set.folder),
             (QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("08_start.flac"), QStringLiteral("23_Point.wav")}));
    for (const auto &[name, bytes] : files) {
        QCOMPARE(bytesOf(QDir(set.folder).filePath(name)), bytes);
        // Unpacked files must come without the owner's write permission, and so must their folder,
        // checked after the loop.
        QVERIFY(!(QFile::permissions(QDir(set.folder).filePath(name)) & QFileDevice::WriteOwner));
    }
    QVERIFY(!(QFile::permissions(set.folder) & QFileDevice::WriteOwner));
    // It lives as long as a copy of the set does, and goes with the last.
    QString folder;
    {
        // A second unpacking of the same archive while "set" is still alive. If both shared one
        // folder, it would outlive this block and the last check would fail.
        SoundSetArchive::Unpacked copy = SoundSetArchive::unpack(zip);
        folder = copy.folder;
        const SoundSetArchive::Unpacked kept = copy;
        // Clearing the first holder leaves "kept" as the only one, so the file must still be
        // there. When the block ends "kept" goes too, and the folder with it; the path was saved
        // outside the block to check that.
        copy = {};
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("02_fire.wav"))));
    }
    QVERIFY(!QFileInfo::exists(folder));
}

void TstArchive::theFolderWithTheSetIsTaken_data()
{
    QTest::addColumn<QStringList>("entries");
    // The exact file names expected in the unpacked folder, without their folders in the archive
    // and sorted by name.
    QTest::addColumn<QStringList>("taken");

    QTest::newRow("at the top") << QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("05_miss.wav")}
                                << QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("05_miss.wav")};
    // Files that belong to no slot, here the text and the picture, must not be unpacked even
    // though they lie beside the set.
    QTest::newRow("in a folder, with other files")
        << QStringList{QStringLiteral("arena/02_fire.wav"), QStringLiteral("arena/readme.txt"),
                       QStringLiteral("arena/cover.jpg"), QStringLiteral("arena/05_miss.mp3")}
        << QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("05_miss.mp3")};
    // A file manager's zip of the parent: "sounds/" inside it.
    QTest::newRow("two folders deep") << QStringList{QStringLiteral("club/sounds/02_fire.wav"),
                                                     QStringLiteral("club/notes.txt")}
                                      << QStringList{QStringLiteral("02_fire.wav")};
    // macOS adds "._name" copies under __MACOSX; the kept sources are no slot files.
    QTest::newRow("the fullest folder wins")
        << QStringList{QStringLiteral("set/02_fire.wav"), QStringLiteral("set/03_hotfire.wav"),
                       QStringLiteral("__MACOSX/set/._02_fire.wav"), QStringLiteral("set/исходники/02_fire/02_fire.wav")}
        << QStringList{QStringLiteral("02_fire.wav"), QStringLiteral("03_hotfire.wav")};
    // The names keep the letter case they have in the archive; unpacking does not turn them into
    // the slots' exact names.
    QTest::newRow("names in other letter case") << QStringList{QStringLiteral("01_glowl.WAV"), QStringLiteral("24_ZOMBI.wav")}
                                                << QStringList{QStringLiteral("01_glowl.WAV"), QStringLiteral("24_ZOMBI.wav")};
}

void TstArchive::theFolderWithTheSetIsTaken()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, taken);
    QList<QPair<QString, QByteArray>> content;
    // Every entry holds its own name as its bytes. Only the names and the count are compared
    // afterwards.
    for (const QString &name : entries)
        content << qMakePair(name, name.toUtf8());
    const QString zip = QDir(m_dir->path()).filePath(QStringLiteral("set.zip"));
    QCOMPARE(writeZip(zip, content), QString());
    const SoundSetArchive::Unpacked set = SoundSetArchive::unpack(zip);
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
    QCOMPARE(namesIn(set.folder), taken);
    QCOMPARE(set.files, taken.size());
}

void TstArchive::hostileArchivesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    // The test looks for this text and for the archive's path separately and anywhere in the
    // message, so the path may come before or after the text.
    QTest::addColumn<QString>("error"); // how the message starts, after the archive's path

    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("Архив набора звуков не найден: ");
    QTest::newRow("a folder named .zip") << QStringLiteral("folder") << QStringLiteral(": не обычный файл");
    QTest::newRow("not a zip") << QStringLiteral("junk") << QStringLiteral(": не открывается как архив zip");
    QTest::newRow("a zip cut short") << QStringLiteral("cut") << QStringLiteral(": не открывается как архив zip");
    QTest::newRow("no set files") << QStringLiteral("empty") << QStringLiteral("в архиве ");
    QTest::newRow("an entry past the cap") << QStringLiteral("big") << QStringLiteral("02_fire.wav в архиве ");
    QTest::newRow("all entries past the total") << QStringLiteral("total") << QStringLiteral("05_miss.wav в архиве ");
}

void TstArchive::hostileArchivesAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QDir dir(m_dir->path());
    const QString zip = dir.filePath(QStringLiteral("set.zip"));
    // Small caps stand for the real ones: a megabyte where 256 MB are allowed.
    SoundSetArchive::Limits limits;
    limits.entryBytes = 1024 * 1024;
    limits.totalBytes = 3 * 1024 * 1024 / 2;
    // One byte past the cap for an entry (1048577 against 1048576) yet below the total of 1572864,
    // so only the entry cap can refuse it.
    const QByteArray zeros(1024 * 1024 + 1, '\0');
    // "missing" has no branch here: nothing is written, and unpack() gets a path where there is no
    // file.
    if (kind == QLatin1String("folder")) {
        QVERIFY(dir.mkpath(QStringLiteral("set.zip")));
    } else if (kind == QLatin1String("junk")) {
        QFile file(zip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Begins with the signature of a zip entry, so a look at the first four bytes alone would
        // take it for an archive. The length of 30 counts the 29 characters and the closing zero.
        file.write(QByteArray("PK\x03\x04 this is not really a zip", 30));
    } else if (kind == QLatin1String("cut")) {
        QCOMPARE(writeZip(zip, {{QStringLiteral("02_fire.wav"), QByteArray(4000, 'a')}}), QString());
        QFile file(zip);
        // A zip is read from the record at its end, 22 bytes when it has no comment. Cutting 30
        // bytes removes that record while the start of the file stays intact.
        QVERIFY(file.resize(file.size() - 30));
    } else if (kind == QLatin1String("empty")) {
        QCOMPARE(writeZip(zip, {{QStringLiteral("readme.txt"), QByteArray("hi")}}), QString());
    } else if (kind == QLatin1String("big")) {
        // A megabyte of zeros packs into a kilobyte: a bomb in small.
        QCOMPARE(writeZip(zip, {{QStringLiteral("02_fire.wav"), zeros}}), QString());
    } else if (kind == QLatin1String("total")) {
        // Each entry is 524298 bytes, well under the entry cap. Two make 1048596 and still fit the
        // total of 1572864; the third brings 1572894, 30 too many, so the message has to name
        // 05_miss.wav.
        const QByteArray half(1024 * 1024 / 2 + 10, '\0');
        QCOMPARE(writeZip(zip, {{QStringLiteral("02_fire.wav"), half}, {QStringLiteral("03_hotfire.wav"), half},
                                {QStringLiteral("05_miss.wav"), half}}),
                 QString());
    }
    const SoundSetArchive::Unpacked set = SoundSetArchive::unpack(zip, limits);
    // A refusal hands out neither a private folder nor a path to one, only the error.
    QVERIFY(!set.dir);
    QVERIFY(set.folder.isEmpty());
    QVERIFY2(set.error.contains(error), qPrintable(set.error));
    QVERIFY2(set.error.contains(zip), qPrintable(set.error));
    // Nothing of a refused archive stays behind.
    QCOMPARE(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

void TstArchive::nothingLeavesThePrivateFolder()
{
    // Names that climb out, or are absolute, are taken by their last part.
    const QDir dir(m_dir->path());
    // The archive lies two folders down, so "../../" taken from there would end in the test's own
    // folder, where the checks below can see it.
    QVERIFY(dir.mkpath(QStringLiteral("deep/inside")));
    const QString zip = dir.filePath(QStringLiteral("deep/inside/set.zip"));
    QCOMPARE(writeZip(zip, {{QStringLiteral("../../02_fire.wav"), QByteArray("up")},
                            {QStringLiteral("/tmp/03_hotfire.wav"), QByteArray("absolute")}}),
             QString());
    const SoundSetArchive::Unpacked set = SoundSetArchive::unpack(zip);
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
    // The two entries name different folders with one slot file in each, and only one folder is
    // taken as the set.
    QCOMPARE(namesIn(set.folder), QStringList{QStringLiteral("02_fire.wav")});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("02_fire.wav"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("deep/02_fire.wav"))));
}

void TstArchive::aSetOpensFromItsArchive()
{
    const QDir dir(m_dir->path());
    const QString zip = dir.filePath(QStringLiteral("arena.zip"));
    QCOMPARE(writeZip(zip, {{QStringLiteral("arena/02_fire.wav"), QByteArray("fire")},
                            {QStringLiteral("arena/08_START.flac"), QByteArray("start")},
                            {QStringLiteral("arena/08_start.mp3"), QByteArray("start, lossy")}}),
             QString());
    // An archive's path comes back as it is, with no "sounds" looked for beneath it.
    QCOMPARE(SoundSet::folderFor(zip), zip);
    const SoundSet set(zip);
    QVERIFY(set.isArchive());
    QVERIFY(set.isReadOnly());
    QVERIFY(set.exists());
    QCOMPARE(set.whyNotThere(), QString());
    // Messages name the archive; the files are read from the private folder.
    QCOMPARE(set.displayFolder(), zip);
    // The prefix covers both the archive itself and an "arena" folder made next to it.
    QVERIFY(!set.folder().startsWith(m_dir->path() + QStringLiteral("/arena")));
    const SoundSet::File fire = set.file(slotAt(2));
    QVERIFY(fire.exists);
    QCOMPARE(bytesOf(fire.path), QByteArray("fire"));
    const SoundSet::File start = set.file(slotAt(8));
    // Two files fit slot 8. The flac is used although its letter case differs, and the mp3 with
    // the matching case is only reported in "others".
    QCOMPARE(QFileInfo(start.path).fileName(), QStringLiteral("08_START.flac"));
    QVERIFY(start.caseDiffers && start.otherExtension);
    QCOMPARE(start.others, QStringList{QStringLiteral("08_start.mp3")});
    QVERIFY(!set.file(slotAt(3)).exists);

    // A copy of the set keeps the files there; the last one takes them.
    QString folder;
    {
        const SoundSet copy = set;
        folder = copy.folder();
    }
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("02_fire.wav"))));
    {
        // Another set opened from the same archive has a folder of its own, which goes with it
        // while "set" is still open.
        auto moved = std::make_unique<SoundSet>(zip);
        folder = moved->folder();
        QVERIFY(QFileInfo::exists(folder));
    }
    QVERIFY(!QFileInfo::exists(folder));
}

void TstArchive::aSetThatIsNotThereSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why"); // with <path> for the name's full path

    QTest::newRow("a folder") << QStringLiteral("nowhere") << QStringLiteral("Папка набора звуков не найдена: <path>");
    QTest::newRow("an archive") << QStringLiteral("nowhere.zip")
                                << QStringLiteral("Архив набора звуков не найден: <path>");
    // Only this row has a file behind its name: a zip that opens well but holds nothing for a
    // slot. The other two paths are never created.
    QTest::newRow("an archive of no set") << QStringLiteral("notes.zip")
                                          << QStringLiteral("в архиве <path> нет ни одного файла набора");
}

void TstArchive::aSetThatIsNotThereSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    const QString path = QDir(m_dir->path()).filePath(name);
    if (name == QLatin1String("notes.zip"))
        QCOMPARE(writeZip(path, {{QStringLiteral("notes.txt"), QByteArray("hi")}}), QString());
    const SoundSet set(path);
    QVERIFY(!set.exists());
    // replace() changes "why" in place, which is harmless as QFETCH made it a local copy for this
    // row.
    QCOMPARE(set.whyNotThere(), why.replace(QStringLiteral("<path>"), path));
    QCOMPARE(set.displayFolder(), path);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
