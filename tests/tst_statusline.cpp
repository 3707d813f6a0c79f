// The status line in the free band under the window's bottom row: the set,
// the link and the last job, drawn into the client area without moving or
// adding a control.

#include "SoundSetDir.h"
#include "WindowHarness.h"

#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

namespace {

// Counts the pixels with a grey value under 128. QRect::bottom() and right() are the last row and
// column inside the rectangle, hence the <=: a band 557 by 14 gives 7798 looks. The rectangle must
// lie within the image.
int darkPixels(const QImage &image, const QRect &rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return dark;
}

} // namespace

class TstStatusLine final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sitsInTheFreeBand();
    void saysTheSetTheLinkAndTheLastJob();
    void tooltipHoldsTheWholeLine();
    void firstStartHintIsInTheLine();

private:
    SoundSetDir m_demo;
};

// A failure here makes Qt Test skip the test functions, so none of them runs without the demo set.
void TstStatusLine::initTestCase()
{
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
}

void TstStatusLine::sitsInTheFreeBand()
{
    WindowStart start;
    start.soundFolder = m_demo.path();
    Harness h(start);
    QVERIFY(h.show());
    // The size is pinned first because the band's numbers depend on it: 703 + 14 = 717, so the
    // band ends exactly at the window's bottom edge.
    QCOMPARE(h.window->size(), QSize(593, 717));
    const QRect band = h.window->statusBand();
    QCOMPARE(band, QRect(20, 703, 557, 14));
    // Under every control, inside the client area.
    QVERIFY(h.window->rect().contains(band));
    // geometry() is in the parent's coordinates, so only direct children can be compared with the
    // band as they are.
    for (const QWidget *control : h.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(!control->geometry().intersects(band), qPrintable(control->objectName()));
    // Drawn there, in the window's font.
    const QImage picture = h.window->grab().toImage();
    // A low floor among 7798 pixels: it shows that text was painted without tying the test to
    // exact glyph shapes.
    QVERIFY(darkPixels(picture, band) > 50);
}

void TstStatusLine::saysTheSetTheLinkAndTheLastJob()
{
    QTemporaryDir copy;
    QVERIFY(QDir().mkpath(copy.filePath(QStringLiteral("клуб/sounds"))));
    for (const SoundSlot &slot : soundSlots()) {
        // Slot 5 is left out to give the 24 of 25 expected below.
        if (HasFile(slot) && slot.Index != 5)
            QVERIFY(QFile::copy(m_demo.filePath(slot), copy.filePath(QStringLiteral("клуб/sounds/"))
                                                           + QFileInfo(m_demo.filePath(slot)).fileName()));
    }
    WindowStart start;
    start.soundFolder = copy.filePath(QStringLiteral("клуб"));
    Harness h(start);
    QVERIFY(h.show());
    // Until a job ends, the keys that reach the plates.
    QCOMPARE(h.window->statusText(), QStringLiteral("Набор «клуб/sounds»: 24 из 25 · COM3: не подключено · клавиши: "
                                                    "F2 — Подключить, F5 — Записать в ISD, F8 — Стереть, F9 — Test ISD REC"));

    // The line shows only the last part of this path, ttyUSB0.
    h.port.setPort(QStringLiteral("/dev/ttyUSB0"));
    h.port.open();
    h.window->applyConnectedView();
    QVERIFY(h.window->statusText().startsWith(QStringLiteral("Набор «клуб/sounds»: 24 из 25 · ttyUSB0: подключено · ")));

    h.boxes.goOn = true;
    // The job has ended when this returns, so the text is compared at once, without polling.
    h.window->RecAllBtnClick();
    // The check before the recording counted its findings: slot 5's file.
    QCOMPARE(h.window->statusText(),
             QStringLiteral("Набор «клуб/sounds»: 24 из 25, замечаний: 1 · ttyUSB0: подключено · запись: записано"));
    h.window->applyDisconnectedView();
    QVERIFY(h.window->statusText().contains(QStringLiteral("COM3: не подключено")));
}

void TstStatusLine::tooltipHoldsTheWholeLine()
{
    WindowStart start;
    start.soundFolder = m_demo.path();
    Harness h(start);
    QVERIFY(h.activate());
    const QPoint at = h.window->statusBand().center();
    // Carries the same point twice, in window and in screen coordinates; the band's centre is
    // (298, 709) in the window.
    QHelpEvent help(QEvent::ToolTip, at, h.window->mapToGlobal(at));
    QApplication::sendEvent(h.window.get(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), h.window->statusText());
    // The tooltip is shared by the whole application: left up, it could fail the next test's check
    // that none is visible.
    QToolTip::hideText();
}

void TstStatusLine::firstStartHintIsInTheLine()
{
    QTemporaryDir empty;
    WindowStart start;
    start.soundFolder = empty.path();
    Harness h(start);
    QVERIFY(h.show());
    const QString hint = QStringLiteral("Набор звуков не найден: щёлкните правой кнопкой, чтобы выбрать папку");
    // Polled, so the hint may come after show() returns; only the end is compared, as other parts
    // may stand before it.
    QTRY_VERIFY(h.window->statusText().endsWith(hint));
    // No tooltip over a sound button.
    QVERIFY(!QToolTip::isVisible());
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TstStatusLine)

#include "tst_statusline.moc"
