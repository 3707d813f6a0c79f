// Sound files damaged after their headers: said to be damaged, never empty.

#include "SoundFile.h"
#include "ToneFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Writes a whole tone file, copies only its first bytes into a second file, and compares the
// problem text that SoundFile::read gives for the copy with the expected one. Each data row
// supplies the format, the bytes kept and the text; the test makes both files afresh in its own
// temporary folder.
class TestDamaged final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutAfterHeaders_data();
    void cutAfterHeaders();
};

void TestDamaged::cutAfterHeaders_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("keep");     // bytes left of the file
    QTest::addColumn<QString>("text"); // what the file is said to be

    const int vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const QString ogg = QStringLiteral("файл Ogg повреждён или не дописан: звук не читается");
    for (int keep : {4096, 5000, 6144})
        QTest::addRow("Ogg Vorbis cut at %d bytes", keep) << vorbis << keep << ogg;
}

void TestDamaged::cutAfterHeaders()
{
    QFETCH(int, format);
    QFETCH(int, keep);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString whole = dir.filePath(QStringLiteral("whole.ogg"));
    const QString cut = dir.filePath(QStringLiteral("cut.ogg"));
    QCOMPARE(writeTone(whole, 2000, -6, 0, format), QString());
    QFile in(whole);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // Without this a short tone would pass through uncut: left() returns the whole array when
    // asked for more bytes than it has.
    QVERIFY(bytes.size() > keep);
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes.left(keep)), qint64(keep));
    // Closing flushes the buffered bytes, so the reader finds all of them in the file.
    out.close();

    const SoundFile file = SoundFile::read(cut);
    QCOMPARE(file.problemText(), text);
}

QTEST_GUILESS_MAIN(TestDamaged)
#include "tst_damaged.moc"
