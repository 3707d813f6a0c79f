#include "JournalView.h"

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
    m_table->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Работа"), QStringLiteral("Порт"),
                                        QStringLiteral("Итог"), QStringLiteral("Проверка"), QStringLiteral("Набор"),
                                        QStringLiteral("Откуда")});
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
        const QString texts[ColumnCount]{JournalTexts::time(line),    JournalTexts::job(line), JournalTexts::port(line),
                                          JournalTexts::outcome(line), JournalTexts::verify(line), JournalTexts::set(line),
                                          JournalTexts::frontEnd(line)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setToolTip(texts[column]);
            m_table->setItem(row, column, item);
        }
        if (line.value(QStringLiteral("outcome")).toString() != QLatin1String("done"))
            m_table->item(row, OutcomeColumn)->setForeground(QColor(0xb0, 0x20, 0x20));
    }
    m_table->resizeColumnsToContents();
}

void JournalView::openFolder()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // A journal not written yet has no folder to show.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
