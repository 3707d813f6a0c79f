// The keyboard reaches what matters: the answer before a recording, the
// window's menu, and a focus that can be seen on every control taking it.

#include "SoundSetReport.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "WindowHarness.h"
#include "WindowMenu.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Put together by hand, so the view has an error and a warning to ask about without a sound folder
// on the disk.
SoundSetReport spoiledReport()
{
    SoundSetReport report;
    report.folder = QStringLiteral("/media/usb/набор/sounds");
    report.findings << Finding{2, Finding::Severity::Error, QStringLiteral("Выстрел (02_fire.wav) — файл не найден")}
                    << Finding{25, Finding::Severity::Warning, QStringLiteral("Слот 25 — очень тихий")};
    return report;
}

// An empty name when nothing has the focus, so a comparison fails with readable text and no null
// pointer is followed.
QString focusName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

// The first three tests show the SoundSetView alone, as the question before a recording; the last
// two drive the whole window through the Harness. All of them need an active window, since without
// one QApplication has no focus widget to send keys to.
class TstKeyboard final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preFlightStartsOnTheButtons();
    void tabLeavesTheTable();
    void altKeyGoesOn_data();
    void altKeyGoesOn();
    void menuByKey_data();
    void menuByKey();
    void focusIsVisible_data();
    void focusIsVisible();
};

void TstKeyboard::preFlightStartsOnTheButtons()
{
    SoundSetView view(spoiledReport(), 0, SoundSetView::Purpose::PreFlight);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // The focus starts on the answer that records nothing, so an Enter pressed too early starts no
    // recording.
    QCOMPARE(focusName(), QStringLiteral("cancel"));
    // Enter there still answers Отмена.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(view.result(), int(QDialog::Rejected));
}

// A table may keep Tab for walking its cells. Here it must let the focus go, so the buttons can be
// reached without the mouse.
void TstKeyboard::tabLeavesTheTable()
{
    SoundSetView view(spoiledReport(), 0, SoundSetView::Purpose::PreFlight);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));
    table->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("slots"));
    // A few presses reach Продолжить, never 160.
    int presses = 0;
    // The limit of ten ends the loop if the focus is caught in the table; the checks below then
    // report where it stayed.
    while (focusName() != QLatin1String("goOn") && presses < 10) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ++presses;
    }
    QCOMPARE(focusName(), QStringLiteral("goOn"));
    QVERIFY2(presses <= 4, qPrintable(QString::number(presses)));
}

void TstKeyboard::altKeyGoesOn_data()
{
    // Qt numbers a letter's key by the code of its capital, so П is 0x041F. The same key gives G
    // on a Latin layout, and the shortcut has to work with either.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("Alt+П") << 0x041F << QStringLiteral("п");
    QTest::newRow("the same key on a Latin layout") << int(Qt::Key_G) << QStringLiteral("g");
}

void TstKeyboard::altKeyGoesOn()
{
    QFETCH(int, key);
    QFETCH(QString, text);

    SoundSetView view(spoiledReport(), 0, SoundSetView::Purpose::PreFlight);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Passes the text along with the key, so the event carries the Cyrillic letter as a keyboard
    // would send it.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(key), text, Qt::AltModifier);
    QCOMPARE(view.result(), int(QDialog::Accepted));
    QVERIFY(!view.isVisible());
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("goOn"))->toolTip().contains(QStringLiteral("Alt+")));
}

void TstKeyboard::menuByKey_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QKeySequence>("keys");
    // Three controls by two keys make six rows, each named after both.
    for (const char *control : {"DelaySound", "COMs", "btnTest"}) {
        QTest::addRow("Shift+F10 in %s", control) << control << WindowMenu::ShiftF10Key;
        QTest::addRow("the Menu key in %s", control) << control << WindowMenu::MenuKey;
    }
}

void TstKeyboard::menuByKey()
{
    QFETCH(QString, focus);
    QFETCH(QKeySequence, keys);

    Harness h;
    QVERIFY(h.activate());
    auto *control = h.window->findChild<QWidget *>(focus);
    QVERIFY(control);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    // Sent to the control with the focus, which gets the key first and must not keep it for
    // itself.
    QTest::keySequence(QApplication::focusWidget(), keys);

    QMenu *menu = nullptr;
    // The menu may open a moment later, so the pointer is fetched anew at each try.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    // An entry is already active, so the arrows and Enter work at once without the mouse.
    QVERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction(), menu->actions().constFirst());
    QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("SoundFolderItem"));
    menu->close();
    // Opening and closing the menu carried out nothing that shows a box.
    QVERIFY(h.boxes.boxes.isEmpty());
}

void TstKeyboard::focusIsVisible_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name : {"DelaySound", "ViaCPU", "COMs", "btnTest"})
        QTest::newRow(name) << name;
}

// Takes a picture of the control with the focus and another after Tab has moved it on, then counts
// the pixels that differ.
void TstKeyboard::focusIsVisible()
{
    QFETCH(QString, control);

    Harness h;
    QVERIFY(h.activate());
    auto *widget = h.window->findChild<QWidget *>(control);
    QVERIFY(widget);
    // Walked to with Tab, as the operator does: the tab order is DelaySound,
    // the checked radio button, COMs, btnTest.
    h.window->findChild<QWidget *>(QStringLiteral("DelaySound"))->setFocus();
    // DelaySound needs no press, btnTest three; the limit keeps a broken tab order from looping
    // forever.
    for (int i = 0; i < 4 && !widget->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(widget->hasFocus());
    const QImage focused = widget->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(!widget->hasFocus());
    const QImage unfocused = widget->grab().toImage();

    // Told apart along the control's frame, where no text cursor blinks.
    int differing = 0;
    const int w = focused.width();
    const int ht = focused.height();
    for (int x = 0; x < w; ++x) {
        // The frame is taken as two pixels deep on each side. The corners fall into both loops, so
        // the sum is a measure of difference and not an exact count of pixels.
        for (int y : {0, 1, ht - 2, ht - 1})
            differing += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
    }
    for (int y = 0; y < ht; ++y) {
        for (int x : {0, 1, w - 2, w - 1})
            differing += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
    }
    // The whole picture is compared here, which is possible because a radio button has no blinking
    // text cursor.
    if (control == QLatin1String("ViaCPU")) {
        // A radio button shows its focus around its words instead.
        differing = 0;
        for (int y = 0; y < ht; ++y) {
            for (int x = 0; x < w; ++x)
                differing += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
        }
    }
    // More than ten, so that a stray pixel or two does not pass for a visible focus.
    QVERIFY2(differing > 10, qPrintable(QString::number(differing)));
}

QTEST_MAIN(TstKeyboard)

#include "tst_keyboard.moc"
