#include "JournalView.h"

#include "JobTexts.h"
#include "Journal.h"
#include "JournalEntry.h"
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

QDate dayOf(const QJsonObject &line)
{
    return JournalEntry::timeOf(line).toLocalTime().date();
}

// How a row's outcome is drawn: a fault in red, the operator's own "no" in
// grey, the rest as any text.
enum class Look { Plain, Fault, Choice };

struct Outcome
{
    QString text;
    Look look = Look::Plain;
};

Outcome outcomeOf(const QJsonObject &line)
{
    const QString outcome = line.value(QStringLiteral("outcome")).toString();
    const QJsonObject verify = line.value(QStringLiteral("verify")).toObject();
    // A verify that ran to its end (alone, or after a record) is only as
    // good as what it heard.
    if (outcome == QLatin1String("done") && verify.contains(QStringLiteral("heard"))
        && verify.value(QStringLiteral("outcome")).toString() == QLatin1String("done")) {
        QStringList slots;
        for (const QJsonValue &slot : verify.value(QStringLiteral("notOk")).toArray())
            slots << QString::number(slot.toInt());
        if (slots.isEmpty())
            return {QStringLiteral("проверено, замечаний нет"), Look::Plain};
        return {QStringLiteral("проверено, замечания: %1").arg(slots.join(QStringLiteral(", "))), Look::Fault};
    }
    // Отмена in the question before a recording: nothing was sent.
    if (outcome == QLatin1String("refused")
        && line.value(QStringLiteral("message")).toString() == JobTexts::findingsDeclined())
        return {QStringLiteral("отменено"), Look::Choice};
    return {JournalTexts::outcome(line), outcome == QLatin1String("done") ? Look::Plain : Look::Fault};
}

} // namespace

JournalView::JournalView(QString path, QWidget *parent)
    : QDialog(parent)
    , m_path(std::move(path))
{
    setWindowTitle(QStringLiteral("Журнал"));
    QString error;
    qsizetype tooLong = 0;
    m_lines = Journal::read(m_path, &error, &tooLong);
    std::reverse(m_lines.begin(), m_lines.end());
    // A line of another clock (a laptop that travelled) sorts by its time.
    std::stable_sort(m_lines.begin(), m_lines.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return JournalEntry::timeOf(a) > JournalEntry::timeOf(b);
    });
    for (const QJsonObject &line : m_lines) {
        const QDate day = dayOf(line);
        if (day.isValid() && !m_days.contains(day))
            m_days << day;
    }

    m_dayBox = new QComboBox(this);
    m_dayBox->setObjectName(QStringLiteral("days"));
    m_dayBox->addItem(QStringLiteral("Все дни"), QDate());
    for (const QDate &day : m_days) {
        const auto count = std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QJsonObject &l) { return dayOf(l) == day; });
        m_dayBox->addItem(QStringLiteral("%1 — работ: %2").arg(day.toString(QStringLiteral("dd.MM.yyyy"))).arg(count), day);
    }

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("entries"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Работа"), QStringLiteral("Итог"),
                                        QStringLiteral("Порт"), QStringLiteral("Проверка"), QStringLiteral("Набор"),
                                        QStringLiteral("Откуда")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(true);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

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

    connect(m_dayBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { showDay(m_dayBox->itemData(index).toDate()); });
    connect(folder, &QPushButton::clicked, this, &JournalView::openFolder);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (!error.isEmpty())
        m_status->setText(QStringLiteral("Журнал не прочитать: %1").arg(error));
    else if (m_lines.isEmpty())
        m_status->setText(QStringLiteral("В журнале пока ничего нет: %1").arg(QDir::toNativeSeparators(m_path)));
    else
        m_status->setText(QDir::toNativeSeparators(m_path));
    if (error.isEmpty() && tooLong > 0)
        m_status->setText(m_status->text() + QStringLiteral(". ") + JournalTexts::tooLong(tooLong));
    showDay({});
    resize(900, 480);
}

void JournalView::showDay(QDate day)
{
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
        const Outcome outcome = outcomeOf(line);
        const QString texts[ColumnCount]{JournalTexts::time(line), JournalTexts::job(line),    outcome.text,
                                          JournalTexts::port(line), JournalTexts::verify(line), JournalTexts::set(line),
                                          JournalTexts::frontEnd(line)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setToolTip(texts[column]);
            m_table->setItem(row, column, item);
        }
        QTableWidgetItem *said = m_table->item(row, OutcomeColumn);
        // An outcome told in other words ("отменено") keeps the line's own
        // message a hover away.
        const QString message = line.value(QStringLiteral("message")).toString();
        if (!message.isEmpty() && message != outcome.text && !outcome.text.contains(message))
            said->setToolTip(QStringLiteral("%1\n%2").arg(outcome.text, message));
        if (outcome.look == Look::Fault)
            said->setForeground(QColor(0xb0, 0x20, 0x20));
        else if (outcome.look == Look::Choice)
            said->setForeground(QColor(0x80, 0x80, 0x80));
    }
    m_table->resizeColumnsToContents();
    // Long texts wrap inside their column rather than push the outcome off
    // a narrow screen or end in "…".
    const int most = m_table->fontMetrics().averageCharWidth() * 24;
    m_table->setColumnWidth(JobColumn, std::min(m_table->columnWidth(JobColumn), most));
    m_table->setColumnWidth(OutcomeColumn, std::min(m_table->columnWidth(OutcomeColumn), 2 * most));
    m_table->resizeRowsToContents();
}

void JournalView::openFolder()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // A journal not written yet has no folder to show.
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        // The path stays selectable, to be copied into whatever shows files.
        m_status->setText(QStringLiteral("Папку журнала не открыть: не найдена программа, которая показывает папки. "
                                         "Папка журнала: %1")
                              .arg(QDir::toNativeSeparators(folder)));
}
