// What the built soundsetup-cli says and returns in a few corners: pack
// without Qt's own warnings, fit --to that cannot be written (1, a folder
// as a .zip), fit and check in one wording for one state, a journal of
// nothing but broken lines.

#include "CliRunner.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>

class TestCliWords final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void packSaysNothingOfQt();
    void unwritableTarget_data();
    void unwritableTarget();
    void fitAndCheckAgree();
    void brokenJournal();
    void fullDisk_data();
    void fullDisk();

private:
    SoundSetDir m_sounds;
    SoundSetDir m_otherCase;
    SoundSetDir m_full;
    QTemporaryDir m_place;
    CliRunner m_cli;
};

void TestCliWords::initTestCase()
{
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY2(m_otherCase.isValid(), qPrintable(m_otherCase.error()));
    QVERIFY2(m_full.isValid(), qPrintable(m_full.error()));
    QVERIFY(m_place.isValid());
}

void TestCliWords::packSaysNothingOfQt()
{
    const CliRun run = m_cli.run({QStringLiteral("pack"), QStringLiteral("--sounds"), m_sounds.path(),
                                  m_place.filePath(QStringLiteral("packed.zip"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("QCommandLineParser")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("delay")), qPrintable(run.err));
}

void TestCliWords::unwritableTarget_data()
{
    QTest::addColumn<QString>("target"); // under the place; "file" is a regular file
    QTest::newRow("a folder under a file") << QStringLiteral("file/fitted");
    QTest::newRow("a .zip under a file") << QStringLiteral("file/fitted.zip");
}

void TestCliWords::unwritableTarget()
{
    QFETCH(QString, target);
    QFile file(m_place.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const CliRun run = m_cli.run({QStringLiteral("fit"), QStringLiteral("--all"), QStringLiteral("--sounds"),
                                  m_sounds.path(), QStringLiteral("--to"), m_place.filePath(target)});
    // A file that could not be written: 1, whatever the target's kind.
    QVERIFY2(run.exitCode == 1, qPrintable(QStringLiteral("%1: %2").arg(run.exitCode).arg(run.err)));
}

void TestCliWords::fitAndCheckAgree()
{
    // Slot 7's file in capitals: worth knowing only, and no fit cures it.
    const QFileInfo seven(m_otherCase.filePath(slotAt(7)));
    QVERIFY(QFile::rename(seven.filePath(), seven.dir().filePath(seven.fileName().toUpper())));
    // The set of the working folder.
    const CliRun check = m_cli.run({QStringLiteral("check")}, m_otherCase.path());
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    const QString state = QStringLiteral("неполадок не найдено, к сведению — 1");
    QVERIFY2(check.err.contains(QStringLiteral(": ") + state), qPrintable(check.err));
    const CliRun fit = m_cli.run({QStringLiteral("fit"), QStringLiteral("--all")}, m_otherCase.path());
    QVERIFY2(fit.exitCode == 0, qPrintable(fit.err));
    QVERIFY2(fit.err.contains(QStringLiteral(", ") + state), qPrintable(fit.err));
}

void TestCliWords::brokenJournal()
{
    const QString path = m_place.filePath(QStringLiteral("garbage.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("garbage\n{\"time\": \n\x01\x02\x03\n");
    file.close();
    const CliRun run = m_cli.run({QStringLiteral("journal"), QStringLiteral("--journal"), path});
    QVERIFY2(run.err.contains(QStringLiteral("В журнале %1 нет ни одной читаемой строки работы").arg(path)),
             qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("пуст")), qPrintable(run.err));
    // An empty one is empty.
    const QString empty = m_place.filePath(QStringLiteral("empty.jsonl"));
    QFile none(empty);
    QVERIFY(none.open(QIODevice::WriteOnly));
    none.close();
    const CliRun nothing = m_cli.run({QStringLiteral("journal"), QStringLiteral("--journal"), empty});
    QVERIFY2(nothing.err.contains(QStringLiteral("Журнал %1 пуст").arg(empty)), qPrintable(nothing.err));
}

void TestCliWords::fullDisk_data()
{
    QTest::addColumn<QStringList>("arguments"); // "ZIP": the set packed first
    QTest::addColumn<QString>("said");
    QTest::newRow("fit writes a slot") << QStringList{QStringLiteral("fit"), QStringLiteral("2")}
                                       << QStringLiteral("Не удалось записать");
    QTest::newRow("check unpacks a zip") << QStringList{QStringLiteral("check"), QStringLiteral("--sounds"),
                                                        QStringLiteral("ZIP")}
                                         << QStringLiteral("не удалось распаковать");
}

void TestCliWords::fullDisk()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const QString zip = m_place.filePath(QStringLiteral("full.zip"));
    if (arguments.contains(QStringLiteral("ZIP"))) {
        QFile::remove(zip);
        const CliRun packed = m_cli.run({QStringLiteral("pack"), QStringLiteral("--sounds"), m_full.path(), zip});
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.err));
        arguments.replace(arguments.indexOf(QStringLiteral("ZIP")), zip);
    }
    // What it writes may not grow past 16 KB a file, as on a disk that is
    // full.
    QProcess cli;
    cli.setProcessEnvironment(m_cli.environment());
    cli.setWorkingDirectory(m_full.path());
    cli.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    QVERIFY(cli.waitForFinished(60000));
    // The check's findings are its stdout.
    const QString err = QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
    QVERIFY2(cli.exitCode() != 0, qPrintable(err));
    QVERIFY2(err.contains(said), qPrintable(err));
    // The system's reason, never an unknown one.
    QVERIFY2(!err.contains(QStringLiteral("Неизвестная ошибка")) && !err.contains(QStringLiteral("Unknown error")),
             qPrintable(err));
    QVERIFY2(err.contains(qt_error_string(EFBIG)), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestCliWords)
#include "tst_cliwords.moc"
