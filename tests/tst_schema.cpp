// docs/result.schema.json against what the built soundsetup-cli really
// prints: the --json object of every subcommand in its usual ends (done,
// no answer, refused, stopped, a shift, a verify), --json-lines, and the
// journal lines those runs left. A field that is not in the schema, or
// does not read as the schema says, fails here.

#include "CliRunner.h"
#include "EmulatorProcess.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Runs the CLI through its subcommands and has a Python validator hold each printed line against
// the schema. realOutputValidates() collects the lines that passed, by kind, and
// undocumentedFieldsFail() later alters one of them to show that the schema rejects it. The runs
// share one CliRunner, hence one journal, which journalLinesValidate() checks in between. The test
// functions therefore depend on Qt Test running them in the order of declaration. The emulated
// devices also live through the whole program, so their byte counts keep growing from run to run.
const QString Schema = QStringLiteral(SOUNDSETUP_SOURCE_DIR "/docs/result.schema.json");
// The source directory is compiled in as a string literal, so the test finds both files from any
// working directory.
const QString Validator = QStringLiteral(SOUNDSETUP_SOURCE_DIR "/tests/validate-results");

// What the tests rely on: 0 means that the lines fit the schema, 1 that they do not, and 2
// together with "not installed" that the Python module is absent. The initial -1 stays when the
// validator did not come to a normal end.
struct Validation
{
    int exitCode = -1;
    QString output;
};

// The validator over files of JSON lines, against one of the schema's
// definitions.
Validation validate(const QString &definition, const QStringList &files)
{
    QProcess process;
    // Merged so that whatever the validator says, on either stream, ends up in the failure
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("python3"), QStringList{Validator, Schema, definition} + files);
    Validation v;
    // Also false when python3 could not be started. The result then keeps -1, which no test takes
    // for a pass or for an expected rejection.
    if (!process.waitForFinished(60000))
        return v;
    v.output = QString::fromUtf8(process.readAll());
    // After a crash exitCode() means nothing, so it is not passed on.
    v.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return v;
}

// Writes one JSON text per line. Trimming first means that it does not matter whether a line still
// has its own line break. False means that the file could not be opened.
bool writeLines(const QString &path, const QList<QByteArray> &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines)
        file.write(line.trimmed() + '\n');
    return true;
}

// The compact form contains no line breaks, which the one-object-per-line files depend on.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestSchema final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void realOutputValidates_data();
    void realOutputValidates();
    void journalLinesValidate();
    void undocumentedFieldsFail_data();
    void undocumentedFieldsFail();

private:
    // Runs the program, waiting for the first device to take `bytes` bytes
    // and then stopping it when asked; its stdout's lines.
    QList<QByteArray> outputOf(const QStringList &arguments, const QString &workDir, EmulatorProcess *device = nullptr,
                               int stopAfterBytes = 0);

    SoundSetDir m_full;
    SoundSetDir m_missing;
    CliRunner m_cli; // one journal for every run
    QTemporaryDir m_out;
    // Created in initTestCase() only after the validator has been probed, so a skipped program
    // starts no emulators.
    std::unique_ptr<EmulatorProcess> m_device;
    std::unique_ptr<EmulatorProcess> m_silent;
    std::unique_ptr<EmulatorProcess> m_second; // a gang's other device
    // Raw lines of --json runs, kept only after they validated; the streamed journal lines go into
    // the list below. The two are checked against different definitions and must not be mixed.
    QList<QByteArray> m_results;
    QList<QByteArray> m_streamed;
};

void TestSchema::initTestCase()
{
    QVERIFY2(m_full.isValid(), qPrintable(m_full.error()));
    QVERIFY2(m_missing.isValid(), qPrintable(m_missing.error()));
    QVERIFY(QFile::remove(m_missing.filePath(slotAt(5))));
    // A trial run without files, just to learn whether the validator can work. Only the missing
    // module leads to a skip; any other trouble is left to fail the tests that follow.
    const Validation probe = validate(QStringLiteral("result"), {});
    if (probe.exitCode == 2 && probe.output.contains(QStringLiteral("not installed")))
        QSKIP("no python3-jsonschema (scripts/setup-deps installs it)");
    m_device = std::make_unique<EmulatorProcess>();
    m_silent = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--silent")});
    m_second = std::make_unique<EmulatorProcess>();
    QVERIFY2(m_device->start() && m_silent->start() && m_second->start(),
             qPrintable(m_device->errorString() + m_silent->errorString() + m_second->errorString()));
}

QList<QByteArray> TestSchema::outputOf(const QStringList &arguments, const QString &workDir, EmulatorProcess *device,
                                       int stopAfterBytes)
{
    // The device has been in use since earlier rows, so the stop is counted from here. If it has
    // already taken 40 bytes and the row asks for 6, the wait is for 46.
    const int before = device ? int(device->bytes().size()) : 0;
    if (!m_cli.start(arguments, workDir))
        return {};
    if (device && stopAfterBytes > 0) {
        // If the bytes do not come in time, the program is not stopped but left to finish() and
        // its own limit.
        if (device->waitForBytes(before + stopAfterBytes, 30000))
            m_cli.process().terminate();
    }
    const CliRun run = m_cli.finish(60000);
    QList<QByteArray> lines;
    for (const QByteArray &line : run.out.toUtf8().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    // The caller only sees an empty list; the program's stderr is shown here because it usually
    // tells why.
    if (lines.isEmpty())
        qWarning("no output: %s", qPrintable(run.err));
    return lines;
}

void TestSchema::realOutputValidates_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("set");        // "full", "missing", "" (none)
    QTest::addColumn<QString>("ports");      // "device", "silent", "both", "gang" (two devices), "" (none)
    QTest::addColumn<int>("stopAfterBytes"); // SIGTERM once the device has taken this many; 0: none
    QTest::addColumn<bool>("streamed");      // --json-lines: journal lines on stdout

    // Lets the rows below spell out their command lines as plain literals.
    const auto a = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *s : list)
            out << QString::fromUtf8(s);
        return out;
    };
    QTest::newRow("ports") << a({"ports", "--json"}) << "" << "" << 0 << false;
    QTest::newRow("check, a clean set") << a({"check", "--json"}) << "full" << "" << 0 << false;
    QTest::newRow("check, a file missing") << a({"check", "--json"}) << "missing" << "" << 0 << false;
    QTest::newRow("erase, done") << a({"erase", "--json"}) << "" << "device" << 0 << false;
    QTest::newRow("erase, one of two silent") << a({"erase", "--json", "--answer-timeout", "0,5"}) << "" << "both" << 0
                                              << false;
    QTest::newRow("play") << a({"play", "--json", "3"}) << "" << "device" << 0 << false;
    QTest::newRow("record refused for the set") << a({"record", "--json"}) << "missing" << "device" << 0 << false;
    // The connect, slot 0's prepare and slot 1's three bytes make 5, so the sixth byte falls in
    // slot 2 with one slot already recorded.
    QTest::newRow("record stopped in mid-job") << a({"record", "--json"}) << "full" << "device" << 6 << false;
    QTest::newRow("record, a few slots, streamed") << a({"record", "--slots", "3", "--json-lines"}) << "full"
                                                   << "device" << 0 << true;
    QTest::newRow("record --verify without its input")
        << a({"record", "--verify", "--json", "--input", "no_such_source"}) << "full" << "device" << 0 << false;
    // Here the connect and slot 2's three bytes make 4, and the verify's play command with its
    // slot byte makes 6: the stop comes while the first slot is being heard.
    QTest::newRow("record --verify stopped in the verify")
        << a({"record", "--verify", "--slots", "2", "--json"}) << "full" << "device" << 6 << false;
    QTest::newRow("verify of two slots") << a({"verify", "--slots", "1-2", "--json"}) << "full" << "device" << 0 << false;
    // A gang's devices heard in turn: each verify under its port.
    QTest::newRow("verify of two slots, a gang of two") << a({"verify", "--slots", "1-2", "--json"}) << "full" << "gang"
                                                        << 0 << false;
    // The bytes are counted on the first device alone, so the same 6 stop the job before the
    // second one's verify.
    QTest::newRow("record --verify on a gang of two, stopped in the first one's verify")
        << a({"record", "--verify", "--slots", "2", "--json"}) << "full" << "gang" << 6 << false;
    QTest::newRow("verify without its input") << a({"verify", "--json", "--input", "no_such_source"}) << "full"
                                              << "device" << 0 << false;
    // A silent device does not answer but still counts what it receives, so it can time the stop
    // as well.
    QTest::newRow("a shift stopped before any device")
        << a({"record", "--repeat", "--json"}) << "full" << "silent" << 2 << false;
    QTest::newRow("fit, all, tried only") << a({"fit", "--all", "--dry-run", "--delay", "400", "--json"}) << "full" << ""
                                           << 0 << false;
    QTest::newRow("pack") << a({"pack", "--json", "set.zip"}) << "full" << "" << 0 << false;
    // Last on purpose: rows run in the order they are added, so by now the shared journal holds
    // lines to print.
    QTest::newRow("the journal") << a({"journal", "--json"}) << "" << "" << 0 << false;
}

// Adds the ports a row asks for, runs the program and validates its output. The device comes
// before the silent or the second one on the command line, which makes it the one whose bytes time
// the stop.
void TestSchema::realOutputValidates()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, set);
    QFETCH(QString, ports);
    QFETCH(int, stopAfterBytes);
    QFETCH(bool, streamed);

    if (ports == QLatin1String("device") || ports == QLatin1String("both") || ports == QLatin1String("gang"))
        arguments << QStringLiteral("--port") << m_device->portName();
    if (ports == QLatin1String("silent") || ports == QLatin1String("both"))
        arguments << QStringLiteral("--port") << m_silent->portName();
    if (ports == QLatin1String("gang"))
        arguments << QStringLiteral("--port") << m_second->portName();
    const QString workDir = set == QLatin1String("full") ? m_full.path() : set == QLatin1String("missing") ? m_missing.path() : QString();
    // Rows without ports get the device too, but they ask for no stop, so it is only asked for its
    // byte count.
    EmulatorProcess *first = ports == QLatin1String("silent") ? m_silent.get() : m_device.get();
    const QList<QByteArray> lines = outputOf(arguments, workDir, first, stopAfterBytes);
    QVERIFY(!lines.isEmpty());
    // One file per row, named after its tag: "erase, done" is written to "erase,_done.jsonl".
    const QString file = m_out.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                                        + QStringLiteral(".jsonl"));
    QVERIFY(writeLines(file, lines));
    const Validation v = validate(streamed ? QStringLiteral("journalLine") : QStringLiteral("result"), {file});
    // A failure returns from the function here, so only lines that passed are added to the pools
    // below.
    QVERIFY2(v.exitCode == 0, qPrintable(v.output));
    (streamed ? m_streamed : m_results) << lines;
}

void TestSchema::journalLinesValidate()
{
    // Every device job above left its line, whatever its end.
    const QList<QByteArray> lines = [&] {
        QFile file(m_cli.defaultJournal());
        // A journal that cannot be opened gives an empty list, which the count below turns into a
        // failure.
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
    }();
    // A lower bound, so rows can be added above without changing it. It also keeps an almost empty
    // journal from passing as valid.
    QVERIFY2(lines.size() >= 10, qPrintable(QString::number(lines.size())));
    // The validator reads the journal itself and not a copy, so its lines are checked just as the
    // program wrote them.
    const Validation v = validate(QStringLiteral("journalLine"), {m_cli.defaultJournal()});
    QVERIFY2(v.exitCode == 0, qPrintable(v.output));
}

void TestSchema::undocumentedFieldsFail_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("change");

    QTest::newRow("a result with a field of its own") << "result" << "add";
    QTest::newRow("a result's port with an outcome unheard of") << "result" << "outcome";
    QTest::newRow("a result of another version") << "result" << "version";
    QTest::newRow("a journal line with a field of its own") << "journalLine" << "add";
    QTest::newRow("a journal line without its time's offset") << "journalLine" << "time";
}

// Shows that a passing validation means something. One real line is first accepted as it is and
// then, with a single change, has to be rejected.
void TestSchema::undocumentedFieldsFail()
{
    QFETCH(QString, definition);
    QFETCH(QString, change);

    // What the program really printed, changed in one place: the schema is
    // strict enough to notice.
    const bool journal = definition == QLatin1String("journalLine");
    QList<QByteArray> pool = journal ? m_streamed : m_results;
    QByteArray chosen;
    // There is no break, so the last suitable line is taken. Results without "ports", such as
    // those of check, are passed over, because the "outcome" change needs a port to alter.
    for (const QByteArray &line : pool) {
        if (journal || QJsonDocument::fromJson(line).object().contains(QStringLiteral("ports")))
            chosen = line;
    }
    // Happens when this function is run by itself, as the pools are filled by
    // realOutputValidates().
    if (chosen.isEmpty())
        QSKIP("no real output to change");
    QJsonObject object = QJsonDocument::fromJson(chosen).object();
    // The control: if the untouched line failed as well, a rejection below would prove nothing
    // about the change. The lambda writes the file and hands its path straight to validate().
    QVERIFY(validate(definition, {[&] {
                         const QString f = m_out.filePath(QStringLiteral("unchanged.jsonl"));
                         writeLines(f, {chosen});
                         return f;
                     }()})
                .exitCode
            == 0);
    if (change == QLatin1String("add")) {
        object.insert(QStringLiteral("surprise"), 1);
    } else if (change == QLatin1String("outcome")) {
        // Qt's JSON classes hand out copies, so the altered port has to be put back into the array
        // and the array back into the object.
        QJsonArray ports = object.value(QStringLiteral("ports")).toArray();
        QJsonObject port = ports.first().toObject();
        port.insert(QStringLiteral("outcome"), QStringLiteral("maybe"));
        ports[0] = port;
        object.insert(QStringLiteral("ports"), ports);
    } else if (change == QLatin1String("version")) {
        object.insert(QStringLiteral("schemaVersion"), 99);
    } else if (change == QLatin1String("time")) {
        // A time written as yyyy-MM-ddTHH:mm:ss.zzz is 23 characters long, so the cut keeps the
        // milliseconds and drops just the offset after them.
        object.insert(QStringLiteral("time"), object.value(QStringLiteral("time")).toString().left(23));
    }
    const QString file = m_out.filePath(QStringLiteral("changed.jsonl"));
    QVERIFY(writeLines(file, {compact(object)}));
    const Validation v = validate(definition, {file});
    // Exactly 1 and not merely non-zero: 2 or -1 would mean that the validator had trouble of its
    // own, not that it rejected the line.
    QVERIFY2(v.exitCode == 1, qPrintable(v.output));
}

// No window is involved, so the program runs without a display.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
