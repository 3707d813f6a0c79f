/*
 * Checks how sound files are accepted, measured and refused, by writing real files into a
 * temporary folder and reading them back. One table covers paths that are not plain files or are
 * too big or empty, read on a separate thread with a time limit. Another builds WAV headers field
 * by field and states the length, truncation and message expected of each. The last two tests
 * overwrite header bytes one at a time and follow an open descriptor through reading and moving.
 * Each test makes its own folder, so none depends on another's files.
 */
#include "HostileFile.h"
#include "RegularFile.h"
#include "SoundFile.h"
#include "WavBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Read
{
    RegularFile::Refusal refusal = RegularFile::Refusal::None;
    SoundFile file;
};

// On a thread of its own: a reader that blocks (a FIFO's open waits for a
// writer) fails its row in seconds instead of hanging the whole test.
std::optional<Read> readWithin(const QString &path, std::chrono::seconds limit)
{
    // Shared with the thread because that thread may outlive this call: after a timeout it is
    // still running and still needs somewhere to put its result. A future taken from a promise
    // does not wait in its destructor, so returning early really returns.
    auto promise = std::make_shared<std::promise<Read>>();
    std::future<Read> result = promise->get_future();
    std::thread([promise, path] {
        // Both reads happen on this thread, so one limit covers them together. SoundFile::read()
        // gets the path, not the guard, and has to turn the file down by itself.
        const RegularFile guard{path};
        promise->set_value(Read{guard.refusal(), SoundFile::read(path)});
    }).detach();
    if (result.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly empties an existing file first, so a test can write the same path again and again.
    // The QFile is closed on return, which puts the bytes in place before the caller reads them.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Stereo, 16 bits: four bytes a frame; 44 bytes of header before them.
WavBytes stereo()
{
    WavBytes wav;
    wav.channels = 2;
    return wav;
}

} // namespace

class TstSoundFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileFilesAreRefusedUnread_data();
    void hostileFilesAreRefusedUnread();
    void headers_data();
    void headers();
    void everyHeaderByteFlippedStaysWithinTheFile();
    void theCheckedDescriptorIsTheFile();
};

void TstSoundFile::hostileFilesAreRefusedUnread_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("text"); // %1: the folder

    using R = RegularFile::Refusal;
    QTest::newRow("FIFO") << u"fifo"_qs << int(R::NotRegular) << u"не обычный файл: это канал (FIFO)"_qs;
    QTest::newRow("link to /dev/zero") << u"dev-zero"_qs << int(R::NotRegular)
                                       << u"не обычный файл: это устройство /dev/zero"_qs;
    QTest::newRow("link to nothing") << u"dangling"_qs << int(R::BrokenLink)
                                     << u"битая ссылка: ведёт на %1/gone.wav, а такого файла нет"_qs;
    QTest::newRow("links in a circle") << u"loop"_qs << int(R::BrokenLink)
                                       << u"битая ссылка: ссылки ведут по кругу, файла за ними нет"_qs;
    QTest::newRow("300 MB, sparse") << u"huge"_qs << int(R::TooLarge)
                                    << u"файл слишком большой: 300 МБ, а читаются файлы до 256 МБ"_qs;
    // The one row with Refusal::None: an empty file is still a regular file, so the guard lets it
    // through and the message comes from SoundFile.
    QTest::newRow("empty") << u"empty"_qs << int(R::None) << u"файл пуст"_qs;
    QTest::newRow("folder") << u"folder"_qs << int(R::NotRegular) << u"не обычный файл: это папка"_qs;
    QTest::newRow("socket") << u"socket"_qs << int(R::NotRegular) << u"не обычный файл: это сокет"_qs;
}

void TstSoundFile::hostileFilesAreRefusedUnread()
{
    QFETCH(QString, kind);
    QFETCH(int, refusal);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("02_fire.wav"));
    const QString made = HostileFile::make(kind, path);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    const std::optional<Read> read = readWithin(path, 10s);
    QVERIFY2(read, "reading the file did not end within 10 s");
    QCOMPARE(int(read->refusal), refusal);
    QVERIFY(!read->file.isPlayable());
    // The folder is known only at run time, so it is filled in here. Texts without a %1 skip
    // arg(), which would print a warning about the missing place marker.
    QCOMPARE(read->file.problemText(), text.contains(u"%1") ? text.arg(dir.path()) : text);
}

void TstSoundFile::headers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("durationMs"); // 0: not playable
    QTest::addColumn<bool>("truncated");
    // Stays 0 when nothing is missing and when the declared size cannot be believed; otherwise it
    // is the length the header promised.
    QTest::addColumn<int>("declaredMs");
    QTest::addColumn<QString>("problem");

    const QString bad = QStringLiteral("испорчен заголовок WAV: в нём ");
    // Returns the new row with its first column filled, so the caller streams the other four in
    // the order the columns were added.
    const auto row = [](const char *name, const WavBytes &wav) -> QTestData & {
        return QTest::newRow(name) << wav.bytes();
    };
    WavBytes wav;
    row("whole", wav) << 2500 << false << 0 << QString();

    // What writers streaming into a pipe leave behind, as sox 14.4 and
    // arecord write them, and as ffmpeg's WAV muxer does on output it
    // cannot seek back in.
    wav = {};
    wav.bits = 32;
    wav.rate = 48000;
    wav.extensible = true;
    // 0x7FFFF000 bytes in 4-byte frames make these 0x1FFFFC00 frames. The RIFF size below is
    // larger than the data size by 0x48, or 72 bytes: 4 for WAVE, 48 for the extensible format
    // chunk, 12 for the fact chunk and 8 for the data chunk's header.
    wav.fact = 0x1FFFFC00;
    wav.dataSize = 0x7FFFF000;
    wav.riffSize = 0x7FFFF048;
    row("sox to a pipe, 32-bit extensible with a fact chunk", wav) << 2500 << false << 0 << QString();
    wav = stereo();
    wav.rate = 48000;
    wav.dataSize = 0x7FFFF000;
    wav.riffSize = 0x7FFFF024;
    row("sox to a pipe, 16-bit stereo", wav) << 2500 << false << 0 << QString();
    wav = {};
    wav.tag = 3;
    wav.bits = 32;
    wav.formatSize18 = true;
    wav.fact = 0x1FFFFC00;
    wav.dataSize = 0x7FFFF000;
    wav.riffSize = 0x7FFFF032;
    row("sox to a pipe, float", wav) << 2500 << false << 0 << QString();
    wav = {};
    wav.rate = 8000;
    wav.dataSize = 0x80000000;
    wav.riffSize = 0x80000024;
    row("arecord to a pipe", wav) << 2500 << false << 0 << QString();
    wav = {};
    // The length is given because the text holds zero bytes and would otherwise end at the first
    // one: 4 for INFO, 8 for the ISFT header, 14 (0x0e) for its text with the closing zero.
    wav.listBeforeData = QByteArray("INFOISFT\x0e\x00\x00\x00Lavf59.27.100\x00", 26);
    wav.dataSize = 0xFFFFFFFF;
    wav.riffSize = 0xFFFFFFFF;
    row("ffmpeg to a pipe", wav) << 2500 << false << 0 << QString();
    wav = {};
    wav.dataSize = 0;
    row("data size 0 over samples", wav) << 2500 << false << 0 << QString();
    wav = {};
    // A size of 0 with samples after it counts as not filled in: the sound runs to the end of the
    // file and is not called truncated.
    wav.dataSize = 0;
    wav.riffSize = 0;
    wav.ms = 0;
    row("data size 0, nothing after it", wav) << 0 << false << 0 << QStringLiteral("файл пуст");

    // Cut copies: a size the header can mean is believed.
    wav = stereo();
    wav.cutTo = 44 + 4 * 48510; // 1.1 s of 2.5
    row("cut on a frame's edge", wav) << 1100 << true << 2500 << QString();
    // Builds on the row before, still stereo. The three extra bytes do not make a frame, so they
    // are dropped and the length stays at 1100 ms.
    wav.cutTo += 3;
    row("cut inside a frame", wav) << 1100 << true << 2500 << QString();
    wav = stereo();
    // The placeholder size says nothing about the real length, so declaredMs is 0; the two bytes
    // left over from a frame are what gives the cut away.
    wav.dataSize = 0x7FFFF000;
    wav.cutTo = 44 + 4 * 48510 + 2;
    row("streamed and cut inside a frame", wav) << 1100 << true << 0 << QString();
    wav = {};
    wav.ms = 1000;
    wav.dataSize = 200u << 20; // within what a file may hold
    // 209715200 bytes are 104857600 two-byte frames, or 2377723 ms at 44100 Hz; adding 22050, half
    // the rate, rounds to the nearest. The product needs 64 bits. That is over 39 minutes, yet the
    // row plays: the ten-minute limit goes by the sound held, not the sound declared.
    row("a large size, but a real one", wav) << 1000 << true << int((qint64(200 << 20) / 2 * 1000 + 22050) / 44100) << QString();
    wav = stereo();
    // The header is whole, so the promised 2500 ms are known although not one frame is left.
    wav.cutTo = 44 + 3;
    row("cut before the first frame", wav) << 0 << true << 2500 << QStringLiteral("файл оборван до начала звука");
    wav = {};
    // The format chunk's fields run from byte 20 to 35, so at 30 there is no complete format to
    // work out a declared length from.
    wav.cutTo = 30;
    row("cut in the format chunk", wav) << 0 << true << 0 << QStringLiteral("файл оборван до начала звука");
    wav = {};
    wav.riffSize = 0xFFFFFFF0;
    row("RIFF size huge, data whole", wav) << 2500 << false << 0 << QString();

    // Numbers in the format chunk that do not fit together.
    wav = {};
    wav.rate = 1;
    // At 1 Hz the usual 2500 ms would hold two frames; this keeps the file well filled, so the
    // rate is what gets it refused.
    wav.ms = 2500000; // 2500 frames
    row("1 Hz", wav) << 0 << false << 0 << bad + QStringLiteral("частота 1 Гц, а читаются звуки от 1000 до 192000 Гц");
    wav = {};
    wav.rate = 4000000;
    wav.ms = 1;
    row("4 000 000 Hz", wav) << 0 << false << 0
                             << bad + QStringLiteral("частота 4000000 Гц, а читаются звуки от 1000 до 192000 Гц");
    wav = {};
    wav.rate = 0;
    row("rate zeroed", wav) << 0 << false << 0 << bad + QStringLiteral("частота 0 Гц, а читаются звуки от 1000 до 192000 Гц");
    wav = {};
    wav.rate = 1000;
    row("1000 Hz, the lowest read", wav) << 2500 << false << 0 << QString();
    wav = {};
    wav.rate = 192000;
    wav.ms = 500;
    row("192 kHz, the highest read", wav) << 500 << false << 0 << QString();
    wav = {};
    wav.channels = 0;
    wav.blockAlign = 2;
    row("channels zeroed", wav) << 0 << false << 0 << bad + QStringLiteral("0 каналов, а читаются звуки с 1–8 каналами");
    wav = {};
    wav.channels = 9;
    wav.ms = 100;
    row("9 channels", wav) << 0 << false << 0 << bad + QStringLiteral("9 каналов, а читаются звуки с 1–8 каналами");
    wav = {};
    wav.channels = 3;
    wav.blockAlign = 2;
    row("3 channels in a 2-byte frame", wav) << 0 << false << 0
                                             << bad + QStringLiteral("кадр по 2 байта, а нужно 6 байт: 3 канала по 16 бит");
    wav = {};
    wav.blockAlign = 0;
    row("block align zeroed", wav) << 0 << false << 0
                                   << bad + QStringLiteral("кадр по 0 байт, а нужно 2 байта: 1 канал по 16 бит");
    wav = {};
    wav.bits = 0;
    wav.blockAlign = 2;
    row("bits zeroed", wav) << 0 << false << 0 << bad + QStringLiteral("0 бит на отсчёт");
    wav = {};
    // With blockAlign left alone the frame comes out at the 6 bytes that the 2-byte row above was
    // refused for lacking.
    wav.channels = 3;
    row("3 channels, framed right", wav) << 2500 << false << 0 << QString();
    wav = {};
    wav.byteRate = 0;
    row("byte rate zeroed: not used for PCM", wav) << 2500 << false << 0 << QString();

    // Header flips the decoder must not take for sound.
    QByteArray flipped = WavBytes{}.bytes();
    flipped.replace(8, 4, "WAVF");
    QTest::newRow("WAVE misspelt") << flipped << 0 << false << 0 << QStringLiteral("не звуковой файл");
    flipped = WavBytes{}.bytes();
    flipped.replace(36, 4, "dat4");
    QTest::newRow("no data chunk") << flipped << 0 << false << 0
                                   << QStringLiteral("не звуковой файл WAV или его формат не поддерживается");
    flipped = WavBytes{}.bytes();
    // Little-endian 0xFFFFFFF0 in the format chunk's size field. The chunk would reach far past
    // the end of the file, so this reads as a cut file, not as an unknown format.
    flipped.replace(16, 4, QByteArray("\xF0\xFF\xFF\xFF", 4));
    QTest::newRow("format chunk size huge") << flipped << 0 << true << 0 << QStringLiteral("файл оборван до начала звука");

    // Ten minutes is the most a slot's file is read for; an 8-bit mono
    // file at 1 kHz is a small one to say it with.
    wav = {};
    // With 8-bit mono this is one byte a millisecond, so eleven minutes take 660000 bytes.
    wav.rate = 1000;
    wav.bits = 8;
    wav.ms = 11 * 60 * 1000;
    row("11 minutes", wav) << 0 << false << 0 << QStringLiteral("звук длится 11 мин, а читаются звуки до 10 мин");
}

void TstSoundFile::headers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, durationMs);
    QFETCH(bool, truncated);
    QFETCH(int, declaredMs);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("02_fire.wav"));
    QVERIFY(writeBytes(path, bytes));
    const SoundFile file = SoundFile::read(path);
    QCOMPARE(file.problemText(), problem);
    QCOMPARE(file.isPlayable(), durationMs > 0);
    QCOMPARE(file.durationMs(), durationMs);
    QCOMPARE(file.isTruncated(), truncated);
    QCOMPARE(file.declaredMs(), declaredMs);
    if (file.isPlayable()) {
        // The tone itself, not noise read from the header.
        QVERIFY(file.sound()->rate > 0);
        // The first sample is near 0.501 in every playable row, whatever the sample format.
        // Reading from a wrong offset or with a wrong sample type would give another value.
        QVERIFY(std::abs(file.sound()->samples.front() - 0.501f) < 0.01f);
    }
}

void TstSoundFile::everyHeaderByteFlippedStaysWithinTheFile()
{
    // Whatever a header says, no sound comes out longer than the samples
    // the file holds, no promise is negative, and a file that does not
    // play says why.
    const WavBytes base = stereo();
    const QByteArray whole = base.bytes();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("02_fire.wav"));
    for (int at = 0; at < 44; ++at) {
        // Lowest, highest and highest positive value of a signed byte. Where the header already
        // holds the value the file is unchanged, and the same checks still apply.
        for (const char value : {'\x00', '\xFF', '\x7F'}) {
            QByteArray bytes = whole;
            bytes[at] = value;
            QVERIFY(writeBytes(path, bytes));
            const SoundFile file = SoundFile::read(path);
            const QByteArray where = QByteArray::number(at) + " = " + QByteArray::number(uchar(value));
            // Exactly one of the two has to hold: a playable file has no problem text, and a
            // refused one has to have it.
            QVERIFY2(file.isPlayable() != !file.problemText().isEmpty(), where.constData());
            QVERIFY2(file.declaredMs() >= 0, where.constData());
            if (!file.isPlayable())
                continue;
            // The frames held, at the lowest rate and frame size a header
            // may claim: never more sound than that.
            const qint64 heldBytes = whole.size() - 44;
            // The untouched file holds 441000 bytes in 110250 frames of four. A changed header may
            // turn these into 8-bit mono, one frame a byte, so the byte count is the upper bound
            // for frames.
            QVERIFY2(qint64(file.sound()->frames()) <= heldBytes, where.constData());
            QVERIFY2(file.sound()->rate >= 1000 && file.sound()->rate <= 192000, where.constData());
        }
    }
}

void TstSoundFile::theCheckedDescriptorIsTheFile()
{
    // A decoder that reads descriptors gets the very file checked, at its
    // start, and the bytes read are the file's.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("02_fire.wav"));
    const QByteArray bytes = WavBytes{}.bytes();
    QVERIFY(writeBytes(path, bytes));
    RegularFile file{path};
    QVERIFY(file.isOpen());
    QCOMPARE(file.size(), bytes.size());
    char head[4]{};
    // pread() takes its own offset and leaves the descriptor's position alone, so readAll() below
    // still begins at the start of the file.
    QCOMPARE(::pread(file.descriptor(), head, sizeof head, 0), ssize_t(4));
    QCOMPARE(QByteArray(head, 4), QByteArray("RIFF"));
    QCOMPARE(file.readAll().value_or(QByteArray()), bytes);
    // The descriptor has one owner: after the move the old object reports itself closed. The new
    // one returns the full contents although they were read once already, so readAll() does not
    // carry on from where the last read stopped.
    RegularFile moved = std::move(file);
    QVERIFY(!file.isOpen());
    QCOMPARE(moved.readAll().value_or(QByteArray()), bytes);
}

QTEST_GUILESS_MAIN(TstSoundFile)
#include "tst_soundfile.moc"
