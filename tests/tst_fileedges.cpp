// The edges of what a sound file and a set's archive may be: the most
// channels read, a chunk of odd size before the samples, two names for one
// entry, and sizes forged small over several entries.

#include "SoundFile.h"
#include "SoundSetArchive.h"
#include "WavBytes.h"
#include "ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <cmath>

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void put32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Every entry's uncompressed size, in its local header and in the central
// directory alike, set to `size`: what a bomb's maker writes. Deflated
// entries are inflated past it (a stored one libzip finds inconsistent).
QByteArray forgeSizes(QByteArray zip, quint32 size)
{
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        put32(zip, at + 22, size);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        put32(zip, at + 24, size);
    return zip;
}

} // namespace

class TstFileEdges final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void channelsAndChunks_data();
    void channelsAndChunks();
    void twoNamesForOneEntryAreRefused_data();
    void twoNamesForOneEntryAreRefused();
    void sizesForgedSmallOverSeveralEntries();
};

void TstFileEdges::channelsAndChunks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("durationMs");

    WavBytes wav;
    wav.channels = 8;
    wav.ms = 500;
    QTest::newRow("8 channels, the most read") << wav.bytes() << 500;
    wav.channels = 7;
    QTest::newRow("7 channels") << wav.bytes() << 500;

    // A LIST chunk of 7 bytes takes a pad byte after it; the samples
    // start after that.
    wav = {};
    wav.listBeforeData = QByteArray("INFOabc", 7);
    QTest::newRow("a chunk of odd size before the samples") << wav.bytes() << 2500;
    // As a streaming writer leaves it, the data's size a placeholder: the
    // size mended is the data chunk's, found past the pad byte.
    wav.dataSize = 0xFFFFFFFFu;
    wav.riffSize = 0xFFFFFFFFu;
    QTest::newRow("the same, its sizes left open") << wav.bytes() << 2500;
    wav = {};
    wav.listBeforeData = QByteArray("INFOISFT\x05\x00\x00\x00sox\x00\x00", 17);
    wav.fact = quint32(wav.frames());
    QTest::newRow("an odd chunk and a fact chunk") << wav.bytes() << 2500;
}

void TstFileEdges::channelsAndChunks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, durationMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("02_fire.wav"));
    QVERIFY(writeBytes(path, bytes));
    const SoundFile file = SoundFile::read(path);
    QVERIFY2(file.isPlayable(), qPrintable(file.problemText()));
    QCOMPARE(file.durationMs(), durationMs);
    QVERIFY(!file.isTruncated());
    // The tone from its first sample, at its peak in every channel: a
    // sample read one byte off (the pad byte taken for sound) is noise.
    QVERIFY2(std::abs(file.sound()->samples.front() - 0.501f) < 0.01f,
             qPrintable(QString::number(file.sound()->samples.front())));
    QVERIFY(std::abs(file.sound()->samples[1] - 0.501f) < 0.01f);
}

void TstFileEdges::twoNamesForOneEntryAreRefused_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("a slash and a backslash") << "set/02_fire.wav" << "set\\02_fire.wav";
    QTest::newRow("a backslash first") << "set\\02_fire.wav" << "set/02_fire.wav";
    QTest::newRow("backslashes two deep") << "club\\set\\02_fire.wav" << "club/set/02_fire.wav";
}

void TstFileEdges::twoNamesForOneEntryAreRefused()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zip = dir.filePath(QStringLiteral("set.zip"));
    QCOMPARE(writeZip(zip,
                      {{first, QByteArray(100, 'a')},
                       {second, QByteArray(100, 'b')},
                       {QStringLiteral("set/05_miss.wav"), QByteArray(100, 'c')}}),
             QString());
    const SoundSetArchive::Unpacked set = SoundSetArchive::unpack(zip);
    // Which of the two is the slot's file is not the program's to guess.
    QVERIFY(!set.dir);
    QVERIFY2(set.error.contains(QStringLiteral("02_fire.wav в архиве %1 встречается дважды").arg(zip)),
             qPrintable(set.error));
}

void TstFileEdges::sizesForgedSmallOverSeveralEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.zip"));
    // Three entries of 600 KB, each under the cap of 1 MB an entry, but
    // together past the 1.5 MB of the whole; each says it holds 100 bytes.
    const QByteArray part(600 * 1024, 'x');
    QCOMPARE(writeZip(plain,
                      {{QStringLiteral("set/02_fire.wav"), part},
                       {QStringLiteral("set/03_hotfire.wav"), part},
                       {QStringLiteral("set/05_miss.wav"), part}}),
             QString());
    QFile file(plain);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString forged = dir.filePath(QStringLiteral("set.zip"));
    QVERIFY(writeBytes(forged, forgeSizes(file.readAll(), 100)));

    SoundSetArchive::Limits limits;
    limits.entryBytes = 1024 * 1024;
    limits.totalBytes = 3 * 1024 * 1024 / 2;
    // What the entries hold is counted as they are read, not believed.
    const SoundSetArchive::Unpacked set = SoundSetArchive::unpack(forged, limits);
    QVERIFY2(!set.dir, "a forged archive was unpacked");
    QVERIFY(set.folder.isEmpty());
    QVERIFY2(set.error.contains(QStringLiteral("05_miss.wav в архиве %1 слишком велик").arg(forged)), qPrintable(set.error));
    // The same entries with their sizes told: refused before a byte.
    const SoundSetArchive::Unpacked genuine = SoundSetArchive::unpack(plain, limits);
    QVERIFY(!genuine.dir);
    QVERIFY2(genuine.error.contains(QStringLiteral("05_miss.wav в архиве %1 слишком велик").arg(plain)),
             qPrintable(genuine.error));
}

QTEST_GUILESS_MAIN(TstFileEdges)
#include "tst_fileedges.moc"
