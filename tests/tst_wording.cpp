// Texts of the window's own dialogs that read as the operator reads them:
// the fit's count, and "нет файла" in one colour wherever it stands.

#include "FitAllDialog.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// Builds the dialog and the views in memory, never shows them, and reads their text and colours
// straight from the child widgets. The count test makes up its list of fits, while the colour test
// runs the real check over two folders on disk, one lacking a single file and one empty, and
// compares table cells between the two views. The child widgets are found by object name, so
// renaming "intro" or "slots" breaks these tests.
class TstWording final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitCountReads_data();
    void fitCountReads();
    void missingFileHasOneColour();
};

void TstWording::fitCountReads_data()
{
    QTest::addColumn<int>("ready");
    QTest::addColumn<QString>("begins");
    // The Russian noun follows the number: 1 and 21 take the singular, 2 takes "звука", 5 takes
    // "звуков", and 11 takes "звуков" too although it ends in 1. The full stop belongs to the
    // expected text, since without it "1 звук" would also match "1 звука".
    QTest::newRow("one") << 1 << "Подгонка исправит 1 звук.";
    QTest::newRow("two") << 2 << "Подгонка исправит 2 звука.";
    QTest::newRow("five") << 5 << "Подгонка исправит 5 звуков.";
    QTest::newRow("eleven") << 11 << "Подгонка исправит 11 звуков.";
    QTest::newRow("twenty-one") << 21 << "Подгонка исправит 21 звук.";
}

void TstWording::fitCountReads()
{
    QFETCH(int, ready);
    QFETCH(QString, begins);
    SoundSetReport report;
    report.folder = QStringLiteral("/tmp/набор");
    QList<SoundSetFitter::SlotFit> fits;
    for (int i = 0; i < ready; ++i) {
        SoundSetFitter::SlotFit fit;
        // Keeps slot numbers within 1 to 25 however many fits a row asks for; the largest row, 21,
        // does not wrap yet.
        fit.slot = 1 + i % 25;
        fit.ok = true;
        fit.summary = QStringLiteral("a.wav → b.wav: громкость +6 дБ");
        fits << fit;
    }
    FitAllDialog dialog(report, fits, 0);
    const QString intro = dialog.findChild<QLabel *>(QStringLiteral("intro"))->text();
    QVERIFY2(intro.startsWith(begins), qPrintable(intro));
}

void TstWording::missingFileHasOneColour()
{
    SoundSetDir demo;
    QVERIFY2(demo.isValid(), qPrintable(demo.error()));
    QTemporaryDir copy;
    QVERIFY(QDir().mkpath(copy.filePath(QStringLiteral("sounds"))));
    for (const SoundSlot &slot : soundSlots()) {
        // Slot 5 is the one file held back, so its cell is the only difference made on purpose.
        // The copies must be in place before the check below reads the folder.
        if (HasFile(slot) && slot.Index != 5)
            QVERIFY(QFile::copy(demo.filePath(slot), QDir(copy.filePath(QStringLiteral("sounds")))
                                                         .filePath(QFileInfo(demo.filePath(slot)).fileName())));
    }
    QTemporaryDir fresh;
    const SoundSetReport spoiled = SoundSetCheck(SoundSet(copy.filePath(QStringLiteral("sounds")))).run({});
    const SoundSetReport empty = SoundSetCheck(SoundSet(fresh.path())).run({});
    SoundSetView spoiledView(spoiled, 0, SoundSetView::Purpose::Look);
    SoundSetView newView(empty, 0, SoundSetView::Purpose::Look);
    // The returned item still belongs to the table, so it is valid only while its view lives.
    const auto cellOf = [](const SoundSetView &view, int slot) {
        return view.findChild<QTableWidget *>(QStringLiteral("slots"))
            ->item(SoundSetView::rowOf(slot), SoundSetView::VerdictColumn);
    };
    QCOMPARE(cellOf(spoiledView, 5)->text(), QStringLiteral("нет файла"));
    QCOMPARE(cellOf(newView, 5)->text(), QStringLiteral("нет файла"));
    // One file missing from a full set and the same file missing from an empty folder must look
    // alike; slot 9 then shows that the colour does not depend on the slot.
    QCOMPARE(cellOf(newView, 5)->foreground().color(), cellOf(spoiledView, 5)->foreground().color());
    QCOMPARE(cellOf(newView, 9)->foreground().color(), cellOf(spoiledView, 5)->foreground().color());
    // And it is not the colour of a fine file.
    QVERIFY(cellOf(spoiledView, 4)->foreground().color() != cellOf(spoiledView, 5)->foreground().color());
}

QTEST_MAIN(TstWording)

#include "tst_wording.moc"
