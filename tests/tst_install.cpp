/*
 * Installs the finished build tree twice into a temporary folder, once plainly and once as the
 * emulator component alone, then checks what a user would get. The two installs are made before
 * the first test and shared by all that follow, which only read them. File lists and hashes are
 * compared with the build, while the desktop entry, the icon and the manual pages are parsed here
 * or given to Qt's image reader, desktop-file-validate and groff. Table-driven tests take their
 * cases from the _data method of the same name. A missing outside tool fails its test instead of
 * skipping it.
 */
#include "ProgramIcon.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The outcome of one finished program. An exitCode of -1 stands for a program that did not start,
// crashed or ran out of time, so a test for 0 covers these cases as well.
struct Run
{
    int exitCode = -1;
    QString output; // standard output and error together
};

// Blocks until the program ends, for up to 60 s. Callers pass the output to QVERIFY2, so a failed
// install or validation shows the tool's own words in the test log.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // readAll() reads the standard output channel only. Without the merge, messages on standard
    // error would be missing from Run::output, and the check for a silent validator would prove
    // little.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() is false after a failed start as well as after a timeout. The exit status
    // is asked too, since the exit code of a crashed program means nothing.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.errorString() + QString::fromUtf8(process.readAll())};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Lists files at any depth by their path below root, hidden ones included. Folders are not listed,
// so an empty one goes unnoticed, and a root that does not exist gives an empty list.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    // QDirIterator promises no order, and the lists are compared element by element. The expected
    // lists must therefore be in this sort order too: "soundsetup-cli.1" comes before
    // "soundsetup.1" because '-' sorts before '.'.
    files.sort();
    return files;
}

// The [Desktop Entry] group's keys; the format allows no repeated key.
QHash<QString, QString> desktopEntry(const QString &path, QString *fault)
{
    // If the file cannot be opened, the reason goes to fault and the map stays empty. Nothing
    // clears fault, so the caller hands in an empty string and looks at it before trusting the
    // keys.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *fault = file.errorString();
        return {};
    }
    QHash<QString, QString> keys;
    QString group;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The header is kept with its brackets and compared whole below. Keys of other groups are
        // dropped, so the same key in another group does not count as repeated.
        if (line.startsWith(QLatin1Char('['))) {
            group = line;
            continue;
        }
        // Only the first '=' separates, so a value may hold more of them. "Name[ru]=X" gives the
        // key "Name[ru]" and the value "X"; the language stays part of the key.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (group != QLatin1String("[Desktop Entry]") || equals < 0)
            continue;
        const QString key = line.left(equals);
        // Parsing goes on after a repeat. The later value replaces the earlier one in the map, but
        // the fault that was set makes the caller fail anyway.
        if (keys.contains(key))
            *fault = QStringLiteral("%1 given twice").arg(key);
        keys.insert(key, line.mid(equals + 1));
    }
    return keys;
}

// Counts the pixels that are not fully transparent; each comparison adds 0 or 1. Faint antialiased
// edges count as painted.
int writtenPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// One character of the script is enough. Digits, spaces and punctuation belong to no single script
// and do not count, and an empty text has none, so an empty value in the desktop entry fails its
// row.
bool hasScript(const QString &text, QChar::Script script)
{
    return std::any_of(text.begin(), text.end(), [script](QChar c) { return c.script() == script; });
}

} // namespace

// The tests after initTestCase() do not depend on one another's order, as none of them changes the
// installed files.
class TstInstall final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this by its name before the other slots, and runs none of them if it fails.
    void initTestCase();
    void eachInstallHoldsItsFiles_data();
    void eachInstallHoldsItsFiles();
    void installedProgramIsTheBuiltOne();
    void desktopEntryValidates();
    void desktopEntryKeys_data();
    void desktopEntryKeys();
    void iconIsWellFormedSvg();
    void iconRenders_data();
    void iconRenders();
    void windowIconIsTheInstalledPicture();
    void manPageFormatsCleanly_data();
    void manPageFormatsCleanly();
    void manPageTells_data();
    void manPageTells();

private:
    // Paths here are below the plain install's prefix. The emulator's files lie under "emulator/"
    // next to it and are reached through m_dir directly.
    QString installed(const QString &relative) const { return m_dir.filePath(QStringLiteral("default/") + relative); }
    static QString desktopEntryPath() { return QStringLiteral("share/applications/" SOUNDSETUP_ID ".desktop"); }

    // Holds both prefixes, "default" and "emulator", and deletes them with the test object.
    QTemporaryDir m_dir;
};

void TstInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The build tree as it is after the build: cmake --install builds nothing.
    const QString build = QStringLiteral(SOUNDSETUP_BUILD_DIR);
    const Run plain = run(QStringLiteral(CMAKE_COMMAND),
                          {QStringLiteral("--install"), build, QStringLiteral("--prefix"), m_dir.filePath(QStringLiteral("default"))});
    QVERIFY2(plain.exitCode == 0, qPrintable(plain.output));
    // Naming a component installs that one alone. The separate prefix keeps its files out of the
    // plain install's list.
    const Run emulator = run(QStringLiteral(CMAKE_COMMAND),
                             {QStringLiteral("--install"), build, QStringLiteral("--component"), QStringLiteral("emulator"),
                              QStringLiteral("--prefix"), m_dir.filePath(QStringLiteral("emulator"))});
    QVERIFY2(emulator.exitCode == 0, qPrintable(emulator.output));
}

void TstInstall::eachInstallHoldsItsFiles_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("files");

    // Exactly these: the emulator is in its component and nowhere else.
    QTest::newRow("plain install") << QStringLiteral("default")
                                   << QStringList{QStringLiteral("bin/soundsetup"),
                                                  QStringLiteral("bin/soundsetup-cli"),
                                                  QStringLiteral("share/applications/" SOUNDSETUP_ID ".desktop"),
                                                  QStringLiteral("share/icons/hicolor/scalable/apps/soundsetup.svg"),
                                                  QStringLiteral("share/man/man1/soundsetup-cli.1"),
                                                  QStringLiteral("share/man/man1/soundsetup.1"),
                                                  QStringLiteral("share/metainfo/" SOUNDSETUP_ID ".metainfo.xml")};
    QTest::newRow("emulator component") << QStringLiteral("emulator")
                                        << QStringList{QStringLiteral("bin/device-emulator")};
}

void TstInstall::eachInstallHoldsItsFiles()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, files);
    // Whole lists are compared, so a file too many fails the test just as a missing one does.
    QCOMPARE(filesUnder(m_dir.filePath(prefix)), files);
}

void TstInstall::installedProgramIsTheBuiltOne()
{
    // Gives an empty array when the file cannot be opened or read to its end; a real SHA-256
    // result has 32 bytes.
    const auto hashOf = [](const QString &path) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
    };
    const struct
    {
        QString built;
        QString installed;
    } programs[]{
        {QStringLiteral(SOUNDSETUP_PATH), installed(QStringLiteral("bin/soundsetup"))},
        {QStringLiteral(SOUNDSETUP_CLI_PATH), installed(QStringLiteral("bin/soundsetup-cli"))},
        {QStringLiteral(DEVICE_EMULATOR_PATH), m_dir.filePath(QStringLiteral("emulator/bin/device-emulator"))},
    };
    for (const auto &program : programs) {
        QVERIFY2(QFileInfo(program.installed).isExecutable(), qPrintable(program.installed));
        const QByteArray built = hashOf(program.built);
        // Two unreadable files would both hash to an empty array and compare equal, so the built
        // side must be shown to be readable first.
        QVERIFY(!built.isEmpty());
        QCOMPARE(hashOf(program.installed), built);
    }
}

void TstInstall::desktopEntryValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils, scripts/setup-deps) is not installed");
    const Run validation = run(validator, {installed(desktopEntryPath())});
    QVERIFY2(validation.exitCode == 0, qPrintable(validation.output));
    // Not even a hint: one main category, so the entry shows in one menu.
    QCOMPARE(validation.output, QString());
}

void TstInstall::desktopEntryKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");         // exact, or empty when only the script is checked
    QTest::addColumn<int>("script");            // QChar::Script the text must be in

    QTest::newRow("Type") << QStringLiteral("Type") << QStringLiteral("Application") << int(QChar::Script_Latin);
    QTest::newRow("Exec") << QStringLiteral("Exec") << QStringLiteral("soundsetup") << int(QChar::Script_Latin);
    QTest::newRow("Icon") << QStringLiteral("Icon") << QStringLiteral("soundsetup") << int(QChar::Script_Latin);
    QTest::newRow("Terminal") << QStringLiteral("Terminal") << QStringLiteral("false") << int(QChar::Script_Latin);
    // The window's WM_CLASS: on X11 the dock matches the window to this entry
    // by it, the file being named by the program's id.
    QTest::newRow("StartupWMClass") << QStringLiteral("StartupWMClass") << QStringLiteral("soundsetup") << int(QChar::Script_Latin);
    QTest::newRow("Categories") << QStringLiteral("Categories") << QStringLiteral("AudioVideo;")
                                << int(QChar::Script_Latin);
    // Each key makes two rows: "Name" has to be in Latin script, "Name[ru]" in Cyrillic. The
    // wording itself is left open by the empty value.
    for (const char *key : {"Name", "GenericName", "Comment"}) {
        QTest::newRow(key) << QString::fromLatin1(key) << QString() << int(QChar::Script_Latin);
        const QString russian = QString::fromLatin1(key) + QStringLiteral("[ru]");
        QTest::newRow(qPrintable(russian)) << russian << QString() << int(QChar::Script_Cyrillic);
    }
}

void TstInstall::desktopEntryKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, script);

    QString fault;
    const QHash<QString, QString> keys = desktopEntry(installed(desktopEntryPath()), &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY2(keys.contains(key), qPrintable(key));
    const QString text = keys.value(key);
    if (!value.isEmpty())
        QCOMPARE(text, value);
    QVERIFY2(hasScript(text, QChar::Script(script)), qPrintable(text));
    // Applies to the Latin rows only. A Russian text may contain Latin letters, such as a
    // program's name, but an untranslated key must hold no Cyrillic.
    if (script == QChar::Script_Latin)
        QVERIFY2(!hasScript(text, QChar::Script_Cyrillic), qPrintable(text));
}

void TstInstall::iconIsWellFormedSvg()
{
    QFile file(installed(QStringLiteral("share/icons/hicolor/scalable/apps/soundsetup.svg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QLatin1String("svg"));
    QCOMPARE(xml.namespaceUri(), QLatin1String("http://www.w3.org/2000/svg"));
    QCOMPARE(xml.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 128 128"));
    // The parser finds errors only as it reaches them, so the document is read through. atEnd()
    // also turns true at an error, which ends the loop.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void TstInstall::iconRenders_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("16") << 16;
    QTest::newRow("48") << 48;
    QTest::newRow("256") << 256;
}

void TstInstall::iconRenders()
{
    QFETCH(int, side);
    QImageReader reader(installed(QStringLiteral("share/icons/hicolor/scalable/apps/soundsetup.svg")));
    QVERIFY2(reader.canRead(), "Qt's SVG plugin (libqt6svg6, scripts/setup-deps) is missing");
    // Set before read(), so that the vector picture is drawn at this size rather than scaled from
    // a finished image.
    reader.setScaledSize({side, side});
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(side, side));
    // A picture, not a blank or a filled square: a fair part of it painted,
    // the corners clear.
    const int painted = writtenPixels(image);
    // At side 16 there are 256 pixels, and the count must lie above 64 and below 230.
    QVERIFY2(painted > side * side / 4 && painted < side * side * 9 / 10, qPrintable(QString::number(painted)));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(side - 1, 0)), 0);
}

void TstInstall::windowIconIsTheInstalledPicture()
{
    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    QImageReader reader(installed(QStringLiteral("share/icons/hicolor/scalable/apps/soundsetup.svg")));
    reader.setScaledSize({48, 48});
    // Images of different formats never compare equal, and the reader and the pixmap may deliver
    // different ones. Both are brought to one format first.
    const QImage file = reader.read().convertToFormat(QImage::Format_ARGB32);
    const QImage window = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(window.size(), QSize(48, 48));
    // Two blank pictures would be equal too, so the window's icon must have something painted.
    QVERIFY(writtenPixels(window) > 0);
    QCOMPARE(window, file);
}

void TstInstall::manPageFormatsCleanly_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("device");
    // groff's default, and what man uses in a UTF-8 locale and in the C one.
    for (const char *page : {"soundsetup.1", "soundsetup-cli.1"}) {
        for (const char *device : {"ps", "utf8", "ascii"})
            QTest::addRow("%s, %s", page, device) << QString::fromLatin1(page) << QString::fromLatin1(device);
    }
}

void TstInstall::manPageFormatsCleanly()
{
    QFETCH(QString, page);
    QFETCH(QString, device);
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    QVERIFY2(!groff.isEmpty(), "groff (groff-base, scripts/setup-deps) is not installed");
    QProcess process;
    // -ww turns on all warnings and -z suppresses the formatted page, which leaves standard error
    // as the thing to look at.
    process.start(groff, {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), QStringLiteral("-T") + device,
                          installed(QStringLiteral("share/man/man1/") + page)});
    QVERIFY(process.waitForFinished(30000));
    const QString warnings = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    // groff can warn and still exit with 0, so the exit code alone would not show an unclean page.
    QCOMPARE(warnings, QString());
}

void TstInstall::manPageTells_data()
{
    QTest::addColumn<QString>("page");
    // Must be written as the page looks once folded: single spaces, no line breaks. A list tag and
    // its description therefore stand in one string, as in "2 A bad command line".
    QTest::addColumn<QString>("text");
    const QString cli = QStringLiteral("soundsetup-cli.1");
    QTest::newRow("cli: subcommands") << cli << QStringLiteral("record --port P [--port P2 ...]");
    QTest::newRow("cli: one after another") << cli << QStringLiteral("--repeat");
    QTest::newRow("cli: findings refused") << cli << QStringLiteral("3 The check found something");
    QTest::newRow("cli: stopped by a signal") << cli << QStringLiteral("128+N");
    QTest::newRow("cli: verify") << cli << QStringLiteral("verify --port P [--port P2 ...] [--sounds DIR] [--delay MS] [--input NAME]");
    QTest::newRow("cli: a slot not its own") << cli << QStringLiteral("4 A verify heard a slot");
    QTest::newRow("cli: a few slots") << cli << QStringLiteral("--slots LIST Record, or verify, only these slots");
    QTest::newRow("cli: version") << cli << QStringLiteral("soundsetup " PROJECT_VERSION);
    QTest::newRow("cli: the journal") << cli << QStringLiteral("journal [--since DATE] [--journal FILE]");
    QTest::newRow("cli: the journal's file") << cli << QStringLiteral("~/.local/state/soundsetup/journal.jsonl");
    QTest::newRow("cli: lines as they come") << cli << QStringLiteral("--json-lines");
    QTest::newRow("cli: the schema") << cli << QStringLiteral("result.schema.json");
    QTest::newRow("--help") << QStringLiteral("soundsetup.1") << QStringLiteral("--help");
    QTest::newRow("--version") << QStringLiteral("soundsetup.1") << QStringLiteral("--version");
    QTest::newRow("--sounds") << QStringLiteral("soundsetup.1") << QStringLiteral("--sounds DIR");
    QTest::newRow("PORT") << QStringLiteral("soundsetup.1") << QStringLiteral("[PORT]");
    QTest::newRow("version") << QStringLiteral("soundsetup.1") << QStringLiteral("soundsetup " PROJECT_VERSION);
    QTest::newRow("folder order") << QStringLiteral("soundsetup.1") << QStringLiteral("1. the folder given with --sounds;");
    QTest::newRow("menu") << QStringLiteral("soundsetup.1") << QStringLiteral("Открыть набор…");
    QTest::newRow("the journal in the menu") << QStringLiteral("soundsetup.1") << QStringLiteral("Журнал…");
    QTest::newRow("the journal's file") << QStringLiteral("soundsetup.1")
                                        << QStringLiteral("~/.local/state/soundsetup/journal.jsonl");
    QTest::newRow("working folder") << QStringLiteral("soundsetup.1") << QStringLiteral("3. sounds/ of the working folder.");
    QTest::newRow("settings") << QStringLiteral("soundsetup.1") << QStringLiteral("~/.config/soundsetup/soundsetup.conf");
    QTest::newRow("settings kept")
        << QStringLiteral("soundsetup.1")
        << QStringLiteral("the sound folder set last, the last port, the extra delay and whether a verify");
    QTest::newRow("exit status") << QStringLiteral("soundsetup.1") << QStringLiteral("EXIT STATUS");
    QTest::newRow("bad option") << QStringLiteral("soundsetup.1") << QStringLiteral("2 A bad command line");
}

void TstInstall::manPageTells()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    QProcess process;
    // As man shows it in a UTF-8 locale, without emphasis or hyphenation,
    // white space folded.
    process.start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-rHY=0"),
                                            QStringLiteral("-P-cbou"), installed(QStringLiteral("share/man/man1/") + page)});
    QVERIFY(process.waitForFinished(30000));
    // simplified() turns each run of white space, line ends included, into one space, so a phrase
    // is found wherever groff happened to wrap it.
    const QString shown = QString::fromUtf8(process.readAllStandardOutput()).simplified();
    QVERIFY2(shown.contains(text), qPrintable(shown));
}

// Creates the application object before the tests run; the pixmap made from the window's icon
// needs one.
QTEST_MAIN(TstInstall)
#include "tst_install.moc"
