// A stop inside a fit of a source read in passes: either pass and every
// step of the fit give up once asked, and the fitter's last look before it
// writes keeps the slot as it was.

#include "FitSource.h"
#include "SoundFile.h"
#include "SoundFit.h"
#include "SoundSet.h"
#include "SoundSetEdit.h"
#include "SoundSetFitter.h"
#include "SoundSlot.h"
#include "ToneFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

struct CountedStop
{
    int at;
    int looks = 0;
    bool operator()()
    {
        ++looks;
        return looks >= at;
    }
};

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const SoundSlot &Medic = slotAt(11); // 11_medic.wav, a 1.5-s window

FitOptions stretching()
{
    FitOptions options;
    options.shorten = FitOptions::Shorten::Stretch;
    return options;
}

} // namespace

class TstStreamStop final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void eitherPassGivesUp_data();
    void eitherPassGivesUp();
    void everyStepOfTheFitGivesUp();
    void aStoppedSlotFitWritesNothing_data();
    void aStoppedSlotFitWritesNothing();

private:
    // Looks of the first pass alone, and of the whole read.
    int firstPassLooks() const;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
};

void TstStreamStop::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // 20 s: far longer than the first pass keeps, so it is read twice.
    m_source = m_dir->filePath(QStringLiteral("long.wav"));
    QCOMPARE(writeTone(m_source, 20000, -6, 3000), QString());
}

int TstStreamStop::firstPassLooks() const
{
    CountedStop never{1 << 30};
    const SoundFile head = SoundFile::read(m_source, SoundDecoder::Keep{0, -1, SoundFile::HeldMs}, {}, std::ref(never));
    return head.isPlayable() ? never.looks : -1;
}

void TstStreamStop::eitherPassGivesUp_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<int>("after");
    QTest::newRow("first pass, first block") << false << 1;
    QTest::newRow("first pass, inside") << false << 20;
    QTest::newRow("second pass, first block") << true << 1;
    QTest::newRow("second pass, inside") << true << 20;
}

void TstStreamStop::eitherPassGivesUp()
{
    QFETCH(bool, second);
    QFETCH(int, after);
    const int first = firstPassLooks();
    // Blocks of 8192 frames: 23 s at 44.1 kHz is over a hundred of them.
    QVERIFY(first > 100);

    CountedStop never{1 << 30};
    const FitSource whole = FitSource::read(m_source, Medic, stretching(), std::ref(never));
    QVERIFY(!whole.stopped());
    QVERIFY(!whole.changed());
    QVERIFY(whole.file().isPlayable());
    QVERIFY(qint64(whole.file().sound()->frames()) < whole.file().frames());
    // The second pass looks as often as the first.
    QCOMPARE(never.looks, 2 * first);

    CountedStop stop{(second ? first : 0) + after};
    const FitSource cut = FitSource::read(m_source, Medic, stretching(), std::ref(stop));
    QVERIFY(cut.stopped());
    // A stop is no change of the file.
    QVERIFY(!cut.changed());
    QCOMPARE(cut.file().isPlayable(), second);
    if (!second)
        QCOMPARE(cut.file().problem(), SoundFile::Problem::Stopped);
    // The look that stopped it, and the reader's own after it.
    QVERIFY2(stop.looks <= stop.at + 1, qPrintable(QString::number(stop.looks)));
}

void TstStreamStop::everyStepOfTheFitGivesUp()
{
    const FitSource source = FitSource::read(m_source, Medic, stretching());
    QVERIFY(source.file().isPlayable());
    QVERIFY(!source.stopped());

    CountedStop never{1 << 30};
    const SoundFit::Result whole = source.fit(Medic, stretching(), std::ref(never));
    QVERIFY(!whole.stopped);
    QVERIFY(whole.audible);
    QVERIFY(!whole.sound.samples.empty());
    // Between its steps, and between the stretcher's blocks.
    QVERIFY2(never.looks > 4, qPrintable(QString::number(never.looks)));

    for (int at = 1; at <= never.looks; ++at) {
        CountedStop stop{at};
        const SoundFit::Result cut = source.fit(Medic, stretching(), std::ref(stop));
        QVERIFY2(cut.stopped, qPrintable(QString::number(at)));
        QVERIFY2(cut.sound.samples.empty(), qPrintable(QString::number(at)));
        // The stretcher's look that stopped it may be followed by the fit's.
        QVERIFY2(stop.looks <= at + 1, qPrintable(QString::number(at)));
    }
}

void TstStreamStop::aStoppedSlotFitWritesNothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("before reading") << QStringLiteral("start");
    QTest::newRow("first pass") << QStringLiteral("first");
    QTest::newRow("second pass") << QStringLiteral("second");
    QTest::newRow("the last look") << QStringLiteral("last");
}

void TstStreamStop::aStoppedSlotFitWritesNothing()
{
    QFETCH(QString, where);
    const QDir set(m_dir->filePath(QStringLiteral("sounds")));
    QVERIFY(QDir().mkpath(set.path()));
    const QString own = set.filePath(SoundSet::baseName(Medic));
    QCOMPARE(writeTone(own, 2500, -20), QString());
    const QByteArray before = bytesOf(own);
    const SoundSetFitter fitter(SoundSet(set.path()), stretching());

    // Every look of a whole fit, counted on a dry run.
    CountedStop never{1 << 30};
    QVERIFY(fitter.fit(Medic, m_source, true, std::ref(never)).ok);
    const int first = firstPassLooks();
    CountedStop fitting{1 << 30};
    QVERIFY(FitSource::read(m_source, Medic, stretching()).fit(Medic, stretching(), std::ref(fitting)).audible);
    // One before reading, each pass's, the fit's, and the last before the
    // slot is written.
    QCOMPARE(never.looks, 1 + 2 * first + fitting.looks + 1);
    const int at = where == QLatin1String("start") ? 1
        : where == QLatin1String("first")          ? 1 + first / 2
        : where == QLatin1String("second")         ? 1 + first + first / 2
                                                   : never.looks;

    CountedStop stop{at};
    const SoundSetFitter::SlotFit fit = fitter.fit(Medic, m_source, false, std::ref(stop));
    QVERIFY(fit.stopped);
    QVERIFY(!fit.ok);
    QVERIFY(!fit.writeFailed);
    QCOMPARE(fit.error, QStringLiteral("остановлено"));
    QVERIFY2(stop.looks <= at + 1, qPrintable(QString::number(stop.looks)));
    QCOMPARE(bytesOf(own), before);
    const SoundSetEdit edit(set.path());
    QVERIFY(!edit.currentFit(Medic));
    QVERIFY(!edit.canUndo(Medic));

    // A look later, the fit is written whole.
    CountedStop later{never.looks + 1};
    const SoundSetFitter::SlotFit done = fitter.fit(Medic, m_source, false, std::ref(later));
    QVERIFY2(done.ok, qPrintable(done.error));
    QVERIFY(!done.stopped);
    QVERIFY(bytesOf(own) != before);
    QVERIFY(SoundSetEdit(set.path()).currentFit(Medic));
}

QTEST_GUILESS_MAIN(TstStreamStop)
#include "tst_streamstop.moc"
