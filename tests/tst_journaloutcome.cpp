// "Журнал…" says what a job came to where a 1024-px screen shows it: a
// verify's findings as its outcome, in red; a failure's text whole,
// wrapped in its row; the operator's Отмена before a recording in grey, not
// as a failure; and a folder that cannot be shown told, with its path to
// copy. The view is made straight from a journal file, offscreen.

#include "JobTexts.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "JournalView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Look { Plain, Fault, Choice };

// Where the view asks the desktop to open a folder.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

// A verify's counts; its outcome is its own (after a record, the line's is
// the record's).
QJsonObject verifyCounts(const QList<int> &notOk, const QString &outcome)
{
    QJsonArray slots;
    for (int slot : notOk)
        slots.append(slot);
    return QJsonObject{{QStringLiteral("outcome"), outcome},
                       {QStringLiteral("heard"), outcome == QLatin1String("done") ? 25 : 3},
                       {QStringLiteral("verdicts"), QJsonObject{{QStringLiteral("ok"), 25 - int(notOk.size())},
                                                                {QStringLiteral("wrong"), int(notOk.size())}}},
                       {QStringLiteral("notOk"), slots}};
}

} // namespace

Q_DECLARE_METATYPE(Look)

class TestJournalOutcome final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcome_data();
    void outcome();
    void folderNotShown();
};

void TestJournalOutcome::outcome_data()
{
    QTest::addColumn<QString>("frontEnd");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<int>>("notOk"); // {-1}: no verify ran
    QTest::addColumn<QString>("verified"); // the verify's own outcome
    QTest::addColumn<QString>("text");     // what the outcome column says
    QTest::addColumn<Look>("look");

    const QList<int> none{-1};
    const QString died = JobTexts::lineDied(QStringLiteral("Запись прервана на слоте 12 из 25"),
                                            QStringLiteral("Ошибка записи в порт /dev/ttyUSB0"),
                                            QStringLiteral("запишите набор заново"));
    QTest::newRow("verify with findings") << "window" << "verify" << "done" << -1 << "" << QList<int>{3, 4} << "done"
                                          << "проверено, замечания: 3, 4" << Look::Fault;
    QTest::newRow("verify without findings") << "cli" << "verify" << "done" << -1 << "" << QList<int>{} << "done"
                                             << "проверено, замечаний нет" << Look::Plain;
    QTest::newRow("record --verify, both done") << "cli" << "record" << "done" << -1 << "" << QList<int>{7} << "done"
                                                << "проверено, замечания: 7" << Look::Fault;
    // Recorded, but the hearing after it ended early: nothing to call checked.
    QTest::newRow("record --verify, the verify failed") << "cli" << "record" << "done" << -1 << "" << QList<int>{2}
                                                        << "failed" << "готово" << Look::Plain;
    QTest::newRow("record done") << "window" << "record" << "done" << -1 << "" << none << "" << "готово" << Look::Plain;
    QTest::newRow("record, the line died") << "window" << "record" << "failed" << 12 << died << none << ""
                                           << QStringLiteral("отказ на слоте 12: ") + died << Look::Fault;
    QTest::newRow("record, Отмена in the question") << "window" << "record" << "refused" << -1
                                                    << JobTexts::findingsDeclined() << none << "" << "отменено"
                                                    << Look::Choice;
    // A refusal the operator did not choose stays a fault.
    QTest::newRow("record refused, no sound output") << "window" << "record" << "refused" << -1
                                                     << "Нет вывода звука" << none << "" << "Нет вывода звука"
                                                     << Look::Fault;
}

void TestJournalOutcome::outcome()
{
    QFETCH(QString, frontEnd);
    QFETCH(QString, job);
    QFETCH(QString, outcome);
    QFETCH(int, slot);
    QFETCH(QString, message);
    QFETCH(QList<int>, notOk);
    QFETCH(QString, verified);
    QFETCH(QString, text);
    QFETCH(Look, look);

    QTemporaryDir state;
    const QString path = state.filePath(QStringLiteral("journal.jsonl"));
    Journal journal(path);
    JournalEntry entry;
    entry.frontEnd = frontEnd;
    entry.job = job;
    entry.port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // A long folder, as sets kept on a mounted stick have.
    entry.folder = QStringLiteral("/media/technician/KINGSTON/laser tag/sounds of the club/2026 december set");
    entry.fingerprint = QStringLiteral("0123456789abcdef0123456789abcdef");
    entry.outcome = outcome;
    entry.slot = slot;
    entry.message = message;
    if (notOk != QList<int>{-1})
        entry.verify = verifyCounts(notOk, verified);
    QVERIFY(journal.append(entry.toJson()).isEmpty());

    // What a 1024×768 screen leaves for a dialog.
    JournalView view(path);
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("entries"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->horizontalHeaderItem(JournalView::OutcomeColumn)->text(), QStringLiteral("Итог"));
    // In the first columns.
    QVERIFY(table->horizontalHeader()->visualIndex(JournalView::OutcomeColumn) <= 2);

    QTableWidgetItem *item = table->item(0, JournalView::OutcomeColumn);
    QCOMPARE(item->text(), text);
    const QBrush brush = item->foreground();
    switch (look) {
    case Look::Plain:
        QCOMPARE(brush.style(), Qt::NoBrush);
        break;
    case Look::Fault:
        QVERIFY(brush.style() != Qt::NoBrush);
        QVERIFY2(brush.color().red() > 2 * brush.color().green() && brush.color().red() > 2 * brush.color().blue(),
                 qPrintable(brush.color().name()));
        break;
    case Look::Choice:
        QVERIFY(brush.style() != Qt::NoBrush);
        QVERIFY2(brush.color().red() == brush.color().green() && brush.color().green() == brush.color().blue()
                     && brush.color() != table->palette().color(QPalette::Text),
                 qPrintable(brush.color().name()));
        break;
    }
    // Why it was not recorded is a hover away.
    if (!message.isEmpty())
        QVERIFY2(item->toolTip().contains(message), qPrintable(item->toolTip()));

    // Seen whole without scrolling: the column ends inside the table, and
    // its row is tall enough for the text wrapped at the column's width.
    const int left = table->columnViewportPosition(JournalView::OutcomeColumn);
    const int width = table->columnWidth(JournalView::OutcomeColumn);
    QVERIFY2(left >= 0 && left + width <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 + %2 > %3").arg(left).arg(width).arg(table->viewport()->width())));
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QRect needed = QFontMetrics(table->font())
                             .boundingRect(QRect(0, 0, width - 2 * margin, 100000), Qt::TextWordWrap, text);
    QVERIFY2(needed.width() <= width - 2 * margin && needed.height() <= table->rowHeight(0),
             qPrintable(QStringLiteral("%1×%2 in %3×%4").arg(needed.width()).arg(needed.height())
                            .arg(width).arg(table->rowHeight(0))));
}

void TestJournalOutcome::folderNotShown()
{
    QTemporaryDir state;
    const QString path = state.filePath(QStringLiteral("deep/journal.jsonl"));
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    JournalView view(path);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *status = view.findChild<QLabel *>(QStringLiteral("status"));
    auto *button = view.findChild<QPushButton *>(QStringLiteral("openFolder"));
    QVERIFY(status && button);

    // A desktop that opens folders: nothing to tell.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString before = status->text();
    button->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(status->text(), before);

    // The offscreen platform opens nothing, as a desktop without a file
    // manager: the view says so, with the folder's path to copy.
    button->click();
    QVERIFY2(status->text().startsWith(QStringLiteral("Папку журнала не открыть")), qPrintable(status->text()));
    QVERIFY2(status->text().endsWith(folder), qPrintable(status->text()));
    QVERIFY(status->isVisible());
    QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

QTEST_MAIN(TestJournalOutcome)
#include "tst_journaloutcome.moc"
