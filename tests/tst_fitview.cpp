/*
 * Drives the main window and its sound set dialogs as a user would, with files dropped on rows,
 * buttons clicked and questions answered, then checks what the table shows and what is on disk. A
 * test starts a Harness on a set of generated tones and puts its actions into the onDialog
 * callback, which runs while a dialog is open. Results are collected in local variables there and
 * compared after the click that opened the dialog has returned. Slot 2 is too long from the start,
 * so its verdict is the usual "before" state.
 */
#include "FitAllDialog.h"
#include "MonoFile.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "SoundSetEdit.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "ToneFile.h"
#include "WaveformView.h"
#include "WindowHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds the table by its object name: "slots" in the set view, "fits" in the dialog that fits the
// whole set. The result is null if there is no such table, and callers use it directly.
QTableWidget *tableOf(QDialog &dialog, const char *name = "slots")
{
    return dialog.findChild<QTableWidget *>(QString::fromLatin1(name));
}

// Reads the cell as it is at the moment of the call, so calling it before and after an action
// shows what the action changed. rowOf() turns the slot number into a table row.
QString verdictOf(QDialog &view, int slot)
{
    return tableOf(view)->item(SoundSetView::rowOf(slot), SoundSetView::VerdictColumn)->text();
}

// The length of the sound the row's picture draws.
int pictureMs(QDialog &view, int slot)
{
    // A cell without a picture gives -1, which no real length can equal.
    auto *wave = qobject_cast<WaveformView *>(tableOf(view)->cellWidget(SoundSetView::rowOf(slot), SoundSetView::WaveColumn));
    return wave ? wave->spanMs() : -1;
}

// A file dragged from a file manager and let go over a slot's row, as Qt
// delivers it to the table.
bool dropOnRow(QDialog &view, int slot, const QString &path)
{
    QTableWidget *table = tableOf(view);
    // Scroll areas such as a table receive drag events on their viewport, and positions are
    // counted from its corner, so both the target and the point come from there.
    QWidget *viewport = table->viewport();
    const QPoint at = table->visualRect(table->model()->index(SoundSetView::rowOf(slot), SoundSetView::CaptionColumn)).center();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // sendEvent() returns only after the event is handled, so the data can live on the stack and
    // the row already shows the outcome when this function returns.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // A drag refused on entry ends here, as no drop would follow it.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// Fails the test when the button is missing or disabled, since a click on a disabled button would
// do nothing and go unnoticed. QVERIFY2 leaves only this function, so the caller's next lines
// still run.
void click(QDialog &dialog, const char *name)
{
    auto *button = dialog.findChild<QAbstractButton *>(QString::fromLatin1(name));
    QVERIFY2(button && button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// The tests share no set: init() builds a new one in a new folder before each test and each data
// row. Window and boxes live in the Harness that a test creates itself, after the files are ready.
class TstFitView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void aSoundDroppedOnARowIsFittedIntoIt();
    void whatIsNoSoundIsRefusedByName_data();
    void whatIsNoSoundIsRefusedByName();
    void fitAllShowsBeforeAndAfterAndAsksOnce_data();
    void fitAllShowsBeforeAndAfterAndAsksOnce();
    void undoPutsThePreviousFileBack();
    void aSetFromAnArchiveIsFittedIntoANewFolder();
    void aNewSetIsFilledAndSavedAsOneFile();

private:
    QString set() const { return m_dir->filePath(QStringLiteral("sounds")); }
    QString file(int slot) const { return QDir(set()).filePath(SoundSet::baseName(slotAt(slot))); }
    // The base set: every slot a short tone that records as it is.
    void writeCleanSet(const QString &folder)
    {
        QVERIFY(QDir().mkpath(folder));
        for (const SoundSlot &slot : soundSlots()) {
            if (HasFile(slot))
                QCOMPARE(writeTone(QDir(folder).filePath(SoundSet::baseName(slot)), 300, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                   200 + 40 * slot.Index),
                         QString());
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Replacing m_dir deletes the previous test's folder. The long tone is written last, over the good
// file that writeCleanSet() made for slot 2.
void TstFitView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeCleanSet(set());
    // Too long for its 0.7-s slot.
    QCOMPARE(writeTone(file(2), 1300), QString());
}

void TstFitView::aSoundDroppedOnARowIsFittedIntoIt()
{
    const QString source = m_dir->filePath(QStringLiteral("gunshot.flac"));
    // 2000 ms of tone after 250 ms of silence. The verdict expected below counts from 2,00 s, so
    // the silence is already gone from that figure.
    QCOMPARE(writeTone(source, 2000, -30, 250, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 523), QString());
    WindowStart start;
    start.soundFolder = set();
    Harness h(start);
    QVERIFY(h.show());

    QString before;
    QString after;
    int afterMs = 0;
    bool accepted = false;
    bool folderRefused = false;
    // The checks wait until the dialog is closed, because QVERIFY cannot be used in a lambda that
    // returns a value. The return value is the answer given to the dialog.
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (!qobject_cast<SoundSetView *>(&dialog))
            return false;
        before = verdictOf(dialog, 2);
        // A folder is no sound for a slot.
        folderRefused = !dropOnRow(dialog, 2, m_dir->path());
        accepted = dropOnRow(dialog, 2, source);
        after = verdictOf(dialog, 2);
        afterMs = pictureMs(dialog, 2);
        // The play button works on the selected row, and a drop is not relied on to select it.
        tableOf(dialog)->selectRow(SoundSetView::rowOf(2));
        click(dialog, "play");
        return false;
    };
    h.window->SoundSetClick();

    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 1);
    // The refused folder must not bring up an error box either; the drag is simply not accepted.
    QVERIFY(h.boxes.of(RecordingBoxes::Error).isEmpty());
    QVERIFY(folderRefused);
    QVERIFY(accepted);
    QCOMPARE(before, QStringLiteral("слишком длинный"));
    // The gains expected in this file come to −14 less the level of the tone: −14 − (−30) = +16 dB
    // here, and −14 − (−12) = −2 dB in the undo test.
    QCOMPARE(after, QStringLiteral("подогнан: обрезан с 2,00 до 0,67 с (затухание), громкость +16 дБ"));
    // The picture spans the window: the sound now ends inside it.
    QCOMPARE(afterMs, 700);
    // Прослушать plays the fitted file.
    QCOMPARE(h.player.plays().size(), 1);
    // The set's own file is played, not the dropped source, so the user hears what will be used.
    QCOMPARE(h.player.plays().first().path, file(2));
    const std::optional<MonoFile> fitted = readMono(file(2));
    QVERIFY(fitted);
    // At 44100 samples a second, 670 ms is at most 29547 samples.
    QVERIFY(fitted->samples.size() <= std::size_t(44100 * 670 / 1000));
    // A new object on the same folder sees the source and the undo step, so both are stored with
    // the set and not just held by the window.
    const SoundSetEdit edit(set());
    QCOMPARE(bytesOf(edit.currentSource(slotAt(2))), bytesOf(source));
    QVERIFY(edit.canUndo(slotAt(2)));
}

// The folder is not known until init() has run, so "<path>" holds its place in the expected text.
void TstFitView::whatIsNoSoundIsRefusedByName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("a text file") << QStringLiteral("text")
                                 << QStringLiteral("Звук для слота 2 «Выстрел» не подогнан: <path>: не звуковой файл");
    QTest::newRow("silence") << QStringLiteral("silence")
                             << QStringLiteral("Звук для слота 2 «Выстрел» не подогнан: <path>: в файле нет ничего громче "
                                               "40 дБ ниже его пика: подгонять нечего");
}

void TstFitView::whatIsNoSoundIsRefusedByName()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // Both files end in .wav, so the refusal has to come from the content and not from the name.
    const QString source = m_dir->filePath(kind + QStringLiteral(".wav"));
    if (kind == QLatin1String("text")) {
        QFile text(source);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Выстрел, дубль 3\n");
    } else {
        QCOMPARE(writeTone(source, 500, -200), QString());
    }
    const QByteArray before = bytesOf(file(2));
    WindowStart start;
    start.soundFolder = set();
    Harness h(start);
    QVERIFY(h.show());
    QString verdict;
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (qobject_cast<SoundSetView *>(&dialog)) {
            // Whether the drop was accepted does not matter here; the single error box shows that
            // the file got as far as being read.
            dropOnRow(dialog, 2, source);
            verdict = verdictOf(dialog, 2);
        }
        return false;
    };
    h.window->SoundSetClick();
    const QList<RecordingBoxes::Box> errors = h.boxes.of(RecordingBoxes::Error);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().text, error.replace(QStringLiteral("<path>"), source));
    // A refused sound leaves the row, the file and the folder as they were: same verdict, same
    // bytes, no folder for kept sources.
    QCOMPARE(verdict, QStringLiteral("слишком длинный"));
    QCOMPARE(bytesOf(file(2)), before);
    QVERIFY(!QFileInfo::exists(QDir(set()).filePath(SoundSetEdit::sourcesFolderName())));
}

// One row confirms the plan and the other cancels it. Both must be shown the same plan.
void TstFitView::fitAllShowsBeforeAndAfterAndAsksOnce_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("Подогнать") << true;
    QTest::newRow("Отмена") << false;
}

// Slots 2, 8 and 19 have faults a fit can mend, each of a different kind, and slot 5 has none to
// offer as its file is gone.
void TstFitView::fitAllShowsBeforeAndAfterAndAsksOnce()
{
    QFETCH(bool, accept);
    QCOMPARE(writeTone(file(8), 1000, -35), QString());       // too quiet
    QCOMPARE(writeTone(file(19), 1000, -6, 400), QString());  // starts late
    QVERIFY(QFile::remove(file(5)));                          // missing: no fit mends that
    const QByteArray shot = bytesOf(file(2));
    WindowStart start;
    start.soundFolder = set();
    Harness h(start);
    QVERIFY(h.show());

    QStringList planned;
    int pictures = 0;
    std::array<int, 2> shotMs{};
    QStringList verdicts;
    // Called twice, the second time from inside the first: clicking "fitAll" opens the second
    // dialog while the set view's call is still waiting. The kind of dialog tells the two apart.
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (qobject_cast<FitAllDialog *>(&dialog)) {
            QTableWidget *table = tableOf(dialog, "fits");
            for (int row = 0; row < table->rowCount(); ++row) {
                // Joins the slot number and the fault found, such as "2 слишком длинный", so one
                // list checks which rows there are, their order and their reasons.
                planned << table->item(row, FitAllDialog::NumberColumn)->text() + QLatin1Char(' ')
                               + table->item(row, FitAllDialog::FoundColumn)->text();
                for (int column : {FitAllDialog::BeforeColumn, FitAllDialog::AfterColumn})
                    pictures += qobject_cast<WaveformView *>(table->cellWidget(row, column)) ? 1 : 0;
            }
            // Slot 2's sound now and fitted, as the pictures span them.
            for (int i : {0, 1})
                shotMs[std::size_t(i)] = qobject_cast<WaveformView *>(
                                             table->cellWidget(0, i == 0 ? FitAllDialog::BeforeColumn : FitAllDialog::AfterColumn))
                                             ->spanMs();
            return accept;
        }
        if (!qobject_cast<SoundSetView *>(&dialog))
            return false;
        // Returns only after the question is answered and the fits, if accepted, are done, so the
        // verdicts read next are the final ones.
        click(dialog, "fitAll");
        for (int slot : {2, 5, 8, 19})
            verdicts << verdictOf(dialog, slot);
        return false;
    };
    h.window->SoundSetClick();

    // The set view and the one question.
    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 2);
    // Slot 5 is not in the plan, because there is no sound to work from.
    QCOMPARE(planned, (QStringList{QStringLiteral("2 слишком длинный"), QStringLiteral("8 очень тихий"),
                                   QStringLiteral("19 тишина в начале")}));
    // Three rows with a picture before and a picture after.
    QCOMPARE(pictures, 6);
    // The first picture spans the whole 1300 ms sound. The second spans the 700 ms window,
    // although the fitted sound ends at 670 ms.
    QCOMPARE(shotMs, (std::array<int, 2>{1300, 700}));
    if (accept) {
        // The gains follow the tones: −14 − (−35) = +21 dB for slot 8 and −14 − (−6) = −8 dB for
        // slot 19. The missing file keeps its verdict.
        QCOMPARE(verdicts, (QStringList{QStringLiteral("подогнан: обрезан с 1,30 до 0,67 с (затухание), громкость −8 дБ"),
                                        QStringLiteral("нет файла"), QStringLiteral("подогнан: громкость +21 дБ"),
                                        QStringLiteral("подогнан: громкость −8 дБ")}));
        QVERIFY(bytesOf(file(2)) != shot);
        QVERIFY(SoundSetEdit(set()).canUndo(slotAt(19)));
    } else {
        QCOMPARE(verdicts, (QStringList{QStringLiteral("слишком длинный"), QStringLiteral("нет файла"),
                                        QStringLiteral("очень тихий"), QStringLiteral("тишина в начале")}));
        QCOMPARE(bytesOf(file(2)), shot);
        // Planning alone must leave no trace: after a cancel there is not even a folder for kept
        // sources.
        QVERIFY(!QFileInfo::exists(QDir(set()).filePath(SoundSetEdit::sourcesFolderName())));
    }
}

void TstFitView::undoPutsThePreviousFileBack()
{
    const QByteArray before = bytesOf(file(2));
    const QString source = m_dir->filePath(QStringLiteral("shot.wav"));
    QCOMPARE(writeTone(source, 400, -12), QString());
    WindowStart start;
    start.soundFolder = set();
    Harness h(start);
    QVERIFY(h.show());
    QStringList verdicts;
    // Both start as true, so the checks below also fail if the dialog never opened and the
    // callback never ran.
    bool undoAtFirst = true;
    bool undoAfter = true;
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (!qobject_cast<SoundSetView *>(&dialog))
            return false;
        auto *undo = dialog.findChild<QPushButton *>(QStringLiteral("undo"));
        // The undo button follows the selected row, so the row has to be selected before the
        // button's state means anything.
        tableOf(dialog)->selectRow(SoundSetView::rowOf(2));
        undoAtFirst = undo->isEnabled();
        dropOnRow(dialog, 2, source);
        verdicts << verdictOf(dialog, 2);
        click(dialog, "undo");
        verdicts << verdictOf(dialog, 2);
        // There was one fit, so one undo uses up the history and the button must go grey again.
        undoAfter = undo->isEnabled();
        return false;
    };
    h.window->SoundSetClick();
    QVERIFY(h.boxes.of(RecordingBoxes::Error).isEmpty());
    QVERIFY(!undoAtFirst);
    QVERIFY(!undoAfter);
    QCOMPARE(verdicts, (QStringList{QStringLiteral("подогнан: громкость −2 дБ"), QStringLiteral("слишком длинный")}));
    // The old file comes back byte for byte; it is restored and not made anew.
    QCOMPARE(bytesOf(file(2)), before);
    // The fitted file and the source are kept for a redo.
    QVERIFY(SoundSetEdit(set()).canRedo(slotAt(2)));
}

void TstFitView::aSetFromAnArchiveIsFittedIntoANewFolder()
{
    const QString zip = m_dir->filePath(QStringLiteral("arena.zip"));
    QCOMPARE(SoundSetArchive::packSet(SoundSet(set()), zip).error, QString());
    // Kept to show at the end that dropping a sound on a set from an archive does not touch the
    // archive.
    const QByteArray packed = bytesOf(zip);
    const QString source = m_dir->filePath(QStringLiteral("shot.wav"));
    QCOMPARE(writeTone(source, 400, -12), QString());
    const QString folder = m_dir->filePath(QStringLiteral("fitted"));
    // The target folder has to exist for the chooser to select it, and it is left empty for the
    // new set.
    QVERIFY(QDir().mkpath(folder));

    WindowStart start;
    start.soundFolder = zip;
    Harness h(start);
    QVERIFY(h.show());
    QCOMPARE(h.window->soundSet().displayFolder(), zip);
    QString asked;
    // Answers yes and keeps the text, which must warn that the set will be written to a new
    // folder.
    h.boxes.onQuestion = [&](const QString &text) {
        asked = text;
        return true;
    };
    QString title;
    h.boxes.onDialog = [&](QDialog &dialog) {
        // File choosers come through the same hook as the program's own dialogs, so they are told
        // apart by type first.
        if (auto *chooser = qobject_cast<QFileDialog *>(&dialog)) {
            chooser->selectFile(folder);
            return true;
        }
        if (!qobject_cast<SoundSetView *>(&dialog))
            return false;
        // The question and the folder chooser both come up during this drop. By the time it
        // returns, the view has moved to the new folder, which the title read next shows.
        dropOnRow(dialog, 2, source);
        title = dialog.windowTitle();
        return false;
    };
    h.window->SoundSetClick();

    QCOMPARE(asked, QStringLiteral("Набор %1 открыт из архива и не меняется. Подогнанный набор будет записан в новую "
                                   "папку: сначала туда скопируются все файлы набора.")
                        .arg(zip));
    QVERIFY(h.boxes.of(RecordingBoxes::Error).isEmpty());
    QCOMPARE(title, QStringLiteral("Набор звуков — %1").arg(folder));
    // The window itself now works on the folder, not just the dialog, so later changes go there.
    QCOMPARE(h.window->soundSet().folder(), folder);
    QCOMPARE(bytesOf(zip), packed);
    // The whole set came along, and slot 2 holds the fit.
    QCOMPARE(bytesOf(QDir(folder).filePath(QStringLiteral("05_miss.wav"))), bytesOf(file(5)));
    QVERIFY(SoundSetEdit(folder).currentFit(slotAt(2)));
}

void TstFitView::aNewSetIsFilledAndSavedAsOneFile()
{
    const QString source = m_dir->filePath(QStringLiteral("miss.wav"));
    QCOMPARE(writeTone(source, 400, -12), QString());
    // An empty folder is the starting point for a new set, so each slot begins as "нет файла".
    const QString fresh = m_dir->filePath(QStringLiteral("new set"));
    QVERIFY(QDir().mkpath(fresh));
    const QString zip = m_dir->filePath(QStringLiteral("new set.zip"));

    WindowStart start;
    start.soundFolder = set();
    Harness h(start);
    QVERIFY(h.show());
    QStringList verdicts;
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (auto *chooser = qobject_cast<QFileDialog *>(&dialog)) {
            // One callback serves two choosers: the one that saves is given the archive, the one
            // that opens is given the empty folder.
            chooser->selectFile(chooser->acceptMode() == QFileDialog::AcceptSave ? zip : fresh);
            return true;
        }
        if (!qobject_cast<SoundSetView *>(&dialog))
            return false;
        for (int slot : {2, 5})
            verdicts << verdictOf(dialog, slot);
        dropOnRow(dialog, 5, source);
        verdicts << verdictOf(dialog, 5);
        return false;
    };
    // Making the set also opens the set view on it, which is where the drop above takes place.
    h.window->menu().NewSetClick();
    QCOMPARE(h.window->soundSet().folder(), fresh);
    QCOMPARE(verdicts, (QStringList{QStringLiteral("нет файла"), QStringLiteral("нет файла"),
                                    QStringLiteral("подогнан: громкость −2 дБ")}));

    h.window->menu().SaveSetAsClick();
    const QList<RecordingBoxes::Box> told = h.boxes.of(RecordingBoxes::Information);
    // The save reports once, in an information box. Its text is checked at both ends, which leaves
    // out the long list of missing files in the middle.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().text.startsWith(QStringLiteral("Набор сохранён в %1: файлов набора — 1, нет: 01_Glowl.wav, ")
                                              .arg(zip)),
             qPrintable(told.first().text));
    // Slot 5 had no file before its fit, and 2 files are kept for it. In tst_fitcli.cpp a slot
    // that already had a file counts 3.
    QVERIFY2(told.first().text.endsWith(QStringLiteral("; исходные файлы: 1 слот, 2 файла.")), qPrintable(told.first().text));
    // Opening the archive as a set proves that it can be read back, with slot 5 filled and slot 2
    // still empty.
    const SoundSet saved(zip);
    QVERIFY(saved.file(slotAt(5)).exists);
    QVERIFY(!saved.file(slotAt(2)).exists);
}

// The tests create real widgets, so they need the full application object, unlike the command line
// tests.
QTEST_MAIN(TstFitView)
#include "tst_fitview.moc"
