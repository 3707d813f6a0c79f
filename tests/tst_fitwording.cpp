// What a fit did, in the few words the set view's row, its tooltip and the
// fit's summary share, and a sound too long told by the length the table
// shows.

#include "FitWording.h"
#include "SoundFit.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetFitter.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "SoundWriter.h"
#include "ToneFile.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

QTableWidget *slotsOf(QDialog &view)
{
    return view.findChild<QTableWidget *>(QStringLiteral("slots"));
}

QTableWidgetItem *cellOf(QDialog &view, int slot, int column)
{
    return slotsOf(view)->item(SoundSetView::rowOf(slot), column);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A tone of toneMs at -6 dBFS, then silence to lengthMs.
QByteArray paddedTone(int toneMs, int lengthMs)
{
    DecodedSound sound;
    sound.rate = 44100;
    sound.samples.assign(std::size_t(lengthMs) * 441 / 10, 0.0f);
    const std::size_t tone = std::size_t(toneMs) * 441 / 10;
    for (std::size_t i = 0; i < tone; ++i)
        sound.samples[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100));
    return SoundWriter::wav16(sound);
}

} // namespace

class TstFitWording final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitParts_data();
    void fitParts();
    void aShortenedFitIsToldInItsRow();
    void theLengthIsTheTables();
};

void TstFitWording::fitParts_data()
{
    QTest::addColumn<int>("audibleMs");
    QTest::addColumn<double>("stretch");
    QTest::addColumn<int>("cutMs");
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<QString>("line");

    QTest::newRow("faded to the window") << 3000 << 1.0 << 2330 << 0.0 << u"обрезан с 3,00 до 0,67 с (затухание)"_s;
    QTest::newRow("sped up") << 980 << 1.4 << 0 << 0.0 << u"ускорен в 1,4 раза"_s;
    QTest::newRow("sped up a little") << 700 << 1.02 << 0 << 0.0 << u"ускорен в 1,02 раза"_s;
    // Faded in the time it plays after it was sped up: 3 s at 1.5x is 2 s.
    QTest::newRow("sped up, then faded") << 3000 << 1.5 << 1995 << 0.0
                                         << u"ускорен в 1,5 раза, обрезан с 2,00 до 0,67 с (затухание)"_s;
    QTest::newRow("louder") << 500 << 1.0 << 0 << 6.2 << u"громкость +6 дБ"_s;
    QTest::newRow("quieter") << 500 << 1.0 << 0 << -3.4 << u"громкость −3 дБ"_s;
    QTest::newRow("all three") << 3000 << 1.5 << 1995 << 6.0
                               << u"ускорен в 1,5 раза, обрезан с 2,00 до 0,67 с (затухание), громкость +6 дБ"_s;
    QTest::newRow("loudness as it was") << 500 << 1.0 << 0 << 0.3 << QString();
    // A history from before this was kept says nothing it does not know.
    QTest::newRow("not known") << 0 << 1.0 << 0 << 0.0 << QString();
}

void TstFitWording::fitParts()
{
    QFETCH(int, audibleMs);
    QFETCH(double, stretch);
    QFETCH(int, cutMs);
    QFETCH(double, gainDb);
    QFETCH(QString, line);
    FitHistory::Did did;
    did.audibleMs = audibleMs;
    did.stretch = stretch;
    did.cutMs = cutMs;
    did.gainDb = gainDb;
    QCOMPARE(FitWording::line(did), line);
}

// A 3-s tone dropped on a 0.7-s slot: its row and tooltip say it was cut,
// and the history kept beside the set says so to a later look at the set.
void TstFitWording::aShortenedFitIsToldInItsRow()
{
    SoundSetDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("sounds"));
    const QString source = QDir(dir.path()).filePath(QStringLiteral("phrase.wav"));
    QCOMPARE(writeTone(source, 3000, -20), QString());
    const SoundSlot &shot = slotAt(2);
    QCOMPARE(shot.RecordWindowMs, 700);

    WindowStart start;
    start.soundFolder = folder;
    Harness h(start);
    QVERIFY(h.show());
    QString row;
    QString tooltip;
    h.boxes.onDialog = [&](QDialog &dialog) {
        auto *view = qobject_cast<SoundSetView *>(&dialog);
        if (!view)
            return false;
        Q_EMIT view->soundDropped(2, source);
        row = cellOf(dialog, 2, SoundSetView::VerdictColumn)->text();
        tooltip = cellOf(dialog, 2, SoundSetView::VerdictColumn)->toolTip();
        return false;
    };
    h.window->SoundSetClick();
    QVERIFY(h.boxes.of(RecordingBoxes::Error).isEmpty());
    const QRegularExpression said(
        QStringLiteral("^подогнан: обрезан с 3,00 до 0,67 с \\(затухание\\), громкость \\+[0-9]+ дБ$"));
    QVERIFY2(said.match(row).hasMatch(), qPrintable(row));
    QVERIFY2(tooltip.contains(QStringLiteral("Подгонка: ") + row.section(QStringLiteral(": "), 1)), qPrintable(tooltip));

    // Read back from the folder, as the set view opened later shows it.
    const SoundSetReport report = SoundSetCheck(SoundSet(folder)).run({});
    QVERIFY(report.slots[2].fit);
    QCOMPARE(QStringLiteral("подогнан: ") + FitWording::line(*report.slots[2].fit), row);
    QVERIFY(!report.slots[3].fit);
    // soundsetup-cli fit and the Подогнать все question say it in the same words.
    const SoundSetFitter::SlotFit again = SoundSetFitter(SoundSet(folder), FitOptions{}).fit(shot, source, true);
    QVERIFY(again.ok);
    const QStringList parts = FitWording::parts(*report.slots[2].fit);
    QCOMPARE(parts.size(), 2);
    for (const QString &part : parts)
        QVERIFY2(again.summary.contains(part), qPrintable(again.summary));
}

// A sound with silence after it: the table's length and the finding's are
// the same, and the finding says where it is heard to.
void TstFitWording::theLengthIsTheTables()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("sounds"));
    QVERIFY(QDir().mkpath(folder));
    const SoundSlot &shot = slotAt(2);
    QVERIFY(writeFile(SoundSet(folder).filePath(shot), paddedTone(1200, 2500)));
    const SoundSetReport report = SoundSetCheck(SoundSet(folder)).run({});
    SoundSetView view(report, 0, SoundSetView::Purpose::Look);
    const QString length = cellOf(view, 2, SoundSetView::LengthColumn)->text();
    QCOMPARE(length, u"2,50 с"_s);
    const QString said = cellOf(view, 2, SoundSetView::VerdictColumn)->toolTip();
    QVERIFY2(said.contains(QStringLiteral("звук длится %1 (слышен до 1,20 с), а на запись отведено 0,70 с").arg(length)),
             qPrintable(said));
}

QTEST_MAIN(TstFitWording)
#include "tst_fitwording.moc"
