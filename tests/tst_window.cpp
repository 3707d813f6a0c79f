/*
 * Tests the main window from the outside: a Harness builds it with recording substitutes for the
 * port, player, clock, message boxes, stored choices and end of the program, and a test then reads
 * back what was sent, played, shown or requested. Input reaches the window as real mouse and key
 * events, as direct calls of its handlers, or as bytes the fake port receives. Long jobs call a
 * pump hook on the virtual clock, where tests act in mid-job. Layout tables hold the design pixels
 * at 96 dpi; other resolutions are checked by running this same program again as a child process.
 * The command line is tested on the built program itself, and the last test runs the real event
 * loop.
 */
#include "ApplicationEnd.h"
#include "Commands.h"
#include "Gauge.h"
#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "OffscreenScreen.h"
#include "PictureButton.h"
#include "PortComboBox.h"
#include "PortEnumerator.h"
#include "QtMessageBoxes.h"
#include "QueuedApplicationEnd.h"
#include "RememberedChoices.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSetReport.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "SpinEdit.h"
#include "TSoundDlg.h"
#include "TerminationSignals.h"
#include "VirtualClock.h"
#include "WindowFakes.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Takes quint8 so that values above 0x7F, such as the 0xF7 and 0x80 of the erase sequence, can
// stand in a braced list; as char they could be a narrowing conversion, which does not compile
// there. The cast then keeps the bit pattern, which is what the comparisons with the port's record
// go by.
QByteArray bytes(std::initializer_list<quint8> list)
{
    QByteArray b;
    for (quint8 v : list)
        b += static_cast<char>(v);
    return b;
}

// Counts the value wherever it stands, as a command or as an argument: in CmdPlay, 2, CmdPlay, 2
// the byte 2 is found twice. A test that counts a command this way relies on no argument in the
// same stream having that value.
int countByte(const QByteArray &sent, quint8 byte)
{
    return static_cast<int>(sent.count(static_cast<char>(byte)));
}

// The top edge of each slot's button in design pixels, indexed by slot number. The order on screen
// is not the slot order: slot 2 is topmost at 8, while slot 1 is at 584. The table must keep one
// entry per slot, since a shorter list would compile and leave zeros at its end.
constexpr int SlotTops[SlotCount] = {552, 584, 8,   32,  56,  80,  104, 488, 176, 200, 224, 248, 272,
                                     128, 152, 296, 512, 416, 440, 464, 320, 344, 368, 392, 560, 536};

// The expected rectangle of each named control at 96 dpi, used as it is by placesAt96Dpi and
// scaled by scaledLayoutInChild. Rectangles are relative to the control's parent, so ViaCPU and
// ViaISD count from the corner of Panel1 and not from the window. BtnConnect and BtnDisconnect
// share one place because only one of them shows at a time.
QMap<QString, QRect> designPlaces()
{
    QMap<QString, QRect> places;
    // Button names count from 1 and slots from 0: slot 2 is SpeedButton3, at 30, 8. Slot 0 has a
    // column of its own at x 426.
    for (int i = 0; i < SlotCount; ++i)
        places.insert(QStringLiteral("SpeedButton%1").arg(i + 1), QRect(i == 0 ? 426 : 30, SlotTops[i], 160, 20));
    places.insert(QStringLiteral("Label23"), QRect(25, 681, 134, 13));
    places.insert(QStringLiteral("RecAllBtn"), QRect(456, 620, 121, 25));
    places.insert(QStringLiteral("EraseBtn"), QRect(456, 648, 121, 26));
    places.insert(QStringLiteral("BtnConnect"), QRect(456, 676, 121, 26));
    places.insert(QStringLiteral("BtnDisconnect"), QRect(456, 676, 121, 25));
    places.insert(QStringLiteral("Image1"), QRect(196, 8, 400, 580));
    places.insert(QStringLiteral("Pbar"), QRect(320, 584, 257, 20));
    places.insert(QStringLiteral("DelaySound"), QRect(200, 677, 101, 22));
    places.insert(QStringLiteral("Panel1"), QRect(20, 620, 281, 44));
    places.insert(QStringLiteral("ViaCPU"), QRect(4, 4, 245, 17));
    places.insert(QStringLiteral("ViaISD"), QRect(4, 22, 245, 17));
    places.insert(QStringLiteral("COMs"), QRect(320, 677, 120, 24));
    places.insert(QStringLiteral("btnTest"), QRect(320, 620, 120, 44));
    return places;
}

// Types text as key presses, each carrying its character, as a keyboard
// layout would (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // Qt's key codes for ASCII letters and digits equal the upper-case character, so "a" gives
        // 0x41. A character from 0x80 up, such as "ж", gets key 0, and the receiver can know it
        // only by the text of the event.
        const int key = c.unicode() < 0x80 ? c.toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// Delivers the event straight to the widget, without the window's hit test, so a press and its
// release can be sent separately even when the plate is hidden in between. The position is given
// in the widget's own coordinates and the global one is worked out from it.
void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, QPoint local)
{
    // Qt reports in buttons() the state after the event: a pressed button is included, the one
    // just released is not. With one button in use, a release therefore carries none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, initTestCase first of all,
// and calls cleanup after each test and each data row. A slot named like a test with _data at its
// end fills that test's table and is not a test itself. A column's name and type must match the
// QFETCH that reads it.
class tst_Window final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void initialControls();
    void creationOrder();
    void stateOperations_data();
    void stateOperations();
    void placesAt96Dpi_data();
    void placesAt96Dpi();
    void layoutAtOtherDpi_data();
    void layoutAtOtherDpi();
    void scaledLayoutInChild();

    void focusChain_data();
    void focusChain();
    void onlyFourControlsTakeFocus();

    void delayField_data();
    void delayField();

    void comsCompletion_data();
    void comsCompletion();
    void comsTextIsThePortUsed();
    void comsListReadAgainOnDropDown_data();
    void comsListReadAgainOnDropDown();

    void pictureButtons_data();
    void pictureButtons();
    void pressEffectWhileHandlerRuns();

    void startUp_data();
    void startUp();

    void titleRule_data();
    void titleRule();
    void fullStopRule_data();
    void fullStopRule();
    void errorGuard_data();
    void errorGuard();

    void soundButtons_data();
    void soundButtons();
    void reserveButtonNeverPlays();

    void jobButtonsAtPumpPoints_data();
    void jobButtonsAtPumpPoints();
    void closeDuringJobIsRefused();
    void closeRunsShutDownOnce_data();
    void closeRunsShutDownOnce();
    void terminationSignalClosesWindow_data();
    void terminationSignalClosesWindow();

    void gaugeHoldsRange_data();
    void gaugeHoldsRange();
    void gaugePainting_data();
    void gaugePainting();

    void soundFolderOrder_data();
    void soundFolderOrder();
    void dropChoosesSet_data();
    void dropChoosesSet();
    void newSetReachesEveryReader();
    void contextMenu_data();
    void contextMenu();
    void menuEntries_data();
    void menuEntries();
    void closeWhileMenuDialogOpen_data();
    void closeWhileMenuDialogOpen();
    void rememberedAcrossRuns_data();
    void rememberedAcrossRuns();
    void choicesWrittenAfterTheJob();
    void portRememberedWhenAnswered_data();
    void portRememberedWhenAnswered();
    void preselection_data();
    void preselection();
    void commandLine_data();
    void commandLine();

    // Runs the real event loop: last, so nothing after it sees its end.
    void realEndAndBoxes();
};

// Sets what the whole run shares. The Russian locale must be in force before a window is built, as
// the delay field's rows expect the comma to be accepted and the full stop refused.
void tst_Window::initTestCase()
{
    // The operators' locale: its decimal separator is the comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Tests close their windows again and again. With this on, closing the last one would ask the
    // application to quit, which must not happen between tests nor decide how the event loop in
    // realEndAndBoxes ends.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Empties the clipboard, which the paste rows of delayField fill, so that no row starts with the
// text of the one before.
void tst_Window::cleanup()
{
    QApplication::clipboard()->clear();
}

void tst_Window::initialControls()
{
    // The window is built but not shown here, so visibility is asked with isVisibleTo(&w): whether
    // the control would show if the window did. A plain isVisible() would be false for all of
    // them.
    Harness h;
    TSoundDlg &w = *h.window;

    QCOMPARE(w.objectName(), QStringLiteral("SoundDlg"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Программа настройки звуков RIVEZODA оборудования v.4, v.5, v.6"));
    QVERIFY(w.windowIcon().isNull());
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what keeps the operator from resizing the window; its
    // layout is made of fixed places.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.findChildren<QMenuBar *>().isEmpty());
    // The window's keys, one for each plate and the test, and the two that
    // open its menu, and no other.
    QStringList keys;
    // The search goes through all levels of children, so a shortcut added to any control in the
    // window would turn up here and fail the comparison.
    for (const QShortcut *shortcut : w.findChildren<QShortcut *>()) {
        QCOMPARE(shortcut->context(), Qt::WindowShortcut);
        keys << shortcut->key().toString();
    }
    // Sorted as text, because the order in which the shortcuts were created is of no interest. The
    // expected list must be kept in that order too, with "Menu" before "Shift+F10".
    keys.sort();
    QCOMPARE(keys, (QStringList{QStringLiteral("F2"), QStringLiteral("F5"), QStringLiteral("F8"), QStringLiteral("F9"),
                                QStringLiteral("Menu"), QStringLiteral("Shift+F10")}));

    for (const SoundSlot &slot : soundSlots()) {
        QPushButton *b = h.soundButton(slot.Index);
        QVERIFY2(b, slot.Button);
        QCOMPARE(b->text(), slot.caption());
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        // A caption with an ampersand would give the button a shortcut by itself; an empty one
        // shows that no caption does.
        QVERIFY(b->shortcut().isEmpty());
        // Slot 0 is the exception among the sound buttons: it exists, with its name and caption,
        // but starts hidden and disabled.
        QCOMPARE(b->isVisibleTo(&w), slot.Index != 0);
        QCOMPARE(b->isEnabled(), slot.Index != 0);
    }

    QCOMPARE(h.child<QLabel>("Label23")->text(), QStringLiteral("Задержка при записи, мс:"));
    QVERIFY(!h.child<QLabel>("Label23")->autoFillBackground());
    auto *viaCpu = h.child<QRadioButton>("ViaCPU");
    auto *viaIsd = h.child<QRadioButton>("ViaISD");
    QCOMPARE(viaCpu->text(), QStringLiteral("Воспроизвести через компьютер "));
    QCOMPARE(viaIsd->text(), QStringLiteral("Воспроизвести через устройство"));
    QVERIFY(viaCpu->isChecked());
    QVERIFY(!viaIsd->isChecked());
    auto *panel = h.child<QFrame>("Panel1");
    QCOMPARE(viaCpu->parentWidget(), panel);
    QCOMPARE(viaIsd->parentWidget(), panel);
    QCOMPARE(panel->frameShape(), QFrame::Box);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);

    auto *test = h.child<QPushButton>("btnTest");
    QCOMPARE(test->text(), QStringLiteral("Test ISD REC"));
    QVERIFY(!test->icon().isNull());
    QVERIFY(test->isVisibleTo(&w) && test->isEnabled());

    QCOMPARE(h.child<SpinEdit>("DelaySound")->text(), QStringLiteral("0"));
    QCOMPARE(h.child<PortComboBox>("COMs")->insertPolicy(), QComboBox::NoInsert);
    QVERIFY(h.child<PortComboBox>("COMs")->isEditable());

    auto *gauge = h.child<Gauge>("Pbar");
    QVERIFY(!gauge->isVisibleTo(&w));
    QCOMPARE(gauge->progress(), 0);

    const QPixmap picture = h.child<QLabel>("Image1")->pixmap();
    QVERIFY(!picture.isNull());
    // Compared in device-independent pixels, so a picture stored at a higher pixel ratio still has
    // to come out at the size of the design.
    QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(400, 580));

    for (const char *name : {"RecAllBtn", "EraseBtn", "BtnConnect", "BtnDisconnect"}) {
        auto *plate = h.child<PictureButton>(name);
        QVERIFY2(plate, name);
        QVERIFY(!plate->picture().isNull());
        QCOMPARE(plate->picture().deviceIndependentSize().toSize(), plate->size());
        QCOMPARE(plate->focusPolicy(), Qt::NoFocus);
        // Transparent: the plate's rounded corner lets the window show through.
        QCOMPARE(plate->picture().toImage().pixelColor(0, 0).alpha(), 0);
    }
}

// Qt lists children in the order they were created, unless one is raised or lowered, and that
// order also decides which of two overlapping controls lies on top. The 26 sound buttons must come
// first, in slot order and with no other object between them, as the loop compares by index.
void tst_Window::creationOrder()
{
    Harness h;
    const QObjectList children = h.window->children();
    QVERIFY(children.size() >= SlotCount);
    for (int i = 0; i < SlotCount; ++i)
        QCOMPARE(children.at(i)->objectName(), QString::fromLatin1(slotAt(i).Button));

    QStringList rest;
    // Past the sound buttons, objects that are not widgets are skipped, so a shortcut or timer may
    // be added to the window without breaking this test.
    for (int i = SlotCount; i < children.size(); ++i) {
        if (children.at(i)->isWidgetType())
            rest << children.at(i)->objectName();
    }
    // ViaCPU and ViaISD are not in the list because they are children of Panel1, not of the
    // window.
    const QStringList expected{QStringLiteral("Label23"), QStringLiteral("RecAllBtn"), QStringLiteral("EraseBtn"),
                               QStringLiteral("BtnConnect"), QStringLiteral("BtnDisconnect"), QStringLiteral("Image1"),
                               QStringLiteral("Pbar"), QStringLiteral("DelaySound"), QStringLiteral("Panel1"),
                               QStringLiteral("COMs"), QStringLiteral("btnTest")};
    QCOMPARE(rest, expected);
}

// The rows follow from two separate states, the connected view and the job's lock. RecAllBtn and
// EraseBtn show only when connected and unlocked; BtnConnect and an enabled COMs mean not
// connected, and BtnDisconnect means connected, whatever the lock. The order matters: after
// connected, lock, connected the job buttons stay hidden until the unlock.
void tst_Window::stateOperations_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<bool>("recAll");
    QTest::addColumn<bool>("erase");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<bool>("comsEnabled");
    QTest::addColumn<bool>("unlocked");

    const QString c = QStringLiteral("connected");
    const QString d = QStringLiteral("disconnected");
    const QString lock = QStringLiteral("DisableSndBtn");
    const QString unlock = QStringLiteral("EnableSndBtn");

    //                                                              RecAll erase  connect disconn COMs   unlocked
    QTest::newRow("initial") << QStringList{} << false << false << true << false << true << true;
    QTest::newRow("connected view") << QStringList{c} << true << true << false << true << false << true;
    QTest::newRow("disconnected view after connected") << QStringList{c, d} << false << false << true << false << true << true;
    QTest::newRow("locked on the connected view") << QStringList{c, lock} << false << false << false << true << false << false;
    QTest::newRow("unlocked on the connected view") << QStringList{c, lock, unlock} << true << true << false << true << false << true;
    QTest::newRow("answer during a job keeps job buttons hidden")
        << QStringList{c, lock, c} << false << false << false << true << false << false;
    QTest::newRow("answer during a job, then unlock")
        << QStringList{c, lock, c, unlock} << true << true << false << true << false << true;
    QTest::newRow("disconnect during a job, then unlock")
        << QStringList{c, lock, d, unlock} << false << false << true << false << true << true;
    QTest::newRow("lock on the initial view") << QStringList{lock} << false << false << true << false << true << false;
    QTest::newRow("unlock in the disconnected view") << QStringList{lock, unlock} << false << false << true << false << true << true;
}

void tst_Window::stateOperations()
{
    QFETCH(QStringList, operations);
    QFETCH(bool, recAll);
    QFETCH(bool, erase);
    QFETCH(bool, connect);
    QFETCH(bool, disconnect);
    QFETCH(bool, comsEnabled);
    QFETCH(bool, unlocked);

    Harness h;
    TSoundDlg &w = *h.window;
    // The operations are applied in the order listed. The first three are known by name and any
    // other word is taken as EnableSndBtn, so a new kind of operation needs a branch of its own
    // here.
    for (const QString &op : operations) {
        if (op == QLatin1String("connected"))
            w.applyConnectedView();
        else if (op == QLatin1String("disconnected"))
            w.applyDisconnectedView();
        else if (op == QLatin1String("DisableSndBtn"))
            w.DisableSndBtn();
        else
            w.EnableSndBtn();
    }

    QCOMPARE(h.child<PictureButton>("RecAllBtn")->isVisibleTo(&w), recAll);
    QCOMPARE(h.child<PictureButton>("EraseBtn")->isVisibleTo(&w), erase);
    QCOMPARE(h.child<PictureButton>("BtnConnect")->isVisibleTo(&w), connect);
    QCOMPARE(h.child<PictureButton>("BtnDisconnect")->isVisibleTo(&w), disconnect);
    QCOMPARE(h.child<PortComboBox>("COMs")->isEnabled(), comsEnabled);
    QCOMPARE(h.child<QPushButton>("btnTest")->isEnabled(), unlocked);
    QVERIFY(h.child<QPushButton>("btnTest")->isVisibleTo(&w));
    QCOMPARE(w.jobRunning(), !unlocked);
    // Starts from slot 1, as slot 0 never shows and has a rule of its own, checked below.
    for (int i = 1; i < SlotCount; ++i) {
        QCOMPARE(h.soundButton(i)->isEnabled(), unlocked);
        QVERIFY(h.soundButton(i)->isVisibleTo(&w));
    }
    // SpeedButton1 starts disabled and follows the lock, but is never shown.
    const qsizetype lastLock = operations.lastIndexOf(QStringLiteral("DisableSndBtn"));
    const qsizetype lastUnlock = operations.lastIndexOf(QStringLiteral("EnableSndBtn"));
    // lastIndexOf gives -1 for an operation that is not listed. With neither lock nor unlock, -1 >
    // -1 is false and the button keeps its disabled start; a lock alone gives -1 > 0, false as
    // well; connected, lock, unlock gives 2 > 1, so it is enabled.
    QCOMPARE(h.soundButton(0)->isEnabled(), lastUnlock > lastLock);
    QVERIFY(!h.soundButton(0)->isVisibleTo(&w));
    // The job leaves the gauge alone.
    QVERIFY(!h.child<Gauge>("Pbar")->isVisibleTo(&w));
}

// One row for each control of the design, named after it, so that a misplaced control is reported
// by name and the others are still checked.
void tst_Window::placesAt96Dpi_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    const QMap<QString, QRect> places = designPlaces();
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
}

void tst_Window::placesAt96Dpi()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    Harness h;
    // The design's pixels hold only where the window does not scale its layout, which is at 96
    // dpi. Elsewhere the row is skipped; scaledLayoutInChild checks scaled places.
    if (h.window->logicalDpiY() != 96)
        QSKIP("the screen is not at 96 dpi");
    QCOMPARE(h.window->size(), QSize(593, 717));
    // The text height goes with the layout: 8 points at 96 dpi are 10.67 pixels, rounded to an
    // 11-pixel font, and its lines are 13 pixels high. With a font of another height the window
    // would scale and the places below would not fit.
    QCOMPARE(QFontMetrics(h.window->font()).height(), 13);
    auto *control = h.window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
}

void tst_Window::layoutAtOtherDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("120 dpi") << 120;
    QTest::newRow("144 dpi") << 144;
}

void tst_Window::layoutAtOtherDpi()
{
    QFETCH(int, dpi);
    // Qt turns a higher dpi into a device pixel ratio by itself; with that
    // off the window scales its own layout, which is what is checked here,
    // in a child process that starts with the other dpi.
    // The screen has room for the window at either dpi: on a smaller one it
    // would be made smaller to fit.
    const OffscreenScreen screen(QSize(1920, 1200));
    QVERIFY(screen.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLocal8Bit(screen.platform()));
    env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    // Both the sign to the child that it was started from here and the dpi it has to find. Without
    // it scaledLayoutInChild skips itself, as it does in the ordinary run.
    env.insert(QStringLiteral("SOUNDSETUP_DPI_CHILD"), QString::number(dpi));
    child.setProcessEnvironment(env);
    // Starts this same test program and names a single test function, so the child runs only that
    // one and does not come back to this test and start children of its own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("scaledLayoutInChild")});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // The exit code alone does not prove the check: Qt Test also ends with 0 when a test was
    // skipped, for instance if the variable did not reach the child. So the PASS line is looked
    // for as well, and the child's output is shown on failure.
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("PASS   : tst_Window::scaledLayoutInChild()")), qPrintable(output));
}

void tst_Window::scaledLayoutInChild()
{
    const QByteArray childDpi = qgetenv("SOUNDSETUP_DPI_CHILD");
    if (childDpi.isEmpty())
        QSKIP("runs only inside layoutAtOtherDpi");
    const int dpi = childDpi.toInt();
    Harness h;
    // Makes sure that the settings took effect. Were the dpi still 96, the comparisons below would
    // say nothing of scaling.
    QCOMPARE(h.window->logicalDpiY(), dpi);

    // The font follows the dpi as an 8-point font does ...
    QCOMPARE(h.window->font().pixelSize(), qRound(8 * dpi / 72.0));
    // ... and the layout follows the font's text height.
    const int textHeight = QFontMetrics(h.window->font()).height();
    // The design height is measured from the window's own font set to 11 pixels, the size it has
    // at 96 dpi, and not written as a constant, so both heights come from the same font.
    QFont design = h.window->font();
    design.setPixelSize(11);
    const int designHeight = QFontMetrics(design).height();
    // If the two heights were equal, the scale would be 1 and the unscaled design would pass.
    QVERIFY(textHeight > designHeight);
    // Each number is rounded by itself, widths and heights included, and not the right and bottom
    // edges. With text heights of 16 and 13, for example, an x of 30 becomes 36.9 and so 37.
    const auto scale = [&](int v) { return qRound(double(v) * textHeight / designHeight); };

    QCOMPARE(h.window->size(), QSize(scale(593), scale(717)));
    const QMap<QString, QRect> places = designPlaces();
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        auto *control = h.window->findChild<QWidget *>(it.key());
        QVERIFY(control);
        const QRect p = it.value();
        QCOMPARE(control->geometry(), QRect(scale(p.x()), scale(p.y()), scale(p.width()), scale(p.height())));
    }
}

// Each chain starts after DelaySound and ends on it again, so it also shows that Tab goes round in
// a closed ring. The two radio buttons are one stop, the checked one. Without ports COMs is
// disabled and Tab passes it by, which leaves three stops.
void tst_Window::focusChain_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("viaIsd");
    QTest::addColumn<QStringList>("chain");

    QTest::newRow("ViaCPU checked") << QStringList{QStringLiteral("COM3")} << false
                                    << QStringList{QStringLiteral("ViaCPU"), QStringLiteral("COMs"),
                                                   QStringLiteral("btnTest"), QStringLiteral("DelaySound")};
    QTest::newRow("ViaISD checked") << QStringList{QStringLiteral("COM3")} << true
                                    << QStringList{QStringLiteral("ViaISD"), QStringLiteral("COMs"),
                                                   QStringLiteral("btnTest"), QStringLiteral("DelaySound")};
    QTest::newRow("no ports: COMs disabled")
        << QStringList{} << false
        << QStringList{QStringLiteral("ViaCPU"), QStringLiteral("btnTest"), QStringLiteral("DelaySound")};
}

void tst_Window::focusChain()
{
    QFETCH(QStringList, listed);
    QFETCH(bool, viaIsd);
    QFETCH(QStringList, chain);

    Harness h(listed);
    if (viaIsd)
        h.child<QRadioButton>("ViaISD")->setChecked(true);
    // Focus exists only in an active window, so the window has to be activated before
    // focusWidget() means anything.
    QVERIFY(h.activate());
    QCOMPARE(QApplication::focusWidget(), h.child<QWidget>("DelaySound"));

    QStringList visited;
    // As many Tabs as the chain has entries, each sent to the control that holds the focus at that
    // moment, as the keyboard would.
    for (int i = 0; i < chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, chain);
}

void tst_Window::onlyFourControlsTakeFocus()
{
    Harness h;
    // Five widgets for four stops, since ViaCPU and ViaISD share one. A new control that may take
    // the focus has to be added here, and to the chains of focusChain as well.
    const QList<QWidget *> takers{h.child<QWidget>("DelaySound"), h.child<QWidget>("ViaCPU"),
                                  h.child<QWidget>("ViaISD"), h.child<QWidget>("COMs"),
                                  h.child<QWidget>("btnTest")};
    const QList<QWidget *> all = h.window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // A widget that takes the focus neither by Tab nor by a click cannot be reached by the
        // operator and is passed over.
        if (!(w->focusPolicy() & Qt::TabFocus) && !(w->focusPolicy() & Qt::ClickFocus))
            continue;
        // A control's own parts (the field's editor) belong to it.
        bool owned = false;
        // Climbs from the widget towards the window, stopping short of it, and looks for one of
        // the five on the way. An editor inside DelaySound is found through its parent; a stray
        // control directly on the window finds nothing and fails.
        for (QWidget *up = w; up && up != h.window.get(); up = up->parentWidget())
            owned = owned || takers.contains(up);
        QVERIFY2(owned, qPrintable(QStringLiteral("%1 (%2) takes the focus")
                                       .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))));
    }
}

// Three different rules meet in this table. Typing is filtered key by key and each refused key
// counts once, so "1a2b" leaves "12" and 2 refusals. Pasted text stays as it is, even out of
// range. Stepping and leaving the field bring the text to a whole number from 0 to 1000.
void tst_Window::delayField_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("refused");

    const QString type = QStringLiteral("type");
    const QString key = QStringLiteral("key");
    const QString paste = QStringLiteral("paste");
    const QString upArrow = QStringLiteral("up arrow button");
    const QString downArrow = QStringLiteral("down arrow button");
    const QString leave = QStringLiteral("focus out");
    const QString none;

    QTest::newRow("digits") << none << type << QStringLiteral("250") << 0 << QStringLiteral("250") << 0;
    QTest::newRow("signs") << none << type << QStringLiteral("+-5") << 0 << QStringLiteral("+-5") << 0;
    QTest::newRow("locale's decimal separator") << none << type << QStringLiteral("1,5") << 0 << QStringLiteral("1,5") << 0;
    QTest::newRow("other decimal separator refused") << none << type << QStringLiteral("1.5") << 0 << QStringLiteral("15") << 1;
    QTest::newRow("letters refused") << none << type << QStringLiteral("1a2b") << 0 << QStringLiteral("12") << 2;
    QTest::newRow("Cyrillic letter refused") << none << type << QStringLiteral("7ж") << 0 << QStringLiteral("7") << 1;
    QTest::newRow("space refused") << none << type << QStringLiteral("1 2") << 0 << QStringLiteral("12") << 1;
    QTest::newRow("Enter refused") << QStringLiteral("7") << key << none << int(Qt::Key_Return) << QStringLiteral("7") << 1;
    QTest::newRow("keypad Enter refused") << QStringLiteral("7") << key << none << int(Qt::Key_Enter) << QStringLiteral("7") << 1;
    QTest::newRow("Backspace edits") << QStringLiteral("12") << key << none << int(Qt::Key_Backspace) << QStringLiteral("1") << 0;
    QTest::newRow("paste kept unchanged") << none << paste << QStringLiteral("abc12") << 0 << QStringLiteral("abc12") << 0;
    QTest::newRow("paste out of range kept") << none << paste << QStringLiteral("2000") << 0 << QStringLiteral("2000") << 0;
    QTest::newRow("Up steps by one") << QStringLiteral("5") << key << none << int(Qt::Key_Up) << QStringLiteral("6") << 0;
    QTest::newRow("Down steps by one") << QStringLiteral("5") << key << none << int(Qt::Key_Down) << QStringLiteral("4") << 0;
    QTest::newRow("Up held at 1000") << QStringLiteral("1000") << key << none << int(Qt::Key_Up) << QStringLiteral("1000") << 0;
    QTest::newRow("Down held at 0") << QStringLiteral("0") << key << none << int(Qt::Key_Down) << QStringLiteral("0") << 0;
    // Text that is no number counts as 0 before the step, so Up gives 1. From a number outside the
    // range a step ends at the nearest bound: 2000 goes to 1000, not to 2001.
    QTest::newRow("Up from text that is no number") << QStringLiteral("abc") << key << none << int(Qt::Key_Up) << QStringLiteral("1") << 0;
    QTest::newRow("Up from above the range") << QStringLiteral("2000") << key << none << int(Qt::Key_Up) << QStringLiteral("1000") << 0;
    QTest::newRow("Down from below the range") << QStringLiteral("-5") << key << none << int(Qt::Key_Down) << QStringLiteral("0") << 0;
    QTest::newRow("PageUp does not step") << QStringLiteral("5") << key << none << int(Qt::Key_PageUp) << QStringLiteral("5") << 0;
    QTest::newRow("up arrow button") << QStringLiteral("5") << upArrow << none << 0 << QStringLiteral("6") << 0;
    QTest::newRow("down arrow button") << QStringLiteral("5") << downArrow << none << 0 << QStringLiteral("4") << 0;
    QTest::newRow("leaving above the range") << QStringLiteral("2000") << leave << none << 0 << QStringLiteral("1000") << 0;
    QTest::newRow("leaving below the range") << QStringLiteral("-5") << leave << none << 0 << QStringLiteral("0") << 0;
    QTest::newRow("leaving at the bound") << QStringLiteral("1000") << leave << none << 0 << QStringLiteral("1000") << 0;
    // On leaving, the field shows the number a job takes from its text.
    QTest::newRow("leaving: letters are 0") << QStringLiteral("abc") << leave << none << 0 << QStringLiteral("0") << 0;
    QTest::newRow("leaving: a decimal is 0") << QStringLiteral("1,5") << leave << none << 0 << QStringLiteral("0") << 0;
    QTest::newRow("leaving: a plus sign goes") << QStringLiteral("+7") << leave << none << 0 << QStringLiteral("7") << 0;
    QTest::newRow("leaving: leading zeros go") << QStringLiteral("007") << leave << none << 0 << QStringLiteral("7") << 0;
    QTest::newRow("leaving: an empty field is 0") << none << leave << none << 0 << QStringLiteral("0") << 0;
    QTest::newRow("leaving: a sign alone is 0") << QStringLiteral("-") << leave << none << 0 << QStringLiteral("0") << 0;
    // Thirty digits do not fit even a 64-bit integer. The field must still see a number above the
    // range and show 1000, not take the failed conversion for text that is no number and show 0.
    QTest::newRow("leaving: a 30-digit number is 1000")
        << QStringLiteral("123456789012345678901234567890") << leave << none << 0 << QStringLiteral("1000") << 0;
    const QString pasteAndLeave = QStringLiteral("paste, then focus out");
    QTest::newRow("pasted \"12 ms\" is 0 on leaving") << none << pasteAndLeave << QStringLiteral("12 ms") << 0
                                                      << QStringLiteral("0") << 0;
    QTest::newRow("pasted \"12.5\" is 0 on leaving") << none << pasteAndLeave << QStringLiteral("12.5") << 0
                                                     << QStringLiteral("0") << 0;
    // Spaces around a number are allowed, but anything else after it is not: " 40 " gives 40 while
    // "12 ms" gives 0, not 12.
    QTest::newRow("pasted \" 40 \" is 40 on leaving") << none << pasteAndLeave << QStringLiteral(" 40 ") << 0
                                                      << QStringLiteral("40") << 0;
}

void tst_Window::delayField()
{
    QFETCH(QString, start);
    QFETCH(QString, action);
    QFETCH(QString, input);
    QFETCH(int, key);
    QFETCH(QString, expected);
    QFETCH(int, refused);

    Harness h;
    QVERIFY(h.activate());
    auto *field = h.child<SpinEdit>("DelaySound");
    field->setFocus();
    field->setText(start);
    // Set up after the start text is in place, so that only refusals caused by the action itself
    // are counted.
    QSignalSpy beeps(field, &SpinEdit::keyRefused);

    if (action == QLatin1String("type")) {
        typeText(field, input);
    } else if (action == QLatin1String("key")) {
        QTest::keyClick(field, Qt::Key(key));
    } else if (action == QLatin1String("paste")) {
        QApplication::clipboard()->setText(input);
        QTest::keySequence(field, QKeySequence::Paste);
    } else if (action == QLatin1String("paste, then focus out")) {
        QApplication::clipboard()->setText(input);
        QTest::keySequence(field, QKeySequence::Paste);
        // The pasted text must still stand unchanged here; it is the loss of the focus, caused by
        // Tab, that turns it into a number.
        QCOMPARE(field->text(), input);
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
    } else if (action == QLatin1String("focus out")) {
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
    } else {
        // The arrows are parts the style draws, not widgets of their own, so the place to click is
        // asked from the style. The option has to describe the field as it is drawn, frame
        // included, or the rectangle would be that of another layout.
        QStyleOptionSpinBox option;
        option.initFrom(field);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        option.frame = field->hasFrame();
        const QStyle::SubControl part = action == QLatin1String("up arrow button") ? QStyle::SC_SpinBoxUp
                                                                                   : QStyle::SC_SpinBoxDown;
        const QRect arrow = field->style()->subControlRect(QStyle::CC_SpinBox, &option, part, field);
        // An empty rectangle would put the click at a meaningless point, and the row would then
        // fail for a reason that is hard to see.
        QVERIFY(!arrow.isEmpty());
        QTest::mouseClick(field, Qt::LeftButton, {}, arrow.center());
    }

    QCOMPARE(field->text(), expected);
    QCOMPARE(beeps.size(), refused);
    // What the record-all job reads is the text as it stands.
    QCOMPARE(h.window->delayText(), expected);
}

// The list holds COM10 before COM2, as it is sorted as text. Typing COM1 fills in COM10 with the
// added "0" selected, so the first Backspace removes only the selection and the second the "1".
// The current item stays the last one matched, even when the text no longer names it.
void tst_Window::comsCompletion_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("current");

    const QString com10 = QStringLiteral("COM10");
    const QString com2 = QStringLiteral("COM2");
    QTest::newRow("COM1 completes to COM10") << QStringLiteral("COM1") << 0 << com10 << QStringLiteral("0") << com10;
    QTest::newRow("deleting the selection leaves COM1") << QStringLiteral("COM1") << 1 << QStringLiteral("COM1") << QString() << com10;
    QTest::newRow("then the last character") << QStringLiteral("COM1") << 2 << QStringLiteral("COM") << QString() << com10;
    QTest::newRow("first letter") << QStringLiteral("c") << 0 << com10 << QStringLiteral("OM10") << com10;
    QTest::newRow("case ignored, spelt as listed") << QStringLiteral("com2") << 0 << com2 << QString() << com2;
    QTest::newRow("COM2 becomes the item") << QStringLiteral("COM2") << 0 << com2 << QString() << com2;
    QTest::newRow("no match keeps the typed text") << QStringLiteral("COM3") << 0 << QStringLiteral("COM3") << QString() << com10;
}

// The text, the selection and the current item are checked apart because they can differ: after
// COM3 is typed the field says COM3 while COM10 is still the current item.
void tst_Window::comsCompletion()
{
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(QString, current);

    Harness h(QStringList{QStringLiteral("COM2"), QStringLiteral("COM10")});
    QVERIFY(h.activate());
    auto *coms = h.child<PortComboBox>("COMs");
    QCOMPARE(coms->portNames(), (QStringList{QStringLiteral("COM10"), QStringLiteral("COM2")}));
    QCOMPARE(coms->currentText(), QStringLiteral("COM10"));

    coms->setFocus();
    // The field starts with the preselected COM10, so it is emptied before typing; otherwise the
    // characters would be added to that name.
    coms->lineEdit()->clear();
    typeText(coms, typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(coms, Qt::Key_Backspace);

    QCOMPARE(coms->currentText(), text);
    QCOMPARE(coms->lineEdit()->selectedText(), selected);
    QCOMPARE(coms->itemText(coms->currentIndex()), current);
    // Typed text never becomes an item, not even on Enter.
    QTest::keyClick(coms, Qt::Key_Return);
    QCOMPARE(coms->count(), 2);
}

// COM1 is not in the list: typing it completes to COM10, and the Backspace takes the "0" away
// again. Connect must then open COM1, the text as it stands, and not COM10, which is still the
// current item.
void tst_Window::comsTextIsThePortUsed()
{
    Harness h(QStringList{QStringLiteral("COM2"), QStringLiteral("COM10")});
    QVERIFY(h.activate());
    auto *coms = h.child<PortComboBox>("COMs");
    coms->setFocus();
    coms->lineEdit()->clear();
    QTest::keyClicks(coms, QStringLiteral("COM1"));
    QTest::keyClick(coms, Qt::Key_Backspace);

    // Clicks through the window's handle and not the button itself, so the event takes the path of
    // a real pointer and has to find the button under it.
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, h.centreOf(h.child<QWidget>("BtnConnect")));
    QCOMPARE(h.port.port(), QStringLiteral("COM1"));
    QVERIFY(h.port.connected());
    QCOMPARE(h.port.sentBytes(), bytes({CmdConnect}));
}

void tst_Window::comsListReadAgainOnDropDown_data()
{
    // An optional without a value means that the listing failed; a value with an empty list means
    // that it worked and found no port. Only the first of these keeps the list that was there.
    QTest::addColumn<std::optional<QStringList>>("later");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("an adapter plugged in") << std::optional<QStringList>(
        QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyS1"), QStringLiteral("ttyS0")})
                                           << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1"),
                                                          QStringLiteral("ttyUSB0")};
    QTest::newRow("a failed listing keeps the list")
        << std::optional<QStringList>() << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")};
}

void tst_Window::comsListReadAgainOnDropDown()
{
    QFETCH(std::optional<QStringList>, later);
    QFETCH(QStringList, items);

    Harness h(QStringList{QStringLiteral("ttyS1"), QStringLiteral("ttyS0")});
    QVERIFY(h.activate());
    auto *coms = h.child<PortComboBox>("COMs");
    coms->setFocus();
    coms->lineEdit()->clear();
    QTest::keyClicks(coms, QStringLiteral("ttyS1"));
    // Selects the one character at index 4, the "1" of ttyS1. Reading the list again must disturb
    // neither the text nor this selection.
    coms->lineEdit()->setSelection(4, 1);

    // Changes what the fake system will list from now on. The combo box still has the old items
    // and learns of the change only when it opens its list.
    h.ports.names = later;
    // Seen after the list is read again and before it drops down (the
    // drop-down itself then takes the focus, and with it the selection).
    QString selectedBeforeDropDown;
    connect(coms, &PortComboBox::popupAboutToShow, this,
            [&] { selectedBeforeDropDown = coms->lineEdit()->selectedText(); });
    coms->showPopup();
    QCOMPARE(coms->portNames(), items);
    QCOMPARE(coms->currentText(), QStringLiteral("ttyS1"));
    QCOMPARE(selectedBeforeDropDown, QStringLiteral("1"));
    QCOMPARE(coms->itemText(coms->currentIndex()), QStringLiteral("ttyS1"));
    coms->hidePopup();
}

// The column runs says how often the button's handler must have run after the gesture. A
// double-click on a plate runs it once, unlike one on a sound button, which counts as two clicks.
void tst_Window::pictureButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("handlerFails");

    const QString connect = QStringLiteral("BtnConnect");
    QTest::newRow("left click") << connect << QStringLiteral("left click") << 1 << false;
    QTest::newRow("left press, dragged off") << connect << QStringLiteral("left drag off") << 0 << false;
    QTest::newRow("left press, dragged off and back") << connect << QStringLiteral("left drag off and back") << 1 << false;
    QTest::newRow("right click") << connect << QStringLiteral("right click") << 0 << false;
    QTest::newRow("middle click") << connect << QStringLiteral("middle click") << 0 << false;
    QTest::newRow("left double-click") << connect << QStringLiteral("left double-click") << 1 << false;
    QTest::newRow("left click, handler fails") << connect << QStringLiteral("left click") << 1 << true;
    QTest::newRow("Disconnect hides itself") << QStringLiteral("BtnDisconnect") << QStringLiteral("left click") << 1 << false;
}

void tst_Window::pictureButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, gesture);
    QFETCH(int, runs);
    QFETCH(bool, handlerFails);

    Harness h;
    const bool disconnect = name == QLatin1String("BtnDisconnect");
    // BtnDisconnect shows only in the connected view, and its handler writes to the port, so both
    // are prepared before the window is shown.
    if (disconnect) {
        h.port.open();
        h.window->applyConnectedView();
    }
    if (handlerFails)
        h.port.failOpen(QStringLiteral("Попытка открыть несуществующий COM-порт"));
    QVERIFY(h.show());

    auto *plate = h.window->findChild<PictureButton *>(name);
    QVERIFY(plate && plate->isVisible());
    const QPoint start = plate->pos();
    // A pressed plate is drawn by moving the whole control one pixel right and down; its place is
    // therefore what tells whether it is pushed in.
    const QPoint pushed = start + QPoint(1, 1);
    QWindow *win = h.window->windowHandle();
    const QPoint centre = h.centreOf(plate);
    // 200 pixels above the centre is well outside a plate about 26 pixels high.
    const QPoint away = centre - QPoint(0, 200);

    if (gesture == QLatin1String("left click")) {
        QTest::mousePress(win, Qt::LeftButton, {}, centre);
        QCOMPARE(plate->pos(), pushed);
        QTest::mouseRelease(win, Qt::LeftButton, {}, centre);
    } else if (gesture.startsWith(QLatin1String("left drag off"))) {
        QTest::mousePress(win, Qt::LeftButton, {}, centre);
        QTest::mouseMove(win, away);
        // Dragging off leaves the plate pushed in; where the pointer is at the release decides
        // whether the handler runs.
        QCOMPARE(plate->pos(), pushed);
        const bool back = gesture.endsWith(QLatin1String("back"));
        if (back)
            QTest::mouseMove(win, centre);
        QTest::mouseRelease(win, Qt::LeftButton, {}, back ? centre : away);
    } else if (gesture == QLatin1String("right click") || gesture == QLatin1String("middle click")) {
        const Qt::MouseButton button = gesture.startsWith(QLatin1Char('r')) ? Qt::RightButton : Qt::MiddleButton;
        QTest::mousePress(win, button, {}, centre);
        // Any of the three buttons pushes the plate in, but only the left one runs the handler.
        QCOMPARE(plate->pos(), pushed);
        QTest::mouseRelease(win, button, {}, centre);
    } else {
        QTest::mouseDClick(win, Qt::LeftButton, {}, centre);
    }

    // Checked after every gesture, the failing handler included: an error on the way must not
    // leave the plate one pixel off.
    QCOMPARE(plate->pos(), start);
    const quint8 handlerByte = disconnect ? CmdDisconnect : CmdConnect;
    const QList<RecordingBoxes::Box> errors = h.boxes.of(RecordingBoxes::Error);
    if (handlerFails) {
        QCOMPARE(errors.size(), runs);
        QCOMPARE(errors.value(0).text, QStringLiteral("Попытка открыть несуществующий COM-порт."));
        QVERIFY(plate->isVisible());
        QVERIFY(h.window->isVisible());
    } else {
        QVERIFY(errors.isEmpty());
        // Runs are counted by the command each handler sends, so two runs would show as two bytes.
        QCOMPARE(countByte(h.port.sentBytes(), handlerByte), runs);
    }
    // The disconnect handler brings back the disconnected view, which hides this very plate while
    // its own release is still being handled.
    if (disconnect)
        QCOMPARE(plate->isVisible(), runs == 0);
}

void tst_Window::pressEffectWhileHandlerRuns()
{
    // The handler runs before the release move: while its error box is up
    // the plate is still pushed in.
    Harness h;
    h.port.failOpen(QStringLiteral("Порт занят другой программой"));
    QVERIFY(h.show());
    auto *plate = h.child<PictureButton>("BtnConnect");
    const QPoint start = plate->pos();
    QList<QPoint> seen;
    // Called while the fake box is up, which is the only moment at which the plate's place during
    // the handler can be seen.
    h.boxes.onShow = [&] { seen << plate->pos(); };

    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, h.centreOf(plate));
    QCOMPARE(seen, QList<QPoint>{start + QPoint(1, 1)});
    QCOMPARE(plate->pos(), start);

    // A button pressed while the plate is hidden under it never sees its
    // release; the plate must not come back pushed in.
    sendMouse(plate, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    QCOMPARE(plate->pos(), start + QPoint(1, 1));
    h.window->applyConnectedView();
    h.window->applyDisconnectedView();
    QCOMPARE(plate->pos(), start);
    // The late release finds a plate that is already back. It must not move it again, which would
    // leave it one pixel too far left and up.
    sendMouse(plate, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(5, 5));
    QCOMPARE(plate->pos(), start);
}

// A failed listing shows a box that waits and asks for the end; if there is still no port, a
// second box follows, which closes by itself because the end is already pending. A working listing
// that finds nothing gives the second box alone, and then it waits. A port argument fills the list
// and so avoids that box, but does not undo a failure.
void tst_Window::startUp_data()
{
    QTest::addColumn<std::optional<QStringList>>("listed");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<bool>>("closedByItself");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("comsEnabled");

    using Names = std::optional<QStringList>;
    const QString noPorts = QStringLiteral("Не обнаружено ни одного СОМ порта в системе");
    const QString noFree = QStringLiteral("Не обнаружено свободных СОМ-портов");
    const QString none;

    QTest::newRow("listing fails: first box waits, second closes itself")
        << Names() << none << QStringList{noPorts, noFree} << QList<bool>{false, true} << QStringList{} << none << false;
    QTest::newRow("listing finds no names: one box that waits")
        << Names(QStringList{}) << none << QStringList{noFree} << QList<bool>{false} << QStringList{} << none << false;
    QTest::newRow("one port COM3") << Names(QStringList{QStringLiteral("COM3")}) << none << QStringList{}
                                   << QList<bool>{} << QStringList{QStringLiteral("COM3")} << QStringLiteral("COM3") << true;
    QTest::newRow("text order, first preselected")
        << Names(QStringList{QStringLiteral("COM2"), QStringLiteral("COM10")}) << none << QStringList{} << QList<bool>{}
        << QStringList{QStringLiteral("COM10"), QStringLiteral("COM2")} << QStringLiteral("COM10") << true;
    // Shows two orders at once: the items are sorted without regard to case, so com1 comes before
    // COM2, while the preselection goes to the USB adapter although it is last.
    QTest::newRow("letter case ignored in the order, the USB adapter preselected")
        << Names(QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("COM2"), QStringLiteral("com1"), QStringLiteral("ttyS0")})
        << none << QStringList{} << QList<bool>{}
        << QStringList{QStringLiteral("com1"), QStringLiteral("COM2"), QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")}
        << QStringLiteral("ttyUSB0") << true;
    QTest::newRow("argument with an empty list: no end")
        << Names(QStringList{}) << QStringLiteral("/dev/pts/7") << QStringList{} << QList<bool>{}
        << QStringList{QStringLiteral("/dev/pts/7")} << QStringLiteral("/dev/pts/7") << true;
    QTest::newRow("argument not listed: added and preselected")
        << Names(QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")}) << QStringLiteral("ttyV0")
        << QStringList{} << QList<bool>{}
        << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyV0")}
        << QStringLiteral("ttyV0") << true;
    QTest::newRow("argument listed: preselected once")
        << Names(QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")}) << QStringLiteral("ttyS1")
        << QStringList{} << QList<bool>{} << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")}
        << QStringLiteral("ttyS1") << true;
    QTest::newRow("argument, listing fails: the failure still ends")
        << Names() << QStringLiteral("/dev/pts/7") << QStringList{noPorts} << QList<bool>{false}
        << QStringList{QStringLiteral("/dev/pts/7")} << QStringLiteral("/dev/pts/7") << true;
}

void tst_Window::startUp()
{
    QFETCH(std::optional<QStringList>, listed);
    QFETCH(QString, argument);
    QFETCH(QStringList, messages);
    QFETCH(QList<bool>, closedByItself);
    QFETCH(QStringList, items);
    QFETCH(QString, current);
    QFETCH(bool, comsEnabled);

    // The start-up runs while the Harness builds the window, so its boxes are already recorded
    // when the constructor returns.
    Harness h(listed, argument);

    QStringList shown;
    QList<bool> closed;
    for (const RecordingBoxes::Box &box : h.boxes.boxes) {
        QCOMPARE(box.kind, RecordingBoxes::Message);
        shown << box.text;
        closed << box.closedByItself;
    }
    QCOMPARE(shown, messages);
    QCOMPARE(closed, closedByItself);
    // The end is asked for exactly when a box was shown. The window is still built in full, as the
    // end takes effect only later.
    QCOMPARE(h.end.endPending(), !messages.isEmpty());
    QVERIFY(h.end.requests <= 2);

    auto *coms = h.child<PortComboBox>("COMs");
    QCOMPARE(coms->portNames(), items);
    QCOMPARE(coms->currentText(), current);
    // An empty list must leave no current item, which Qt reports as -1.
    QCOMPARE(coms->currentIndex(), items.isEmpty() ? -1 : int(items.indexOf(current)));
    QCOMPARE(coms->isEnabled(), comsEnabled);

    // Whatever start-up found, the window opens in its initial combination.
    QVERIFY(h.child<PictureButton>("BtnConnect")->isVisibleTo(h.window.get()));
    QVERIFY(!h.child<PictureButton>("RecAllBtn")->isVisibleTo(h.window.get()));
    QVERIFY(!h.window->jobRunning());
}

// The title is the file's name without its folder, cut at the first full stop, with the first
// letter kept and the rest in lower case. Sound.Setup.tar.gz gives Sound, sOUND gives sound, and
// the full stop in the folder Tools.d does not count. A name that begins with a full stop leaves
// nothing.
void tst_Window::titleRule_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");

    QTest::newRow("lower case") << QStringLiteral("soundsetup") << QStringLiteral("soundsetup");
    QTest::newRow("mixed case with an extension") << QStringLiteral("SoundSetup.bin") << QStringLiteral("Soundsetup");
    QTest::newRow("upper case") << QStringLiteral("SOUNDSETUP.EXE") << QStringLiteral("Soundsetup");
    QTest::newRow("first letter lower, others upper") << QStringLiteral("sOUND") << QStringLiteral("sound");
    QTest::newRow("up to the first full stop") << QStringLiteral("Sound.Setup.tar.gz") << QStringLiteral("Sound");
    QTest::newRow("with a folder") << QStringLiteral("/opt/Tools.d/LaserTag.x86_64") << QStringLiteral("Lasertag");
    QTest::newRow("Cyrillic") << QStringLiteral("ЗВУКИ.exe") << QStringLiteral("Звуки");
    QTest::newRow("digits and signs kept") << QStringLiteral("Sound-Setup2") << QStringLiteral("Sound-setup2");
    QTest::newRow("starting with a full stop") << QStringLiteral(".Hidden") << QString();
}

void tst_Window::titleRule()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(applicationTitle(file), title);
}

// What decides is the last character. Those from the space (0x20) to the full stop (0x2E) found
// here leave the text alone, among them the comma, the hyphen and the closing parenthesis; the
// slash (0x2F), the colon, digits and letters get a full stop. The rows at 0x2D and 0x2F hold both
// sides of that line.
void tst_Window::fullStopRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << QStringLiteral("Ошибка записи в порт") << QStringLiteral("Ошибка записи в порт.");
    QTest::newRow("Latin letter") << QStringLiteral("COM-порт") << QStringLiteral("COM-порт.");
    QTest::newRow("digit") << QStringLiteral("Порт 3") << QStringLiteral("Порт 3.");
    QTest::newRow("full stop") << QStringLiteral("Готово.") << QStringLiteral("Готово.");
    QTest::newRow("exclamation mark") << QStringLiteral("Стоп!") << QStringLiteral("Стоп!");
    QTest::newRow("closing parenthesis") << QStringLiteral("(COM1)") << QStringLiteral("(COM1)");
    QTest::newRow("space") << QStringLiteral("Порт ") << QStringLiteral("Порт ");
    QTest::newRow("comma (0x2C)") << QStringLiteral("Порт,") << QStringLiteral("Порт,");
    QTest::newRow("hyphen (0x2D)") << QStringLiteral("Порт-") << QStringLiteral("Порт-");
    QTest::newRow("slash (0x2F)") << QStringLiteral("COM1/") << QStringLiteral("COM1/.");
    QTest::newRow("colon") << QStringLiteral("Порт:") << QStringLiteral("Порт:.");
    QTest::newRow("empty") << QString() << QString();
}

void tst_Window::fullStopRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(text), shown);
}

void tst_Window::errorGuard_data()
{
    QTest::addColumn<QString>("handler");
    // How many writes succeed before the port begins to fail; -1 stands for a port that cannot
    // even be opened.
    QTest::addColumn<int>("okWrites");
    QTest::addColumn<QString>("shown");

    // A write to the connected device that fails outside a job: it has gone.
    const QString writeError = QStringLiteral("Устройство отключено: порт COM1 пропал (ошибка записи в порт) — "
                                              "адаптер вынут или устройство выключено.");
    QTest::newRow("Connect, port missing") << QStringLiteral("BtnConnectClick") << -1
                                           << QStringLiteral("Попытка открыть несуществующий COM-порт.");
    QTest::newRow("Disconnect, write fails") << QStringLiteral("btnDisConnectClick") << 0 << writeError;
    QTest::newRow("playback test, write fails") << QStringLiteral("btnTestClick") << 3 << writeError;
    // A sound button sends CmdPlay and then the slot, so with one good write it is the slot byte
    // that fails. The erase row lets CmdPrepare and CmdErase through and fails on the byte after
    // them.
    QTest::newRow("sound button, write fails") << QStringLiteral("SpeedButton3Click") << 1 << writeError;
    // In mid-job the line has gone: where the job stopped and what to do.
    QTest::newRow("erase, write fails")
        << QStringLiteral("EraseBtnClick") << 2
        << QStringLiteral("Стирание прервано: ошибка записи в порт — устройство отключено? Подключите его и сотрите "
                          "устройство заново.");
    QTest::newRow("record all, write fails")
        << QStringLiteral("RecAllBtnClick") << 5
        << QStringLiteral("Запись прервана на слоте 2 из 25: ошибка записи в порт — устройство отключено? Подключите "
                          "его и запишите набор заново.");
    QTest::newRow("shut-down, write fails") << QStringLiteral("FormDestroy") << 0 << writeError;
}

// Whatever fails in a handler must end as one error box, with the window still open, no job
// running and the gauge hidden.
void tst_Window::errorGuard()
{
    QFETCH(QString, handler);
    QFETCH(int, okWrites);
    QFETCH(QString, shown);

    // Record-all needs a set to get as far as its writes.
    SoundSetDir made;
    QVERIFY2(made.isValid(), qPrintable(made.error()));
    WindowStart start;
    start.soundFolder = made.path();
    Harness h(start);
    QVERIFY(h.show());
    if (okWrites < 0) {
        h.port.failOpen(QStringLiteral("Попытка открыть несуществующий COM-порт"));
    } else {
        h.port.open();
        h.window->applyConnectedView();
        h.port.failWritesAfter(okWrites);
    }
    // Via the device, so that the sound button and the playback test write to the port at all;
    // through the computer they would have no write to fail.
    h.child<QRadioButton>("ViaISD")->setChecked(true);

    TSoundDlg &w = *h.window;
    // The handlers are called directly so that an exception leaving one arrives here. Thrown from
    // a handler run by an event, it would pass through Qt's event loop, which does not support
    // that.
    try {
        if (handler == QLatin1String("BtnConnectClick"))
            w.BtnConnectClick();
        else if (handler == QLatin1String("btnDisConnectClick"))
            w.btnDisConnectClick();
        else if (handler == QLatin1String("btnTestClick"))
            w.btnTestClick();
        else if (handler == QLatin1String("SpeedButton3Click"))
            w.SpeedButton3Click(h.soundButton(2));
        else if (handler == QLatin1String("EraseBtnClick"))
            w.EraseBtnClick();
        else if (handler == QLatin1String("RecAllBtnClick"))
            w.RecAllBtnClick();
        else
            w.FormDestroy();
    } catch (...) {
        QFAIL("an error left the handler");
    }

    const QList<RecordingBoxes::Box> errors = h.boxes.of(RecordingBoxes::Error);
    // Exactly one: an error reported by the job and again by the guard around it would show as
    // two.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().text, shown);
    QVERIFY(w.isVisible());
    QVERIFY(!w.jobRunning());
    QVERIFY(!h.child<Gauge>("Pbar")->isVisible());
}

void tst_Window::soundButtons_data()
{
    QTest::addColumn<bool>("viaIsd");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QList<int>>("clicked");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QStringList>("plays");
    QTest::addColumn<QByteArray>("sent");
    // Times on the virtual clock, in milliseconds. Each byte follows a wait of 10 ms, so one click
    // sends at 10 and 20 and a double-click at 10, 20, 30 and 40.
    QTest::addColumn<QList<qint64>>("sentAt");

    const QString click = QStringLiteral("click");
    const QString fire = QStringLiteral("sounds\\02_fire.wav");
    const QString misfire = QStringLiteral("sounds\\04_Misfire.wav");

    QTest::newRow("ViaCPU, port closed: Выстрел plays at once")
        << false << false << QList<int>{2} << click << QStringList{fire} << QByteArray() << QList<qint64>{};
    QTest::newRow("ViaCPU: a second button replaces the first")
        << false << false << QList<int>{2, 4} << click << QStringList{fire, misfire} << QByteArray() << QList<qint64>{};
    QTest::newRow("ViaCPU, port open: nothing to the device")
        << false << true << QList<int>{23} << click << QStringList{QStringLiteral("sounds\\23_Point.wav")} << QByteArray()
        << QList<qint64>{};
    // 0x17 is 23, the slot: the device is sent the slot number as one binary byte after the
    // command.
    QTest::newRow("ViaISD, port open: Захват базы")
        << true << true << QList<int>{23} << click << QStringList{} << bytes({CmdPlay, 0x17}) << QList<qint64>{10, 20};
    QTest::newRow("ViaISD, port closed: nothing")
        << true << false << QList<int>{23} << click << QStringList{} << QByteArray() << QList<qint64>{};
    QTest::newRow("ViaISD: a double-click sends twice")
        << true << true << QList<int>{2} << QStringLiteral("double-click") << QStringList{}
        << bytes({CmdPlay, 2, CmdPlay, 2}) << QList<qint64>{10, 20, 30, 40};
    QTest::newRow("ViaCPU: a double-click starts twice")
        << false << false << QList<int>{4} << QStringLiteral("double-click") << QStringList{misfire, misfire}
        << QByteArray() << QList<qint64>{};
    QTest::newRow("right button does nothing")
        << false << true << QList<int>{2} << QStringLiteral("right click") << QStringList{} << QByteArray()
        << QList<qint64>{};
    // Slot 0's button has a place in the layout but is hidden, so a click there must reach
    // nothing, whichever way sounds are played.
    QTest::newRow("hidden slot-0 button cannot be clicked")
        << false << true << QList<int>{0} << click << QStringList{} << QByteArray() << QList<qint64>{};
    QTest::newRow("hidden slot-0 button, via device")
        << true << true << QList<int>{0} << click << QStringList{} << QByteArray() << QList<qint64>{};
}

void tst_Window::soundButtons()
{
    QFETCH(bool, viaIsd);
    QFETCH(bool, portOpen);
    QFETCH(QList<int>, clicked);
    QFETCH(QString, gesture);
    QFETCH(QStringList, plays);
    QFETCH(QByteArray, sent);
    QFETCH(QList<qint64>, sentAt);

    Harness h;
    if (viaIsd)
        h.child<QRadioButton>("ViaISD")->setChecked(true);
    if (portOpen)
        h.port.open();
    QVERIFY(h.show());

    QWindow *win = h.window->windowHandle();
    for (int slot : clicked) {
        // Hit-tested like the real pointer, so a hidden button is not hit.
        const QPoint at = h.soundButton(slot)->geometry().center();
        if (gesture == QLatin1String("click"))
            QTest::mouseClick(win, Qt::LeftButton, {}, at);
        else if (gesture == QLatin1String("double-click"))
            QTest::mouseDClick(win, Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(win, Qt::RightButton, {}, at);
    }

    QStringList played;
    for (const RecordingPlayer::Play &p : h.player.plays()) {
        played << p.path;
        QCOMPARE(p.at, 0); // at once: no wait before a local play
    }
    // The table's names, found in the set the window uses.
    QStringList expectedPaths;
    // The table writes its names with a folder and a backslash; localSoundPath turns them into the
    // path that the window hands to the player.
    for (const QString &name : plays)
        expectedPaths << localSoundPath(name);
    QCOMPARE(played, expectedPaths);
    QCOMPARE(h.port.sentBytes(), sent);
    QList<qint64> times;
    for (const RecordingComPort::Sent &s : h.port.sent())
        times << s.at;
    QCOMPARE(times, sentAt);
    QVERIFY(h.boxes.boxes.isEmpty());
}

// A lock followed by an unlock leaves slot 0's button enabled, so from then on only its being
// hidden keeps it from acting. Both ways of playing are tried, and neither the player nor the port
// may notice.
void tst_Window::reserveButtonNeverPlays()
{
    Harness h;
    h.port.open();
    QVERIFY(h.show());
    h.window->DisableSndBtn();
    h.window->EnableSndBtn();
    QPushButton *reserve = h.soundButton(0);
    QVERIFY(reserve->isEnabled());
    QVERIFY(!reserve->isVisible());

    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, reserve->geometry().center());
    h.child<QRadioButton>("ViaISD")->setChecked(true);
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, reserve->geometry().center());
    QVERIFY(h.player.plays().isEmpty());
    QVERIFY(h.port.sentBytes().isEmpty());
}

// The pump count tells how far the erase got: 100 pumps are the whole of it, 1 means that it
// stopped right after the disconnect made at the first.
void tst_Window::jobButtonsAtPumpPoints_data()
{
    QTest::addColumn<QString>("atPump");
    QTest::addColumn<bool>("jobButtonsAfter");
    QTest::addColumn<bool>("connectAfter");
    QTest::addColumn<int>("pumps");
    QTest::addColumn<int>("boxes");

    // The erase runs to its end, and says so.
    QTest::newRow("device answer") << QStringLiteral("answer") << true << false << 100 << 1;
    // The job ends where it finds its connection gone, and says so.
    QTest::newRow("Disconnect") << QStringLiteral("disconnect") << false << true << 1 << 1;
}

void tst_Window::jobButtonsAtPumpPoints()
{
    QFETCH(QString, atPump);
    QFETCH(bool, jobButtonsAfter);
    QFETCH(bool, connectAfter);
    QFETCH(int, pumps);
    QFETCH(int, boxes);

    Harness h;
    QVERIFY(h.show());
    h.window->BtnConnectClick();
    h.port.receive(bytes({ReplyReady}));
    // The answer is handled by the event loop, not inside receive(), so the test waits for the
    // view to change before it goes on.
    QTRY_VERIFY(h.window->inConnectedView());

    auto *recAll = h.child<PictureButton>("RecAllBtn");
    auto *erase = h.child<PictureButton>("EraseBtn");
    QList<bool> shownDuringJob;
    // Pumps are counted from 1. The job is disturbed at the first and looked at in the second,
    // when what the first set off has had its turn. Two answers arrive, and neither may bring the
    // job buttons back while the lock holds.
    h.clock.setOnPump([&](int pump) {
        if (pump == 1) {
            if (atPump == QLatin1String("answer"))
                h.port.receive(bytes({ReplyReady, ReplyReady}));
            else
                h.window->btnDisConnectClick();
        }
        if (pump == 2)
            shownDuringJob << recAll->isVisible() << erase->isVisible();
    });
    h.window->EraseBtnClick();

    QCOMPARE(h.clock.pumps(), pumps);
    QCOMPARE(h.boxes.of(RecordingBoxes::Information).size(), boxes);
    // After a disconnect there is no second pump, so nothing was collected to compare.
    if (pumps > 1)
        QCOMPARE(shownDuringJob, (QList<bool>{false, false}));
    QCOMPARE(recAll->isVisible(), jobButtonsAfter);
    QCOMPARE(erase->isVisible(), jobButtonsAfter);
    QCOMPARE(h.child<PictureButton>("BtnConnect")->isVisible(), connectAfter);
    QCOMPARE(h.child<PictureButton>("BtnDisconnect")->isVisible(), !connectAfter);
}

void tst_Window::closeDuringJobIsRefused()
{
    Harness h;
    h.port.open();
    h.window->applyConnectedView();
    QVERIFY(h.show());

    // Stays without a value if the third pump never came, so the comparison below also proves that
    // the close was really tried.
    std::optional<bool> closed;
    h.clock.setOnPump([&](int pump) {
        if (pump == 3)
            closed = h.window->close();
    });
    // The close is a question; its default lets the job run to its end.
    h.boxes.onQuestion = [](const QString &text) { return text.startsWith(QStringLiteral("Стереть")); };
    h.window->EraseBtnClick();

    QCOMPARE(closed, std::optional<bool>(false));
    // The two questions are the erase's own and the one the close asks. The fake says yes only to
    // the text beginning with the word for erasing, so the close is the one turned down.
    QCOMPARE(h.boxes.of(RecordingBoxes::Question).size(), 2);
    // The close is refused for now but not forgotten: it leaves one request for the end of the
    // program pending while the job goes on.
    QCOMPARE(h.end.requests, 1);
    QVERIFY(h.end.endPending());
    // The job ran on to its end; the window is still there.
    QCOMPARE(h.clock.pumps(), 100);
    QVERIFY(h.window->isVisible());
    QVERIFY(!h.window->jobRunning());
    // The full erase sequence. Being equal to it shows that the refused close neither cut the job
    // short nor slipped a CmdDisconnect into it.
    const QByteArray erase = bytes({CmdPrepare, CmdErase, 0x00, 0x00, 0xF7, 0x80});
    QCOMPARE(h.port.sentBytes(), erase);

    // Then the program ends: main runs the shut-down step once.
    const qint64 before = h.clock.now();
    // Called twice and followed by the window's destruction, yet the disconnect byte may be added
    // only once. It comes 10 ms after the job's last moment, by the same wait as other writes.
    h.window->FormDestroy();
    h.window->FormDestroy();
    h.window.reset();
    QCOMPARE(h.port.sentBytes(), erase + bytes({CmdDisconnect}));
    QCOMPARE(h.port.sent().last().at, before + 10);
}

// The three signals that a system, a terminal's Ctrl+C and a closing terminal send to end a
// program.
void tst_Window::terminationSignalClosesWindow_data()
{
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_Window::terminationSignalClosesWindow()
{
    QFETCH(int, signo);

    Harness h;
    h.port.open();
    QVERIFY(h.show());
    // Must exist before the signal is raised: without a handler in place the default action of
    // each of these signals would end the test program.
    TerminationSignals termination;
    connect(&termination, &TerminationSignals::arrived, h.window.get(), &QWidget::close);

    // The signal reaches the window through its event loop, and the close
    // path is the close box's: CmdDisconnect goes out once.
    QVERIFY(::raise(signo) == 0);
    QTRY_VERIFY(!h.window->isVisible());
    QCOMPARE(h.port.sentBytes(), bytes({CmdDisconnect}));
}

// Closing, an explicit shut-down step and destroying the window can each be the one that says
// goodbye to the device. The rows take them in different combinations, and the port must see
// CmdDisconnect once if it is open and nothing if it is closed.
void tst_Window::closeRunsShutDownOnce_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("close, port open: 0x65 after 10 ms") << true << true << bytes({CmdDisconnect});
    QTest::newRow("close, port closed: nothing") << false << true << QByteArray();
    QTest::newRow("destroyed without a close, port open") << true << false << bytes({CmdDisconnect});
}

void tst_Window::closeRunsShutDownOnce()
{
    QFETCH(bool, portOpen);
    QFETCH(bool, closeFirst);
    QFETCH(QByteArray, sent);

    Harness h;
    if (portOpen)
        h.port.open();
    QVERIFY(h.show());
    if (closeFirst) {
        QVERIFY(h.window->close());
        QCOMPARE(h.port.sentBytes(), sent);
        // The second of three occasions; the destruction below is the third. The byte has already
        // gone out with the close, so neither may send it again.
        h.window->FormDestroy();
    }
    h.window.reset();
    QCOMPARE(h.port.sentBytes(), sent);
    if (!sent.isEmpty())
        QCOMPARE(h.port.sent().first().at, 10);
    // With no job running a close simply succeeds, so no deferred end is asked for.
    QCOMPARE(h.end.requests, 0);
}

void tst_Window::gaugeHoldsRange_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("held");
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("inside") << 42 << 42;
    QTest::newRow("full") << 100 << 100;
    QTest::newRow("above") << 150 << 100;
}

// The gauge itself holds its value between 0 and 100, so a caller may pass a number outside that
// range: 150 is kept as 100 and -5 as 0.
void tst_Window::gaugeHoldsRange()
{
    QFETCH(int, set);
    QFETCH(int, held);
    Harness h;
    h.window->setGauge(set);
    QCOMPARE(h.child<Gauge>("Pbar")->progress(), held);
    h.window->setGaugeVisible(true);
    QVERIFY(h.child<Gauge>("Pbar")->isVisibleTo(h.window.get()));
}

void tst_Window::gaugePainting_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("empty") << 0;
    QTest::newRow("half") << 50;
    QTest::newRow("full") << 100;
}

void tst_Window::gaugePainting()
{
    QFETCH(int, percent);
    Harness h;
    auto *gauge = h.child<Gauge>("Pbar");
    gauge->setProgress(percent);
    // grab() renders the control without showing the window. The conversion to a fixed format
    // without alpha lets colours be compared exactly.
    const QImage image = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor bar(128, 0, 0);
    const QColor ground(192, 220, 192);
    // The inverse of each background, channel by channel: 255 - 128 = 127 and 255 - 0 = 255 for
    // the bar, 255 - 192 = 63 and 255 - 220 = 35 for the ground.
    const QColor onBar(127, 255, 255);
    const QColor onGround(63, 35, 63);
    const int w = image.width();
    const int h2 = image.height() / 2;

    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, image.height() - 1), QPoint(w - 1, h2)})
        QCOMPARE(image.pixelColor(corner), QColor(Qt::black));
    QCOMPARE(image.pixelColor(2, h2), percent > 0 ? bar : ground);
    QCOMPARE(image.pixelColor(w - 3, h2), percent == 100 ? bar : ground);
    // The border takes one pixel on either side, so the bar grows over w - 2 pixels. At a width of
    // 257 and 50 percent, 255 * 50 / 100 is 127: column 127 is the last of the bar and 128 the
    // first of the ground. Row 2 is used since it lies above the text.
    const int filled = (w - 2) * percent / 100;
    if (percent > 0 && percent < 100) {
        QCOMPARE(image.pixelColor(filled, 2), bar);
        QCOMPARE(image.pixelColor(filled + 1, 2), ground);
    }

    // The percentage, in the inverse of whatever lies beneath each part.
    int textOnBar = 0;
    int textOnGround = 0;
    // Goes over the inside of the border and counts only pixels of the two exact text colours;
    // smoothed edges of the digits have colours in between and are passed over. A digit crossing
    // the bar's end must change colour at that very column.
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == onBar) {
                QVERIFY(x <= filled);
                ++textOnBar;
            } else if (c == onGround) {
                QVERIFY(x > filled);
                ++textOnGround;
            }
        }
    }
    // The text is centred: at 0 percent it lies wholly on the ground, at 100 wholly on the bar,
    // and at 50 the bar ends inside it, so both colours must be found.
    QCOMPARE(textOnBar > 0, percent >= 50);
    QCOMPARE(textOnGround > 0, percent <= 50);
}

namespace {

// Folders and files for the set-folder rules, under one temporary folder;
// a path is named by its part below it ("A/sounds").
class Folders final
{
public:
    QString path(const QString &below) const
    {
        // An empty part stays empty and does not become the temporary folder itself, so a table
        // can leave a folder unset and the window sees it as not given.
        return below.isEmpty() ? QString() : QDir::cleanPath(m_root.filePath(below));
    }
    void makeFolder(const QString &below) const { QDir(m_root.path()).mkpath(below); }
    void makeFile(const QString &below) const
    {
        // Makes the parent folders first, as opening a file for writing does not create them. The
        // empty file is closed when the QFile goes out of scope.
        makeFolder(QFileInfo(below).path());
        QFile file(path(below));
        file.open(QIODevice::WriteOnly);
    }
    // Every file of a set, empty: enough for the folder rules.
    void makeSet(const QString &below) const
    {
        // Slots without a file of their own are left out, as SoundSet gives a file name only its
        // use where HasFile holds.
        for (const SoundSlot &slot : soundSlots()) {
            if (HasFile(slot))
                makeFile(below + QLatin1Char('/') + SoundSet::baseName(slot));
        }
    }
    bool isValid() const { return m_root.isValid(); }

private:
    // The folder and all in it are deleted with this object, so a Folders has to be declared
    // before the Harness whose window reads from it and so outlive it.
    QTemporaryDir m_root;
};

// Drags a list of addresses onto a control; whether the drag was taken and
// whether the drop was.
std::pair<bool, bool> dragAndDrop(QWidget *onto, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = onto->rect().center();
    // The drop needs the entering drag before it: Qt offers that to the control and then to its
    // parents until one accepts, and hands the drop to the one that did. This is how a drop on the
    // picture gets to the window.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &enter);
    if (!enter.isAccepted())
        return {false, false};
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &drop);
    return {true, drop.isAccepted()};
}

// Where every control is, and whether it shows.
QMap<QString, QRect> placesOf(const QWidget &window)
{
    // A hidden control is entered with an empty rectangle, so comparing two of these maps finds
    // controls that moved and also ones that appeared or went.
    QMap<QString, QRect> places;
    for (const QWidget *w : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        places.insert(w->objectName(), w->isVisibleTo(&window) ? w->geometry() : QRect());
    return places;
}

// Opens the menu as the operator does and waits for it, since it comes up from the event loop
// after the release. Gives null if no menu appeared within 2 seconds, which callers must check.
QMenu *openMenu(Harness &h, QWidget *on)
{
    QTest::mouseClick(h.window->windowHandle(), Qt::RightButton, {}, h.centreOf(on));
    if (!QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000))
        return nullptr;
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Finds an entry by its exact text, with the "…" where it has one, and gives null if there is
// none.
QAction *menuEntry(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// The order of choice: the folder named on the command line, then the one remembered if it still
// exists, then sounds in the working folder. A named folder may be the set or its parent; C holds
// a set file and a sounds folder, and its own file decides.
void tst_Window::soundFolderOrder_data()
{
    QTest::addColumn<QString>("named");      // --sounds
    QTest::addColumn<QString>("remembered"); // chosen last time
    QTest::addColumn<QString>("expected");

    const QString none;
    const QString work = QStringLiteral("work/sounds");
    QTest::newRow("--sounds names the set's folder") << "A/sounds" << none << "A/sounds";
    QTest::newRow("--sounds names its parent holding sounds") << "A" << none << "A/sounds";
    QTest::newRow("--sounds wins over the folder chosen last time") << "A" << "B/sounds" << "A/sounds";
    QTest::newRow("a folder holding a set file is the set, even beside a sounds folder") << "C" << none << "C";
    QTest::newRow("the folder chosen last time") << none << "B/sounds" << "B/sounds";
    QTest::newRow("the folder chosen last time is gone: the working folder") << none << "gone/sounds" << work;
    QTest::newRow("nothing chosen: sounds of the working folder") << none << none << work;
}

void tst_Window::soundFolderOrder()
{
    QFETCH(QString, named);
    QFETCH(QString, remembered);
    QFETCH(QString, expected);

    Folders f;
    QVERIFY(f.isValid());
    f.makeSet(QStringLiteral("A/sounds"));
    f.makeSet(QStringLiteral("B/sounds"));
    f.makeFile(QStringLiteral("C/02_fire.wav"));
    f.makeSet(QStringLiteral("C/sounds"));
    f.makeSet(QStringLiteral("work/sounds"));
    const QString settings = f.path(QStringLiteral("soundsetup.conf"));
    // The temporary object is gone at the end of the statement, so the choice is in the settings
    // file before the window starts and reads it.
    if (!remembered.isEmpty())
        RememberedChoices(settings).setSoundFolder(f.path(remembered));

    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process. It is changed only while the window starts
    // and put back at once, so later tests are not affected, and the set chosen must not depend on
    // it any longer.
    QVERIFY(QDir::setCurrent(f.path(QStringLiteral("work"))));
    WindowStart start;
    start.soundFolder = f.path(named);
    start.settingsFile = settings;
    Harness h(start);
    QVERIFY(QDir::setCurrent(before));

    QCOMPARE(h.window->soundSet().folder(), f.path(expected));
    QCOMPARE(h.child<QLabel>("Image1")->toolTip(), QStringLiteral("Набор звуков: %1").arg(f.path(expected)));
    QVERIFY(h.window->menu().aboutText().contains(QStringLiteral("Набор звуков: %1\n").arg(f.path(expected))));
    // The command line chooses for this run only.
    QCOMPARE(h.choices.choices().soundFolder(), f.path(remembered));
}

// A drop is taken if it names one set: a folder, its parent, or files that all belong to the set
// and lie in one folder. Mixed folders, a foreign file, a web address or a running job refuse it,
// and "start", the set before the drop, stays.
void tst_Window::dropChoosesSet_data()
{
    QTest::addColumn<QStringList>("dropped"); // parts below the temporary folder, or whole addresses
    QTest::addColumn<bool>("duringJob");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("expected");

    QStringList wholeSet;
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            wholeSet << QStringLiteral("A/sounds/") + SoundSet::baseName(slot);
    }
    const QString a = QStringLiteral("A/sounds");
    QTest::newRow("the set's folder") << QStringList{a} << false << true << a;
    QTest::newRow("its parent holding sounds") << QStringList{QStringLiteral("A")} << false << true << a;
    QTest::newRow("one file of a set") << QStringList{QStringLiteral("A/sounds/02_fire.wav")} << false << true << a;
    QTest::newRow("a set file in another letter case")
        << QStringList{QStringLiteral("B/sounds/19_error.wav")} << false << true << "B/sounds";
    QTest::newRow("the whole set of files") << wholeSet << false << true << a;
    QTest::newRow("set files from two folders")
        << QStringList{QStringLiteral("A/sounds/02_fire.wav"), QStringLiteral("B/sounds/02_fire.wav")} << false
        << false << "start";
    QTest::newRow("two folders") << QStringList{a, QStringLiteral("B/sounds")} << false << false << "start";
    QTest::newRow("a file that is not of the set") << QStringList{QStringLiteral("A/sounds/readme.txt")} << false
                                                   << false << "start";
    QTest::newRow("a set file with another file")
        << QStringList{QStringLiteral("A/sounds/02_fire.wav"), QStringLiteral("A/sounds/readme.txt")} << false << false
        << "start";
    QTest::newRow("a web address") << QStringList{QStringLiteral("https://example.org/sounds/02_fire.wav")} << false
                                   << false << "start";
    QTest::newRow("a folder, while a job runs") << QStringList{a} << true << false << "start";
}

void tst_Window::dropChoosesSet()
{
    QFETCH(QStringList, dropped);
    QFETCH(bool, duringJob);
    QFETCH(bool, taken);
    QFETCH(QString, expected);

    Folders f;
    f.makeSet(QStringLiteral("A/sounds"));
    f.makeFile(QStringLiteral("A/sounds/readme.txt"));
    f.makeFile(QStringLiteral("B/sounds/02_fire.wav"));
    f.makeFile(QStringLiteral("B/sounds/19_error.wav"));
    f.makeFolder(QStringLiteral("start"));
    WindowStart start;
    start.soundFolder = f.path(QStringLiteral("start"));
    Harness h(start);
    QVERIFY(h.show());

    if (duringJob) {
        h.port.open();
        h.window->applyConnectedView();
    }
    const QMap<QString, QRect> placesBefore = placesOf(*h.window);
    QList<QUrl> urls;
    // An entry with "://" is a whole address and is used as it is; the others become file
    // addresses below the temporary folder.
    for (const QString &d : dropped)
        urls << (d.contains(QLatin1String("://")) ? QUrl(d) : QUrl::fromLocalFile(f.path(d)));
    // Dropped on the picture, anywhere on the window: the window takes it.
    QWidget *onto = h.child<QWidget>("Image1");
    std::pair<bool, bool> outcome{false, false};
    if (duringJob) {
        // A job's pump is the only place from which something can be dropped while it runs, as
        // EraseBtnClick returns only when the job is over.
        h.clock.setOnPump([&](int pump) {
            if (pump == 1)
                outcome = dragAndDrop(onto, urls);
        });
        h.window->EraseBtnClick();
        QVERIFY(h.clock.pumps() > 1);
    } else {
        outcome = dragAndDrop(onto, urls);
    }

    // Both halves must agree. A drop that will not be used is refused already as it enters, so the
    // pointer can show it before the button is let go.
    QCOMPARE(outcome, std::make_pair(taken, taken));
    QCOMPARE(h.window->soundSet().folder(), f.path(expected));
    QCOMPARE(h.child<QLabel>("Image1")->toolTip(), QStringLiteral("Набор звуков: %1").arg(f.path(expected)));
    QCOMPARE(h.choices.choices().soundFolder(), taken ? f.path(expected) : QString());
    // Nothing moved, and nothing came up to say so: the erase's own
    // question and its end are all.
    QCOMPARE(placesOf(*h.window), placesBefore);
    QCOMPARE(h.boxes.boxes.size(), duringJob ? 2 : 0);
    if (duringJob)
        QCOMPARE(h.boxes.boxes.last().text, QStringLiteral("Устройство стёрто."));
}

// The preview, the record-all and the tool tip must not keep the folder they started with. The
// same button and the same job are therefore used before and after the drop, first with an empty
// folder and then with a full set.
void tst_Window::newSetReachesEveryReader()
{
    SoundSetDir made;
    QVERIFY2(made.isValid(), qPrintable(made.error()));
    QTemporaryDir empty;
    WindowStart start;
    start.soundFolder = empty.path();
    Harness h(start);
    h.port.open();
    h.window->applyConnectedView();
    QVERIFY(h.show());
    const QPoint fire = h.soundButton(2)->geometry().center();

    // The empty folder: a preview from it, and a record-all refused for it,
    // with no question to go past that.
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, fire);
    h.window->RecAllBtnClick();
    QVERIFY(h.boxes.of(RecordingBoxes::Dialog).isEmpty());
    QCOMPARE(h.boxes.of(RecordingBoxes::Error).size(), 1);
    QCOMPARE(h.boxes.of(RecordingBoxes::Error).first().text,
             QStringLiteral("В папке %1 нет ни одного файла набора.").arg(QDir::fromNativeSeparators(empty.path())));
    QVERIFY(h.port.sentBytes().isEmpty());

    QCOMPARE(dragAndDrop(h.window.get(), {QUrl::fromLocalFile(made.path())}), std::make_pair(true, true));
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, fire);
    // The preview from the empty folder reached the player too, with a path whose file does not
    // exist; whether it can be played is not asked beforehand.
    QCOMPARE(h.player.plays().size(), 2);
    QCOMPARE(h.player.plays().at(0).path, QDir(empty.path()).filePath(QStringLiteral("02_fire.wav")));
    QCOMPARE(h.player.plays().at(1).path, made.filePath(slotAt(2)));

    // Record-all reads the new set: clean, so no question, and every slot's
    // sound (after the warm-up) is the one decoded from it.
    h.player.clear();
    h.window->RecAllBtnClick();
    QVERIFY(h.boxes.of(RecordingBoxes::Dialog).isEmpty());
    // One warm-up play and one for each of the slots 1 to 25, so 26 in all, while CmdRecord goes
    // out only 25 times.
    QCOMPARE(h.player.plays().size(), 1 + SlotCount - 1);
    for (const RecordingPlayer::Play &p : h.player.plays())
        QVERIFY(p.sound && !p.sound->samples.empty());
    QCOMPARE(countByte(h.port.sentBytes(), CmdRecord), SlotCount - 1);
}

void tst_Window::contextMenu_data()
{
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("duringJob");
    QTest::addColumn<bool>("opens");

    const QString right = QStringLiteral("right click");
    QTest::newRow("on the picture") << "Image1" << right << false << true;
    QTest::newRow("on a sound button") << "SpeedButton3" << right << false << true;
    QTest::newRow("on a picture button, which comes back out") << "BtnConnect" << right << false << true;
    QTest::newRow("on the panel") << "Panel1" << right << false << true;
    QTest::newRow("on the label") << "Label23" << right << false << true;
    QTest::newRow("on btnTest") << "btnTest" << right << false << true;
    QTest::newRow("the keyboard's menu key, focus on btnTest") << "btnTest" << "Menu key" << false << true;
    QTest::newRow("while a job runs") << "Image1" << right << true << false;
}

void tst_Window::contextMenu()
{
    QFETCH(QString, on);
    QFETCH(QString, how);
    QFETCH(bool, duringJob);
    QFETCH(bool, opens);

    Harness h;
    QVERIFY(h.activate());
    auto *control = h.window->findChild<QWidget *>(on);
    QVERIFY(control);
    const QPoint place = control->pos();

    // Asks for the menu in one of two ways. The key's event is made by hand and sent to the
    // focused control, since it is the platform that would turn the key press into it.
    const auto ask = [&] {
        if (how == QLatin1String("Menu key")) {
            // What the platform makes of the key, to the focused control.
            QContextMenuEvent key(QContextMenuEvent::Keyboard, control->rect().center(),
                                  control->mapToGlobal(control->rect().center()));
            QApplication::sendEvent(control, &key);
        } else {
            QTest::mouseClick(h.window->windowHandle(), Qt::RightButton, {}, h.centreOf(control));
        }
        // The menu comes after the release.
        QTest::qWait(50);
    };
    QMenu *menu = nullptr;
    const auto seen = [&] { menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    if (duringJob) {
        h.port.open();
        h.window->applyConnectedView();
        // The menu is asked for at the first pump and looked for at the second, which gives it
        // time to appear if the job did not hold it back.
        h.clock.setOnPump([&](int pump) {
            if (pump == 1)
                ask();
            if (pump == 2)
                seen();
        });
        h.window->EraseBtnClick();
    } else {
        ask();
        // Where no menu is expected the condition holds at once; otherwise it waits up to 2
        // seconds for one.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() || !opens, 2000);
        seen();
    }

    QCOMPARE(menu != nullptr, opens);
    // The right button also pushes a picture button in. The menu must not swallow the release and
    // leave it that way.
    QCOMPARE(control->pos(), place);
    if (!menu)
        return;
    QStringList entries;
    for (const QAction *a : menu->actions()) {
        if (!a->isSeparator())
            entries << a->text();
    }
    QCOMPARE(entries, (QStringList{QStringLiteral("Открыть набор…"), QStringLiteral("Набор звуков…"),
                                   QStringLiteral("Новый набор…"), QStringLiteral("Сохранить набор как…"),
                                   QStringLiteral("Проверить устройство…"), QStringLiteral("Проверять после записи"),
                                   QStringLiteral("Журнал…"), QStringLiteral("О программе")}));
    menu->close();
    QVERIFY(h.boxes.boxes.isEmpty());
}

// The chooser may be given the set's own folder or its parent, with the same outcome as on the
// command line or by a drop. When it is cancelled, the set stays and nothing is remembered.
void tst_Window::menuEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("expected");

    const QString chooser = QStringLiteral("Открыть набор…");
    QTest::newRow("a folder holding sounds chosen") << chooser << "A" << true << "A/sounds";
    QTest::newRow("the set's own folder chosen") << chooser << "B/sounds" << true << "B/sounds";
    QTest::newRow("the chooser cancelled") << chooser << "A" << false << "start";
    QTest::newRow("About") << "О программе" << "" << true << "start";
}

void tst_Window::menuEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, chosen);
    QFETCH(bool, accept);
    QFETCH(QString, expected);

    Folders f;
    f.makeSet(QStringLiteral("A/sounds"));
    f.makeSet(QStringLiteral("B/sounds"));
    f.makeFolder(QStringLiteral("start"));
    WindowStart start;
    start.soundFolder = f.path(QStringLiteral("start"));
    Harness h(start);
    QVERIFY(h.show());

    QString startedIn;
    // Stands in for the operator whenever a dialog would run. For the folder chooser it notes
    // where it opened and moves it to the wanted folder; what it returns is the dialog's outcome,
    // so false cancels.
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (auto *chooser = qobject_cast<QFileDialog *>(&dialog)) {
            startedIn = chooser->directory().absolutePath();
            chooser->setDirectory(f.path(chosen));
        }
        return accept;
    };
    QMenu *menu = openMenu(h, h.child<QWidget>("Image1"));
    QVERIFY(menu);
    QAction *action = menuEntry(menu, entry);
    QVERIFY(action);
    action->trigger();

    const QList<RecordingBoxes::Box> dialogs = h.boxes.of(RecordingBoxes::Dialog);
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(h.window->soundSet().folder(), f.path(expected));
    if (entry == QStringLiteral("О программе")) {
        QCOMPARE(dialogs.first().text, QStringLiteral("soundsetup %1\nПрограмма настройки звуков RIVEZODA оборудования v.4, "
                                                      "v.5, v.6\n\nНабор звуков: %2\n\nКлавиши: F2 — Подключить или "
                                                      "Отключить (Enter в списке портов — Подключить), F5 — Записать в "
                                                      "ISD, F8 — Стереть, F9 — Test ISD REC.")
                                           .arg(QStringLiteral(SOUNDSETUP_VERSION), f.path(expected)));
    } else {
        // The chooser must open in the folder of the set in use, not in the working folder.
        QCOMPARE(startedIn, f.path(QStringLiteral("start")));
        QCOMPARE(h.choices.choices().soundFolder(), accept ? f.path(expected) : QString());
        QCOMPARE(h.child<QLabel>("Image1")->toolTip(), QStringLiteral("Набор звуков: %1").arg(f.path(expected)));
    }
}

void tst_Window::closeWhileMenuDialogOpen_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("the folder chooser") << "Открыть набор…";
    QTest::newRow("the set view") << "Набор звуков…";
    QTest::newRow("About") << "О программе";
}

void tst_Window::closeWhileMenuDialogOpen()
{
    QFETCH(QString, entry);

    QTemporaryDir folder;
    WindowStart start;
    start.soundFolder = folder.path();
    // Real dialogs are needed here, because the case is about the nested event loop in which a
    // modal dialog runs, and the fakes return at once.
    start.realBoxes = true;
    Harness h(start);
    h.port.open();
    QVERIFY(h.show());

    QMenu *menu = openMenu(h, h.child<QWidget>("Image1"));
    QVERIFY(menu);
    std::optional<bool> closed;
    // Set up before the entry is triggered, as trigger() comes back only when the dialog has
    // closed. It acts from inside the dialog's own event loop.
    WhileModal act([&](QWidget *) { closed = h.window->close(); });
    QAction *action = menuEntry(menu, entry);
    QVERIFY(action);
    action->trigger();

    // The dialog went as cancelled, and the window waits for the handler.
    QVERIFY(act.done());
    QVERIFY(!act.leftOpen());
    // The close is refused because a handler of the window is still running below the dialog, and
    // the end is requested instead. The disconnect byte is therefore not sent yet; it goes out
    // with FormDestroy.
    QCOMPARE(closed, std::optional<bool>(false));
    QCOMPARE(h.end.requests, 1);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(h.window->soundSet().folder(), QDir(folder.path()).absolutePath());
    QVERIFY(h.port.sentBytes().isEmpty());
    h.window->FormDestroy();
    QCOMPARE(h.port.sentBytes(), bytes({CmdDisconnect}));
}

// The delay is remembered as the number it stands for, not as the text: "12 ms" and "12,5" come
// back as 0 and 5000 as 1000. It makes no difference whether leaving the field or a job reading it
// turned it into that number.
void tst_Window::rememberedAcrossRuns_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("remembered");

    const QString leave = QStringLiteral("focus out");
    const QString job = QStringLiteral("a job reads it");
    QTest::newRow("left with a number") << leave << "35" << "35";
    QTest::newRow("left with pasted text") << leave << "12 ms" << "0";
    QTest::newRow("left above the range") << leave << "5000" << "1000";
    QTest::newRow("read by a job") << job << "250" << "250";
    QTest::newRow("read by a job, a decimal") << job << "12,5" << "0";
}

void tst_Window::rememberedAcrossRuns()
{
    QFETCH(QString, how);
    QFETCH(QString, delay);
    QFETCH(QString, remembered);

    Folders f;
    f.makeSet(QStringLiteral("chosen/sounds"));
    f.makeFolder(QStringLiteral("start"));
    WindowStart start;
    start.listed = QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")};
    start.soundFolder = f.path(QStringLiteral("start"));
    start.settingsFile = f.path(QStringLiteral("soundsetup.conf"));
    {
        // The first window lives only in this block. It is destroyed before the second one reads
        // the same settings file, as one run of the program is before the next.
        Harness first(start);
        QVERIFY(first.activate());
        QCOMPARE(dragAndDrop(first.window.get(), {QUrl::fromLocalFile(f.path(QStringLiteral("chosen")))}),
                 std::make_pair(true, true));
        auto *coms = first.child<PortComboBox>("COMs");
        // Picks a port that would not be preselected by itself, as ttyUSB0 comes first, and gets
        // the device's answer for it. Without that answer the port would not be remembered.
        coms->setCurrentIndex(coms->findText(QStringLiteral("ttyUSB1")));
        first.window->BtnConnectClick();
        first.port.receive(bytes({ReplyReady}));
        QTRY_VERIFY(first.window->inConnectedView());

        auto *field = first.child<SpinEdit>("DelaySound");
        field->setFocus();
        field->setText(delay);
        if (how == QLatin1String("focus out")) {
            QTest::keyClick(field, Qt::Key_Tab);
            QVERIFY(!field->hasFocus());
        } else {
            // The empty files make findings: the job reads the delay, then
            // the operator cancels.
            first.boxes.goOn = false;
            first.window->RecAllBtnClick();
            QCOMPARE(first.boxes.of(RecordingBoxes::Dialog).size(), 1);
        }
        QCOMPARE(field->text(), remembered);
    }

    // The next run, without --sounds: everything as it was left.
    start.soundFolder.clear();
    Harness second(start);
    QCOMPARE(second.window->soundSet().folder(), f.path(QStringLiteral("chosen/sounds")));
    QCOMPARE(second.child<SpinEdit>("DelaySound")->text(), remembered);
    QCOMPARE(second.window->delayText(), remembered);
    QCOMPARE(second.child<PortComboBox>("COMs")->currentText(), QStringLiteral("ttyUSB1"));
}

// The settings file must stay untouched while sounds are being recorded. It is read at every pump,
// and the delay, which the job reads at its start, may appear in it only after the job has
// returned to the event loop.
void tst_Window::choicesWrittenAfterTheJob()
{
    SoundSetDir made;
    QVERIFY2(made.isValid(), qPrintable(made.error()));
    QTemporaryDir dir;
    WindowStart start;
    start.soundFolder = made.path();
    start.settingsFile = dir.filePath(QStringLiteral("soundsetup.conf"));
    Harness h(start);
    h.port.open();
    h.window->applyConnectedView();
    h.child<SpinEdit>("DelaySound")->setText(QStringLiteral("30"));

    // The settings file as it stands on disk at every pump point.
    const auto onDisk = [&] {
        // Opened anew each time to see what is really on disk. Before the first write there may be
        // no file, which counts as empty text.
        QFile file(start.settingsFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QStringList seen;
    h.clock.setOnPump([&](int) { seen << onDisk(); });
    h.window->RecAllBtnClick();
    // One pump for the warm-up and one for each of the 25 slots. Without this count, a job that
    // ended early would pass the loop below with few or no samples.
    QCOMPARE(seen.size(), SlotCount);
    QCOMPARE(h.boxes.boxes.size(), 1);
    QCOMPARE(h.boxes.of(RecordingBoxes::Information).value(0).text, QStringLiteral("Набор записан: 25 слотов."));
    for (const QString &file : seen)
        QVERIFY2(!file.contains(QLatin1String("extraDelayMs")), qPrintable(file));

    // Once the job is over, the event loop writes it.
    QTRY_VERIFY(onDisk().contains(QLatin1String("extraDelayMs=30")));
}

// Opening the port is not enough for it to be remembered: only the ready answer counts, and both
// silence and a different byte leave the earlier port in place.
void tst_Window::portRememberedWhenAnswered_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("remembered");
    QTest::newRow("the device answers") << bytes({ReplyReady}) << "ttyUSB1";
    QTest::newRow("no answer") << QByteArray() << "ttyS0";
    QTest::newRow("another answer") << bytes({0x62}) << "ttyS0";
}

void tst_Window::portRememberedWhenAnswered()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, remembered);

    Harness h(QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB1")});
    h.choices.choices().setPort(QStringLiteral("ttyS0"));
    auto *coms = h.child<PortComboBox>("COMs");
    coms->setCurrentIndex(coms->findText(QStringLiteral("ttyUSB1")));
    h.window->BtnConnectClick();
    QVERIFY(h.port.connected());
    if (!answer.isEmpty())
        h.port.receive(answer);
    // Two of the rows expect that nothing happens, so there is no change to wait for; the event
    // loop is simply given time to deliver an answer.
    QTest::qWait(20);
    QCOMPARE(h.window->inConnectedView(), answer == bytes({ReplyReady}));
    QCOMPARE(h.choices.choices().port(), remembered);
}

// The order of choice: the port argument, then the remembered port if it is listed with the very
// same spelling, then the first USB or ACM adapter, then the first item. "First" is meant in the
// sorted list: of ttyUSB1 and ttyUSB0, the latter.
void tst_Window::preselection_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("current");

    const QString none;
    QTest::newRow("remembered and listed")
        << QStringList{QStringLiteral("ttyUSB1"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")} << "ttyUSB1"
        << none << "ttyUSB1";
    QTest::newRow("remembered and listed, not an adapter")
        << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1"), QStringLiteral("ttyUSB0")} << "ttyS1" << none
        << "ttyS1";
    QTest::newRow("remembered, not listed: the first adapter")
        << QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyS1"), QStringLiteral("ttyS0")} << "ttyUSB3" << none
        << "ttyUSB0";
    QTest::newRow("remembered, not listed, no adapter: the first item")
        << QStringList{QStringLiteral("ttyS1"), QStringLiteral("ttyS0")} << "ttyUSB3" << none << "ttyS0";
    // The list is sorted without regard to case, but the remembered name is compared with it:
    // ttys0 does not select ttyS0, so the choice falls to COM1, the first item, as there is no
    // adapter.
    QTest::newRow("remembered in another letter case: not the same port")
        << QStringList{QStringLiteral("ttyS0"), QStringLiteral("COM1")} << "ttys0" << none << "COM1";
    QTest::newRow("nothing remembered: the first USB adapter")
        << QStringList{QStringLiteral("ttyUSB1"), QStringLiteral("COM1"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")}
        << none << none << "ttyUSB0";
    QTest::newRow("nothing remembered: an ACM adapter")
        << QStringList{QStringLiteral("COM2"), QStringLiteral("ttyACM0"), QStringLiteral("COM1")} << none << none
        << "ttyACM0";
    QTest::newRow("nothing remembered, no adapter: the first item")
        << QStringList{QStringLiteral("ttyS1"), QStringLiteral("ttyS0")} << none << none << "ttyS0";
    QTest::newRow("the port argument wins")
        << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")} << "ttyUSB0" << "/dev/pts/4" << "/dev/pts/4";
}

void tst_Window::preselection()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, remembered);
    QFETCH(QString, argument);
    QFETCH(QString, current);

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("soundsetup.conf"));
    if (!remembered.isEmpty())
        RememberedChoices(settings).setPort(remembered);
    WindowStart start;
    start.listed = listed;
    start.portArgument = argument;
    start.settingsFile = settings;
    Harness h(start);

    auto *coms = h.child<PortComboBox>("COMs");
    QCOMPARE(coms->currentText(), current);
    QCOMPARE(coms->itemText(coms->currentIndex()), current);
    // The list itself keeps its order.
    QStringList sorted = listed;
    // An argument that is not listed becomes an item as well and takes its place in the order.
    // Preselecting a port must not move it to the top.
    if (!argument.isEmpty())
        sorted << argument;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(coms->portNames(), sorted);
}

// Help and version end with 0 and write to standard output; a command line that cannot be
// understood ends with 2, says why on standard error and leaves standard output empty, which "="
// with nothing after it demands.
void tst_Window::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // "=" + the whole of it, or a part
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral("=soundsetup %1\n").arg(QStringLiteral(SOUNDSETUP_VERSION));
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << "--sounds <DIR>" << "";
    QTest::newRow("-h, with a port after it") << QStringList{QStringLiteral("-h"), QStringLiteral("ttyUSB0")} << 0
                                              << "[PORT]" << "";
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version << "";
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << 0 << version << "";
    // Qt's own words, in its Russian translation.
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--bogus")} << 2 << "="
                                       << QStringLiteral("Неизвестный параметр «bogus».");
    QTest::newRow("--sounds without its folder") << QStringList{QStringLiteral("--sounds")} << 2 << "="
                                                 << QStringLiteral("Отсутствует значение после «--sounds».");
    QTest::newRow("two ports") << QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")} << 2 << "="
                               << "Лишний аргумент: ttyUSB1";
}

void tst_Window::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Stands in for the user's home and settings folders. The program thus cannot touch the real
    // ones, and what it might have written can be looked for at the end.
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a display the program still has to start, so it is given the platform that draws to
    // memory.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SOUNDSETUP_PATH), arguments);
    // A window would stay open: the program must end by itself.
    QVERIFY(program.waitForFinished(30000));
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    // Asked before the exit code, which means something only if the program was not ended by a
    // crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    if (out.startsWith(QLatin1Char('=')))
        QCOMPARE(stdOut, out.mid(1));
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    // Nothing was remembered by a run that never began.
    QVERIFY(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void tst_Window::realEndAndBoxes()
{
    // A box that did open would be closed here and reported.
    bool boxOpened = false;
    // A box that opened would block this test in its own event loop. The timer still fires in
    // there, every 20 ms, and closes the box, so the test fails with boxOpened set and does not
    // hang.
    QTimer watchdog;
    watchdog.setInterval(20);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            boxOpened = true;
            modal->close();
        }
    });
    watchdog.start();

    // The real classes are used here, not the fakes of the Harness. The end is requested first,
    // because the rest depends on it: while it is pending, a message, an error and a dialog must
    // all return without opening.
    QueuedApplicationEnd end;
    QVERIFY(!end.endPending());
    end.requestEnd();
    QVERIFY(end.endPending());

    QtMessageBoxes boxes(QStringLiteral("soundsetup"), end);
    boxes.showMessage(QStringLiteral("Не обнаружено свободных СОМ-портов"));
    boxes.showError(QStringLiteral("Ошибка записи в порт."));
    SoundSetReport report;
    report.findings << Finding{2, Finding::Severity::Error, QStringLiteral("Выстрел (02_fire.wav) — файл не найден")};
    SoundSetView view(report, 0, SoundSetView::Purpose::PreFlight);
    // A dialog that is not opened counts as cancelled, so a caller waiting for consent, as before
    // a recording, does not go on.
    QCOMPARE(boxes.runDialog(view), false);
    QVERIFY(!boxOpened);

    // The request was made before the event loop ran and is not lost: the
    // loop ends with status 0 as soon as it starts, not by the fallback.
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
    // Status 0 can only come from the end requested earlier, as the fallback ends the loop with 1
    // after 5 seconds. A request that was lost because no loop was running yet would show here.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!boxOpened);
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
