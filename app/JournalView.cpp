/*
 * Shows the journal as a table that can be narrowed to one day. The constructor reads the file
 * once, sorts its lines and collects their days, so lines written later appear only in a new view.
 * The day box drives the table: a choice in it, or a call from outside, ends in showDay, which
 * rebuilds the rows from the lines kept in memory. The text and the colour of an outcome are
 * worked out separately but rest on the same two helpers, so a change to one usually concerns the
 * other.
 */
#include "JournalView.h"

#include "Journal.h"
#include "JournalEntry.h"
#include "JobTexts.h"
#include "JournalTexts.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The day is that of the operator's clock, not of the stored time: a job at 23:30 UTC belongs to
// the next day at UTC+3. The filter, the counts and the table all use this function, so they agree
// on where a day ends.
QDate dayOf(const QJsonObject &line)
{
    return JournalEntry::timeOf(line).toLocalTime().date();
}

} // namespace

JournalView::JournalView(QString path, QWidget *parent, FolderOpener open)
    : QDialog(parent)
    , m_path(std::move(path))
    , m_open(open ? std::move(open) : FolderOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
{
    setWindowTitle(QStringLiteral("Журнал"));
    QString error;
    m_lines = Journal::read(m_path, &error);
    // The reversal decides between equal times, because the stable sort below keeps their order.
    // Read as A 10:00, B 10:00, C 09:00, the lines become C, B, A and then B, A, C, so the later
    // of two equal lines comes first.
    std::reverse(m_lines.begin(), m_lines.end());
    // A line of another clock (a laptop that travelled) sorts by its time.
    std::stable_sort(m_lines.begin(), m_lines.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return JournalEntry::timeOf(a) > JournalEntry::timeOf(b);
    });
    // The days inherit the newest-first order of the sorted lines. A line without a valid time
    // adds no day and can be seen only under "Все дни".
    for (const QJsonObject &line : m_lines) {
        const QDate day = dayOf(line);
        if (day.isValid() && !m_days.contains(day))
            m_days << day;
    }

    m_dayBox = new QComboBox(this);
    m_dayBox->setObjectName(QStringLiteral("days"));
    // The invalid date stored here is what showDay takes for "no filter", so choosing this item
    // needs no special case.
    m_dayBox->addItem(QStringLiteral("Все дни"), QDate());
    for (const QDate &day : m_days) {
        const auto count = std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QJsonObject &l) { return dayOf(l) == day; });
        m_dayBox->addItem(QStringLiteral("%1 — работ: %2").arg(day.toString(QStringLiteral("dd.MM.yyyy"))).arg(count), day);
    }

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("entries"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Итог"), QStringLiteral("Работа"),
                                        QStringLiteral("Порт"), QStringLiteral("Проверка"), QStringLiteral("Набор"),
                                        QStringLiteral("Откуда")});
    // A failure's text is read whole, on as many lines as it takes.
    m_table->setWordWrap(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(OutcomeColumn, QHeaderView::Stretch);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *folder = new QPushButton(QStringLiteral("Открыть папку журнала"), this);
    folder->setObjectName(QStringLiteral("openFolder"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("День:"), this));
    top->addWidget(m_dayBox);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(folder);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table);
    layout->addWidget(m_status);
    layout->addLayout(bottom);

    // Connected only once the box is filled and the table exists. The first addItem already moves
    // the current index from -1 to 0, and a connection made before it would have called showDay
    // with m_table still null.
    connect(m_dayBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { showDay(m_dayBox->itemData(index).toDate()); });
    connect(folder, &QPushButton::clicked, this, &JournalView::openFolder);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The error is tested first, so that a journal that could not be read is not reported as one
    // with nothing in it.
    if (!error.isEmpty())
        m_status->setText(QStringLiteral("Журнал не прочитать: %1").arg(error));
    else if (m_lines.isEmpty())
        m_status->setText(QStringLiteral("В журнале пока ничего нет: %1").arg(QDir::toNativeSeparators(m_path)));
    else
        m_status->setText(QDir::toNativeSeparators(m_path));
    // The box already stands on "Все дни", so this call changes no index and fills the table
    // directly.
    showDay({});
    resize(900, 480);
}

void JournalView::showDay(QDate day)
{
    // A day other than the current one takes two passes: setCurrentIndex emits the signal, whose
    // handler calls showDay again, and that call finds the index already current and fills the
    // table. Without the return the rows would be built twice. A valid day that the box does not
    // list gives -1 and leaves the table empty.
    const int index = m_dayBox->findData(day);
    if (index >= 0 && index != m_dayBox->currentIndex()) {
        // Through the box, so that it shows the day too.
        m_dayBox->setCurrentIndex(index);
        return;
    }
    m_table->setRowCount(0);
    for (const QJsonObject &line : m_lines) {
        if (day.isValid() && dayOf(line) != day)
            continue;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        // The order must follow the Column enum, since the loop below uses the position as the
        // column number.
        const QString texts[ColumnCount]{JournalTexts::time(line), outcomeText(line),       JournalTexts::job(line),
                                          JournalTexts::port(line), JournalTexts::verify(line), JournalTexts::set(line),
                                          JournalTexts::frontEnd(line)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setToolTip(texts[column]);
            m_table->setItem(row, column, item);
        }
        m_table->item(row, OutcomeColumn)->setForeground(outcomeColour(line));
    }
    m_table->resizeColumnsToContents();
    // The outcome wraps within a third of the view rather than push the
    // other columns off it.
    m_table->setColumnWidth(OutcomeColumn, std::min(m_table->columnWidth(OutcomeColumn), 320));
    // Row heights come last, because the height of wrapped text depends on the column widths set
    // above.
    m_table->resizeRowsToContents();
}

namespace {

// A line with no "verify" object or no "notOk" array gives an empty list, since Qt's JSON getters
// return empty values for what is absent. Callers can therefore ask about any line.
QList<int> notOkSlots(const QJsonObject &line)
{
    QList<int> slots;
    for (const QJsonValue &slot : line.value(QStringLiteral("verify")).toObject().value(QStringLiteral("notOk")).toArray())
        slots << slot.toInt();
    return slots;
}

// A refusal is told apart by its exact message. If the wording of findingsDeclined changes, lines
// already written with the old text count as ordinary refusals and turn red.
bool declined(const QJsonObject &line)
{
    return line.value(QStringLiteral("outcome")).toString() == QLatin1String("refused")
           && line.value(QStringLiteral("message")).toString() == JobTexts::findingsDeclined();
}

} // namespace

// Being declined is tested first, then a finished job with findings: "done" with slots 3 and 7
// reads "проверено, замечания: 3, 7". Findings on a job that did not end as "done" are not listed
// here.
QString JournalView::outcomeText(const QJsonObject &line)
{
    if (declined(line))
        return QStringLiteral("отменено");
    const QList<int> notOk = notOkSlots(line);
    if (line.value(QStringLiteral("outcome")).toString() == QLatin1String("done") && !notOk.isEmpty()) {
        QStringList slots;
        for (int slot : notOk)
            slots << QString::number(slot);
        return QStringLiteral("проверено, замечания: %1").arg(slots.join(QStringLiteral(", ")));
    }
    return JournalTexts::outcome(line);
}

// A finished job is still red if its check named slots; black needs both "done" and an empty list.
QColor JournalView::outcomeColour(const QJsonObject &line)
{
    if (declined(line))
        return QColor(0x80, 0x80, 0x80);
    if (line.value(QStringLiteral("outcome")).toString() != QLatin1String("done") || !notOkSlots(line).isEmpty())
        return QColor(0xb0, 0x20, 0x20);
    return QColor(Qt::black);
}

QString JournalView::statusText() const
{
    return m_status->text();
}

void JournalView::openFolder()
{
    // A relative journal path is resolved against the current directory, so the file manager is
    // given a full path.
    const QString folder = QFileInfo(m_path).absolutePath();
    // A journal not written yet has no folder to show.
    QDir().mkpath(folder);
    // Said, with the path to copy, where no file manager takes it.
    if (!m_open(QUrl::fromLocalFile(folder)))
        m_status->setText(QStringLiteral("Не удалось открыть папку журнала: файловый менеджер не найден. Папка: %1")
                              .arg(QDir::toNativeSeparators(folder)));
}
