// The journal against what a full disk and a forger leave in it: a line
// cut short is ended before the next is appended, fields with control
// characters are shown escaped by the command line and the window alike,
// and a line far too long for a job is passed over and counted; a write cut
// short by a file-size limit is an error said, never the program's end.

#include "CliRunner.h"
#include "Journal.h"
#include "JournalTexts.h"
#include "JournalView.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A job's line as the command line writes it for a port that is not there.
QJsonObject jobLine(const QString &port)
{
    return QJsonObject{
        {s("schemaVersion"), 1},
        {s("time"), s("2026-12-01T10:00:00.000+00:00")},
        {s("frontEnd"), s("cli")},
        {s("job"), s("erase")},
        {s("port"), port},
        {s("outcome"), s("failed")},
        {s("message"), s("Попытка открыть несуществующий COM-порт")},
    };
}

QByteArray lineBytes(const QJsonObject &line)
{
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every character of the text that would move a terminal's cursor or
// start a line of its own.
bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('\n') && (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                                       || c.category() == QChar::Separator_Line
                                       || c.category() == QChar::Separator_Paragraph))
            return true;
    }
    return false;
}

} // namespace

class TstJournalGuard final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void aTornLineIsEndedBeforeTheNext_data();
    void aTornLineIsEndedBeforeTheNext();
    void aWriteCutShortByTheFileSizeLimit_data();
    void aWriteCutShortByTheFileSizeLimit();
    void controlCharactersAreShownEscaped_data();
    void controlCharactersAreShownEscaped();
    void aLineTooLongIsPassedOverAndCounted();
    void aJournalOverItsCapIsNotRead();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TstJournalGuard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(s("journal.jsonl"));
}

void TstJournalGuard::aTornLineIsEndedBeforeTheNext_data()
{
    QTest::addColumn<QByteArray>("before"); // what the file holds
    QTest::addColumn<int>("kept");          // the lines read from it before the append
    QTest::addColumn<int>("ended");         // those read after, the new one but

    const QByteArray whole = lineBytes(jobLine(s("/dev/ttyUSB0")));
    QTest::newRow("a line cut inside its object") << whole + whole.left(40) << 1 << 1;
    // Only its newline missing: once ended it is a line like any.
    QTest::newRow("a line cut just before its newline") << whole + whole.chopped(1) << 1 << 2;
    QTest::newRow("nothing but a cut line") << whole.left(17) << 0 << 0;
    QTest::newRow("whole lines") << whole + whole << 2 << 2;
    QTest::newRow("an empty file") << QByteArray() << 0 << 0;
}

void TstJournalGuard::aTornLineIsEndedBeforeTheNext()
{
    QFETCH(QByteArray, before);
    QFETCH(int, kept);
    QFETCH(int, ended);

    QVERIFY(writeFile(m_path, before));
    QCOMPARE(Journal::read(m_path).size(), kept);
    Journal journal(m_path);
    const QJsonObject next = jobLine(s("/dev/ttyUSB1"));
    QCOMPARE(journal.append(next), QString());

    const QList<QJsonObject> lines = Journal::read(m_path);
    QCOMPARE(lines.size(), ended + 1);
    QCOMPARE(lines.last(), next);
    // The torn part stays as it was, ended; nothing whole was touched.
    const QByteArray after = readFile(m_path);
    QVERIFY(after.startsWith(before));
    QVERIFY(after.endsWith(lineBytes(next)));
    QVERIFY(after.size() - before.size() - lineBytes(next).size() <= 1);
}

void TstJournalGuard::aWriteCutShortByTheFileSizeLimit_data()
{
    QTest::addColumn<int>("room"); // bytes the limit leaves past the first line

    QTest::newRow("part of the line fits") << 60;
    QTest::newRow("nothing fits") << 0;
}

void TstJournalGuard::aWriteCutShortByTheFileSizeLimit()
{
    QFETCH(int, room);

    if (QStandardPaths::findExecutable(s("prlimit")).isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    const QByteArray first = lineBytes(jobLine(s("/dev/ttyUSB0")));
    QVERIFY(writeFile(m_path, first));
    const QString missing = m_dir->filePath(s("ttyNONE"));

    // The child's file-size limit cuts the journal's write short.
    CliRunner cli;
    const CliRun cut = CliProcess::run(s("prlimit"),
                                       {s("--fsize=%1").arg(first.size() + room), s(SOUNDSETUP_CLI_PATH), s("erase"),
                                        s("--port"), missing, s("--journal"), m_path},
                                       m_dir->path(), cli.environment(), 30000);
    // Said, and the program's own end: the port's failure, not a signal.
    QCOMPARE(cut.exitCode, 1);
    QVERIFY2(cut.err.contains(s("Не удаётся вести журнал %1").arg(m_path)), qPrintable(cut.err));
    QCOMPARE(readFile(m_path).size(), first.size() + room);

    // The next job's line stands whole after the torn one.
    const CliRun next = cli.run({s("erase"), s("--port"), missing, s("--journal"), m_path});
    QCOMPARE(next.exitCode, 1);
    QVERIFY2(!next.err.contains(s("Не удаётся вести журнал")), qPrintable(next.err));
    const CliRun shown = cli.run({s("journal"), s("--journal"), m_path, s("--json")});
    QCOMPARE(shown.exitCode, 0);
    const QJsonArray entries = shown.json()[s("entries")].toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0][s("port")].toString(), s("/dev/ttyUSB0"));
    QCOMPARE(entries[1][s("port")].toString(), missing);
}

void TstJournalGuard::controlCharactersAreShownEscaped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a terminal's escapes in the port")
        << "port" << s("\x1b[2J\x1b[1;1H/dev/ttyUSB0") << s("\\x1b[2J\\x1b[1;1H/dev/ttyUSB0");
    QTest::newRow("a carriage return in the message")
        << "message" << s("сбой\rготово") << s("сбой\\x0dготово");
    QTest::newRow("a faked row in the folder")
        << "folder" << s("/set\n2026-12-01 10:00:00  запись  /dev/ttyUSB9  готово")
        << s("/set\\x0a2026-12-01 10:00:00  запись  /dev/ttyUSB9  готово");
    QTest::newRow("a text turned round in the job")
        << "job" << QString(QChar(0x202e)) + s("esare") << s("\\u202eesare");
    QTest::newRow("a paragraph separator in the port")
        << "port" << s("/dev/tty") + QChar(0x2029) + s("USB0") << s("/dev/tty\\u2029USB0");
}

void TstJournalGuard::controlCharactersAreShownEscaped()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, shown);

    QJsonObject forged = jobLine(s("/dev/ttyUSB0"));
    forged.insert(field, value);
    if (field == QLatin1String("folder"))
        forged.insert(s("fingerprint"), s("0123456789abcdef"));
    QVERIFY(writeFile(m_path, lineBytes(jobLine(s("/dev/ttyUSB1"))) + lineBytes(forged)));

    // The command line: one row a line, every field as it stands in the file.
    CliRunner cli;
    const CliRun run = cli.run({s("journal"), s("--journal"), m_path});
    QCOMPARE(run.exitCode, 0);
    const QStringList rows = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(!hasControl(run.out), qPrintable(run.out));
    QVERIFY2(rows[1].contains(shown), qPrintable(rows[1]));

    // The window's view: the same text in its cells.
    JournalView view(m_path);
    const auto *table = view.findChild<QTableWidget *>();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QString cells;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            if (const QTableWidgetItem *item = table->item(row, column))
                cells += item->text() + QLatin1Char('\t');
        }
    }
    QVERIFY2(!hasControl(cells.remove(QLatin1Char('\t'))), qPrintable(cells));
    QVERIFY2(cells.contains(shown), qPrintable(cells));
}

void TstJournalGuard::aLineTooLongIsPassedOverAndCounted()
{
    // An object, but 3 MB of it: no job writes such a line.
    QJsonObject huge = jobLine(s("/dev/ttyUSB9"));
    huge.insert(s("message"), QString(3 * 1024 * 1024, QLatin1Char('x')));
    QVERIFY(writeFile(m_path, lineBytes(jobLine(s("/dev/ttyUSB0"))) + lineBytes(huge)
                                  + lineBytes(jobLine(s("/dev/ttyUSB1")))));

    qsizetype tooLong = -1;
    QString error;
    const QList<QJsonObject> lines = Journal::read(m_path, &error, &tooLong);
    QCOMPARE(error, QString());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0][s("port")].toString(), s("/dev/ttyUSB0"));
    QCOMPARE(lines[1][s("port")].toString(), s("/dev/ttyUSB1"));
    QCOMPARE(tooLong, 1);

    CliRunner cli;
    const CliRun run = cli.run({s("journal"), s("--journal"), m_path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    QVERIFY2(run.err.contains(s("Пропущено строк длиннее 1 МБ: 1")), qPrintable(run.err));

    JournalView view(m_path);
    QCOMPARE(view.findChild<QTableWidget *>()->rowCount(), 2);
    bool said = false;
    for (const QLabel *label : view.findChildren<QLabel *>())
        said = said || label->text().contains(s("Пропущено строк длиннее 1 МБ: 1"));
    QVERIFY(said);
}

void TstJournalGuard::aJournalOverItsCapIsNotRead()
{
    // Sparse: it costs no disk, and no reader should go through it.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(lineBytes(jobLine(s("/dev/ttyUSB0")))) > 0);
    QVERIFY(file.resize(513LL * 1024 * 1024));
    file.close();

    QString error;
    QVERIFY(Journal::read(m_path, &error).isEmpty());
    QVERIFY2(error.contains(s("слишком большой файл для журнала")), qPrintable(error));
    CliRunner cli;
    const CliRun run = cli.run({s("journal"), s("--journal"), m_path});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(s("слишком большой файл для журнала")), qPrintable(run.err));
}

QTEST_MAIN(TstJournalGuard)
#include "tst_journalguard.moc"
