#include "OffscreenScreen.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"
#include "VerifyReport.h"
#include "WindowHarness.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

// The window and its views on a screen of a given size and scale, as an
// operator's laptop or a 2× desktop has it. CTest runs this program once per
// screen (SOUNDSETUP_TEST_SCREEN=WIDTHxHEIGHT[@SCALE]); each test says what
// must hold on the screen it is given.
namespace {

struct TestScreen
{
    int width = 1280;
    int height = 800;
    int scale = 1;
};

TestScreen testScreen()
{
    TestScreen screen;
    const QString spec = qEnvironmentVariable("SOUNDSETUP_TEST_SCREEN", QStringLiteral("1280x800"));
    const QStringList scaled = spec.split(QLatin1Char('@'));
    const QStringList size = scaled.value(0).split(QLatin1Char('x'));
    screen.width = size.value(0).toInt();
    screen.height = size.value(1).toInt();
    screen.scale = scaled.size() > 1 ? scaled.value(1).toInt() : 1;
    return screen;
}

// Slots 3 and 4 swapped and 9 left empty, everything else its own sound.
VerifyReport swappedAndDropped(const SoundSetReport &check)
{
    VerifyReport report;
    report.check = check;
    for (const SoundSlot &slot : soundSlots()) {
        SlotHearing &h = report.slots[slot.Index];
        h.played = HasFile(slot);
        h.match.verdict = HeardVerdict::Ok;
        h.match.best = slot.Index;
    }
    report.slots[3].match = {.verdict = HeardVerdict::Wrong, .best = 4};
    report.slots[4].match = {.verdict = HeardVerdict::Wrong, .best = 3};
    report.slots[9].match = {.verdict = HeardVerdict::Empty, .best = -1};
    return report;
}

} // namespace

class TstScreen final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void setViewAfterAVerifyFitsTheScreen();
    void fileCheckAndDeviceReadApart();
    void windowStaysOnTheScreen();
};

void TstScreen::initTestCase()
{
    const TestScreen wanted = testScreen();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(available.size(), QSize(wanted.width / wanted.scale, wanted.height / wanted.scale));
}

void TstScreen::setViewAfterAVerifyFitsTheScreen()
{
    if (testScreen().scale != 1)
        QSKIP("the set view is measured on the unscaled screen");
    SoundSetDir demo;
    QVERIFY2(demo.isValid(), qPrintable(demo.error()));
    const SoundSetReport check = SoundSetCheck(SoundSet(SoundSet::folderFor(demo.path()))).run({});
    SoundSetView view(check, 0, SoundSetView::Purpose::Look);
    view.showHeard(swappedAndDropped(check));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QRect available = view.screen()->availableGeometry();
    QVERIFY2(available.contains(view.frameGeometry()), qPrintable(QStringLiteral("%1 %2x%3 on %4x%5")
                                                                      .arg(view.x())
                                                                      .arg(view.frameGeometry().width())
                                                                      .arg(view.frameGeometry().height())
                                                                      .arg(available.width())
                                                                      .arg(available.height())));
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    // What the operator compares is in sight: the slot, its file, the
    // file's check, the device's verdict and the picture of what was heard.
    for (int column : {SoundSetView::NumberColumn, SoundSetView::CaptionColumn, SoundSetView::FileColumn,
                       SoundSetView::VerdictColumn, SoundSetView::HeardColumn, SoundSetView::HeardWaveColumn})
        QVERIFY2(!table->isColumnHidden(column) && table->columnWidth(column) > 0, qPrintable(QString::number(column)));
    // Every verdict heard is shown whole.
    const QFontMetrics metrics(table->font());
    for (int slot : {3, 4, 9}) {
        const QTableWidgetItem *item = table->item(SoundSetView::rowOf(slot), SoundSetView::HeardColumn);
        QVERIFY(item);
        const QRect cell = table->visualItemRect(item);
        QVERIFY2(metrics.horizontalAdvance(item->text()) < cell.width(), qPrintable(item->text()));
        QVERIFY2(table->viewport()->rect().contains(cell), qPrintable(item->text()));
    }
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("intro"))->text(),
             QStringLiteral("Проверка устройства (звуковой вход по умолчанию). Не свой звук: 3, 4; пусто: 9."));
}

void TstScreen::fileCheckAndDeviceReadApart()
{
    SoundSetDir demo;
    QVERIFY2(demo.isValid(), qPrintable(demo.error()));
    const SoundSetReport check = SoundSetCheck(SoundSet(SoundSet::folderFor(demo.path()))).run({});
    SoundSetView view(check, 0, SoundSetView::Purpose::Look);
    view.showHeard(swappedAndDropped(check));
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));

    // Beside a device that holds the wrong sounds, the files' own check
    // says it is of the files: no bare "в порядке" and no footer that reads
    // as the device's verdict.
    QCOMPARE(table->horizontalHeaderItem(SoundSetView::VerdictColumn)->text(), QStringLiteral("Проверка файла"));
    QCOMPARE(table->horizontalHeaderItem(SoundSetView::HeardColumn)->text(), QStringLiteral("Слышно с устройства"));
    for (int slot : {3, 4, 9}) {
        QCOMPARE(table->item(SoundSetView::rowOf(slot), SoundSetView::VerdictColumn)->text(),
                 QStringLiteral("файл в порядке"));
        QVERIFY(table->item(SoundSetView::rowOf(slot), SoundSetView::HeardColumn)->text()
                != QStringLiteral("свой звук"));
    }
    QStringList labels;
    for (const QLabel *label : view.findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("Файлы набора: замечаний нет.")), qPrintable(labels.join(u'|')));
    for (const QString &text : labels)
        QVERIFY2(!text.contains(QStringLiteral("замечаний не нашла")), qPrintable(text));
}

void TstScreen::windowStaysOnTheScreen()
{
    Harness h;
    QVERIFY(h.show());
    const QRect available = h.window->screen()->availableGeometry();
    const QRect frame = h.window->frameGeometry();
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    // Where it fits, the window keeps the size of its design; where it does
    // not, the whole layout is smaller and the controls still inside it.
    if (testScreen().scale == 1)
        QCOMPARE(h.window->size(), QSize(593, 717));
    else
        QVERIFY(h.window->height() < 717);
    const QWidget *connectButton = h.child<QWidget>("BtnConnect");
    QVERIFY(h.window->rect().contains(connectButton->geometry()));
}

int main(int argc, char *argv[])
{
    const TestScreen wanted = testScreen();
    const OffscreenScreen screen(QSize(wanted.width, wanted.height));
    if (!screen.isValid())
        return 2;
    qputenv("QT_QPA_PLATFORM", screen.platform());
    if (wanted.scale != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(wanted.scale));
    QApplication app(argc, argv);
    TstScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen.moc"
