// The journal: its file (the default place, one write a line, writers that
// do not mix, a reader that passes over torn lines), the set's fingerprint,
// and the lines soundsetup-cli leaves for every job, also when it is killed
// in a shift, cannot write its journal, or is asked to show it.

#include "CliRunner.h"
#include "EmulatorProcess.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "PortIdentity.h"
#include "PtyPair.h"
#include "SetFingerprint.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QList<QJsonObject> linesOf(const QString &path)
{
    return Journal::read(path);
}

// A copy of a set's folder, for changing one file of it.
bool copySet(const QString &from, const QString &to)
{
    // QFile::copy does not replace an existing file, so the target folder has to be new or empty
    // of these names. Subfolders are not copied. On a false return the copy may be half made.
    QDir().mkpath(to);
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files);
    for (const QFileInfo &f : files) {
        if (!QFile::copy(f.filePath(), QDir(to).filePath(f.fileName())))
            return false;
    }
    return true;
}

// Changes one byte in place and keeps the file's length. Returns false when the file cannot be
// opened or has no byte at that offset.
bool flipByte(const QString &path, qint64 at)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(at))
        return false;
    char c = 0;
    // Reading the byte moves the position one on, so the second seek goes back to it. Without that
    // the next byte would be overwritten and this one left as it was.
    if (!file.getChar(&c) || !file.seek(at))
        return false;
    // XOR with a value that is not zero changes any byte: 0x00 becomes 0x5a, 0x5a becomes 0x00. A
    // second flip at the same place would restore the file. The byte reaches the disk at the
    // latest when the QFile closes on return.
    return file.putChar(char(c ^ 0x5a));
}

// The folder inside a SoundSetDir that holds the sound files. linePerJob() expects this very path
// as "folder" in the journal line, so the two have to agree to the letter.
QString setFolder(const SoundSetDir &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("sounds"));
}

} // namespace

// Qt Test runs initTestCase() first, then the slots in the order declared, each once per row of
// its _data function. The three sets are shared by the tests and changed in initTestCase() alone:
// a test that needs a changed set works on a copy from copySet(), otherwise the outcome of later
// tests would depend on what ran before.
class TestJournal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void defaultPath_data();
    void defaultPath();
    void readsWholeLinesOnly_data();
    void readsWholeLinesOnly();
    void writersDoNotMix();
    void fingerprint_data();
    void fingerprint();
    void fingerprintOfAFifo();
    void adapterByItsLink_data();
    void adapterByItsLink();

    void linePerJob_data();
    void linePerJob();
    void fingerprintInTheLine();
    void killedShiftKeepsFinishedDevices();
    void journalThatCannotBeWritten();
    void noJournal();
    void showsTheJournal_data();
    void showsTheJournal();
    void usage_data();
    void usage();

private:
    // The whole set. Copies of it are expected to give the same fingerprint, so it must stay as it
    // was made.
    SoundSetDir m_full;
    SoundSetDir m_missing;   // slot 5's file gone
    SoundSetDir m_otherCase; // slot 7's file named in capitals: worth knowing only
};

void TestJournal::initTestCase()
{
    // Checked before anything is removed or renamed: when initTestCase() fails, Qt Test runs none
    // of the tests, so none meets a half-made set.
    for (const SoundSetDir *dir : {&m_full, &m_missing, &m_otherCase})
        QVERIFY2(dir->isValid(), qPrintable(dir->error()));
    // linePerJob() looks for a finding of weight "error" on slot 5, so the number here and the one
    // there go together.
    QVERIFY(QFile::remove(m_missing.filePath(slotAt(5))));
    const QFileInfo file(m_otherCase.filePath(slotAt(7)));
    // The file stays in its folder with its content, and just its name goes to capitals.
    // linePerJob() expects this as a finding of weight "information" on slot 7, one that does not
    // stop the job.
    QVERIFY(QFile::rename(file.filePath(), file.dir().filePath(file.fileName().toUpper())));
}

void TestJournal::defaultPath_data()
{
    // "unset" is a marker that defaultPath() turns into qunsetenv(); the empty string is really
    // put into the environment. That keeps the two cases apart.
    QTest::addColumn<QString>("state"); // XDG_STATE_HOME; "unset" for none
    QTest::addColumn<QString>("expected");

    // Asked of Qt at run time, so the expected paths hold for whichever user runs the tests.
    const QString home = QDir::homePath();
    QTest::newRow("XDG_STATE_HOME set") << "/srv/state" << "/srv/state/soundsetup/journal.jsonl";
    QTest::newRow("unset: under the home folder") << "unset" << home + QStringLiteral("/.local/state/soundsetup/journal.jsonl");
    QTest::newRow("empty: as unset") << "" << home + QStringLiteral("/.local/state/soundsetup/journal.jsonl");
    QTest::newRow("relative: ignored, as the XDG rule says") << "state" << home + QStringLiteral("/.local/state/soundsetup/journal.jsonl");
}

void TestJournal::defaultPath()
{
    QFETCH(QString, state);
    QFETCH(QString, expected);

    const QByteArray before = qgetenv("XDG_STATE_HOME");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so this flag
    // is needed to put back the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (state == QLatin1String("unset"))
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state.toUtf8());
    // The path is kept and the environment restored before the comparison. QCOMPARE returns from
    // the function when it fails, and a restore after it would then be skipped, leaving the
    // changed variable to the tests that follow.
    const QString path = Journal::defaultPath();
    if (wasSet)
        qputenv("XDG_STATE_HOME", before);
    else
        qunsetenv("XDG_STATE_HOME");
    QCOMPARE(path, expected);
}

void TestJournal::readsWholeLinesOnly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("numbers"); // the "n" of each line read

    QTest::newRow("whole lines") << QByteArray("{\"n\":1}\n{\"n\":2}\n") << QList<int>{1, 2};
    QTest::newRow("the last cut short by a crash") << QByteArray("{\"n\":1}\n{\"n\":2}\n{\"n\":3,\"por") << QList<int>{1, 2};
    // The last piece parses as JSON, yet it is left out: without the newline a reader cannot tell
    // that the writer has finished the line.
    QTest::newRow("a whole last line without its newline is not yet one") << QByteArray("{\"n\":1}\n{\"n\":2}")
                                                                          << QList<int>{1};
    QTest::newRow("a mangled line in the middle") << QByteArray("{\"n\":1}\n{n:2\n{\"n\":3}\n") << QList<int>{1, 3};
    // "[1]" and "42" are no JSON objects and the third line is empty, so of four lines just the
    // last is returned.
    QTest::newRow("not objects") << QByteArray("[1]\n42\n\n{\"n\":4}\n") << QList<int>{4};
    QTest::newRow("empty") << QByteArray() << QList<int>{};
}

void TestJournal::readsWholeLinesOnly()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, numbers);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes Qt's buffer. Journal::read() opens the file by its path and would otherwise
    // find it empty or cut short.
    out.close();
    QList<int> read;
    for (const QJsonObject &line : Journal::read(path))
        read << line.value(QStringLiteral("n")).toInt();
    // Comparing whole lists checks the order and the count too. A line wrongly let through would
    // show as an extra number, 0 if it had no "n".
    QCOMPARE(read, numbers);
}

void TestJournal::writersDoNotMix()
{
    // Several programs append long lines at the same moment: every line
    // comes out whole, none lost.
    QTemporaryDir dir;
    // Neither "deep" nor "er" exists yet, so the writers have to make the folders themselves,
    // perhaps several at the same moment.
    const QString path = dir.filePath(QStringLiteral("deep/er/journal.jsonl"));
    constexpr int Writers = 4;
    constexpr int LinesEach = 150;
    // Makes each line more than 30000 bytes long, so that a line written in several pieces would
    // very likely be cut into by another writer.
    const QString filler(30000, QLatin1Char('x'));
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        // The child must not use QVERIFY or return: either would carry on with the test run in a
        // second process, and leaving the function would destroy its copy of the QTemporaryDir and
        // delete the folder under the other writers. It reports by exit code through _exit(),
        // which also skips the exit handlers and output buffers copied from the parent. The
        // Journal is made after the fork, so no two writers share one.
        if (pid == 0) {
            Journal journal(path);
            int failures = 0;
            for (int n = 0; n < LinesEach; ++n) {
                journal.append(QJsonObject{{QStringLiteral("writer"), w}, {QStringLiteral("n"), n},
                                           {QStringLiteral("filler"), filler}});
                // Asked after every append, so a line that failed is counted even if later ones
                // succeed. One failure is enough for exit code 1.
                failures += journal.allWritten() ? 0 : 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The file is read only after every child has ended, otherwise lines still on their way would
    // count as lost. The order of waiting does not matter, as an ended child stays until it is
    // waited for.
    for (pid_t pid : children) {
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> raw = file.readAll().split('\n');
    // Every line ends in a newline, so the split leaves one empty piece after the last: 4 writers
    // times 150 lines plus 1 is 601. A filler holds no newline, so a different count means lost or
    // broken lines.
    QCOMPARE(raw.size(), Writers * LinesEach + 1);
    QVERIFY(raw.last().isEmpty());
    std::vector<QList<int>> seen(Writers);
    for (qsizetype i = 0; i + 1 < raw.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(raw[i]).object();
        // Text that does not parse gives an empty object, whose filler has length 0, so a mixed or
        // cut line fails here.
        QCOMPARE(line.value(QStringLiteral("filler")).toString().size(), filler.size());
        seen[std::size_t(line.value(QStringLiteral("writer")).toInt())] << line.value(QStringLiteral("n")).toInt();
    }
    QList<int> inOrder;
    for (int n = 0; n < LinesEach; ++n)
        inOrder << n;
    // Lines of different writers may alternate in any way, but those of one writer must run 0, 1,
    // 2 up to 149: none missing, none twice, none overtaken.
    for (const QList<int> &each : seen)
        QCOMPARE(each, inOrder);
}

void TestJournal::fingerprint_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("same");

    QTest::newRow("a copy elsewhere") << "none" << true;
    QTest::newRow("one byte of one file") << "flip" << false;
    QTest::newRow("one file gone") << "remove" << false;
    // The set holds the same bytes as before, just under other slots, so the fingerprint has to
    // depend on which slot a file belongs to.
    QTest::newRow("two files swapped") << "swap" << false;
    // The slot still finds its file under the new name, and the name's letter case is not part of
    // the fingerprint.
    QTest::newRow("a file under another letter case") << "case" << true;
    QTest::newRow("a file longer by a byte") << "append" << false;
}

void TestJournal::fingerprint()
{
    QFETCH(QString, change);
    QFETCH(bool, same);

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("sounds"));
    QVERIFY(copySet(setFolder(m_full), copy));
    const SoundSet original(setFolder(m_full));
    // Built before the files are changed, as are the two paths below. The fingerprint therefore
    // has to come from the disk as it is when SetFingerprint::of() is called, not from what the
    // set saw at the start.
    const SoundSet changed(copy);
    const QString a = changed.filePath(slotAt(3));
    const QString b = changed.filePath(slotAt(4));
    if (change == QLatin1String("flip")) {
        QVERIFY(flipByte(a, 1000));
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(a));
    } else if (change == QLatin1String("swap")) {
        // QFile::rename() does not replace an existing file, so the swap takes three steps: a to a
        // spare name, b to a, the spare to b.
        QVERIFY(QFile::rename(a, a + QStringLiteral(".t")) && QFile::rename(b, a) && QFile::rename(a + QStringLiteral(".t"), b));
    } else if (change == QLatin1String("case")) {
        const QFileInfo f(a);
        QVERIFY(QFile::rename(a, f.dir().filePath(f.fileName().toUpper())));
    } else if (change == QLatin1String("append")) {
        QFile f(a);
        QVERIFY(f.open(QIODevice::Append));
        // The length is given because a zero byte ends a C string: without it nothing would be
        // written. The file is closed, and so flushed, at the end of this block, before the
        // fingerprints are taken.
        f.write("\0", 1);
    }
    const QString before = SetFingerprint::of(original);
    const QString after = SetFingerprint::of(changed);
    // 64 lower-case hex digits, which is 256 bits. The check also keeps two empty results from
    // passing as "the same".
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(before).hasMatch());
    QCOMPARE(after == before, same);
}

void TestJournal::fingerprintOfAFifo()
{
    // A FIFO under a slot's name is no file to read: it must not hold the
    // job (and its journal line) up.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("sounds"));
    QVERIFY(copySet(setFolder(m_full), copy));
    const SoundSet set(copy);
    const QString path = set.filePath(slotAt(2));
    // Takes the fingerprint of the set with slot 2's file gone, which is what the FIFO has to give
    // as well. Removing the file also clears the name: mkfifo() fails when something is already
    // there.
    const QString missingPrint = [&] {
        QFile::remove(path);
        return SetFingerprint::of(set);
    }();
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SetFingerprint::of(set), missingPrint);
    // Opening a FIFO to read waits until somebody opens it to write, and here nobody does. A wait
    // without end would never reach this line; the limit catches one that gives up after a while.
    QVERIFY(clock.elapsed() < 5000);
}

void TestJournal::adapterByItsLink_data()
{
    // "port" stands for the pseudo-terminal's own name and "link" for the path of the Prolific
    // link in the by-id folder; any other word gives a path that does not exist.
    QTest::addColumn<QString>("named");   // the port as the operator names it
    QTest::addColumn<QString>("links");   // what the by-id folder holds
    QTest::addColumn<QString>("byId");    // the link taken; empty for none

    // "<ours>": a link to the port's pseudo-terminal; "<other>": to another one.
    QTest::newRow("the port's link among others")
        << "port" << "usb-Other_0001-if00-port0=<other> usb-Prolific_A1B2-if00-port0=<ours>" << "usb-Prolific_A1B2-if00-port0";
    QTest::newRow("named by its link") << "link" << "usb-Prolific_A1B2-if00-port0=<ours>" << "usb-Prolific_A1B2-if00-port0";
    QTest::newRow("only another adapter's link") << "port" << "usb-Other_0001-if00-port0=<other>" << "";
    QTest::newRow("no by-id folder at all") << "port" << "none" << "";
    // Any target but <ours> and <other> becomes a path that is never made, so this link points
    // nowhere. It must be passed over and not end the search.
    QTest::newRow("a broken link beside") << "port" << "usb-Gone_9-if00-port0=<gone> usb-Prolific_A1B2-if00-port0=<ours>"
                                          << "usb-Prolific_A1B2-if00-port0";
    QTest::newRow("a name that is not there") << "nowhere" << "usb-Prolific_A1B2-if00-port0=<ours>" << "";
}

void TestJournal::adapterByItsLink()
{
    QFETCH(QString, named);
    QFETCH(QString, links);
    QFETCH(QString, byId);

    PtyPair ours;
    PtyPair other;
    QVERIFY(ours.isValid() && other.isValid());
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("serial/by-id"));
    if (links != QLatin1String("none")) {
        QVERIFY(QDir().mkpath(folder));
        // Entries are parted by spaces, name and target by "=", so a link name in the table can
        // contain neither.
        for (const QString &link : links.split(QLatin1Char(' '))) {
            const QStringList parts = link.split(QLatin1Char('='));
            const QString target = parts[1] == QLatin1String("<ours>")    ? ours.slavePath()
                                   : parts[1] == QLatin1String("<other>") ? other.slavePath()
                                                                          : dir.filePath(QStringLiteral("gone"));
            QVERIFY(QFile::link(target, QDir(folder).filePath(parts[0])));
        }
    }
    const QString port = named == QLatin1String("port")   ? ours.portName()
                         : named == QLatin1String("link") ? QDir(folder).filePath(QStringLiteral("usb-Prolific_A1B2-if00-port0"))
                                                          : dir.filePath(QStringLiteral("ttyNONE"));

    const PortIdentity::Adapter adapter = PortIdentity::adapterOf(port, folder);
    // The result is the link's full path in the folder, not its bare name. The folder is handed to
    // adapterOf(), so the test does not depend on the adapters of the machine it runs on.
    QCOMPARE(adapter.byId, byId.isEmpty() ? QString() : QDir(folder).filePath(byId));
    // A pseudo-terminal is no USB adapter: the system lists nothing more.
    QVERIFY(adapter.serialNumber.isEmpty() && adapter.vendorId.isEmpty() && adapter.productId.isEmpty());

    JournalEntry entry;
    entry.adapter = adapter;
    // Two levels of null: with no link found the whole "adapter" is null; with a link but no
    // serial number "adapter" is an object in which "serialNumber" is null, not an empty string.
    const QJsonValue written = entry.toJson().value(QStringLiteral("adapter"));
    if (byId.isEmpty()) {
        QVERIFY(written.isNull());
    } else {
        QCOMPARE(written[QStringLiteral("byId")].toString(), adapter.byId);
        QVERIFY(written[QStringLiteral("serialNumber")].isNull());
    }
}

void TestJournal::linePerJob_data()
{
    QTest::addColumn<QStringList>("devices");   // emulator options per port; "missing" for no device
    QTest::addColumn<QStringList>("arguments"); // the ports follow
    QTest::addColumn<QString>("set");           // "full", "missing"
    QTest::addColumn<int>("stopAfterBytes");    // SIGTERM once the first device has this many; 0: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outcomes");  // per port, in order
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("findings");          // -1: null
    QTest::addColumn<int>("delayMs");           // for a job with a set
    QTest::addColumn<QList<int>>("chosen");     // the slots a job on a few was given

    // One empty string, not an empty list: one emulator started without options.
    const QStringList none{QString()};
    QTest::newRow("erase, done") << none << QStringList{QStringLiteral("erase")} << "full" << 0 << 0
                                 << QStringList{QStringLiteral("done")} << "erase" << -1 << 0 << QList<int>{};
    // The silent device makes the exit code 1, though the other one is done: each port gets its
    // own outcome, the job has one code. The timeout is written with a decimal comma, half a
    // second.
    QTest::newRow("erase, a gang of two, one silent")
        << QStringList{QString(), QStringLiteral("--silent")}
        << QStringList{QStringLiteral("erase"), QStringLiteral("--answer-timeout"), QStringLiteral("0,5")} << "full" << 0
        << 1 << QStringList{QStringLiteral("done"), QStringLiteral("no-answer")} << "erase" << -1 << 0 << QList<int>{};
    QTest::newRow("erase, no device on that port")
        << QStringList{QStringLiteral("missing")} << QStringList{QStringLiteral("erase")} << "full" << 0 << 1
        << QStringList{QStringLiteral("failed")} << "erase" << -1 << 0 << QList<int>{};
    // The set is checked before recording and the missing file turns the job down: exit code 3,
    // not the 1 of a job that failed on a device. The refusal still leaves its line, with the
    // finding.
    QTest::newRow("record refused for the set")
        << none << QStringList{QStringLiteral("record")} << "missing" << 0 << 3 << QStringList{QStringLiteral("refused")}
        << "record" << 1 << 0 << QList<int>{};
    // Ends with 128 plus the signal's number, which for SIGTERM (15) is 143. Findings are 0, not
    // -1: the set was checked and nothing was found, whereas an erase checks no set at all.
    QTest::newRow("record stopped by a signal in mid-job")
        << none << QStringList{QStringLiteral("record")} << "full" << 5 << 128 + SIGTERM
        << QStringList{QStringLiteral("stopped")} << "record" << 0 << 0 << QList<int>{};
    // Findings worth knowing (the name's letter case; the delay cuts the
    // sound's start) do not hold the job up, and are kept with it.
    QTest::newRow("a few slots of a set with a name in other letter case, a delay")
        << none << QStringList{QStringLiteral("record"), QStringLiteral("--slots"), QStringLiteral("7,8"),
                               QStringLiteral("--delay"), QStringLiteral("40")}
        << "other case" << 0 << 0 << QStringList{QStringLiteral("done")} << "partial-record" << 3 << 40 << QList<int>{7, 8};
}

void TestJournal::linePerJob()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, arguments);
    QFETCH(QString, set);
    QFETCH(int, stopAfterBytes);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, job);
    QFETCH(int, findings);
    QFETCH(int, delayMs);
    QFETCH(QList<int>, chosen);

    QTemporaryDir nowhere;
    std::vector<std::unique_ptr<EmulatorProcess>> emulators;
    QStringList ports;
    for (const QString &options : devices) {
        // The path goes into the list of ports without an emulator behind it. ports thus keeps one
        // entry per device row and matches outcomes by index, while emulators may be shorter.
        if (options == QLatin1String("missing")) {
            ports << nowhere.filePath(QStringLiteral("ttyNONE"));
            continue;
        }
        // Without SkipEmptyParts an empty options string would split into one empty argument and
        // be passed to the emulator.
        emulators.push_back(std::make_unique<EmulatorProcess>(options.split(QLatin1Char(' '), Qt::SkipEmptyParts)));
        QVERIFY2(emulators.back()->start(), qPrintable(emulators.back()->errorString()));
        ports << emulators.back()->portName();
    }
    for (const QString &port : ports)
        arguments << QStringLiteral("--port") << port;

    CliRunner cli;
    // An earlier line stays; the job's are added after it.
    Journal(cli.defaultJournal()).append(QJsonObject{{QStringLiteral("earlier"), true}});
    // A second of slack, so that the moment the line carries is not held to the exact start.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    // Any word other than "full" and "missing" selects the set with the name in capitals.
    const SoundSetDir &dir = set == QLatin1String("full") ? m_full : set == QLatin1String("missing") ? m_missing : m_otherCase;
    QVERIFY(cli.start(arguments, dir.path()));
    if (stopAfterBytes > 0) {
        // The signal is sent only when the device has received bytes, so it falls into the running
        // job. Sent right after the start it could hit the program before the job began.
        QVERIFY(emulators.front()->waitForBytes(stopAfterBytes, 30000));
        cli.process().terminate();
    }
    const CliRun run = cli.finish(60000);
    QCOMPARE(run.exitCode, exitCode);

    const QList<QJsonObject> lines = linesOf(cli.defaultJournal());
    // One line per port after the earlier one: a gang of two makes 1 + 2 = 3. The lines follow the
    // order in which the ports were given.
    QCOMPARE(lines.size(), 1 + outcomes.size());
    QVERIFY(lines.first().value(QStringLiteral("earlier")).toBool());
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        const QJsonObject line = lines[i + 1];
        QCOMPARE(line.value(QStringLiteral("schemaVersion")).toInt(), 1);
        QCOMPARE(line.value(QStringLiteral("frontEnd")).toString(), QStringLiteral("cli"));
        QCOMPARE(line.value(QStringLiteral("job")).toString(), job);
        QCOMPARE(line.value(QStringLiteral("port")).toString(), ports[i]);
        QCOMPARE(line.value(QStringLiteral("outcome")).toString(), outcomes[i]);
        const QString time = line.value(QStringLiteral("time")).toString();
        // Local time with milliseconds and a numeric offset with a colon, such as
        // 2031-05-02T08:30:00.000+03:00. A "Z" for UTC would not match; a zero offset has to be
        // written as +00:00.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                     .match(time)
                     .hasMatch(),
                 qPrintable(time));
        const QDateTime when = JournalEntry::timeOf(line);
        QVERIFY2(when >= started && when <= QDateTime::currentDateTime(), qPrintable(time));
        if (outcomes[i] != QLatin1String("done"))
            QVERIFY(!line.value(QStringLiteral("message")).toString().isEmpty());
        // The default of -1 makes a missing or null slot fail, while slot 0 is accepted.
        if (outcomes[i] == QLatin1String("stopped"))
            QVERIFY(line.value(QStringLiteral("slot")).toInt(-1) >= 0);
        // Null means that no set was checked, an empty array that the check found nothing, so the
        // two are tested apart.
        const QJsonValue found = line.value(QStringLiteral("findings"));
        if (findings < 0)
            QVERIFY(found.isNull());
        else
            QCOMPARE(found.toArray().size(), findings);
        // The set's fault among them, with its slot and weight, as the check told it.
        if (findings > 0) {
            const bool otherCase = set == QLatin1String("other case");
            // The slot numbers are those changed in initTestCase(): 7 has its name in capitals, 5
            // has its file missing.
            const QJsonObject fault{{QStringLiteral("slot"), otherCase ? 7 : 5},
                                    {QStringLiteral("severity"), otherCase ? QStringLiteral("information") : QStringLiteral("error")}};
            QVERIFY2(std::any_of(found.toArray().begin(), found.toArray().end(),
                                 [&](const QJsonValue &f) {
                                     return f[QStringLiteral("slot")] == fault[QStringLiteral("slot")]
                                         && f[QStringLiteral("severity")] == fault[QStringLiteral("severity")];
                                 }),
                     QJsonDocument(found.toArray()).toJson().constData());
        }
        if (job != QLatin1String("erase")) {
            QCOMPARE(line.value(QStringLiteral("folder")).toString(), setFolder(dir));
            // Worked out afresh from the folder, also for the jobs that were refused or stopped:
            // the line has to name the set even if nothing was recorded.
            QCOMPARE(line.value(QStringLiteral("fingerprint")).toString(), SetFingerprint::of(SoundSet(setFolder(dir))));
            // With -1 as the default, a line that lacks the delay does not pass for one with a
            // delay of 0.
            QCOMPARE(line.value(QStringLiteral("delayMs")).toInt(-1), delayMs);
        } else {
            QVERIFY(line.value(QStringLiteral("fingerprint")).isNull());
            QVERIFY(line.value(QStringLiteral("delayMs")).isNull());
        }
        QList<int> lineChosen;
        for (const QJsonValue &slot : line.value(QStringLiteral("chosenSlots")).toArray())
            lineChosen << slot.toInt();
        QCOMPARE(lineChosen, chosen);
        // A null read as an array is empty, so the loop above cannot tell null from []. A job on
        // the whole set must write null, not an empty choice.
        QCOMPARE(line.value(QStringLiteral("chosenSlots")).isNull(), chosen.isEmpty());
        // A pseudo-terminal: the system knows no adapter behind it.
        QVERIFY(line.value(QStringLiteral("adapter")).isNull());
        // The device number belongs to --repeat, which none of these jobs uses;
        // killedShiftKeepsFinishedDevices() covers it.
        QVERIFY(line.value(QStringLiteral("deviceNumber")).isNull());
    }
}

void TestJournal::fingerprintInTheLine()
{
    // The same job on a set before and after one of its files changed.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("sounds"));
    QVERIFY(copySet(setFolder(m_full), copy));
    // A device that never answers ends the job after 0.3 seconds with exit code 1. The line with
    // its fingerprint is written all the same, and that is what this test needs.
    EmulatorProcess silent({QStringLiteral("--silent")});
    QVERIFY2(silent.start(), qPrintable(silent.errorString()));
    CliRunner cli;
    const QStringList arguments{QStringLiteral("record"), QStringLiteral("--sounds"), copy, QStringLiteral("--answer-timeout"),
                                QStringLiteral("0,3"), QStringLiteral("--port"), silent.portName()};
    QCOMPARE(cli.run(arguments).exitCode, 1);
    QVERIFY(flipByte(SoundSet(copy).filePath(slotAt(9)), 2000));
    QCOMPARE(cli.run(arguments).exitCode, 1);
    const QList<QJsonObject> lines = linesOf(cli.defaultJournal());
    QCOMPARE(lines.size(), 2);
    const QString before = lines[0].value(QStringLiteral("fingerprint")).toString();
    // The job ran on the copy, yet the fingerprint equals that of the original folder: it does not
    // depend on where the set lies.
    QCOMPARE(before, SetFingerprint::of(SoundSet(setFolder(m_full))));
    QCOMPARE(lines[1].value(QStringLiteral("fingerprint")).toString(), SetFingerprint::of(SoundSet(copy)));
    QVERIFY(lines[1].value(QStringLiteral("fingerprint")).toString() != before);
}

void TestJournal::killedShiftKeepsFinishedDevices()
{
    QTemporaryDir place;
    // A link that stands for the port: the program is given this one name for the whole shift, and
    // behind it the emulators change, each with a pseudo-terminal of its own.
    const QString line = place.filePath(QStringLiteral("ttyLINE"));
    // QFile::link() does not replace an existing name, so the link is made beside and moved over
    // the old one. rename() does that in one step, so the program sees either the old device or
    // the new one, never a half-made link.
    const auto plugIn = [&](EmulatorProcess &device) {
        const QString fresh = line + QStringLiteral(".new");
        QFile::remove(fresh);
        return QFile::link(device.portName(), fresh)
            && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(line).constData()) == 0;
    };
    CliRunner cli;
    // waitForReadyRead() waits for new data only, so output that has already arrived is looked for
    // first; otherwise it could wait 5 seconds for nothing. If no line comes, the result is an
    // empty object and the checks at the end fail.
    const auto streamedLine = [&] {
        if (cli.process().bytesAvailable() == 0)
            cli.process().waitForReadyRead(5000);
        return QJsonDocument::fromJson(cli.process().readLine()).object();
    };

    // One slot a device, so a device's job takes a second or two. The
    // first is recorded whole, the second unplugged in mid-job: each line is
    // written when its job ends, and streamed at once.
    auto device = std::make_unique<EmulatorProcess>();
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(plugIn(*device));
    QVERIFY(cli.start({QStringLiteral("record"), QStringLiteral("--repeat"), QStringLiteral("--slots"), QStringLiteral("2"),
                       QStringLiteral("--json-lines"), QStringLiteral("--answer-timeout"), QStringLiteral("1"),
                       QStringLiteral("--port"), line},
                      m_full.path()));
    // The message on the error stream tells that the device is done and may be unplugged. Stopping
    // the emulator before it could break the job off and turn "done" into "failed".
    QVERIFY(cli.waitForErr(QStringLiteral("готово — отключите устройство"), 60000));
    QList<QJsonObject> streamed{streamedLine()};
    device->stop();

    // CmdConnect, CmdPrepare, CmdRecord: gone before the slot's byte.
    device = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("3")});
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(plugIn(*device));
    // Waits for the failure on slot 2 to be told, so that the line read next is the second
    // device's. The program must go on after it and take a third device.
    QVERIFY(cli.waitForErr(QStringLiteral("отказ на слоте 2 — отключите устройство"), 60000));
    streamed << streamedLine();
    device->stop();

    // The third is recording when the program is killed outright.
    device = std::make_unique<EmulatorProcess>();
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(plugIn(*device));
    // Two bytes received prove that the third job has begun, so the kill falls into it and not
    // into the wait between devices.
    QVERIFY(device->waitForBytes(2, 30000));
    // kill() sends SIGKILL, which a program cannot catch: nothing can be tidied up or written
    // afterwards. What the journal holds now had to be there already.
    cli.process().kill();
    cli.finish(10000);

    QCOMPARE(streamed[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    QCOMPARE(streamed[1].value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(streamed[1].value(QStringLiteral("slot")).toInt(-1), 2);
    for (int n = 0; n < 2; ++n) {
        // Devices are counted from 1, and a failed one keeps its number: the done device is 1, the
        // one unplugged is 2.
        QCOMPARE(streamed[n].value(QStringLiteral("deviceNumber")).toInt(-1), n + 1);
        QCOMPARE(streamed[n].value(QStringLiteral("job")).toString(), QStringLiteral("partial-record"));
        QCOMPARE(streamed[n].value(QStringLiteral("port")).toString(), line);
    }
    // The finished devices' lines, and nothing of the one killed.
    QCOMPARE(linesOf(cli.defaultJournal()), streamed);
}

void TestJournal::journalThatCannotBeWritten()
{
    // Its folder cannot be made: a file is in the way.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A path below a plain file cannot be created by any user, root included, so the failure does
    // not depend on the rights of whoever runs the test.
    const QString journal = blocker + QStringLiteral("/journal.jsonl");

    EmulatorProcess a;
    EmulatorProcess b;
    QVERIFY2(a.start() && b.start(), qPrintable(a.errorString() + b.errorString()));
    CliRunner cli;
    const CliRun run = cli.run({QStringLiteral("erase"), QStringLiteral("--journal"), journal, QStringLiteral("--port"),
                                a.portName(), QStringLiteral("--port"), b.portName()});
    // The job ran whole on both; the journal's trouble is told once.
    QCOMPARE(run.exitCode, 0);
    // Two devices mean two lines that could not be written, but the operator is told once and not
    // per device.
    QCOMPARE(run.err.count(QStringLiteral("Не удаётся вести журнал")), 1);
    QVERIFY2(run.err.contains(journal), qPrintable(run.err));
    for (EmulatorProcess *device : {&a, &b}) {
        QVERIFY(device->waitForBytes(8));
        // All that the device received is compared, not just its start: the failing journal must
        // neither shorten the job nor add bytes to it.
        QCOMPARE(device->bytes().toHex(' '), QByteArray("62 71 44 00 00 f7 80 65"));
    }
}

void TestJournal::noJournal()
{
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    CliRunner cli;
    QCOMPARE(cli.run({QStringLiteral("erase"), QStringLiteral("--no-journal"), QStringLiteral("--port"), device.portName()})
                 .exitCode,
             0);
    QVERIFY(!QFile::exists(cli.defaultJournal()));
    // A journal named is the one written, not the default.
    QTemporaryDir dir;
    const QString named = dir.filePath(QStringLiteral("shift.jsonl"));
    QCOMPARE(cli.run({QStringLiteral("erase"), QStringLiteral("--journal"), named, QStringLiteral("--port"), device.portName()})
                 .exitCode,
             0);
    // Both runs used the same CliRunner, so this holds for the two of them: neither --no-journal
    // nor a named journal may touch the default one.
    QVERIFY(!QFile::exists(cli.defaultJournal()));
    QCOMPARE(linesOf(named).size(), 1);
}

void TestJournal::showsTheJournal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("shown"); // which of the written lines, by number

    QTest::newRow("all of it") << QStringList{} << QList<int>{0, 1, 2, 3};
    QTest::newRow("since a day") << QStringList{QStringLiteral("--since"), QStringLiteral("2031-05-02")} << QList<int>{2, 3};
    QTest::newRow("since a moment") << QStringList{QStringLiteral("--since"), QStringLiteral("2031-05-02T12:00")}
                                    << QList<int>{3};
    // Nothing to show is no error: the exit code is still 0 and the list is empty.
    QTest::newRow("since after the last") << QStringList{QStringLiteral("--since"), QStringLiteral("2031-06-01")}
                                          << QList<int>{};
}

void TestJournal::showsTheJournal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, shown);

    CliRunner cli;
    const QString path = cli.defaultJournal();
    Journal journal(path);
    // In ascending order and in local time, as --since is read and the listing printed. The times
    // lie close to the limits used in showsTheJournal_data(), so changing one means checking the
    // other.
    const QList<QDateTime> times{
        QDateTime(QDate(2031, 5, 1), QTime(9, 0)), QDateTime(QDate(2031, 5, 1), QTime(23, 59, 59)),
        QDateTime(QDate(2031, 5, 2), QTime(8, 30)), QDateTime(QDate(2031, 5, 2), QTime(12, 0, 1))};
    const QStringList outcomes{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("done"),
                               QStringLiteral("stopped")};
    for (qsizetype i = 0; i < times.size(); ++i) {
        JournalEntry entry;
        entry.time = times[i];
        // One line comes from the other front end: both write to the same journal, and the listing
        // must not leave out either.
        entry.frontEnd = i == 2 ? QStringLiteral("window") : QStringLiteral("cli");
        entry.job = QStringLiteral("record");
        // The port carries the line's number, so the checks below can tell from the output which
        // written line they see.
        entry.port = QStringLiteral("/dev/ttyUSB%1").arg(i);
        entry.outcome = outcomes[i];
        entry.slot = outcomes[i] == QLatin1String("done") ? -1 : 7;
        entry.message = outcomes[i] == QLatin1String("done") ? QString() : QStringLiteral("причина %1").arg(i);
        // append() returns the text of the error, so empty means written.
        QVERIFY(journal.append(entry.toJson()).isEmpty());
    }
    // A torn line from a crash in between is passed over.
    QFile torn(path);
    QVERIFY(torn.open(QIODevice::Append));
    // No newline and no end to the object, so it must appear neither in the text listing nor in
    // the JSON one. Its time lies after 2031-05-02, so --since alone would not keep it out of the
    // rows for that day.
    torn.write("{\"time\":\"2031-05-02T10:");
    torn.close();

    const CliRun plain = cli.run(QStringList{QStringLiteral("journal")} + arguments);
    QCOMPARE(plain.exitCode, 0);
    const QStringList printed = plain.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(printed.size(), shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int n = shown[i];
        QVERIFY2(printed[i].startsWith(times[n].toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), qPrintable(printed[i]));
        QVERIFY2(printed[i].contains(QStringLiteral("/dev/ttyUSB%1").arg(n)), qPrintable(printed[i]));
        if (outcomes[n] == QLatin1String("failed"))
            QVERIFY2(printed[i].contains(QStringLiteral("отказ на слоте 7: причина 1")), qPrintable(printed[i]));
    }

    // The same choice of lines has to come out in both forms, so the JSON run gets the same
    // --since as the text one.
    const CliRun json = cli.run(QStringList{QStringLiteral("journal"), QStringLiteral("--json")} + arguments);
    QCOMPARE(json.exitCode, 0);
    const QJsonArray entries = json.json().value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        QCOMPARE(entries[i].toObject().value(QStringLiteral("port")).toString(), QStringLiteral("/dev/ttyUSB%1").arg(shown[i]));
}

void TestJournal::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("--json with --json-lines")
        << QStringList{QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--json-lines"),
                       QStringLiteral("--port"), QStringLiteral("x")}
        << "--json и --json-lines вместе не работают";
    QTest::newRow("a journal and none")
        << QStringList{QStringLiteral("erase"), QStringLiteral("--journal"), QStringLiteral("j"), QStringLiteral("--no-journal"),
                       QStringLiteral("--port"), QStringLiteral("x")}
        << "--journal и --no-journal вместе не работают";
    // It has the form of a date, but February has no day 30. It must be refused and not moved on
    // into March.
    QTest::newRow("a day that is none") << QStringList{QStringLiteral("journal"), QStringLiteral("--since"),
                                                      QStringLiteral("2031-02-30")}
                                        << "--since: нужна дата";
    // A play leaves no journal line, so the option is unknown to that command and not silently
    // ignored.
    QTest::newRow("no journal for a play") << QStringList{QStringLiteral("play"), QStringLiteral("--journal"),
                                                         QStringLiteral("j"), QStringLiteral("--port"),
                                                         QStringLiteral("x"), QStringLiteral("3")}
                                           << "неизвестный параметр --journal";
}

void TestJournal::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    CliRunner cli;
    const CliRun run = cli.run(arguments);
    // Code 2 is for a wrong command line, apart from 1 for a job that failed and 3 for a set that
    // was refused. The port "x" in the table never has to exist, as the arguments are turned down
    // first.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    // No job was started, so not even an empty journal may be left behind.
    QVERIFY(!QFile::exists(cli.defaultJournal()));
}

// Runs on a QCoreApplication: the event loop that processes need is there, but no display is
// required.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
