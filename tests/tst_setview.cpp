/*
 * Checks the window that shows a sound set slot by slot: its table, findings, buttons and small
 * waveform pictures, and what the main window does with its answer. The first tests build
 * SoundSetView straight from a report, either filled in by hand to pin each text or produced by
 * SoundSetCheck from a folder of spoiled files. The waveform tests read single pixels of a grabbed
 * picture. The last two drive the main window through a harness and compare the bytes sent to the
 * port and the sounds played. The spoiled folder is made once and shared, so tests must leave it
 * unchanged.
 */
#include "Commands.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetReport.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "WaveformView.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A square wave at half the rate: every column of the picture spans the
// full -level..+level, so where the trace lies is exact.
std::shared_ptr<const DecodedSound> square(int ms, float level, int silentHeadMs = 0)
{
    // Eight samples to the millisecond, so whole milliseconds fall on whole samples.
    constexpr int Rate = 8000;
    auto sound = std::make_shared<DecodedSound>();
    sound->rate = Rate;
    // resize() fills with zeros, and the loop starts after the head, which therefore stays silent:
    // with a head of 300 ms the first 2400 samples are zero. The cast comes before the
    // multiplication so that the product is not computed in int.
    sound->samples.resize(std::size_t(ms) * Rate / 1000);
    for (std::size_t i = std::size_t(silentHeadMs) * Rate / 1000; i < sound->samples.size(); ++i)
        sound->samples[i] = i % 2 ? level : -level;
    return sound;
}

// Counts the byte wherever it stands in the stream, not only where a command begins.
int countByte(const QByteArray &sent, quint8 byte)
{
    return int(sent.count(char(byte)));
}

// Keeps the list's own order, because the tests compare it with the order of the report's lines.
QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class tst_SetView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void rows_data();
    void rows();
    void rowsFromTheRealCheck_data();
    void rowsFromTheRealCheck();
    void findingsAndButtons_data();
    void findingsAndButtons();

    void waveform_data();
    void waveform();

    void preFlight_data();
    void preFlight();
    void lookFromTheMenu();

private:
    // Spoiled once in initTestCase() and not restored between tests. The object has to live as
    // long as the tests that read its folder.
    SoundSetDir m_spoiled;
    QString m_spoiledFolder;
};

// Qt Test runs this once, before the first test. Slots 2, 5, 6, 7 and 19 are spoiled here; slots
// 3, 4 and 8 must stay whole, as later tests use them as good files.
void tst_SetView::initTestCase()
{
    // The tests open and close windows, and closing the last one would otherwise ask the
    // application to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);

    // The demo set with the faults operators meet.
    QVERIFY2(m_spoiled.isValid(), qPrintable(m_spoiled.error()));
    m_spoiledFolder = QDir(m_spoiled.path()).filePath(QStringLiteral("sounds"));
    const auto file = [this](int slot) { return m_spoiled.filePath(slotAt(slot)); };
    QVERIFY(QFile::remove(file(5)));
    QFile flac(file(6));
    QVERIFY(flac.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Begins with the FLAC marker but has no valid stream after it. It is recognised as a FLAC and
    // then fails to decode, which the table must tell apart from the plain text in slot 7.
    flac.write(QByteArray("fLaC") + QByteArray(64, '\0'));
    flac.close();
    QFile text(file(7));
    QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write("not a sound at all\n");
    text.close();
    // A 2.5-s sound in a 0.7-s slot.
    QVERIFY(QFile::remove(file(2)));
    // QFile::copy() does not overwrite, so the old file has to be removed first.
    QVERIFY(QFile::copy(file(8), file(2)));
    // Differs from the set's own name for slot 19 in letter case alone, so the file must be found
    // and the difference reported.
    QVERIFY(QFile::rename(file(19), QDir(m_spoiledFolder).filePath(QStringLiteral("19_error.wav"))));
}

// Each row is a hand-made slot report with the texts its table row must show. Some faults come
// twice, once with a verdict and once with an empty verdict list, where the view has to work out
// the wording from the other fields. The enums travel as int and are cast back in rows().
void tst_SetView::rows_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("soundMs");
    QTest::addColumn<int>("declaredMs");
    QTest::addColumn<double>("peakDb");
    QTest::addColumn<bool>("caseDiffers");
    QTest::addColumn<QList<SlotVerdict>>("verdicts");
    QTest::addColumn<int>("severity"); // of the slot's finding; -1 for none
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("peak");
    QTest::addColumn<QString>("verdict");

    using V = SlotVerdict;
    const int none = int(SoundFile::Problem::None);
    const int error = int(Finding::Severity::Error);
    const int warning = int(Finding::Severity::Warning);
    const int information = int(Finding::Severity::Information);
    // Shown for a length when there is no sound, and for a peak when the level is -200 dB, which
    // the rows use for files with nothing to measure.
    const QString dash = QStringLiteral("—");

    QTest::newRow("fine") << 2 << "02_fire.wav" << none << 500 << 0 << -6.0 << false << QList<V>{} << -1
                          << "0,50 с" << "0,70 с" << "−6,0" << "файл в порядке";
    QTest::newRow("missing") << 3 << "03_hotfire.wav" << int(SoundFile::Problem::Missing) << 0 << 0 << -200.0 << false
                             << QList<V>{V::Missing} << error << dash << "0,70 с" << dash << "нет файла";
    QTest::newRow("missing, told by the problem alone")
        << 4 << "04_Misfire.wav" << int(SoundFile::Problem::Missing) << 0 << 0 << -200.0 << false << QList<V>{}
        << error << dash << "0,70 с" << dash << "нет файла";
    QTest::newRow("unplayable WAV") << 5 << "05_miss.wav" << int(SoundFile::Problem::UnsupportedWav) << 0 << 0
                                    << -200.0 << false << QList<V>{V::Unplayable} << error << dash << "0,70 с" << dash
                                    << "не читается";
    QTest::newRow("a format that is not read") << 6 << "06_regim.wav" << int(SoundFile::Problem::OtherFormat) << 0
                                               << 0 << -200.0 << false << QList<V>{V::Unplayable} << error << dash
                                               << "0,70 с" << dash << "не читается";
    QTest::newRow("no sound file at all") << 7 << "07_Ticker.wav" << int(SoundFile::Problem::NotWav) << 0 << 0
                                          << -200.0 << false << QList<V>{} << error << dash << "0,70 с" << dash
                                          << "не звук";
    QTest::newRow("too long") << 8 << "08_start.wav" << none << 3400 << 0 << -3.5 << false << QList<V>{V::TooLong}
                              << warning << "3,40 с" << "3,00 с" << "−3,5" << "слишком длинный";
    // A declared length above the real one changes the length cell: 1100 of 2500 ms becomes "1,10
    // из 2,50 с".
    QTest::newRow("truncated") << 10 << "10_hit.wav" << none << 1100 << 2500 << -9.0 << false
                               << QList<V>{V::Truncated} << warning << "1,10 из 2,50 с" << "1,50 с" << "−9,0"
                               << "оборван";
    QTest::newRow("broken-off copy told by the file alone")
        << 22 << "22_BombDeact.wav" << none << 1100 << 2500 << -9.0 << false << QList<V>{} << warning
        << "1,10 из 2,50 с" << "1,50 с" << "−9,0" << "оборван";
    QTest::newRow("head cut") << 11 << "11_medic.wav" << none << 1200 << 0 << -12.0 << false << QList<V>{V::HeadCut}
                              << information << "1,20 с" << "1,50 с" << "−12,0" << "срезано начало";
    // The text has to come from the verdict and not from the view's own sums: rows() uses a delay
    // of 40 ms, which would not skip a 150-ms sound.
    QTest::newRow("left empty") << 12 << "12_ammo.wav" << none << 150 << 0 << -12.0 << false
                                << QList<V>{V::LeftEmpty} << warning << "0,15 с" << "1,50 с" << "−12,0"
                                << "не попадёт в запись";
    // -46.24 is rounded to one decimal and shown with a decimal comma and a real minus sign, not a
    // hyphen.
    QTest::newRow("too quiet") << 13 << "13_StartReload.wav" << none << 1200 << 0 << -46.24 << false
                               << QList<V>{V::TooQuiet} << warning << "1,20 с" << "1,50 с" << "−46,2" << "очень тихий";
    QTest::newRow("clipped") << 14 << "14_EndReload.wav" << none << 1200 << 0 << 0.0 << false << QList<V>{V::Clipped}
                             << warning << "1,20 с" << "1,50 с" << "0,0" << "перегружен";
    QTest::newRow("silent") << 15 << "15_LastClip.wav" << none << 1200 << 0 << -200.0 << false
                            << QList<V>{V::Silent} << warning << "1,20 с" << "1,50 с" << dash << "тишина";
    QTest::newRow("other letter case") << 19 << "19_error.wav" << none << 1200 << 0 << -6.0 << true
                                       << QList<V>{V::OtherCase} << information << "1,20 с" << "1,50 с" << "−6,0"
                                       << "другой регистр имени";
    QTest::newRow("other letter case told by the file alone")
        << 21 << "21_radiation.WAV" << none << 1200 << 0 << -6.0 << true << QList<V>{} << information << "1,20 с"
        << "1,50 с" << "−6,0" << "другой регистр имени";
    // The verdicts are given as Clipped, TooLong but must be shown the other way round, so the
    // view may not simply join the list as it comes.
    QTest::newRow("two verdicts, in the verdicts' order")
        << 20 << "20_Anomal.wav" << none << 1700 << 0 << 0.0 << false << QList<V>{V::Clipped, V::TooLong} << warning
        << "1,70 с" << "1,50 с" << "0,0" << "слишком длинный, перегружен";
    // 1700 ms is over the 1500-ms window, yet with no verdict the view must not call the sound too
    // long. It falls back to a general remark, since there is a finding.
    QTest::newRow("a finding without a verdict") << 23 << "23_Point.wav" << none << 1700 << 0 << -200.0 << false
                                                 << QList<V>{} << warning << "1,70 с" << "1,50 с" << dash
                                                 << "замечание к файлу";
}

void tst_SetView::rows()
{
    QFETCH(int, slot);
    QFETCH(QString, fileName);
    QFETCH(int, problem);
    QFETCH(int, soundMs);
    QFETCH(int, declaredMs);
    QFETCH(double, peakDb);
    QFETCH(bool, caseDiffers);
    QFETCH(QList<SlotVerdict>, verdicts);
    QFETCH(int, severity);
    QFETCH(QString, length);
    QFETCH(QString, window);
    QFETCH(QString, peak);
    QFETCH(QString, verdict);

    // Other than zero, so that a delay lost on its way to the pictures would show in their checks.
    constexpr int Delay = 40;
    SoundSetReport report;
    report.folder = QStringLiteral("/home/operator/sounds");
    // Slots are indexed by their own number. The table starts at slot 1, which is why it has
    // SlotCount - 1 rows and why rowOf() does the conversion.
    SlotReport &r = report.slots[slot];
    r.path = report.folder + QLatin1Char('/') + fileName;
    r.problem = SoundFile::Problem(problem);
    // Only a readable file gets a sound; for the other problems the pointer stays null, as in a
    // report on a file that could not be decoded. The wave always has level 0.5, so the peak cell
    // can match its row only if it is taken from peakDb.
    if (r.problem == SoundFile::Problem::None) {
        r.sound = square(soundMs, 0.5f);
        r.durationMs = soundMs;
    }
    r.declaredMs = declaredMs;
    r.peakDb = peakDb;
    r.caseDiffers = caseDiffers;
    r.verdicts = verdicts;
    const QString said = QStringLiteral("%1 (%2) — что-то не так").arg(slotAt(slot).caption(), fileName);
    // A severity of -1 means no finding, and then the tooltip must be empty.
    if (severity >= 0)
        report.findings << Finding{slot, Finding::Severity(severity), said};

    SoundSetView view(report, Delay, SoundSetView::Purpose::Look);
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), SlotCount - 1);
    const int row = SoundSetView::rowOf(slot);
    const auto text = [&](int column) { return table->item(row, column)->text(); };
    QCOMPARE(text(SoundSetView::NumberColumn), QString::number(slot));
    QCOMPARE(text(SoundSetView::CaptionColumn), slotAt(slot).caption());
    QCOMPARE(text(SoundSetView::FileColumn), fileName);
    QCOMPARE(text(SoundSetView::LengthColumn), length);
    QCOMPARE(text(SoundSetView::WindowColumn), window);
    QCOMPARE(text(SoundSetView::PeakColumn), peak);
    QCOMPARE(text(SoundSetView::VerdictColumn), verdict);
    // The cell has room for a few words only; the finding's full sentence is in the tooltip.
    QCOMPARE(table->item(row, SoundSetView::VerdictColumn)->toolTip(), severity >= 0 ? said : QString());

    // The picture draws this slot's sound against this slot's recording.
    auto *wave = qobject_cast<WaveformView *>(table->cellWidget(row, SoundSetView::WaveColumn));
    QVERIFY(wave);
    QCOMPARE(wave->extraDelayMs(), Delay);
    QCOMPARE(wave->windowMs(), slotAt(slot).RecordWindowMs);
    // The picture spans whichever ends last: the sound, its declared length or the recording. A
    // 500-ms sound in slot 2 gives 40 + 700 = 740 ms, the truncated sound in slot 10 its declared
    // 2500 ms.
    QCOMPARE(wave->spanMs(), std::max({soundMs, declaredMs, Delay + slotAt(slot).RecordWindowMs}));

    // Every other slot is as the empty report leaves it: missing.
    for (int other = 1; other < SlotCount; ++other) {
        // Guards against a verdict written into the wrong row: a slot report left at its defaults
        // must read as a missing file.
        if (other != slot)
            QCOMPARE(table->item(SoundSetView::rowOf(other), SoundSetView::VerdictColumn)->text(),
                     QStringLiteral("нет файла"));
    }
}

void tst_SetView::rowsFromTheRealCheck_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("verdict"); // "!" + a word: anything but that word

    QTest::newRow("a whole file") << 3 << "03_hotfire.wav" << "0,50 с" << "файл в порядке";
    QTest::newRow("a whole long file") << 8 << "08_start.wav" << "2,50 с" << "файл в порядке";
    QTest::newRow("missing") << 5 << "05_miss.wav" << "—" << "нет файла";
    QTest::newRow("a broken FLAC under a .wav name") << 6 << "06_regim.wav" << "—" << "не читается";
    QTest::newRow("text under a .wav name") << 7 << "07_Ticker.wav" << "—" << "не звук";
    QTest::newRow("the name in another letter case") << 19 << "19_error.wav" << "1,20 с" << "другой регистр имени";
    // Only the good verdict is ruled out here, which leaves the exact wording of the fault to the
    // check.
    QTest::newRow("too long for its slot") << 2 << "02_fire.wav" << "2,50 с" << "!файл в порядке";
}

void tst_SetView::rowsFromTheRealCheck()
{
    QFETCH(int, slot);
    QFETCH(QString, fileName);
    QFETCH(QString, length);
    QFETCH(QString, verdict);

    // Default options go with the delay of 0 given to the view below, so the check and the
    // pictures describe the same recording.
    const SoundSetReport report = SoundSetCheck(SoundSet(m_spoiledFolder)).run({});
    SoundSetView view(report, 0, SoundSetView::Purpose::PreFlight);
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));
    const int row = SoundSetView::rowOf(slot);
    QCOMPARE(table->item(row, SoundSetView::FileColumn)->text(), fileName);
    QCOMPARE(table->item(row, SoundSetView::LengthColumn)->text(), length);
    const QString shown = table->item(row, SoundSetView::VerdictColumn)->text();
    if (verdict.startsWith(QLatin1Char('!')))
        QVERIFY2(shown != verdict.mid(1), qPrintable(shown));
    else
        QCOMPARE(shown, verdict);

    // The findings are the check's own lines, in its order.
    QCOMPARE(itemTexts(view.findChild<QListWidget *>(QStringLiteral("findings"))), report.lines());
    // Two empty lists would also be equal, so the comparison above proves something only if the
    // check found faults.
    QVERIFY(!report.lines().isEmpty());
}

// The default button is the one that changes nothing: closing when the window is only looked at,
// cancelling before a recording. Offering the recording adds a button but does not move the
// default.
void tst_SetView::findingsAndButtons_data()
{
    QTest::addColumn<bool>("preFlight");
    QTest::addColumn<bool>("withFindings");
    QTest::addColumn<bool>("recordingOffered"); // on a connected device
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");

    const QStringList look{QStringLiteral("Прослушать"), QStringLiteral("Закрыть")};
    const QStringList preFlight{QStringLiteral("Прослушать"), QStringLiteral("Продолжить"), QStringLiteral("Отмена")};
    QTest::newRow("from the menu, with findings") << false << true << false << look << "Закрыть";
    QTest::newRow("from the menu, a clean set") << false << false << false << look << "Закрыть";
    QTest::newRow("from the menu, on a connected device")
        << false << true << true << (look + QStringList{QStringLiteral("Записать выбранные")}) << "Закрыть";
    QTest::newRow("before a recording") << true << true << false << preFlight << "Отмена";
}

void tst_SetView::findingsAndButtons()
{
    QFETCH(bool, preFlight);
    QFETCH(bool, withFindings);
    QFETCH(bool, recordingOffered);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);

    // The slots are left at their defaults and only the findings are filled in. The list must
    // follow the findings alone: without any it is empty and hidden, although the table shows the
    // slots as missing.
    SoundSetReport report;
    report.folder = QStringLiteral("/media/usb/набор/sounds");
    const QStringList lines{QStringLiteral("Выстрел (02_fire.wav) — файл не найден"),
                            QStringLiteral("Ранение (10_hit.wav) — очень тихий")};
    if (withFindings) {
        report.findings << Finding{2, Finding::Severity::Error, lines.at(0)}
                        << Finding{10, Finding::Severity::Warning, lines.at(1)};
    }
    SoundSetView view(report, 0, preFlight ? SoundSetView::Purpose::PreFlight : SoundSetView::Purpose::Look);
    if (recordingOffered)
        view.offerRecording();

    QCOMPARE(view.windowTitle(), QStringLiteral("Набор звуков — /media/usb/набор/sounds"));
    auto *findings = view.findChild<QListWidget *>(QStringLiteral("findings"));
    QCOMPARE(itemTexts(findings), withFindings ? lines : QStringList{});
    // The view is never shown, so isVisible() would be false for everything. isVisibleTo() tells
    // what would be seen once the window opens, and the button loop below depends on it too.
    QCOMPARE(findings->isVisibleTo(&view), withFindings);

    QStringList shown;
    QStringList defaults;
    for (const QPushButton *b : view.findChildren<QPushButton *>()) {
        if (!b->isVisibleTo(&view))
            continue;
        shown << b->text();
        if (b->isDefault())
            defaults << b->text();
    }
    // Both lists are sorted because findChildren() does not follow the layout; the test fixes
    // which buttons there are, not their places.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
    // Comparing lists also makes sure that there is exactly one default button among the visible
    // ones.
    QCOMPARE(defaults, QStringList{defaultButton});

    // A finding picks its slot's row.
    if (withFindings) {
        auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));
        // The first finding is picked as soon as the window is built, before anything is clicked.
        QCOMPARE(table->currentRow(), SoundSetView::rowOf(2));
        findings->setCurrentRow(1);
        QCOMPARE(table->selectedItems().value(0)->row(), SoundSetView::rowOf(10));
    }
}

// Each row names a time, a height in the picture and the colour expected there. The top row lies
// above the trace and so shows the zone's own colour; the upper and middle rows show whether a
// trace is drawn over it.
void tst_SetView::waveform_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<int>("soundMs"); // 0: no sound
    QTest::addColumn<int>("silentHeadMs");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("declaredMs");
    QTest::addColumn<int>("atMs");
    QTest::addColumn<QString>("where"); // top, upper (a quarter down), middle, column (any row)
    QTest::addColumn<QColor>("colour");

    using W = WaveformView;
    // A 1.2-s sound with 0.3 s of silence at its head, recorded from 0.2 s
    // for 0.7 s: the picture spans 1.2 s.
    const auto cut = [](const char *name, int atMs, const char *where, QColor colour) {
        // The zones, in milliseconds: skipped from 0 to 200, window from 200 to 900, lost from 900
        // to 1200. The sound itself starts at 300, so 250 is inside the window but still silent.
        QTest::newRow(name) << 200 << 700 << 1200 << 300 << 0.5 << 0 << atMs << QString::fromLatin1(where) << colour;
    };
    cut("the part the delay skips is shaded", 100, "top", W::SkippedColor);
    cut("silence in the skipped part: the centre line, not recorded", 100, "middle", W::LostColor);
    cut("silence in the skipped part: nothing above it", 100, "upper", W::SkippedColor);
    cut("a silent head inside the window: nothing above the centre", 250, "upper", W::WindowColor);
    cut("a silent head inside the window: its centre line", 250, "middle", W::WaveColor);
    cut("sound inside the window", 600, "upper", W::WaveColor);
    cut("the window marked", 600, "top", W::WindowColor);
    cut("the window's start", 200, "top", W::EdgeColor);
    cut("the window's end", 900, "top", W::EdgeColor);
    cut("a cut end: the sound after the window in red", 1100, "upper", W::LostColor);
    cut("after the window, above the sound: the ground", 1100, "top", W::GroundColor);

    const auto fits = [](const char *name, int atMs, const char *where, QColor colour) {
        // Window from 0 to 700, sound from 0 to 500, so the picture spans 700 ms and the time 650
        // is in the window but after the sound.
        QTest::newRow(name) << 0 << 700 << 500 << 0 << 0.5 << 0 << atMs << QString::fromLatin1(where) << colour;
    };
    fits("no delay: the window starts at once", 0, "top", W::EdgeColor);
    fits("no delay: nothing shaded", 100, "top", W::WindowColor);
    fits("a sound that fits: recorded", 300, "upper", W::WaveColor);
    fits("after the sound's end: no trace", 650, "middle", W::WindowColor);
    QTest::newRow("a quiet sound stays near the centre")
        << 0 << 700 << 500 << 0 << 0.05 << 0 << 300 << "upper" << W::WindowColor;
    QTest::newRow("a quiet sound: its trace") << 0 << 700 << 500 << 0 << 0.05 << 0 << 300 << "middle" << W::WaveColor;
    // A length of 0 makes waveform() pass a null sound, and then not even a centre line may be
    // drawn.
    QTest::newRow("no sound: the window alone") << 0 << 700 << 0 << 0 << 0.0 << 0 << 300 << "middle" << W::WindowColor;
    // The sound stops at 1100 ms but 2500 are declared, so 2000 is in the missing part. Hatching
    // leaves gaps, and the row it crosses in a given column is not fixed, so the whole column is
    // searched.
    QTest::newRow("a broken-off copy: the missing part hatched")
        << 0 << 1500 << 1100 << 0 << 0.5 << 2500 << 2000 << "column" << W::LostColor;
    QTest::newRow("a broken-off copy: recorded up to its end")
        << 0 << 1500 << 1100 << 0 << 0.5 << 2500 << 1000 << "upper" << W::WaveColor;
}

void tst_SetView::waveform()
{
    QFETCH(int, delayMs);
    QFETCH(int, windowMs);
    QFETCH(int, soundMs);
    QFETCH(int, silentHeadMs);
    QFETCH(double, level);
    QFETCH(int, declaredMs);
    QFETCH(int, atMs);
    QFETCH(QString, where);
    QFETCH(QColor, colour);

    WaveformView view;
    view.resize(240, 40);
    view.setSound(soundMs > 0 ? square(soundMs, float(level), silentHeadMs) : nullptr, declaredMs);
    view.setRecording(delayMs, windowMs);
    // grab() paints the widget without showing it. The conversion drops the alpha channel, so the
    // pixels can be compared with the opaque colours exactly.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // On a scaled display the grabbed image would be larger than the widget, and the positions
    // below would hit the wrong pixels.
    QCOMPARE(image.size(), QSize(240, 40));
    // The end of the span must fall on the last column, 239 of 0 to 239; this also fixes the scale
    // for the times looked up next.
    QCOMPARE(view.columnAt(std::max({soundMs, declaredMs, delayMs + windowMs})), 239);

    const int x = view.columnAt(atMs);
    const int middle = image.height() / 2;
    if (where == QLatin1String("column")) {
        bool found = false;
        for (int y = 0; y < image.height(); ++y)
            found = found || image.pixelColor(x, y) == colour;
        QVERIFY2(found, qPrintable(QStringLiteral("no pixel of %1 in column %2").arg(colour.name()).arg(x)));
        return;
    }
    // In a picture 40 pixels high these are rows 1, 10 and 20. A trace at level 0.5 reaches row
    // 10, and one at 0.05 stays close to the centre, which is how the rows tell a loud sound from
    // a quiet one.
    const int y = where == QLatin1String("top") ? 1 : where == QLatin1String("upper") ? middle / 2 : middle;
    QCOMPARE(image.pixelColor(x, y), colour);
}

// Only a mouse click on Продолжить may start the recording. Enter must not do it even when the key
// goes to that very button, so a key pressed out of habit cannot set off a recording over the
// findings.
void tst_SetView::preFlight_data()
{
    QTest::addColumn<QString>("target"); // the widget the key goes to
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("goesOn");

    const QString escape = QStringLiteral("Escape");
    const QString enter = QStringLiteral("Enter");
    QTest::newRow("Escape in the table") << "slots" << escape << false;
    QTest::newRow("Escape on Продолжить") << "goOn" << escape << false;
    QTest::newRow("Enter in the table") << "slots" << enter << false;
    QTest::newRow("Enter on Прослушать") << "play" << enter << false;
    QTest::newRow("Enter on Продолжить") << "goOn" << enter << false;
    QTest::newRow("keypad Enter in the findings") << "findings" << "keypad Enter" << false;
    QTest::newRow("a click on Отмена") << "cancel" << "click" << false;
    QTest::newRow("a click on Продолжить") << "goOn" << "click" << true;
    // No target, because the close request goes to the main window behind the dialog and not to a
    // widget in it.
    QTest::newRow("a close request of the window") << "" << "close" << false;
}

void tst_SetView::preFlight()
{
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(bool, goesOn);

    WindowStart start;
    start.soundFolder = m_spoiledFolder;
    // The dialog has to open as a real modal window here, since the test sends it real keys and
    // clicks.
    start.realBoxes = true;
    Harness h(start);
    h.port.open();
    h.window->applyConnectedView();
    QVERIFY(h.show());

    QStringList findingsShown;
    // Set up before the recording is started, because RecAllBtnClick() does not return while the
    // dialog is open. The lambda runs during that time and answers it.
    WhileModal act([&](QWidget *modal) {
        auto *view = qobject_cast<SoundSetView *>(modal);
        QVERIFY(view);
        // Read before the answer is given, while the view still exists.
        findingsShown = itemTexts(view->findChild<QListWidget *>(QStringLiteral("findings")));
        // A playable row, so Прослушать takes keys.
        view->findChild<QTableWidget *>(QStringLiteral("slots"))->selectRow(SoundSetView::rowOf(3));
        if (answer == QLatin1String("close")) {
            h.window->close();
            return;
        }
        auto *to = view->findChild<QWidget *>(target);
        // A disabled widget would ignore the key or click, and the rows that expect no recording
        // would not be testing the answer.
        QVERIFY(to && to->isEnabled());
        if (answer == QLatin1String("click"))
            QTest::mouseClick(to, Qt::LeftButton);
        else if (answer == QLatin1String("Escape"))
            QTest::keyClick(to, Qt::Key_Escape);
        else if (answer == QLatin1String("Enter"))
            QTest::keyClick(to, Qt::Key_Return);
        else
            QTest::keyClick(to, Qt::Key_Enter, Qt::KeypadModifier);
    });
    // The recording's end, when it goes on, is told in a box of its own.
    QString told;
    // Looks every 10 ms for a message box, because the box opens inside RecAllBtnClick() and would
    // hold the test there for ever. In the rows that do not go on no box appears and told stays
    // empty.
    QTimer endBox;
    endBox.setInterval(10);
    QObject::connect(&endBox, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            told = box->text();
            box->accept();
        }
    });
    endBox.start();
    h.window->RecAllBtnClick();
    endBox.stop();

    QVERIFY(act.done());
    QVERIFY(!act.leftOpen());
    // The dialog must show the same lines as a check run directly on the folder. Their number also
    // appears in the closing message compared next.
    QCOMPARE(findingsShown, SoundSetCheck(SoundSet(m_spoiledFolder)).run({}).lines());
    QCOMPARE(told, goesOn ? QStringLiteral("Набор записан: 25 слотов. Замечаний проверки, с которыми запись "
                                           "продолжена: %1.")
                                .arg(findingsShown.size())
                          : QString());
    const QByteArray sent = h.port.sentBytes();
    QCOMPARE(countByte(sent, CmdPrepare), goesOn ? SlotCount : 0);
    // Nothing at all may reach the port unless the operator goes on, so the question has to be
    // asked before the first command is sent.
    QCOMPARE(sent.isEmpty(), !goesOn);
    QVERIFY(!h.window->jobRunning());

    if (answer == QLatin1String("close")) {
        // The window stays until the handler is done; then the program
        // ends through the shut-down step, and 0x65 is the last byte.
        QCOMPARE(h.end.requests, 1);
        QVERIFY(h.window->isVisible());
        // The shut-down step comes before the window is destroyed. The port object belongs to the
        // harness, not to the window, so what was sent can still be read afterwards, and it must
        // be that one byte alone.
        h.window->FormDestroy();
        h.window.reset();
        QCOMPARE(h.port.sentBytes(), QByteArray(1, char(CmdDisconnect)));
    } else {
        QCOMPARE(h.end.requests, 0);
    }
}

void tst_SetView::lookFromTheMenu()
{
    WindowStart start;
    start.soundFolder = m_spoiledFolder;
    Harness h(start);
    QVERIFY(h.show());
    // Through the computer whatever the radio pair says.
    h.child<QRadioButton>("ViaISD")->setChecked(true);
    h.port.open();

    QString title;
    // Starts as true so that the check below fails if the handler never sees the dialog.
    bool missingPlayable = true;
    // Called with each dialog the window opens, in place of an operator. Dialogs of another type
    // are passed over, and the variables are captured by reference to be compared after the click
    // handler has returned.
    h.boxes.onDialog = [&](QDialog &dialog) {
        auto *view = qobject_cast<SoundSetView *>(&dialog);
        if (!view)
            return false;
        title = view->windowTitle();
        auto *table = view->findChild<QTableWidget *>(QStringLiteral("slots"));
        auto *play = view->findChild<QPushButton *>(QStringLiteral("play"));
        // Slot 5 has no file, so there is nothing to play and the button must be disabled. Slot 4
        // is a whole file, and slot 19 one under another letter case.
        table->selectRow(SoundSetView::rowOf(5));
        missingPlayable = play->isEnabled();
        table->selectRow(SoundSetView::rowOf(4));
        QTest::mouseClick(play, Qt::LeftButton);
        table->selectRow(SoundSetView::rowOf(19));
        QTest::mouseClick(play, Qt::LeftButton);
        return false;
    };
    h.window->SoundSetClick();

    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 1);
    QCOMPARE(title, QStringLiteral("Набор звуков — %1").arg(m_spoiledFolder));
    QVERIFY(!missingPlayable);
    QStringList played;
    for (const RecordingPlayer::Play &p : h.player.plays())
        played << p.path;
    const SoundSet set(m_spoiledFolder);
    // The path for slot 19 is the name found on disk, not the set's own spelling, which would not
    // open on a case-sensitive file system.
    QCOMPARE(played, (QStringList{set.filePath(slotAt(4)), QDir(m_spoiledFolder).filePath(QStringLiteral("19_error.wav"))}));
    // The port is open and ViaISD is chosen, so a playback sent to the device would leave bytes
    // here.
    QVERIFY(h.port.sentBytes().isEmpty());
}

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(tst_SetView)
#include "tst_setview.moc"
