/*
 * Builds the question put before a batch of sounds is fitted; it writes nothing itself and answers
 * only through accept or reject. The constructor does all the work: it counts the fits that
 * succeeded, fills one table row per fit from the report and the fit together, then sizes the
 * window to the table. A fit that failed still gets a row with its error, but is left out of the
 * number offered.
 */
#include "FitAllDialog.h"

#include "SoundSetView.h"
#include "WaveformView.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// "1 звук", "2 звука", "5 звуков".
QString soundCount(int n)
{
    // The last two digits rule out 11 to 14 before the last digit alone is looked at: 21 gives
    // "звук" and 3 gives "звука", but 112 leaves 12 and gives "звуков", as 0 does.
    const int tens = n % 100;
    const int ones = n % 10;
    const char *word = tens >= 11 && tens <= 14  ? "звуков"
                       : ones == 1              ? "звук"
                       : ones >= 2 && ones <= 4 ? "звука"
                                                : "звуков";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

constexpr int RowHeight = 52;
constexpr int WaveWidth = 220;
constexpr int WhatWidth = 600;

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setToolTip(text);
    return item;
}

// The widget is made without a parent; setCellWidget takes ownership of it. Mouse events pass
// through it, so the wheel and clicks over a picture reach the table.
WaveformView *picture(std::shared_ptr<const DecodedSound> sound, int declaredMs, int delayMs, int windowMs)
{
    auto *wave = new WaveformView;
    wave->setAttribute(Qt::WA_TransparentForMouseEvents);
    wave->setSound(std::move(sound), declaredMs);
    wave->setRecording(delayMs, windowMs);
    return wave;
}

} // namespace

FitAllDialog::FitAllDialog(const SoundSetReport &report, const QList<SoundSetFitter::SlotFit> &fits, int extraDelayMs,
                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FitAllDialog"));
    setWindowTitle(QStringLiteral("Подогнать все — %1").arg(report.folder));
    int ready = 0;
    for (const SoundSetFitter::SlotFit &f : fits)
        ready += f.ok ? 1 : 0;

    auto *intro = new QLabel(this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setWordWrap(true);
    intro->setText(QStringLiteral("Подгонка исправит %1. Слева — звук сейчас, справа — после подгонки; зелёное — "
                                  "то, что запишет устройство. Прежние файлы и источники сохранятся в папке "
                                  "«исходники», каждую подгонку можно отменить.")
                       .arg(soundCount(ready)));

    auto *table = new QTableWidget(int(fits.size()), ColumnCount, this);
    table->setObjectName(QStringLiteral("fits"));
    table->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Звук"), QStringLiteral("Проверка"),
                                      QStringLiteral("Сейчас"), QStringLiteral("После подгонки"),
                                      QStringLiteral("Что будет сделано")});
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(RowHeight);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // What a fit does takes a line or three.
    table->setWordWrap(true);
    for (int row = 0; row < fits.size(); ++row) {
        const SoundSetFitter::SlotFit &fit = fits[row];
        // The row is only a position in fits; the slot's own index finds its entry in the report.
        // So the report must have an entry for each slot named in fits, and both must describe the
        // same set.
        const SoundSlot &slot = slotAt(fit.slot);
        const SlotReport &now = report.slots[slot.Index];
        auto *number = cell(QString::number(slot.Index));
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, NumberColumn, number);
        table->setItem(row, CaptionColumn, cell(slot.caption()));
        table->setItem(row, FoundColumn, cell(SoundSetView::verdictText(now, true)));
        // A slot without a sound gets a picture too, with a declared length of 0 in place of the
        // report's. The delay and window are the same as in the picture after the fit, so the two
        // can be compared.
        table->setCellWidget(row, BeforeColumn,
                             picture(now.sound, now.sound ? now.declaredMs : 0, extraDelayMs, slot.RecordWindowMs));
        if (fit.ok) {
            table->setCellWidget(row, AfterColumn, picture(fit.after, 0, extraDelayMs, slot.RecordWindowMs));
            // Drops the summary's text up to the first ": " and keeps any later ones: "a: b: c"
            // becomes "b: c". A summary without that separator would leave the cell empty.
            table->setItem(row, WhatColumn, cell(fit.summary.section(QStringLiteral(": "), 1)));
        } else {
            table->setItem(row, AfterColumn, cell(QStringLiteral("не подогнать")));
            auto *why = cell(fit.error);
            why->setForeground(QColor(170, 0, 0));
            table->setItem(row, WhatColumn, why);
        }
    }
    for (int column : {NumberColumn, CaptionColumn, FoundColumn})
        table->resizeColumnToContents(column);
    table->setColumnWidth(BeforeColumn, WaveWidth);
    table->setColumnWidth(AfterColumn, WaveWidth);
    table->setColumnWidth(WhatColumn, WhatWidth);
    table->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *fit = buttons->addButton(QStringLiteral("Подогнать"), QDialogButtonBox::AcceptRole);
    fit->setObjectName(QStringLiteral("fit"));
    // With no successful fit there is nothing to accept; the dialog then only shows the errors and
    // can be cancelled.
    fit->setEnabled(ready > 0);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Writing 25 files is not what a stray Enter should do.
    for (QAbstractButton *b : buttons->buttons())
        static_cast<QPushButton *>(b)->setAutoDefault(false);
    // Since the loop above turned autoDefault off, moving the focus to another button does not
    // take Enter away from this one.
    cancel->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const int width = table->horizontalHeader()->length() + 60;
    // The height grows with the rows up to twelve, and the table scrolls beyond that: 3 fits give
    // 3 * 52 + 160 = 316, 25 fits give 12 * 52 + 160 = 784.
    const int height = std::min(int(fits.size()), 12) * RowHeight + 160;
    QSize size(width, height);
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size() * 0.9);
    resize(size);
}
