// Every dialog of the window fits the screen it is shown on: a 1024×768
// laptop at 1×, and a 1920×1080 desktop at 2×. CTest runs this program once
// per screen (SOUNDSETUP_TEST_SCREEN=WIDTHxHEIGHT[@SCALE]).

#include "FitAllDialog.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "JournalView.h"
#include "OffscreenScreen.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"
#include "VerifyReport.h"
#include "WindowHarness.h"

#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Opens each dialog on an offscreen screen of a chosen size and scale, and measures its frame and
// minimum size against the available area. The screen is read from the environment twice: main
// sets up the platform from it before the application exists, and initTestCase checks that Qt
// really got that screen. The demo set is checked once there too, and that report, made longer on
// purpose, feeds the dialogs of the later tests. Two further tests look at the fit table's column
// and at the radio buttons of the main window.
struct TestScreen
{
    int width = 1024;
    int height = 768;
    int scale = 1;
};

// For "1920x1080@2" the split at '@' gives "1920x1080" and "2", and the split at 'x' gives the two
// sides; without '@' the scale is 1. A missing or unreadable number becomes 0, not the default of
// the struct. Width and height are in physical pixels, before scaling.
TestScreen testScreen()
{
    TestScreen screen;
    const QString given = qEnvironmentVariable("SOUNDSETUP_TEST_SCREEN", QStringLiteral("1024x768"));
    const QStringList scaled = given.split(QLatin1Char('@'));
    const QStringList size = scaled.value(0).split(QLatin1Char('x'));
    screen.width = size.value(0).toInt();
    screen.height = size.value(1).toInt();
    screen.scale = scaled.size() > 1 ? scaled.value(1).toInt() : 1;
    return screen;
}

// The dialog as shown, against the screen: its frame inside the available
// area, and no minimum that a window manager would have to exceed it for.
QString misfit(QWidget &dialog)
{
    dialog.show();
    // The frame is measured only once the window is exposed; before that its geometry need not be
    // final.
    if (!QTest::qWaitForWindowExposed(&dialog))
        return QStringLiteral("not shown");
    const QRect available = dialog.screen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    // A widget can be held open by its layout's hint or by an explicit minimum, so the larger of
    // the two counts in each direction.
    const QSize minimum = dialog.minimumSizeHint().expandedTo(dialog.minimumSize());
    QString what;
    if (!available.contains(frame))
        what += QStringLiteral("frame %1,%2 %3x%4 ").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    if (minimum.width() > available.width() || minimum.height() > available.height())
        what += QStringLiteral("minimum %1x%2 ").arg(minimum.width()).arg(minimum.height());
    // The screen size is added only after a failed check, so an empty string means that the dialog
    // fits.
    if (!what.isEmpty())
        what += QStringLiteral("on %1x%2").arg(available.width()).arg(available.height());
    dialog.hide();
    return what;
}

// Builds a verify result without any recording: every slot first matches itself, then 3 and 4 are
// made to hold each other's sound and 9 to hold nothing. The overrides must follow the loop, which
// would otherwise reset them; they replace the match alone and leave the played flag as it was.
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

class TstDialogFit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dialogsFitTheScreen_data();
    void dialogsFitTheScreen();
    void fitAllColumnsElideWithTooltips();
    void radioCirclesAreWhole();

private:
    SoundSetDir m_demo;
    // Filled by initTestCase and only read afterwards, so the tests may run in any order or
    // singly.
    SoundSetReport m_check;
    QTemporaryDir m_state;
};

void TstDialogFit::initTestCase()
{
    const TestScreen wanted = testScreen();
    // Qt reports geometry in device-independent pixels: 1920×1080 at scale 2 must come out as
    // 960×540. If the platform ignored the requested screen, the fit checks would be measuring
    // against the wrong one.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(),
             QSize(wanted.width / wanted.scale, wanted.height / wanted.scale));
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
    m_check = SoundSetCheck(SoundSet(SoundSet::folderFor(m_demo.path()))).run({});
    // A long folder, as a USB stick's is.
    m_check.folder = QStringLiteral("/media/technician/USB-НАКОПИТЕЛЬ/наборы звуков/клуб «Северный ветер»/sounds");
    // A long warning is added by hand, so the set view has to find room for one whatever the demo
    // set's own findings are.
    m_check.findings << Finding{2, Finding::Severity::Warning,
                                QStringLiteral("Выстрел (02_fire.wav) — звук длится 5,66 с, а окно записи слота "
                                               "0,70 с: конец звука не попадёт в запись; подгонка исправит это")};
}

void TstDialogFit::dialogsFitTheScreen_data()
{
    QTest::addColumn<QString>("dialog");
    // The row's name is also its data, and the test picks the dialog by comparing this text. A
    // name without a branch of its own falls to the last one and measures the about box instead.
    for (const char *name : {"set view before a recording", "set view from the menu", "set view after a verify",
                             "Подогнать все", "journal", "О программе"})
        QTest::newRow(name) << name;
}

void TstDialogFit::dialogsFitTheScreen()
{
    QFETCH(QString, dialog);

    std::unique_ptr<QWidget> shown;
    std::unique_ptr<Harness> h;
    if (dialog == QLatin1String("set view before a recording")) {
        shown = std::make_unique<SoundSetView>(m_check, 0, SoundSetView::Purpose::PreFlight);
    } else if (dialog == QLatin1String("set view from the menu")) {
        // Kept under its own type until set up, because the offer and show calls are not reachable
        // through the QWidget pointer.
        auto view = std::make_unique<SoundSetView>(m_check, 0, SoundSetView::Purpose::Look);
        view->offerRecording();
        view->offerEditing();
        shown = std::move(view);
    } else if (dialog == QLatin1String("set view after a verify")) {
        auto view = std::make_unique<SoundSetView>(m_check, 0, SoundSetView::Purpose::Look);
        view->showHeard(swappedAndDropped(m_check));
        view->offerRecording();
        shown = std::move(view);
    } else if (dialog == QLatin1String("Подогнать все")) {
        QList<SoundSetFitter::SlotFit> fits;
        for (int slot : {2, 8, 19}) {
            SoundSetFitter::SlotFit fit;
            fit.slot = slot;
            fit.ok = true;
            // The sound is the same before and after, since no fit is run here; the long summary
            // is what puts the table under strain.
            fit.before = m_check.slots[std::size_t(slot)].sound;
            fit.after = fit.before;
            fit.summary = QStringLiteral("Front_Center_long_name.wav → 02_fire.wav: обрезан с 3,00 до 0,67 с "
                                         "(затухание), громкость +6 дБ, начало сдвинуто на 40 мс");
            fits << fit;
        }
        shown = std::make_unique<FitAllDialog>(m_check, fits, 0);
    } else if (dialog == QLatin1String("journal")) {
        const QString path = m_state.filePath(QStringLiteral("journal.jsonl"));
        Journal journal(path);
        // Thirty entries with a long port name and message give the view both many rows and wide
        // text. They are appended before the view is made, which gets only the path.
        for (int i = 0; i < 30; ++i) {
            JournalEntry entry;
            entry.frontEnd = QStringLiteral("window");
            entry.job = QStringLiteral("record");
            entry.port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
            entry.outcome = QStringLiteral("failed");
            entry.slot = 6;
            entry.message = QStringLiteral("Запись прервана на слоте 6 из 25: ошибка записи в порт — устройство "
                                           "отключено? Подключите его и запишите набор заново");
            journal.append(entry.toJson());
        }
        shown = std::make_unique<JournalView>(path);
    } else {
        WindowStart start;
        start.soundFolder = m_demo.path();
        // The about text comes from the real window's menu, so a whole window is built to get it;
        // the box itself is made here.
        h = std::make_unique<Harness>(start);
        shown = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("О программе"),
                                              h->window->menu().aboutText(), QMessageBox::Ok);
    }
    const QString what = misfit(*shown);
    QVERIFY2(what.isEmpty(), qPrintable(what));
}

void TstDialogFit::fitAllColumnsElideWithTooltips()
{
    QList<SoundSetFitter::SlotFit> fits;
    SoundSetFitter::SlotFit fit;
    fit.slot = 2;
    fit.ok = true;
    fit.before = m_check.slots[2].sound;
    fit.after = fit.before;
    const QString what = QStringLiteral("обрезан с 3,00 до 0,67 с (затухание), ускорен в 1,4 раза, громкость +6 дБ, "
                                        "начало сдвинуто на 40 мс");
    // The tooltip expected below is only the part after the file names and the colon, so the two
    // parts are kept separate.
    fit.summary = QStringLiteral("Front_Center.wav → 02_fire.wav: ") + what;
    fits << fit;
    FitAllDialog dialog(m_check, fits, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("fits"));
    QVERIFY(table);
    // What the fit will do is in sight, whole in its tooltip.
    const QTableWidgetItem *item = table->item(0, FitAllDialog::WhatColumn);
    QVERIFY(item);
    QCOMPARE(item->toolTip(), what);
    const QRect cell = table->visualItemRect(item);
    // Touching the viewport is not enough, as a sliver at the right edge would do. The cell must
    // also start more than 40 pixels before that edge: in a viewport 600 wide, left of 560.
    QVERIFY2(table->viewport()->rect().intersects(cell) && cell.left() < table->viewport()->width() - 40,
             qPrintable(QStringLiteral("%1 in %2").arg(cell.left()).arg(table->viewport()->width())));
    QVERIFY(dialog.frameGeometry().width() <= dialog.screen()->availableGeometry().width());
}

void TstDialogFit::radioCirclesAreWhole()
{
    Harness h;
    QVERIFY(h.show());
    for (const char *name : {"ViaCPU", "ViaISD"}) {
        auto *radio = h.window->findChild<QRadioButton *>(QString::fromLatin1(name));
        QVERIFY(radio);
        QStyleOptionButton option;
        // Copies the button's present size and state into the option, from which the style works
        // out where the circle goes. This needs the window shown, so that the layout has given the
        // button its real size.
        option.initFrom(radio);
        const QRect circle = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
        // Both rectangles are in the button's own coordinates; a circle reaching outside would be
        // clipped when painted.
        QVERIFY2(radio->rect().contains(circle),
                 qPrintable(QStringLiteral("%1: circle %2,%3 %4x%5 in %6x%7")
                                .arg(QString::fromLatin1(name))
                                .arg(circle.x())
                                .arg(circle.y())
                                .arg(circle.width())
                                .arg(circle.height())
                                .arg(radio->width())
                                .arg(radio->height())));
        // And inside the panel that holds it.
        QVERIFY(radio->parentWidget()->rect().contains(radio->geometry()));
    }
}

int main(int argc, char *argv[])
{
    const TestScreen wanted = testScreen();
    // Declared before the application, so it is destroyed after it.
    const OffscreenScreen screen(QSize(wanted.width, wanted.height));
    if (!screen.isValid())
        return 2;
    // The platform and the scale are read while the application is being constructed, so both
    // variables must be set before that. This is why the program has its own main instead of a
    // QTest macro.
    qputenv("QT_QPA_PLATFORM", screen.platform());
    if (wanted.scale != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(wanted.scale));
    QApplication app(argc, argv);
    TstDialogFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogfit.moc"
