/*
 * Shows a sound set as a table with one row per slot and the check's findings listed below it, and
 * passes on what the operator asks for. The constructor builds every widget and fills the rows
 * through showReport; offerEditing, offerRecording and showHeard then switch on further parts of
 * the same window. Requests to play, fit, undo or record leave as signals, and the new state comes
 * back through showReport, setUndoable and setRefittable. Row and slot are tied by slot = row + 1.
 * The per-slot flags (playable, undoable, refittable) are indexed by slot number, so code tests
 * for a slot above 0 before reading them.
 */
#include "SoundSetView.h"

#include "DecimalText.h"
#include "FitWording.h"
#include "HeardView.h"
#include "SoundSet.h"
#include "WaveformView.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int RowHeight = 26;
constexpr int WaveWidth = 240;
// The size the view would like, in pixels. fitToScreen widens it when the columns need more and
// then cuts it to ScreenShare of the usable screen: 1024 pixels across leave 922.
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
// For rows that were not judged; it stands apart from the severities, so grey is not read as a
// result.
const QColor UncheckedColor{110, 110, 110};

// Compares severities by their numeric value, so the enumerators must stay in rising order of
// gravity. An empty list gives no value, which colourOf shows as fine; Information, Error, Warning
// in any order give Error.
std::optional<Finding::Severity> worstOf(const QList<Finding> &findings)
{
    std::optional<Finding::Severity> worst;
    for (const Finding &f : findings) {
        if (!worst || int(f.severity) > int(*worst))
            worst = f.severity;
    }
    return worst;
}

// The switch has no default, so a compiler can warn when a new severity is left without a colour;
// the last return serves only a value outside the enum.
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

// The item is made without an owner. QTableWidget::setItem takes it over and deletes the item that
// stood in that cell, which is why rows can be filled again and again without clearing them first.
QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

} // namespace

// The order of the steps matters. The table and the findings list must exist before showReport
// fills them, while the edit bar and the play button are made after it, which is why the update
// code tests those pointers for null. Signals are connected after the first fill, and the first
// row is selected after that, so the selection already reaches the handlers.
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
        // A set that is no set says so first, in the check's own words.
        intro->setText(report.refusal.isEmpty()
                           ? QStringLiteral("Папка: %1. Задержка при записи: %2 мс.").arg(report.folder).arg(extraDelayMs)
                           : QStringLiteral("%1. Задержка при записи: %2 мс.").arg(report.refusal).arg(extraDelayMs));

    // Slot 0 has no row, hence one row fewer than SlotCount: row 0 is slot 1. The table starts
    // with the columns before HeardColumn; showHeard adds the rest.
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
    // Tab leaves the table for the buttons instead of walking its cells.
    m_slots->setTabKeyNavigation(false);

    // Must be set before showReport, which hands it to fillRow for the recording window's tooltip
    // and picture.
    m_extraDelayMs = extraDelayMs;
    auto *findingsTitle = new QLabel(this);
    m_findingsTitle = findingsTitle;
    m_findings = new QListWidget(this);
    m_findings->setObjectName(QStringLiteral("findings"));
    showReport(report);
    // Sized after the rows are filled, since the widths come from their texts. The picture column
    // holds a widget and no text to measure, so it gets a fixed width.
    m_slots->resizeColumnsToContents();
    m_slots->horizontalHeader()->setStretchLastSection(true);
    m_slots->setColumnWidth(WaveColumn, WaveWidth);

    // Shown once editing is offered.
    m_editBar = new QWidget(this);
    m_editBar->setObjectName(QStringLiteral("editBar"));
    m_choose = new QPushButton(QStringLiteral("Выбрать звук…"), m_editBar);
    m_choose->setObjectName(QStringLiteral("chooseSound"));
    m_choose->setToolTip(QStringLiteral("Выбрать звуковой файл (WAV, FLAC, MP3, Ogg …) для выбранного слота: он будет "
                                        "подогнан под слот"));
    m_undo = new QPushButton(QStringLiteral("Отменить"), m_editBar);
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setToolTip(QStringLiteral("Вернуть прежний файл выбранного слота из папки «исходники»"));
    m_fitAll = new QPushButton(QStringLiteral("Подогнать все"), m_editBar);
    m_fitAll->setObjectName(QStringLiteral("fitAll"));
    m_fitAll->setToolTip(QStringLiteral("Подогнать каждый слот, в котором проверка нашла то, что подгонка исправляет"));
    m_stretch = new QCheckBox(QStringLiteral("Длинные звуки ускорять (без смены высоты), а не обрезать"), m_editBar);
    m_stretch->setObjectName(QStringLiteral("stretch"));
    auto *hint = new QLabel(QStringLiteral("или перетащите звуковой файл на строку слота"), m_editBar);
    hint->setEnabled(false);
    // Two lines, so the view fits a 1024-pixel screen: the buttons with the
    // hint, then the choice of how long sounds are fitted.
    auto *editRows = new QVBoxLayout(m_editBar);
    editRows->setContentsMargins(0, 0, 0, 0);
    auto *editRow = new QHBoxLayout;
    for (QPushButton *b : {m_choose, m_undo, m_fitAll}) {
        b->setAutoDefault(false);
        editRow->addWidget(b);
    }
    hint->setWordWrap(true);
    editRow->addWidget(hint, 1);
    editRows->addLayout(editRow);
    editRows->addWidget(m_stretch);
    m_editBar->setVisible(false);

    m_play = new QPushButton(QStringLiteral("Прослушать"), this);
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setAutoDefault(false);
    m_recordChosen = new QPushButton(QStringLiteral("Записать выбранные"), this);
    m_recordChosen->setObjectName(QStringLiteral("recordChosen"));
    m_recordFlagged = new QPushButton(QStringLiteral("Перезаписать слоты с замечаниями"), this);
    m_recordFlagged->setObjectName(QStringLiteral("recordFlagged"));
    for (QPushButton *record : {m_recordChosen, m_recordFlagged}) {
        record->setAutoDefault(false);
        record->setVisible(false);
    }
    auto *buttons = new QDialogButtonBox(this);
    // Before a recording, the dialog's result is the answer: Продолжить accepts, Отмена rejects.
    // Otherwise the one button rejects, and the code here accepts only in requestRecording, so an
    // accepted dialog then means that slots were sent for recording.
    QPushButton *defaultButton = nullptr;
    if (purpose == Purpose::PreFlight) {
        QPushButton *goOn = buttons->addButton(QStringLiteral("Продолжить"), QDialogButtonBox::AcceptRole);
        goOn->setObjectName(QStringLiteral("goOn"));
        // Alt and the word's first letter, on a Russian layout or on the
        // Latin one (the same key).
        for (const QKeySequence &keys : {GoOnKey, GoOnLatinKey}) {
            auto *shortcut = new QShortcut(keys, this);
            connect(shortcut, &QShortcut::activated, goOn, &QPushButton::click);
        }
        goOn->setToolTip(QStringLiteral("Продолжить запись (%1)").arg(GoOnKey.toString(QKeySequence::NativeText)));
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
    layout->addWidget(m_editBar);
    layout->addWidget(findingsTitle);
    layout->addWidget(m_findings, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_play);
    bottom->addWidget(m_recordChosen);
    bottom->addWidget(m_recordFlagged);
    bottom->addWidget(buttons, 1);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_play, &QPushButton::clicked, this, &SoundSetView::playSelected);
    // Also fires for a double-click on a picture, because the pictures let mouse events through to
    // the table.
    connect(m_slots, &QTableWidget::cellDoubleClicked, this, &SoundSetView::playSelected);
    connect(m_slots, &QTableWidget::itemSelectionChanged, this, &SoundSetView::updatePlayButton);
    connect(m_slots, &QTableWidget::itemSelectionChanged, this, &SoundSetView::updateRecordButtons);
    connect(m_recordChosen, &QPushButton::clicked, this, [this] { requestRecording(selectedSlots()); });
    connect(m_recordFlagged, &QPushButton::clicked, this, [this] { requestRecording(m_flagged); });
    connect(m_slots, &QTableWidget::itemSelectionChanged, this, &SoundSetView::updateEditButtons);
    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (const int slot = selectedSlot(); slot > 0)
            Q_EMIT chooseRequested(slot);
    });
    connect(m_undo, &QPushButton::clicked, this, [this] {
        // The slot is tested first because selectedSlot gives -1 when nothing is selected, and
        // that must not become an index into m_undoable.
        if (const int slot = selectedSlot(); slot > 0 && m_undoable[slot])
            Q_EMIT undoRequested(slot);
    });
    connect(m_fitAll, &QPushButton::clicked, this, &SoundSetView::fitAllRequested);
    connect(m_slots, &QWidget::customContextMenuRequested, this, &SoundSetView::showRowMenu);
    // Picking a finding selects its slot's row. The item is null when the list has no current one,
    // and a finding about the whole set has no slot above 0; both leave the selection as it is.
    connect(m_findings, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        const int slot = item ? item->data(Qt::UserRole).toInt() : -1;
        if (slot > 0)
            m_slots->selectRow(rowOf(slot));
    });

    // The first slot the check has something to say about, else the first.
    int first = 1;
    // Takes the report's own order, not the lowest number: findings for slots 0, 5 and 3 select
    // slot 5. A set without slot findings starts at slot 1.
    for (const Finding &f : report.findings) {
        if (f.slot > 0) {
            first = f.slot;
            break;
        }
    }
    m_slots->selectRow(rowOf(first));
    updatePlayButton();
    // Before a recording the answer is what is asked: the focus starts on
    // the buttons, on Отмена, which Enter presses.
    if (purpose == Purpose::PreFlight)
        defaultButton->setFocus();
    else
        m_slots->setFocus();
    // Comes last because it adds up the finished column widths and hides columns that do not fit.
    fitToScreen();
}

// Turns the view of a set into the result of a verify: two more columns with the verdict and the
// picture of what was heard, a new intro and title, and the list of slots worth recording again.
// The columns about the files stay beside them, as far as the screen has room.
void SoundSetView::showHeard(const VerifyReport &heard)
{
    // The columns must exist before their header items are set; a header item for a column outside
    // the table is not taken.
    m_slots->setColumnCount(ColumnCount);
    m_slots->setHorizontalHeaderItem(HeardColumn, new QTableWidgetItem(QStringLiteral("Слышно с устройства")));
    m_slots->setHorizontalHeaderItem(HeardWaveColumn,
                                     new QTableWidgetItem(QStringLiteral("Услышано поверх своего звука")));
    int notOk = 0;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = heard.slots[slot.Index];
        if (h.noFile) {
            // Not judged, and not the device's fault.
            auto *unheard = cell(heard.describe(slot.Index));
            unheard->setForeground(UncheckedColor);
            m_slots->setItem(rowOf(slot.Index), HeardColumn, unheard);
        }
        // A slot that was not played gets no verdict and no picture, and does not count as a
        // problem in notOk.
        if (!h.played)
            continue;
        const int row = rowOf(slot.Index);
        const SoundMatch::Result &m = h.match;
        auto *verdict = cell(heard.describe(slot.Index));
        // Three outcomes: green for a verdict that passes, red for a wrong sound or none, amber
        // for the other verdicts that do not pass.
        verdict->setForeground(VerifyReport::passes(m.verdict) ? FineColor
                               : m.verdict == HeardVerdict::Wrong || m.verdict == HeardVerdict::Empty
                                   ? ErrorColor
                                   : WarningColor);
        const auto number = [](double x) { return DecimalText::number(x, 2); };
        QString tip = QStringLiteral("Сходство со своим звуком: %1").arg(number(m.ownScore));
        // Names the one slot most worth comparing with. If another slot matched best, that is the
        // one; if the slot's own sound matched best, the runner-up is shown, to tell how close the
        // call was. A negative number means there is no such slot.
        if (m.best >= 0 && m.best != slot.Index)
            tip += QStringLiteral("\nЛучше всего похож на слот %1: %2").arg(m.best).arg(number(m.score));
        else if (m.runnerUp >= 0)
            tip += QStringLiteral("\nСледующий по сходству: слот %1, %2").arg(m.runnerUp).arg(number(m.runnerUpScore));
        if (m.peakDb > -200)
            tip += QStringLiteral("\nПик услышанного: %1 дБFS").arg(DecimalText::signedNumber(m.peakDb, 1));
        verdict->setToolTip(tip);
        m_slots->setItem(row, HeardColumn, verdict);
        notOk += VerifyReport::passes(m.verdict) ? 0 : 1;

        auto *picture = new HeardView;
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A sound found is drawn from its start, anything else from the
        // moment the device was told to play.
        const bool found = m.best >= 0 && m.verdict != HeardVerdict::Empty;
        // The picture spans the longer of the recording window and the file: a 2000 ms window with
        // a 2600 ms file gives 2600. Without a file the length counts as 0 and the window decides.
        const int span = std::max(slot.RecordWindowMs, h.source ? h.source->durationMs() : 0);
        picture->setSounds(h.source, h.heard, found ? m.startMs : h.playedAtMs, span);
        m_slots->setCellWidget(row, HeardWaveColumn, picture);
    }
    // Widths are set before fitToScreen below, which decides from them what has to be hidden.
    m_slots->setColumnWidth(HeardColumn, fullTextWidth(HeardColumn));
    m_slots->setColumnWidth(HeardWaveColumn, WaveWidth);
    const QString where = heard.input.isEmpty() ? QStringLiteral("звуковой вход по умолчанию") : heard.input;
    const QString noFile = heard.withoutFileSummary();
    // Three wordings: the problems if any played slot failed; "every slot" if none failed and each
    // had a file; "every checked slot" if some had no file, since the wider claim would not hold
    // for those.
    QString intro = notOk > 0 ? QStringLiteral("Проверка устройства (%1). %2.").arg(where, heard.problemSummary())
                    : noFile.isEmpty()
                        ? QStringLiteral("Проверка устройства (%1): в каждом слоте свой звук.").arg(where)
                        : QStringLiteral("Проверка устройства (%1): в каждом проверенном слоте свой звук.").arg(where);
    // The summary is made a sentence of its own: a space before it, its first letter raised and a
    // full stop after it, so "abc" is added as " Abc.".
    if (!noFile.isEmpty())
        intro += QLatin1Char(' ') + noFile.left(1).toUpper() + noFile.mid(1) + QLatin1Char('.');
    if (const QString advice = heard.levelAdvice(); !advice.isEmpty())
        intro += QLatin1Char('\n') + advice + QLatin1Char('.');
    // Replaces the whole intro, while offerEditing adds to what is there. The editing hint
    // therefore stays only if offerEditing is called after this.
    m_intro->setText(intro);
    setWindowTitle(QStringLiteral("Проверка устройства — %1").arg(heard.folder));
    // Set before updateRecordButtons, which shows the button for flagged slots only while this
    // list has something in it.
    m_flagged = heard.worthRecordingAgain();
    m_recordFlagged->setToolTip(QStringLiteral("Записать заново слоты %1 (не свой звук или пусто), затем проверить "
                                               "всё устройство")
                                    .arg(m_flagged.text()));
    updateRecordButtons();
    fitToScreen();
}

// Until this is called both record buttons stay hidden and requestRecording does nothing. With
// several rows selected, playing and editing still act on the single slot that selectedSlot picks,
// while recording takes them all.
void SoundSetView::offerRecording()
{
    m_recordingOffered = true;
    // Rows are picked as files are in a file manager: Ctrl and Shift add.
    m_slots->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_recordChosen->setToolTip(QStringLiteral("Записать выбранные слоты заново, затем проверить всё устройство"));
    updateRecordButtons();
}

// The two buttons behave differently: the one for chosen slots stays in view and goes grey without
// a selection, the one for flagged slots is hidden when a verify flagged nothing or has not been
// shown.
void SoundSetView::updateRecordButtons()
{
    m_recordChosen->setVisible(m_recordingOffered);
    m_recordChosen->setEnabled(!selectedSlots().isEmpty());
    m_recordFlagged->setVisible(m_recordingOffered && !m_flagged.isEmpty());
}

// The signal goes out before accept(), so a directly connected receiver already has the slots when
// the dialog ends. An empty selection neither sends anything nor closes the view.
void SoundSetView::requestRecording(const SlotSelection &slots)
{
    if (!m_recordingOffered || slots.isEmpty())
        return;
    Q_EMIT recordRequested(slots);
    accept();
}

// Gives the widest text of the column plus padding, but at least the header's own width. With a
// focus margin of 2 the padding is 2 * 2 + 8 = 12, so a 150-pixel text under a 90-pixel header
// gives 162. A cell without an item is passed over.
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

// The dialog width at which no visible column needs scrolling sideways. The vertical scroll bar is
// counted even while it is not shown, so its appearing does not cover a column. Columns of 900, a
// frame of 1, a bar of 16 and margins of 9 each side give 900 + 2 + 16 + 18 = 936.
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
    // Hides one column at a time and measures again, stopping as soon as the rest fits. With 922
    // pixels of room and 1100 needed, hiding a peak column of 80 leaves 1020 and a window column
    // of 100 leaves 920, so length and picture stay. Nothing here brings a hidden column back, so
    // a later call starts from what is still visible.
    for (int column : {PeakColumn, WindowColumn, LengthColumn, WaveColumn}) {
        if (widthFor() <= room.width())
            break;
        m_slots->setColumnHidden(column, true);
    }
    // At least ViewWidth, more if the columns need it, but within the room: with 1728 pixels of
    // room, columns needing 1300 get 1300 and columns needing 800 get 1000.
    resize(QSize(std::max(ViewWidth, widthFor()), ViewHeight).boundedTo(room));
}

// Fills the table and the findings from one report. It runs once from the constructor and can run
// again after each change to the set; items and pictures are then replaced in place, row by row,
// so the table's structure and the selection are kept.
void SoundSetView::showReport(const SoundSetReport &report)
{
    std::array<QList<Finding>, SlotCount> perSlot;
    for (const Finding &f : report.findings) {
        // The slot number becomes an array index here, so one outside the range is left out. Such
        // a finding still appears in the list below the table, which takes every finding.
        if (f.slot >= 0 && f.slot < SlotCount)
            perSlot[std::size_t(f.slot)] << f;
    }
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        // Only slots the check covered have a report to show. The others are marked as not
        // recorded instead of getting a verdict from empty fields.
        if (report.checked.contains(slot.Index))
            fillRow(slot, report.slots[slot.Index], perSlot[slot.Index], m_extraDelayMs);
        else
            fillUnchecked(slot);
    }
    // Worded for the files: after a verify the device's own verdicts stand
    // beside these, and "no findings" must not read as "the device is fine".
    m_findings->clear();
    for (const Finding &f : report.findings) {
        auto *item = new QListWidgetItem(iconOf(style(), f.severity), f.text, m_findings);
        // The slot number travels with the entry, and the handler for the current finding reads it
        // to select the row.
        item->setData(Qt::UserRole, f.slot);
    }
    m_findingsTitle->setText(report.findings.isEmpty() ? QStringLiteral("Файлы набора: замечаний нет.")
                                                       : QStringLiteral("Замечания к файлам набора:"));
    m_findings->setVisible(!report.findings.isEmpty());
    // Null during the constructor's call, as the button is made later. On later calls fillRow has
    // just rewritten the playable flags, so the button must follow even though the selection did
    // not change.
    if (m_play)
        updatePlayButton();
    updateEditButtons();
}

// Call it once: every call adds the hint to the intro again. It shows the edit bar and opens the
// ways to change a slot by button, drop and row menu, all of which check m_editingOffered.
void SoundSetView::offerEditing()
{
    m_editingOffered = true;
    m_editBar->setVisible(true);
    // An item view gets drag and mouse events on its viewport, not on itself, so both the drop
    // setting and the event filter go there.
    m_slots->viewport()->setAcceptDrops(true);
    m_slots->viewport()->installEventFilter(this);
    m_slots->setContextMenuPolicy(Qt::CustomContextMenu);
    m_intro->setText(m_intro->text()
                     + QStringLiteral(" Перетащите звуковой файл (WAV, FLAC, MP3, Ogg …) на строку слота или нажмите "
                                      "«Выбрать звук…»: звук будет подогнан под слот, прежний файл сохранится в "
                                      "папке «исходники»."));
    updateEditButtons();
}

void SoundSetView::setUndoable(const std::array<bool, SlotCount> &undoable)
{
    m_undoable = undoable;
    updateEditButtons();
}

// Unlike setUndoable it has no button to refresh: the flags are read when the row menu opens.
void SoundSetView::setRefittable(const std::array<bool, SlotCount> &refittable)
{
    m_refittable = refittable;
}

bool SoundSetView::stretchChosen() const
{
    return m_stretch && m_stretch->isChecked();
}

// During the constructor's showReport the edit bar does not exist yet, and m_choose tells that for
// all its buttons. The test of the slot comes before the index, since no selection gives -1.
void SoundSetView::updateEditButtons()
{
    if (!m_choose)
        return;
    const int slot = selectedSlot();
    m_choose->setEnabled(m_editingOffered && slot > 0);
    m_undo->setEnabled(m_editingOffered && slot > 0 && m_undoable[slot]);
}

// Takes a position in the viewport's coordinates. Below the last row rowAt gives -1, which is
// passed on as "no slot"; row 4 is slot 5.
int SoundSetView::slotAt(QPoint viewportPos) const
{
    const int row = m_slots->rowAt(viewportPos.y());
    return row >= 0 ? row + 1 : -1;
}

// Accepts exactly one local, existing file and returns its absolute path. Two files, a folder, a
// web link or plain text give an empty string. Whether the file holds sound is not looked at here.
QString SoundSetView::droppedFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return {};
    const QFileInfo file(mime->urls().first().toLocalFile());
    return file.isFile() ? file.absoluteFilePath() : QString();
}

// Handles drags over the table's viewport once editing is offered. Returning true keeps the event
// from the table's own drag handling; every other event goes on to QDialog.
bool SoundSetView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_slots->viewport() || !m_editingOffered)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, because QDragEnterEvent derives from QDragMoveEvent. The
        // answer is worked out again at each move, so it follows the row under the pointer.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const int slot = slotAt(drag->position().toPoint());
        if (slot > 0 && !droppedFile(drag->mimeData()).isEmpty()) {
            // The row the sound would go to, as the operator moves over it.
            m_slots->selectRow(rowOf(slot));
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const int slot = slotAt(drop->position().toPoint());
        const QString path = droppedFile(drop->mimeData());
        if (slot <= 0 || path.isEmpty()) {
            drop->ignore();
            return true;
        }
        // Accepted before the signal is sent, so the answer to the drag's source does not wait for
        // what the receivers do. The row is selected first too, so the buttons already speak of
        // the slot the sound went to.
        drop->acceptProposedAction();
        m_slots->selectRow(rowOf(slot));
        Q_EMIT soundDropped(slot, path);
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// The position is already in viewport coordinates: for scroll areas Qt reports context menu
// requests that way, so it suits slotAt and the mapping to the screen alike.
void SoundSetView::showRowMenu(QPoint viewportPos)
{
    const int slot = slotAt(viewportPos);
    if (!m_editingOffered || slot <= 0)
        return;
    m_slots->selectRow(rowOf(slot));
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("rowMenu"));
    QAction *choose = menu.addAction(QStringLiteral("Выбрать звук…"));
    QAction *refit = menu.addAction(QStringLiteral("Подогнать заново"));
    // The entries follow the flags of the clicked slot, which slotAt has shown to be above 0, so
    // the arrays can be indexed directly.
    refit->setEnabled(m_refittable[slot]);
    QAction *undo = menu.addAction(QStringLiteral("Отменить"));
    undo->setEnabled(m_undoable[slot]);
    menu.addSeparator();
    QAction *play = menu.addAction(QStringLiteral("Прослушать"));
    play->setEnabled(m_playable[slot]);
    // Blocks until the menu closes. Dismissing it returns null, which matches none of the actions,
    // so nothing is sent.
    QAction *chosen = menu.exec(m_slots->viewport()->mapToGlobal(viewportPos));
    if (chosen == choose)
        Q_EMIT chooseRequested(slot);
    else if (chosen == refit)
        Q_EMIT refitRequested(slot);
    else if (chosen == undo)
        Q_EMIT undoRequested(slot);
    else if (chosen == play)
        Q_EMIT playRequested(slot);
}

// The short words for the check column; verdictText joins several with commas, so each must read
// well inside a list. A new verdict needs its case here, or it adds an empty word.
QString SoundSetView::verdictWord(SlotVerdict verdict)
{
    switch (verdict) {
    case SlotVerdict::Missing: return QStringLiteral("нет файла");
    case SlotVerdict::Unplayable: return QStringLiteral("не читается");
    case SlotVerdict::NotWav: return QStringLiteral("не звук");
    case SlotVerdict::Truncated: return QStringLiteral("оборван");
    case SlotVerdict::TooLong: return QStringLiteral("слишком длинный");
    case SlotVerdict::HeadCut: return QStringLiteral("срезано начало");
    case SlotVerdict::LeftEmpty: return QStringLiteral("не попадёт в запись");
    case SlotVerdict::SilentStart: return QStringLiteral("тишина в начале");
    case SlotVerdict::TooQuiet: return QStringLiteral("очень тихий");
    case SlotVerdict::Clipped: return QStringLiteral("перегружен");
    case SlotVerdict::AtFullScale: return QStringLiteral("на пределе уровня");
    case SlotVerdict::SourceClipped: return QStringLiteral("источник перегружен");
    case SlotVerdict::Silent: return QStringLiteral("тишина");
    case SlotVerdict::TooLow: return QStringLiteral("слишком низкий");
    case SlotVerdict::OtherCase: return QStringLiteral("другой регистр имени");
    case SlotVerdict::NamedOtherFormat: return QStringLiteral("формат не по имени");
    case SlotVerdict::SeveralFiles: return QStringLiteral("несколько файлов");
    case SlotVerdict::Alike: return QStringLiteral("похож на другой слот");
    }
    return {};
}

// Joins the check's verdicts with those that follow from the report's own fields. Only a slot with
// neither verdicts nor findings is called fine; findings without a verdict get a general remark
// that points to the tooltip.
QString SoundSetView::verdictText(const SlotReport &slot, bool hasFindings)
{
    // What the file's own fields say needs no verdict to be told.
    QList<SlotVerdict> verdicts = slot.verdicts;
    // The check may have reported the same verdict already; the test keeps a word from appearing
    // twice.
    const auto add = [&verdicts](SlotVerdict v) {
        if (!verdicts.contains(v))
            verdicts << v;
    };
    if (const std::optional<SlotVerdict> why = verdictOf(slot.problem))
        add(*why);
    if (slot.caseDiffers)
        add(SlotVerdict::OtherCase);
    // The file promises more than it holds: 3000 ms declared with 2400 ms present counts as cut
    // off. Without a sound there is no length to compare.
    if (slot.sound && slot.declaredMs > slot.durationMs)
        add(SlotVerdict::Truncated);
    // Sorted by enum value, so the same set of verdicts reads the same whatever order they were
    // found in.
    std::sort(verdicts.begin(), verdicts.end(), [](SlotVerdict a, SlotVerdict b) { return int(a) < int(b); });
    QStringList words;
    for (SlotVerdict v : verdicts)
        words << verdictWord(v);
    if (!words.isEmpty())
        return words.join(QStringLiteral(", "));
    // fillRow compares its text with this exact "fine" wording, so the two strings must be changed
    // together.
    return hasFindings ? QStringLiteral("замечание к файлу") : QStringLiteral("файл в порядке");
}

// Fills every file column of one checked slot, replaces its picture and notes whether it can be
// played. The slot's findings set the tooltip and the colour, while the text comes from the
// verdicts.
void SoundSetView::fillRow(const SoundSlot &slot, const SlotReport &file, const QList<Finding> &findings,
                           int extraDelayMs)
{
    const int row = rowOf(slot.Index);
    // With no file found, the row shows the base name that belongs to the slot.
    const QString name = file.path.isEmpty() ? SoundSet::baseName(slot) : QFileInfo(file.path).fileName();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    QString length = QStringLiteral("—");
    if (file.sound) {
        length = DecimalText::seconds(file.durationMs);
        // A cut-off file shows both lengths. chopped(2) drops the last two characters of the first
        // one, so a change to how seconds() ends its text has to be matched here.
        if (file.declaredMs > file.durationMs)
            length = QStringLiteral("%1 из %2").arg(DecimalText::seconds(file.durationMs).chopped(2), DecimalText::seconds(file.declaredMs));
    }
    // Digital silence can give a peak of minus infinity, and an unmeasured one stays at NoPeakDb;
    // both show a dash instead of a number.
    const bool measured = file.sound && std::isfinite(file.peakDb) && file.peakDb > NoPeakDb;

    m_slots->setItem(row, NumberColumn, cell(QString::number(slot.Index), right));
    m_slots->setItem(row, CaptionColumn, cell(slot.caption()));
    m_slots->setItem(row, FileColumn, cell(name));
    m_slots->item(row, FileColumn)->setToolTip(file.path);
    m_slots->setItem(row, LengthColumn, cell(length, right));
    m_slots->setItem(row, WindowColumn, cell(DecimalText::seconds(slot.RecordWindowMs), right));
    // The window begins after the extra delay: a delay of 50 ms and a window of 2000 ms record the
    // sound from 50 to 2050 ms.
    m_slots->item(row, WindowColumn)
        ->setToolTip(QStringLiteral("Записывается звук с %1 по %2")
                         .arg(DecimalText::seconds(extraDelayMs), DecimalText::seconds(extraDelayMs + slot.RecordWindowMs)));
    m_slots->setItem(row, PeakColumn, cell(measured ? DecimalText::signedNumber(file.peakDb, 1) : QStringLiteral("—"), right));

    QString text = verdictText(file, !findings.isEmpty());
    QStringList said;
    for (const Finding &f : findings)
        said << f.text;
    if (file.fit) {
        // A fit that shortened or turned up the sound says so, not only "в порядке".
        const QString done = FitWording::line(*file.fit);
        const QString fitted = done.isEmpty() ? QStringLiteral("подогнан") : QStringLiteral("подогнан: %1").arg(done);
        // A fit replaces the "fine" wording but is added after any other remark: "подогнан: …"
        // alone, or "оборван; подогнан: …".
        text = text == QStringLiteral("файл в порядке") ? fitted : QStringLiteral("%1; %2").arg(text, fitted);
        said << (done.isEmpty() ? QStringLiteral("Файл подогнан") : QStringLiteral("Подгонка: %1").arg(done));
    }
    auto *verdict = cell(text);
    // A missing file reads the same in every set: in a new one the check
    // says nothing of each slot (the set as a whole has no file), and its
    // "нет файла" would show as fine.
    verdict->setForeground(file.verdicts.contains(SlotVerdict::Missing) ? colourOf(Finding::Severity::Error)
                                                                        : colourOf(worstOf(findings)));
    verdict->setToolTip(said.join(QLatin1Char('\n')));
    m_slots->setItem(row, VerdictColumn, verdict);

    auto *wave = new WaveformView;
    // Clicks go through to the table, so the picture selects its row too.
    wave->setAttribute(Qt::WA_TransparentForMouseEvents);
    wave->setSound(file.sound, file.sound ? file.declaredMs : 0);
    wave->setRecording(extraDelayMs, slot.RecordWindowMs);
    // The picture it replaces goes only later (deleteLater): out of sight now.
    if (QWidget *old = m_slots->cellWidget(row, WaveColumn))
        old->hide();
    m_slots->setCellWidget(row, WaveColumn, wave);
    // A picture set again after the view left its column out (a small
    // screen) would otherwise stand at the table's corner.
    wave->setVisible(!m_slots->isColumnHidden(WaveColumn));

    // Playing needs a sound that was read, not merely a file that exists.
    m_playable[slot.Index] = file.sound != nullptr;
}

// Length, peak and picture are left unset, since nothing was measured for this slot.
void SoundSetView::fillUnchecked(const SoundSlot &slot)
{
    const int row = rowOf(slot.Index);
    m_slots->setItem(row, NumberColumn, cell(QString::number(slot.Index), Qt::AlignRight | Qt::AlignVCenter));
    m_slots->setItem(row, CaptionColumn, cell(slot.caption()));
    m_slots->setItem(row, FileColumn, cell(SoundSet::baseName(slot)));
    m_slots->setItem(row, WindowColumn, cell(DecimalText::seconds(slot.RecordWindowMs), Qt::AlignRight | Qt::AlignVCenter));
    auto *verdict = cell(QStringLiteral("не записывается"));
    verdict->setForeground(UncheckedColor);
    verdict->setToolTip(QStringLiteral("Слот не выбран для записи: его файл не проверялся"));
    m_slots->setItem(row, VerdictColumn, verdict);
}

// The current row counts only while it is selected as a whole, as Ctrl can deselect it and leave
// it current. A selection made before a verify lacks the added columns, so its row is not whole
// either; the first selected item then gives the slot. With nothing selected the result is -1.
int SoundSetView::selectedSlot() const
{
    const int current = m_slots->currentRow();
    if (current >= 0 && m_slots->selectionModel()->isRowSelected(current, {}))
        return current + 1;
    const QList<QTableWidgetItem *> selected = m_slots->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row() + 1;
}

SlotSelection SoundSetView::selectedSlots() const
{
    // By cell, not by whole row: the columns a verify adds are not in a
    // selection made before it.
    QList<int> chosen;
    // Each selected cell adds its row's slot, so a row with eight selected cells passes its number
    // eight times.
    for (const QModelIndex &index : m_slots->selectionModel()->selectedIndexes())
        chosen << index.row() + 1;
    return SlotSelection::of(chosen);
}

void SoundSetView::updatePlayButton()
{
    const int slot = selectedSlot();
    m_play->setEnabled(slot > 0 && m_playable[slot]);
}

// Tests the flag again, because a double-click arrives here without passing through the button,
// which may be disabled.
void SoundSetView::playSelected()
{
    const int slot = selectedSlot();
    if (slot > 0 && m_playable[slot])
        Q_EMIT playRequested(slot);
}
