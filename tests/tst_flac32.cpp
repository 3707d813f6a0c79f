// A valid FLAC the decoder does not take (32 bits per sample: libsndfile
// says only "unimplemented format") is called unsupported, with what its
// header says, never damaged; FLACs it takes play, and a damaged one is
// still called damaged. The files are made here by sox and flac.

#include "SoundFile.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs a tool; empty when it ran and exited 0, else what went wrong.
QString run(const QString &tool, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return QStringLiteral("%1 is not installed (scripts/setup-deps)").arg(tool);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2: %3").arg(tool, arguments.join(QLatin1Char(' ')),
                                               QString::fromLocal8Bit(process.readAll()));
    return {};
}

} // namespace

class TestFlac32 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void read_data();
    void read();

private:
    // A FLAC of 0.5 s of tone at the given bits per sample, made once.
    QString flacOf(int bits);

    QTemporaryDir m_dir;
};

void TestFlac32::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestFlac32::flacOf(int bits)
{
    const QString wav = m_dir.filePath(QStringLiteral("tone%1.wav").arg(bits));
    const QString flac = m_dir.filePath(QStringLiteral("tone%1.flac").arg(bits));
    if (QFile::exists(flac))
        return flac;
    QString error = run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-b"), QString::number(bits),
                                                QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                                QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                                                QStringLiteral("1"), wav, QStringLiteral("synth"),
                                                QStringLiteral("0.5"), QStringLiteral("sine"),
                                                QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")});
    if (error.isEmpty())
        error = run(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), flac, wav});
    // The file is valid: FLAC's own tool decodes it and checks its MD5.
    if (error.isEmpty())
        error = run(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-t"), flac});
    if (!error.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return flac;
}

void TestFlac32::read_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("name");  // the name the file is given in the set
    QTest::addColumn<int>("keep");      // bytes kept from its start; 0: all
    QTest::addColumn<QString>("text");  // empty: it plays

    const QString wide = QStringLiteral("FLAC с 32 битами на отсчёт не читается: сохраните его с 24 или 16 битами");
    QTest::newRow("32 bits") << 32 << "01_start.flac" << 0 << wide;
    QTest::newRow("32 bits, named .wav") << 32 << "01_start.wav" << 0 << wide;
    QTest::newRow("24 bits") << 24 << "01_start.flac" << 0 << QString();
    QTest::newRow("16 bits") << 16 << "01_start.flac" << 0 << QString();
    // Cut inside STREAMINFO: nothing says what it holds, so it is damaged.
    QTest::newRow("16 bits, cut in its header") << 16 << "01_start.flac" << 20
                                                << QStringLiteral("файл FLAC повреждён или не дописан: звук не читается");
    QTest::newRow("32 bits, cut in its header") << 32 << "01_start.flac" << 20
                                                << QStringLiteral("файл FLAC повреждён или не дописан: звук не читается");
}

void TestFlac32::read()
{
    QFETCH(int, bits);
    QFETCH(QString, name);
    QFETCH(int, keep);
    QFETCH(QString, text);

    const QString made = flacOf(bits);
    QVERIFY(!made.isEmpty());
    QFile source(made);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    if (keep > 0)
        bytes.truncate(keep);
    QTemporaryDir set;
    QVERIFY(set.isValid());
    const QString path = set.filePath(name);
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    QCOMPARE(copy.write(bytes), bytes.size());
    copy.close();

    const SoundFile file = SoundFile::read(path);
    QCOMPARE(file.problemText(), text);
    QCOMPARE(file.isPlayable(), text.isEmpty());
    if (text.isEmpty()) {
        QCOMPARE(file.format(), QStringLiteral("FLAC"));
        QVERIFY(file.durationMs() >= 490 && file.durationMs() <= 510);
    }
}

QTEST_MAIN(TestFlac32)
#include "tst_flac32.moc"
