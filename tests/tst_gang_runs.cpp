// A gang of devices through the built soundsetup-cli: its usage, then the
// program against device emulators on pseudo-terminals, with a
// pseudo-terminal of its own as the operator's terminal: a port missing
// from a --repeat gang, the failure said once, a narrow terminal resized
// mid-job.

#include "Commands.h"
#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "ProgressLine.h"
#include "RecordTimeline.h"
#include "SoundSetDir.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString WriteFailed = QStringLiteral("Ошибка записи в порт");

// The child's settings and journal are the test's own, and its sound goes
// to a sink of the test's own: nothing here listens to it.
QProcessEnvironment cliEnvironment(const QString &configHome)
{
    static const PrivateSink sink;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_STATE_HOME"), configHome + QStringLiteral("/state"));
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    env.remove(QStringLiteral("NO_COLOR"));
    if (!sink.name().isEmpty())
        env.insert(QStringLiteral("PULSE_SINK"), sink.name());
    return env;
}

// A pseudo-terminal as the operator's terminal: the child's stderr, read as
// it comes (its buffer is small), resized as a window manager does.
class Terminal final
{
public:
    explicit Terminal(int columns)
    {
        winsize size{};
        size.ws_col = quint16(columns);
        size.ws_row = 30;
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, &size) == 0)
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        for (int fd : {m_master, m_slave}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    void attach(QProcess &process) const
    {
        const int slave = m_slave;
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    }

    void read()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_shown.append(buffer, n);
    }
    // Reads for this long, or until the process ends.
    void readFor(QProcess &process, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && !process.waitForFinished(20))
            read();
        read();
    }
    // Reads until what was shown holds text count times; false when the
    // time ran out or the process ended first.
    bool waitFor(QProcess &process, const QString &text, int count, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (text_().count(text) < count) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return false;
            process.waitForFinished(20);
            read();
        }
        return true;
    }
    void resize(int columns, qint64 pid) const
    {
        winsize size{};
        size.ws_col = quint16(columns);
        size.ws_row = 30;
        ::ioctl(m_master, TIOCSWINSZ, &size);
        // The terminal is not the child's controlling one: the signal the
        // kernel would send is sent by hand.
        ::kill(pid_t(pid), SIGWINCH);
    }

    const QByteArray &shown() const { return m_shown; }
    QString text_() const { return QString::fromUtf8(m_shown); }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_shown;
};

struct Redraw
{
    int rowsUp;        // what the erase before it moved up over
    QStringList lines; // the progress lines drawn after it
    qsizetype at;      // where it begins in the stream
};

// The live block's redraws in what a terminal was sent: each an erase (up
// N rows, clear to the end) followed by lines; only the progress lines
// (those with a step "n/25") are kept.
QList<Redraw> redraws(const QString &shown)
{
    static const QRegularExpression erase(QStringLiteral("\x1b\\[(\\d+)A\r\x1b\\[J"));
    QList<Redraw> found;
    QRegularExpressionMatchIterator it = erase.globalMatch(shown);
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext())
        matches << it.next();
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const qsizetype from = matches[i].capturedEnd();
        const qsizetype to = i + 1 < matches.size() ? matches[i + 1].capturedStart() : shown.size();
        Redraw redraw{matches[i].captured(1).toInt(), {}, matches[i].capturedStart()};
        for (const QString &line : shown.mid(from, to - from).split(QStringLiteral("\r\n"))) {
            if (line.contains(QRegularExpression(QStringLiteral("\\d+/25"))))
                redraw.lines << line;
        }
        found << redraw;
    }
    return found;
}

int rowsAt(const QStringList &lines, int columns)
{
    int rows = 0;
    for (const QString &line : lines)
        rows += qMax(1, (ProgressLine::columnsOf(line) + columns - 1) / columns);
    return rows;
}

QJsonObject parseJson(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), text.constData());
    return doc.object();
}

} // namespace

class TestGangRuns final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void usage_data();
    void usage();

    void repeatWithMissingPort();
    void repeatFailedDevice();
    void narrowTerminal();

private:
    SoundSetDir m_sounds;
    QTemporaryDir m_config;
};

void TestGangRuns::initTestCase()
{
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY(m_config.isValid());
}

void TestGangRuns::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("has");    // on stdout for 0, else on stderr
    QTest::addColumn<QStringList>("hasNot"); // on stdout

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("record --help") << QStringList{s("record"), s("--help")} << 0
                                   << QStringList{s("--gang-wait"), s("--bell"), s("запись в несколько устройств сразу")}
                                   << QStringList{};
    QTest::newRow("verify --help: in turn, not a gang recording")
        << QStringList{s("verify"), s("--help")} << 0
        << QStringList{s("проверка устройств по очереди"), s("остальные молчат")}
        << QStringList{s("запись в несколько устройств сразу"), s("--gang-wait"), s("--bell")};
    QTest::newRow("erase --help") << QStringList{s("erase"), s("--help")} << 0
                                  << QStringList{s("во все устройства сразу")}
                                  << QStringList{s("запись в несколько устройств сразу")};
    QTest::newRow("--gang-wait without --repeat")
        << QStringList{s("record"), s("--port"), s("a"), s("--port"), s("b"), s("--gang-wait"), s("2")} << 2
        << QStringList{s("record: --gang-wait нужен только с --repeat")} << QStringList{};
    for (const char *wait : {"0", "-1", "601", "soon"})
        QTest::addRow("--gang-wait %s", wait)
            << QStringList{s("record"), s("--repeat"), s("--port"), s("a"), s("--gang-wait"), s(wait)} << 2
            << QStringList{s("--gang-wait: нужно число секунд")} << QStringList{};
    QTest::newRow("--bell without --repeat") << QStringList{s("record"), s("--port"), s("a"), s("--bell")} << 2
                                             << QStringList{s("record: --bell нужен только с --repeat")}
                                             << QStringList{};
    QTest::newRow("--bell for another subcommand") << QStringList{s("erase"), s("--port"), s("a"), s("--bell")} << 2
                                                   << QStringList{s("неизвестный параметр --bell")} << QStringList{};
}

void TestGangRuns::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, has);
    QFETCH(QStringList, hasNot);

    QProcess process;
    process.setProcessEnvironment(cliEnvironment(m_config.path()));
    process.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), exitCode);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    for (const QString &text : has)
        QVERIFY2((exitCode == 0 ? out : err).contains(text), qPrintable(text + QStringLiteral(" not in: ") + out + err));
    for (const QString &text : hasNot)
        QVERIFY2(!out.contains(text), qPrintable(text + QStringLiteral(" in: ") + out));
}

void TestGangRuns::repeatWithMissingPort()
{
    // Two devices are there, the third port stays empty until the job on
    // the two has begun: it is left out of that job as silent (an empty
    // socket looks like a dead device), and its device, plugged in
    // meanwhile, is the next one.
    EmulatorProcess a;
    EmulatorProcess b;
    a.setLinkName(QStringLiteral("ttyGANG_A"));
    b.setLinkName(QStringLiteral("ttyGANG_B"));
    for (EmulatorProcess *e : {&a, &b})
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    QTemporaryDir place;
    const QString third = place.filePath(QStringLiteral("ttyGANG_C"));

    Terminal terminal(100);
    QVERIFY(terminal.isValid());
    QProcess cli;
    QProcessEnvironment env = cliEnvironment(m_config.path());
    env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(m_sounds.path());
    terminal.attach(cli);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--repeat"), QStringLiteral("--bell"), QStringLiteral("--json"),
               QStringLiteral("--gang-wait"), QStringLiteral("1,5"), QStringLiteral("--answer-timeout"),
               QStringLiteral("1"), QStringLiteral("--port"), a.portName(), QStringLiteral("--port"), b.portName(),
               QStringLiteral("--port"), third});
    QVERIFY(cli.waitForStarted());

    const QString leftOut = QStringLiteral("нет ответа за 1,5 с: %1 — записываю остальные");
    QVERIFY2(terminal.waitFor(cli, leftOut.arg(third), 1, 15000), qPrintable(terminal.text_()));
    // The waiting line named who was still awaited.
    QVERIFY2(terminal.text_().contains(QStringLiteral("остальных жду до 1,5 с: %1").arg(third)), qPrintable(terminal.text_()));
    EmulatorProcess c;
    c.setLinkName(QStringLiteral("ttyGANG_C"));
    QVERIFY2(c.start(), qPrintable(c.errorString()));
    QVERIFY(repoint(third, c.portName()));

    // A silent port is never under "готово".
    const QString ready = QStringLiteral("отказ — отключите устройства");
    QVERIFY2(terminal.waitFor(cli, ready, 1, 90000), qPrintable(terminal.text_()));
    const QString silent = QStringLiteral("нет ответа — если устройство на месте, оно не отвечает: не кладите его к записанным");
    const QByteArray all = bytesOf(nominalRecordAll());
    const QByteArray connect(1, static_cast<char>(CmdConnect));
    const QByteArray disconnect(1, static_cast<char>(CmdDisconnect));
    for (EmulatorProcess *e : {&a, &b}) {
        QVERIFY(e->waitForBytes(int(all.size()) + 2));
        QCOMPARE(e->bytes().left(all.size() + 2).toHex(' '), (connect + all + disconnect).toHex(' '));
    }
    // Plugged in mid-job, it heard nothing of it.
    QCOMPARE(c.bytes().toHex(' '), QByteArray().toHex(' '));
    QVERIFY2(terminal.text_().contains(QStringLiteral("записано 2 из 3; отказ: %1 — %2").arg(third, silent)),
             qPrintable(terminal.text_()));
    QVERIFY2(terminal.text_().contains(QStringLiteral("%1: %2").arg(third, silent)), qPrintable(terminal.text_()));
    QVERIFY2(!terminal.text_().contains(QStringLiteral("готово")), qPrintable(terminal.text_()));

    // The two are taken away; the third is recorded alone, whole.
    a.stop();
    b.stop();
    QVERIFY2(terminal.waitFor(cli, ready, 2, 90000), qPrintable(terminal.text_()));
    QVERIFY(c.waitForBytes(int(all.size()) + 2));
    QCOMPARE(c.bytes().left(all.size() + 2).toHex(' '), (connect + all + disconnect).toHex(' '));
    QVERIFY2(terminal.text_().contains(leftOut.arg(a.portName() + QStringLiteral(", ") + b.portName())),
             qPrintable(terminal.text_()));

    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    terminal.read();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // Nothing failed, but silent ports may have held dead devices.
    QCOMPARE(cli.exitCode(), 1);
    const QString shown = terminal.text_();
    QVERIFY2(shown.contains(QStringLiteral("записано 1 из 3; отказ: %1 — %3; %2 — %3").arg(a.portName(), b.portName(), silent)),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Итого устройств: записано 3, с ошибкой 0, прервано 0, без ответа 3")),
             qPrintable(shown));
    // NO_COLOR: no colour; --bell: one bell a gang done, after its summary
    // and before the call to take the devices away.
    QVERIFY2(!shown.contains(QStringLiteral("\x1b[3")), qPrintable(shown));
    QCOMPARE(shown.count(QLatin1Char('\a')), 2);
    qsizetype from = 0;
    for (int run = 0; run < 2; ++run) {
        const qsizetype summary = shown.indexOf(QStringLiteral("записано"), from);
        const qsizetype bell = shown.indexOf(QLatin1Char('\a'), from);
        const qsizetype call = shown.indexOf(ready, from);
        QVERIFY2(summary >= 0 && summary < bell && bell < call, qPrintable(shown));
        from = call + 1;
    }

    const QJsonObject result = parseJson(cli.readAllStandardOutput());
    const QJsonArray runs = result[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 2);
    const QStringList outcomes[]{{QStringLiteral("done"), QStringLiteral("done"), QStringLiteral("no-answer")},
                                 {QStringLiteral("no-answer"), QStringLiteral("no-answer"), QStringLiteral("done")}};
    for (int run = 0; run < 2; ++run) {
        const QJsonArray ports = runs[run][QStringLiteral("ports")].toArray();
        QCOMPARE(ports.size(), 3);
        for (int p = 0; p < 3; ++p)
            QCOMPARE(ports[p][QStringLiteral("outcome")].toString(), outcomes[run][p]);
    }
    const QJsonObject devices = result[QStringLiteral("devices")].toObject();
    QCOMPARE(devices[QStringLiteral("done")].toInt(-1), 3);
    QCOMPARE(devices[QStringLiteral("failed")].toInt(-1), 0);
    QCOMPARE(devices[QStringLiteral("noAnswer")].toInt(-1), 3);
}

void TestGangRuns::repeatFailedDevice()
{
    // A gang of two in --repeat on a terminal in colour, a few slots a
    // device: the second device goes mid-job; then two good ones follow.
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QString lineA = place.filePath(QStringLiteral("ttyGANG_A"));
    const QString lineB = place.filePath(QStringLiteral("ttyGANG_B"));
    auto a = std::make_unique<EmulatorProcess>();
    // CmdConnect, then slot 1's prepare, record and slot byte, slot 2's prepare.
    auto b = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("5")});
    for (EmulatorProcess *e : {a.get(), b.get()})
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    QVERIFY(repoint(lineA, a->portName()));
    QVERIFY(repoint(lineB, b->portName()));

    Terminal terminal(100);
    QVERIFY(terminal.isValid());
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.setWorkingDirectory(m_sounds.path());
    terminal.attach(cli);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--repeat"), QStringLiteral("--slots"), QStringLiteral("1-3"),
               QStringLiteral("--json"), QStringLiteral("--gang-wait"), QStringLiteral("1"),
               QStringLiteral("--answer-timeout"), QStringLiteral("1"), QStringLiteral("--port"), lineA,
               QStringLiteral("--port"), lineB});
    QVERIFY(cli.waitForStarted());

    const QString red = QStringLiteral("\x1b[31m%1\x1b[0m");
    const QString green = QStringLiteral("\x1b[32m%1\x1b[0m");
    const QString failed = red.arg(QStringLiteral("отказ — отключите устройства"));
    QVERIFY2(terminal.waitFor(cli, failed, 1, 60000), qPrintable(terminal.text_()));
    QVERIFY(b->waitForVanish());
    // Said when it happened and in the gang's summary, no more.
    QString shown = terminal.text_();
    QCOMPARE(shown.count(WriteFailed), 2);
    const QString failure = QStringLiteral("%1 — на слоте 2: %2").arg(lineB, WriteFailed);
    QVERIFY2(shown.contains(red.arg(QStringLiteral("%1: отказ на слоте 2: %2").arg(lineB, WriteFailed))),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("записаны слоты 1, 2, 3: 1 из 2; ") + red.arg(QStringLiteral("отказ: ") + failure)),
             qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("готово")), qPrintable(shown));

    // The first device is taken away too; the next two come and record whole.
    a->stop();
    a = std::make_unique<EmulatorProcess>();
    b = std::make_unique<EmulatorProcess>();
    for (EmulatorProcess *e : {a.get(), b.get()})
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    QVERIFY(repoint(lineA, a->portName()));
    QVERIFY(repoint(lineB, b->portName()));
    const QString ready = green.arg(QStringLiteral("готово — отключите устройства"));
    QVERIFY2(terminal.waitFor(cli, ready, 1, 60000), qPrintable(terminal.text_()));
    QVERIFY2(terminal.text_().contains(green.arg(QStringLiteral("записаны слоты 1, 2, 3: 2 из 2"))), qPrintable(terminal.text_()));
    QByteArray recorded(1, static_cast<char>(CmdConnect));
    for (int slot : {1, 2, 3})
        recorded += QByteArray(1, static_cast<char>(CmdPrepare)) + static_cast<char>(CmdRecord) + static_cast<char>(slot);
    recorded += static_cast<char>(CmdDisconnect);
    for (EmulatorProcess *e : {a.get(), b.get()}) {
        QVERIFY(e->waitForBytes(int(recorded.size())));
        QCOMPARE(e->bytes().left(recorded.size()).toHex(' '), recorded.toHex(' '));
    }

    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    terminal.read();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // Stopped between devices: the shift's failed device decides.
    QCOMPARE(cli.exitCode(), 1);
    shown = terminal.text_();
    QCOMPARE(shown.count(WriteFailed), 2);
    QVERIFY2(shown.contains(QStringLiteral("Итого устройств: записано 3, с ошибкой 1, прервано 0")), qPrintable(shown));

    const QJsonObject result = parseJson(cli.readAllStandardOutput());
    const QJsonArray runs = result[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 2);
    const QJsonArray first = runs[0][QStringLiteral("ports")].toArray();
    QCOMPARE(first[0][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
    QCOMPARE(first[1][QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    QCOMPARE(first[1][QStringLiteral("slot")].toInt(-1), 2);
    const QJsonObject devices = result[QStringLiteral("devices")].toObject();
    QCOMPARE(devices[QStringLiteral("done")].toInt(-1), 3);
    QCOMPARE(devices[QStringLiteral("failed")].toInt(-1), 1);
}

void TestGangRuns::narrowTerminal()
{
    // A gang of three on a terminal of 100 columns; the second device goes
    // after slot 4's byte; during slot 8's long window the terminal becomes
    // 40 columns wide.
    EmulatorProcess a;
    EmulatorProcess b({QStringLiteral("--vanish-after"), QStringLiteral("14")});
    EmulatorProcess c;
    a.setLinkName(QStringLiteral("ttyGANG_A"));
    b.setLinkName(QStringLiteral("ttyGANG_B"));
    c.setLinkName(QStringLiteral("ttyGANG_C"));
    for (EmulatorProcess *e : {&a, &b, &c})
        QVERIFY2(e->start(), qPrintable(e->errorString()));

    Terminal terminal(100);
    QVERIFY(terminal.isValid());
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.setWorkingDirectory(m_sounds.path());
    terminal.attach(cli);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--port"), a.portName(), QStringLiteral("--port"), b.portName(),
               QStringLiteral("--port"), c.portName()});
    QVERIFY(cli.waitForStarted());

    // CmdConnect, slot 0's prepare and slots 1..8: slot 8's byte is out.
    const QDeadlineTimer deadline(60000);
    while (a.bytes().size() < 2 + 3 * 8 && !deadline.hasExpired() && cli.state() == QProcess::Running)
        terminal.readFor(cli, 20);
    QVERIFY2(a.bytes().size() >= 2 + 3 * 8, qPrintable(terminal.text_()));
    terminal.read();
    const qsizetype resizedAt = terminal.text_().size();
    const QList<Redraw> before = redraws(terminal.text_());
    QVERIFY(!before.isEmpty());
    terminal.resize(40, cli.processId());
    // Slot 8's window runs 3 s more: a redraw now is the resize's own.
    terminal.readFor(cli, 1500);
    QList<Redraw> after;
    for (const Redraw &r : redraws(terminal.text_())) {
        if (r.at >= resizedAt)
            after << r;
    }
    QVERIFY2(!after.isEmpty(), "no redraw after the resize");
    // The erase went up over the old lines as the narrower terminal wraps
    // them: no stale line stays above the new block.
    QCOMPARE(after.first().rowsUp, rowsAt(before.last().lines, 40));
    QVERIFY(after.first().rowsUp > before.last().lines.size());

    terminal.readFor(cli, 60000);
    QCOMPARE(cli.state(), QProcess::NotRunning);
    QCOMPARE(cli.exitCode(), 1);
    after.clear();
    for (const Redraw &r : redraws(terminal.text_())) {
        if (r.at >= resizedAt)
            after << r;
    }
    QVERIFY(after.size() > 20);
    static const QRegularExpression stepAndTime(QStringLiteral("\\d+/25 .*\\d:\\d\\d$"));
    for (const Redraw &r : after) {
        // The two devices still in, each on one line that fits, the step
        // and the time left in view.
        QCOMPARE(r.lines.size(), 2);
        QVERIFY2(r.lines[0].contains(QStringLiteral("GANG_A")), qPrintable(r.lines[0]));
        QVERIFY2(r.lines[1].contains(QStringLiteral("GANG_C")), qPrintable(r.lines[1]));
        for (const QString &line : r.lines) {
            QVERIFY2(ProgressLine::columnsOf(line) <= 39, qPrintable(line));
            QVERIFY2(stepAndTime.match(line).hasMatch(), qPrintable(line));
        }
    }

    // The failure twice: red when it happens, and in the summary.
    const QString shown = terminal.text_();
    QCOMPARE(shown.count(WriteFailed), 2);
    QVERIFY2(shown.contains(QStringLiteral("\x1b[31m%1: отказ на слоте 5: %2\x1b[0m").arg(b.portName(), WriteFailed)),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("записано 2 из 3; \x1b[31mотказ: %1 — на слоте 5: %2\x1b[0m")
                                .arg(b.portName(), WriteFailed)),
             qPrintable(shown));
    const QByteArray all = bytesOf(nominalRecordAll());
    QCOMPARE(b.bytes().toHex(' '), (QByteArray(1, static_cast<char>(CmdConnect)) + all.left(13)).toHex(' '));
}

QTEST_GUILESS_MAIN(TestGangRuns)
#include "tst_gang_runs.moc"
