// The journal view says what matters: a verify's findings as its outcome,
// in red and beside the time; a question answered Отмена grey as
// "отменено"; a failure's text whole; and a folder that cannot be shown
// said so, with its path.

#include "JobTexts.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "JournalView.h"

#include <QJsonArray>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Goes through JournalEntry::toJson, so the tests read lines in the shape the entry class itself
// produces. The notOk list is used only when the job is "verify"; for another job it is silently
// dropped. Leave slot at -1 for a line that names no slot.
QJsonObject lineOf(const QString &job, const QString &outcome, const QString &message, int slot = -1,
                   const QList<int> &notOk = {})
{
    JournalEntry entry;
    entry.frontEnd = QStringLiteral("window");
    entry.job = job;
    entry.port = QStringLiteral("/dev/ttyUSB0");
    entry.outcome = outcome;
    entry.message = message;
    entry.slot = slot;
    // A verify gets this object even when notOk is empty, so a clean verify and one with findings
    // differ only in the array: [] is expected to read "готово", [3, 4] "проверено, замечания: 3,
    // 4".
    if (job == QLatin1String("verify")) {
        QJsonArray slots;
        for (int s : notOk)
            slots.append(s);
        entry.verify = QJsonObject{{QStringLiteral("outcome"), outcome}, {QStringLiteral("heard"), 25},
                                   {QStringLiteral("verdicts"), QJsonObject{}}, {QStringLiteral("notOk"), slots}};
    }
    return entry.toJson();
}

// Must stay too long for one line of the outcome column in a window 1000 pixels wide, or the
// row-height check below proves nothing.
const QString LongFailure = QStringLiteral("Ошибка записи в порт: устройство не отвечает, адаптер вынут или кабель "
                                           "отошёл; подключите его и запишите набор заново, затем проверьте");

} // namespace

class TstJournalOutcome final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void outcomeFirstAndWrapped();
    void folderThatCannotBeShown();
};

void TstJournalOutcome::outcomes_data()
{
    QTest::addColumn<QJsonObject>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");

    const QColor red(0xb0, 0x20, 0x20);
    // The stored outcome here is "done", as in the next two rows; the red and the wording have to
    // come from the slots in notOk.
    QTest::newRow("a verify with findings")
        << lineOf(QStringLiteral("verify"), QStringLiteral("done"), {}, -1, {3, 4}) << "проверено, замечания: 3, 4" << red;
    QTest::newRow("a clean verify") << lineOf(QStringLiteral("verify"), QStringLiteral("done"), {}) << "готово"
                                    << QColor(Qt::black);
    QTest::newRow("a recording") << lineOf(QStringLiteral("record"), QStringLiteral("done"), {}) << "готово"
                                 << QColor(Qt::black);
    // The line carries the text JobTexts gives for declined findings, so this row ties that
    // message to the grey "отменено".
    QTest::newRow("the question answered Отмена")
        << lineOf(QStringLiteral("record"), QStringLiteral("refused"), JobTexts::findingsDeclined()) << "отменено"
        << QColor(0x80, 0x80, 0x80);
    // The slot number is expected in the text just as stored: 12 gives "слоте 12", with no shift
    // by one.
    QTest::newRow("a failure") << lineOf(QStringLiteral("record"), QStringLiteral("failed"),
                                         QStringLiteral("Ошибка записи в порт"), 12)
                               << "отказ на слоте 12: Ошибка записи в порт" << red;
}

void TstJournalOutcome::outcomes()
{
    QFETCH(QJsonObject, line);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QCOMPARE(JournalView::outcomeText(line), text);
    QCOMPARE(JournalView::outcomeColour(line), colour);
}

// The failure is appended first and the verify second, yet the verify is expected in row 0: the
// view lists the newest line on top. Both go in before the view is built, as nothing here asks it
// to reload.
void TstJournalOutcome::outcomeFirstAndWrapped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    Journal journal(path);
    QVERIFY(journal.append(lineOf(QStringLiteral("record"), QStringLiteral("failed"), LongFailure, 6)).isEmpty());
    QVERIFY(journal.append(lineOf(QStringLiteral("verify"), QStringLiteral("done"), {}, -1, {3, 4})).isEmpty());
    JournalView view(path);
    view.resize(1000, 480);
    view.show();
    // The cell rectangles and row heights checked below depend on the shown window's layout.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("entries"));
    QVERIFY(table);
    // Next to the time, in sight.
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Итог"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("проверено, замечания: 3, 4"));
    QVERIFY(table->visualItemRect(table->item(0, 1)).right() < table->viewport()->width());
    // The failure whole, on more than one line.
    const QTableWidgetItem *failure = table->item(1, JournalView::OutcomeColumn);
    QCOMPARE(failure->text(), QStringLiteral("отказ на слоте 6: ") + LongFailure);
    QVERIFY(table->wordWrap());
    // Wrapping is judged by height: with a font 16 pixels high, the row must be at least 32.
    QVERIFY2(table->rowHeight(1) >= 2 * table->fontMetrics().height(), qPrintable(QString::number(table->rowHeight(1))));
    QVERIFY(table->visualItemRect(failure).right() < table->viewport()->width());
}

void TstJournalOutcome::folderThatCannotBeShown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/journal.jsonl"));
    QUrl asked;
    // Stands in for the desktop's opener: it keeps the URL and returns false to report failure. It
    // holds asked by reference, so asked is declared before the view and outlives it.
    JournalView view(path, nullptr, [&asked](const QUrl &url) {
        asked = url;
        return false;
    });
    view.findChild<QPushButton *>(QStringLiteral("openFolder"))->click();
    // The folder holding the journal is asked for, not the journal file; the test itself never
    // creates "state".
    QCOMPARE(asked, QUrl::fromLocalFile(dir.filePath(QStringLiteral("state"))));
    QCOMPARE(view.statusText(), QStringLiteral("Не удалось открыть папку журнала: файловый менеджер не найден. Папка: %1")
                                    .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("state")))));
}

QTEST_MAIN(TstJournalOutcome)

#include "tst_journaloutcome.moc"
