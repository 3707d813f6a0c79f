// A valid FLAC the decoder does not read (32 bits per sample, which flac
// 1.4 writes and libsndfile 1.2 calls an unimplemented format) is said to be
// not supported, with what its header says, never damaged. The files are
// made at test time with sox and flac.

#include "SoundFile.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TstFlacWidth final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void widths_data();
    void widths();
};

void TstFlacWidth::widths_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("problem"); // empty: it plays
    QTest::newRow("16 bits") << 16 << QString();
    QTest::newRow("24 bits") << 24 << QString();
    QTest::newRow("32 bits") << 32
                             << QStringLiteral("FLAC с 32 битами на отсчёт не читается: сохраните его с 24 или 16 битами");
}

void TstFlacWidth::widths()
{
    QFETCH(int, bits);
    QFETCH(QString, problem);

    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("flac")).isEmpty())
        QSKIP("sox and flac are installed by scripts/setup-deps");
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    const QString flac = dir.filePath(QStringLiteral("tone.flac"));
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"),
                                                       QStringLiteral("44100"), QStringLiteral("-b"), QString::number(bits),
                                                       QStringLiteral("-e"), QStringLiteral("signed-integer"), wav,
                                                       QStringLiteral("synth"), QStringLiteral("0.5"),
                                                       QStringLiteral("sine"), QStringLiteral("440")}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("flac"),
                               {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), flac, wav}),
             0);
    // flac itself takes it as whole.
    QCOMPARE(QProcess::execute(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-t"), flac}), 0);

    const SoundFile file = SoundFile::read(flac);
    QCOMPARE(file.problemText(), problem);
    QCOMPARE(file.isPlayable(), problem.isEmpty());
    QVERIFY(!file.problemText().contains(QStringLiteral("повреждён")));
}

QTEST_MAIN(TstFlacWidth)

#include "tst_flacwidth.moc"
