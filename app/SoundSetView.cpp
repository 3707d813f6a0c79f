#include "SoundSetView.h"

#include "HeardView.h"
#include "SoundSet.h"
#include "WaveformView.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int RowHeight = 26;
constexpr int WaveWidth = 240;
constexpr int ViewWidth = 1000;
constexpr int ViewHeight = 760;
constexpr double ScreenShare = 0.9;
// Room beside a cell's text, as the table's own sizing leaves.
constexpr int TextPadding = 8;
// SlotReport's peak before anything was measured.
constexpr double NoPeakDb = -200;

const QColor ErrorColor{170, 0, 0};
const QColor WarningColor{165, 90, 0};
const QColor InformationColor{0, 70, 150};
const QColor FineColor{0, 110, 0};

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" с");
}

QString decibels(double db)
{
    QString text = QString::number(db, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    return text.replace(QLatin1Char('-'), QChar(0x2212));
}

std::optional<Finding::Severity> worstOf(const QList<Finding> &findings)
{
    std::optional<Finding::Severity> worst;
    for (const Finding &f : findings) {
        if (!worst || int(f.severity) > int(*worst))
            worst = f.severity;
    }
    return worst;
}

QColor colourOf(std::optional<Finding::Severity> severity)
{
    if (!severity)
        return FineColor;
    switch (*severity) {
    case Finding::Severity::Information: return InformationColor;
    case Finding::Severity::Warning: return WarningColor;
    case Finding::Severity::Error: return ErrorColor;
    }
    return FineColor;
}

QIcon iconOf(const QStyle *style, Finding::Severity severity)
{
    switch (severity) {
    case Finding::Severity::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case Finding::Severity::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case Finding::Severity::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    return {};
}

QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

} // namespace

SoundSetView::SoundSetView(const SoundSetReport &report, int extraDelayMs, Purpose purpose, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SoundSetView"));
    setWindowTitle(QStringLiteral("Набор звуков — %1").arg(report.folder));

    auto *intro = new QLabel(this);
    m_intro = intro;
    intro->setObjectName(QStringLiteral("intro"));
    intro->setWordWrap(true);
    if (purpose == Purpose::PreFlight)
        intro->setText(QStringLiteral("Проверка звуков перед записью нашла замечания (они перечислены под таблицей). "
                                      "Вместо отсутствующих и неисправных файлов устройство запишет сигнал ошибки. "
                                      "Продолжить запись?"));
    else
        intro->setText(QStringLiteral("Папка: %1. Задержка при записи: %2 мс.").arg(report.folder).arg(extraDelayMs));

    m_slots = new QTableWidget(SlotCount - 1, HeardColumn, this);
    m_slots->setObjectName(QStringLiteral("slots"));
    m_slots->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Звук"), QStringLiteral("Файл"),
                                        QStringLiteral("Длина"), QStringLiteral("Окно записи"),
                                        QStringLiteral("Пик, дБFS"), QStringLiteral("Проверка файла"),
                                        QStringLiteral("Звук и окно записи")});
    m_slots->verticalHeader()->setVisible(false);
    m_slots->verticalHeader()->setDefaultSectionSize(RowHeight);
    m_slots->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_slots->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_slots->setSelectionMode(QAbstractItemView::SingleSelection);
    m_slots->setWordWrap(false);

    std::array<QList<Finding>, SlotCount> perSlot;
    for (const Finding &f : report.findings) {
        if (f.slot >= 0 && f.slot < SlotCount)
            perSlot[std::size_t(f.slot)] << f;
    }
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            fillRow(slot, report.slots[slot.Index], perSlot[slot.Index], extraDelayMs);
    }
    m_slots->resizeColumnsToContents();
    m_slots->horizontalHeader()->setStretchLastSection(true);
    m_slots->setColumnWidth(WaveColumn, WaveWidth);

    // Worded for the files: after a verify the device's own verdicts stand
    // beside these, and "no findings" must not read as "the device is fine".
    auto *findingsTitle = new QLabel(QStringLiteral("Замечания к файлам набора:"), this);
    m_findings = new QListWidget(this);
    m_findings->setObjectName(QStringLiteral("findings"));
    for (const Finding &f : report.findings) {
        auto *item = new QListWidgetItem(iconOf(style(), f.severity), f.text, m_findings);
        item->setData(Qt::UserRole, f.slot);
    }
    if (report.findings.isEmpty()) {
        findingsTitle->setText(QStringLiteral("Файлы набора: замечаний нет."));
        m_findings->setVisible(false);
    }

    m_play = new QPushButton(QStringLiteral("Прослушать"), this);
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *defaultButton = nullptr;
    if (purpose == Purpose::PreFlight) {
        QPushButton *goOn = buttons->addButton(QStringLiteral("Продолжить"), QDialogButtonBox::AcceptRole);
        goOn->setObjectName(QStringLiteral("goOn"));
        defaultButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
        defaultButton->setObjectName(QStringLiteral("cancel"));
    } else {
        defaultButton = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
        defaultButton->setObjectName(QStringLiteral("close"));
    }
    // Enter presses the default button wherever the focus is: no other
    // button may take the default over by being focused.
    for (QAbstractButton *button : buttons->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(button))
            push->setAutoDefault(false);
    }
    defaultButton->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_slots, 4);
    layout->addWidget(findingsTitle);
    layout->addWidget(m_findings, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_play);
    bottom->addWidget(buttons, 1);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_play, &QPushButton::clicked, this, &SoundSetView::playSelected);
    connect(m_slots, &QTableWidget::cellDoubleClicked, this, &SoundSetView::playSelected);
    connect(m_slots, &QTableWidget::itemSelectionChanged, this, &SoundSetView::updatePlayButton);
    connect(m_findings, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        const int slot = item ? item->data(Qt::UserRole).toInt() : -1;
        if (slot > 0)
            m_slots->selectRow(rowOf(slot));
    });

    // The first slot the check has something to say about, else the first.
    int first = 1;
    for (const Finding &f : report.findings) {
        if (f.slot > 0) {
            first = f.slot;
            break;
        }
    }
    m_slots->selectRow(rowOf(first));
    updatePlayButton();
    m_slots->setFocus();
    fitToScreen();
}

void SoundSetView::showHeard(const VerifyReport &heard)
{
    m_slots->setColumnCount(ColumnCount);
    m_slots->setHorizontalHeaderItem(HeardColumn, new QTableWidgetItem(QStringLiteral("Слышно с устройства")));
    m_slots->setHorizontalHeaderItem(HeardWaveColumn,
                                     new QTableWidgetItem(QStringLiteral("Услышано поверх своего звука")));
    int notOk = 0;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = heard.slots[slot.Index];
        if (!h.played)
            continue;
        const int row = rowOf(slot.Index);
        const SoundMatch::Result &m = h.match;
        auto *verdict = cell(heard.describe(slot.Index));
        verdict->setForeground(m.verdict == HeardVerdict::Ok ? FineColor
                               : m.verdict == HeardVerdict::Wrong || m.verdict == HeardVerdict::Empty
                                   ? ErrorColor
                                   : WarningColor);
        const auto number = [](double x) { return QString::number(x, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')); };
        QString tip = QStringLiteral("Сходство со своим звуком: %1").arg(number(m.ownScore));
        if (m.best >= 0 && m.best != slot.Index)
            tip += QStringLiteral("\nЛучше всего похож на слот %1: %2").arg(m.best).arg(number(m.score));
        else if (m.runnerUp >= 0)
            tip += QStringLiteral("\nСледующий по сходству: слот %1, %2").arg(m.runnerUp).arg(number(m.runnerUpScore));
        if (m.peakDb > -200)
            tip += QStringLiteral("\nПик услышанного: %1 дБFS").arg(decibels(m.peakDb));
        verdict->setToolTip(tip);
        m_slots->setItem(row, HeardColumn, verdict);
        notOk += m.verdict == HeardVerdict::Ok ? 0 : 1;

        auto *picture = new HeardView;
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A sound found is drawn from its start, anything else from the
        // moment the device was told to play.
        const bool found = m.best >= 0 && m.verdict != HeardVerdict::Empty;
        const int span = std::max(slot.RecordWindowMs, h.source ? h.source->durationMs() : 0);
        picture->setSounds(h.source, h.heard, found ? m.startMs : h.playedAtMs, span);
        m_slots->setCellWidget(row, HeardWaveColumn, picture);
    }
    m_slots->setColumnWidth(HeardColumn, fullTextWidth(HeardColumn));
    m_slots->setColumnWidth(HeardWaveColumn, WaveWidth);
    const QString where = heard.input.isEmpty() ? QStringLiteral("звуковой вход по умолчанию") : heard.input;
    m_intro->setText(notOk == 0 ? QStringLiteral("Проверка устройства (%1): в каждом слоте свой звук.").arg(where)
                                : QStringLiteral("Проверка устройства (%1). %2.").arg(where, heard.problemSummary()));
    setWindowTitle(QStringLiteral("Проверка устройства — %1").arg(heard.folder));
    fitToScreen();
}

int SoundSetView::fullTextWidth(int column) const
{
    // Measured over every row: the table's own sizing counts only the rows
    // in sight once the view is shown.
    const QFontMetrics metrics(m_slots->font());
    const int padding = 2 * m_slots->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_slots) + TextPadding;
    int widest = m_slots->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < m_slots->rowCount(); ++row) {
        if (const QTableWidgetItem *item = m_slots->item(row, column))
            widest = std::max(widest, metrics.horizontalAdvance(item->text()) + padding);
    }
    return widest;
}

int SoundSetView::widthFor() const
{
    int columns = 0;
    for (int c = 0; c < m_slots->columnCount(); ++c) {
        if (!m_slots->isColumnHidden(c))
            columns += m_slots->columnWidth(c);
    }
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    return columns + 2 * m_slots->frameWidth() + m_slots->verticalScrollBar()->sizeHint().width() + margins.left()
         + margins.right();
}

void SoundSetView::fitToScreen()
{
    // What the operator compares stays in sight without scrolling sideways:
    // the slot, the file, the verdicts and what was heard. The file's own
    // figures give way first (they are in the view of the set alone), then
    // the picture of the file against its window, which what was heard is
    // drawn over anyway.
    QSize room(ViewWidth, ViewHeight);
    if (const QScreen *s = screen())
        room = s->availableGeometry().size() * ScreenShare;
    for (int column : {PeakColumn, WindowColumn, LengthColumn, WaveColumn}) {
        if (widthFor() <= room.width())
            break;
        m_slots->setColumnHidden(column, true);
    }
    resize(QSize(std::max(ViewWidth, widthFor()), ViewHeight).boundedTo(room));
}

QString SoundSetView::verdictWord(SlotVerdict verdict)
{
    switch (verdict) {
    case SlotVerdict::Missing: return QStringLiteral("нет файла");
    case SlotVerdict::Unplayable: return QStringLiteral("не читается");
    case SlotVerdict::NotWav: return QStringLiteral("не WAV");
    case SlotVerdict::Truncated: return QStringLiteral("оборван");
    case SlotVerdict::TooLong: return QStringLiteral("слишком длинный");
    case SlotVerdict::HeadCut: return QStringLiteral("срезано начало");
    case SlotVerdict::LeftEmpty: return QStringLiteral("не попадёт в запись");
    case SlotVerdict::TooQuiet: return QStringLiteral("очень тихий");
    case SlotVerdict::Clipped: return QStringLiteral("перегружен");
    case SlotVerdict::Silent: return QStringLiteral("тишина");
    case SlotVerdict::OtherCase: return QStringLiteral("другой регистр имени");
    case SlotVerdict::Alike: return QStringLiteral("похож на другой слот");
    }
    return {};
}

QString SoundSetView::verdictText(const SlotReport &slot, bool hasFindings)
{
    // What the file's own fields say needs no verdict to be told.
    QList<SlotVerdict> verdicts = slot.verdicts;
    const auto add = [&verdicts](SlotVerdict v) {
        if (!verdicts.contains(v))
            verdicts << v;
    };
    if (const std::optional<SlotVerdict> why = verdictOf(slot.problem))
        add(*why);
    if (slot.caseDiffers)
        add(SlotVerdict::OtherCase);
    if (slot.sound && slot.declaredMs > slot.durationMs)
        add(SlotVerdict::Truncated);
    std::sort(verdicts.begin(), verdicts.end(), [](SlotVerdict a, SlotVerdict b) { return int(a) < int(b); });
    QStringList words;
    for (SlotVerdict v : verdicts)
        words << verdictWord(v);
    if (!words.isEmpty())
        return words.join(QStringLiteral(", "));
    return hasFindings ? QStringLiteral("замечание к файлу") : QStringLiteral("файл в порядке");
}

void SoundSetView::fillRow(const SoundSlot &slot, const SlotReport &file, const QList<Finding> &findings,
                           int extraDelayMs)
{
    const int row = rowOf(slot.Index);
    const QString name = file.path.isEmpty() ? SoundSet::baseName(slot) : QFileInfo(file.path).fileName();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    QString length = QStringLiteral("—");
    if (file.sound) {
        length = seconds(file.durationMs);
        if (file.declaredMs > file.durationMs)
            length = QStringLiteral("%1 из %2").arg(seconds(file.durationMs).chopped(2), seconds(file.declaredMs));
    }
    const bool measured = file.sound && std::isfinite(file.peakDb) && file.peakDb > NoPeakDb;

    m_slots->setItem(row, NumberColumn, cell(QString::number(slot.Index), right));
    m_slots->setItem(row, CaptionColumn, cell(slot.caption()));
    m_slots->setItem(row, FileColumn, cell(name));
    m_slots->item(row, FileColumn)->setToolTip(file.path);
    m_slots->setItem(row, LengthColumn, cell(length, right));
    m_slots->setItem(row, WindowColumn, cell(seconds(slot.RecordWindowMs), right));
    m_slots->item(row, WindowColumn)
        ->setToolTip(QStringLiteral("Записывается звук с %1 по %2")
                         .arg(seconds(extraDelayMs), seconds(extraDelayMs + slot.RecordWindowMs)));
    m_slots->setItem(row, PeakColumn, cell(measured ? decibels(file.peakDb) : QStringLiteral("—"), right));

    auto *verdict = cell(verdictText(file, !findings.isEmpty()));
    verdict->setForeground(colourOf(worstOf(findings)));
    QStringList said;
    for (const Finding &f : findings)
        said << f.text;
    verdict->setToolTip(said.join(QLatin1Char('\n')));
    m_slots->setItem(row, VerdictColumn, verdict);

    auto *wave = new WaveformView;
    // Clicks go through to the table, so the picture selects its row too.
    wave->setAttribute(Qt::WA_TransparentForMouseEvents);
    wave->setSound(file.sound, file.sound ? file.declaredMs : 0);
    wave->setRecording(extraDelayMs, slot.RecordWindowMs);
    m_slots->setCellWidget(row, WaveColumn, wave);

    m_playable[slot.Index] = file.sound != nullptr;
}

int SoundSetView::selectedSlot() const
{
    const QList<QTableWidgetItem *> selected = m_slots->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row() + 1;
}

void SoundSetView::updatePlayButton()
{
    const int slot = selectedSlot();
    m_play->setEnabled(slot > 0 && m_playable[slot]);
}

void SoundSetView::playSelected()
{
    const int slot = selectedSlot();
    if (slot > 0 && m_playable[slot])
        Q_EMIT playRequested(slot);
}
