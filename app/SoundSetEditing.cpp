/*
 * Turns the view's signals into changes of the set's files. An action works on m_set through
 * short-lived fitter, edit or check objects, then calls refresh, which runs the check again and
 * tells the view which slots can be undone or refitted. Fitting passes ensureWritable first; that
 * call may replace m_set by a copy in a new folder, so the fitters that write are built after it.
 */
#include "SoundSetEditing.h"

#include "FitAllDialog.h"
#include "MessageBoxes.h"
#include "SoundSetArchive.h"
#include "SoundSetCheck.h"
#include "SoundSetEdit.h"
#include "SoundSetFitter.h"
#include "SoundSetView.h"
#include "SoundSlot.h"

#include <QFileDialog>

namespace {

// Reads after «Звук для», hence the genitive «слота».
QString slotName(int slot)
{
    return QStringLiteral("слота %1 «%2»").arg(slot).arg(slotAt(slot).caption());
}

} // namespace

SoundSetEditing::SoundSetEditing(SoundSetView &view, SoundSet set, int extraDelayMs,
                                 std::chrono::microseconds outputLatency, MessageBoxes &boxes,
                                 std::function<void(const QString &)> useFolder)
    : m_view(view)
    , m_set(std::move(set))
    , m_extraDelayMs(extraDelayMs)
    , m_outputLatency(outputLatency)
    , m_boxes(boxes)
    , m_useFolder(std::move(useFolder))
{
    m_view.offerEditing();
    connect(&m_view, &SoundSetView::soundDropped, this, &SoundSetEditing::fitFrom);
    connect(&m_view, &SoundSetView::chooseRequested, this, &SoundSetEditing::choose);
    connect(&m_view, &SoundSetView::refitRequested, this, &SoundSetEditing::refit);
    connect(&m_view, &SoundSetView::undoRequested, this, &SoundSetEditing::undo);
    connect(&m_view, &SoundSetView::fitAllRequested, this, &SoundSetEditing::fitAll);
    // The view cannot work out by itself which slots can be undone or refitted, so it is told at
    // once.
    refresh();
}

// Built anew for every use, so the check box counts as it stands at that moment.
FitOptions SoundSetEditing::options() const
{
    FitOptions options;
    options.shorten = m_view.stretchChosen() ? FitOptions::Shorten::Stretch : FitOptions::Shorten::Fade;
    options.extraDelayMs = m_extraDelayMs;
    return options;
}

void SoundSetEditing::choose(int slot)
{
    QFileDialog dialog(&m_view, QStringLiteral("Звук для %1").arg(slotName(slot)));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Звуковые файлы (*.wav *.flac *.mp3 *.ogg *.oga *.opus *.aif *.aiff *.w64 "
                                          "*.WAV *.FLAC *.MP3 *.OGG)"),
                           QStringLiteral("Все файлы (*)")});
    // Qt's own dialog: a close request of the window closes it like any
    // other modal widget.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (m_boxes.runDialog(dialog) && !dialog.selectedFiles().isEmpty())
        fitFrom(slot, dialog.selectedFiles().constFirst());
}

void SoundSetEditing::fitFrom(int slot, const QString &path)
{
    // The number is tested before ensureWritable, so slot 0 or one from SlotCount up does not
    // bring up the folder question.
    if (slot <= 0 || slot >= SlotCount || !ensureWritable())
        return;
    const SoundSetFitter::SlotFit fit = SoundSetFitter(m_set, options()).fit(slotAt(slot), path, false);
    // Refreshed before the error box opens, so the table behind it already shows the outcome.
    refresh();
    if (!fit.ok)
        m_boxes.showError(QStringLiteral("Звук для %1 не подогнан: %2").arg(slotName(slot), fit.error));
}

void SoundSetEditing::refit(int slot)
{
    // A slot without a known source is left as it is; otherwise fitFrom does the work with its own
    // checks.
    const QString source = SoundSetFitter(m_set, options()).sourceFor(slotAt(slot));
    if (!source.isEmpty())
        fitFrom(slot, source);
}

void SoundSetEditing::undo(int slot)
{
    // A read-only set is left alone without asking for a folder: refresh marks none of its slots
    // as undoable.
    if (m_set.isReadOnly())
        return;
    const SoundSetEdit::Done done = SoundSetEdit(m_set.folder()).undo(slotAt(slot));
    refresh();
    if (!done.ok)
        m_boxes.showError(done.error);
}

void SoundSetEditing::fitAll()
{
    const SoundSetReport report = SoundSetCheck(m_set).run({m_extraDelayMs, m_outputLatency});
    const QList<int> slots = SoundSetFitter::curableSlots(report);
    if (slots.isEmpty()) {
        m_boxes.showInformation(QStringLiteral("Подгонять нечего: проверка не нашла в наборе того, что исправляет подгонка."));
        return;
    }
    // What each fit would give, shown before anything is written.
    const SoundSetFitter planner(m_set, options());
    QList<SoundSetFitter::SlotFit> plan;
    for (int slot : slots)
        plan << planner.fit(slotAt(slot), planner.sourceFor(slotAt(slot)), true);
    FitAllDialog dialog(report, plan, m_extraDelayMs, &m_view);
    // The plan is confirmed first; only then may ensureWritable ask for a folder and replace
    // m_set.
    if (!m_boxes.runDialog(dialog) || !ensureWritable())
        return;
    // The planner was built before ensureWritable, which may have moved m_set to the copy, so
    // fitter and sources are taken afresh.
    const SoundSetFitter fitter(m_set, options());
    QStringList failed;
    for (const SoundSetFitter::SlotFit &planned : plan) {
        // A slot whose plan already failed is not tried again and does not enter the list of
        // failures.
        if (!planned.ok)
            continue;
        const SoundSetFitter::SlotFit fit = fitter.fit(slotAt(planned.slot), fitter.sourceFor(slotAt(planned.slot)), false);
        // One failure does not stop the rest; the errors are gathered into a single box after the
        // loop.
        if (!fit.ok)
            failed << QStringLiteral("Слот %1 «%2»: %3").arg(planned.slot).arg(slotAt(planned.slot).caption(), fit.error);
    }
    refresh();
    if (!failed.isEmpty())
        m_boxes.showError(QStringLiteral("Не все звуки подогнаны.\n%1").arg(failed.join(QLatin1Char('\n'))));
}

bool SoundSetEditing::ensureWritable()
{
    if (!m_set.isReadOnly())
        return true;
    if (!m_boxes.ask(QStringLiteral("Набор %1 открыт из архива и не меняется. Подогнанный набор будет записан в новую "
                                    "папку: сначала туда скопируются все файлы набора.")
                         .arg(m_set.displayFolder()),
                     QStringLiteral("Выбрать папку…"), QStringLiteral("Отмена")))
        return false;
    QFileDialog dialog(&m_view, QStringLiteral("Новая папка для набора"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!m_boxes.runDialog(dialog) || dialog.selectedFiles().isEmpty())
        return false;
    const QString folder = dialog.selectedFiles().constFirst();
    const QString error = SoundSetArchive::copySet(m_set, folder);
    if (!error.isEmpty()) {
        m_boxes.showError(error);
        return false;
    }
    // Reached only after a copy without error: a cancelled or failed one leaves the archive set in
    // use.
    m_set = SoundSet(folder);
    m_view.setWindowTitle(QStringLiteral("Набор звуков — %1").arg(m_set.displayFolder()));
    // The caller may pass no function, and calling an empty std::function throws.
    if (m_useFolder)
        m_useFolder(folder);
    return true;
}

void SoundSetEditing::refresh()
{
    m_view.showReport(SoundSetCheck(m_set).run({m_extraDelayMs, m_outputLatency}));
    // Zeroed at the start, so a read-only set and slots without a file stay false.
    std::array<bool, SlotCount> undoable{};
    std::array<bool, SlotCount> refittable{};
    if (!m_set.isReadOnly()) {
        const SoundSetEdit edit(m_set.folder());
        const SoundSetFitter fitter(m_set, options());
        for (const SoundSlot &slot : soundSlots()) {
            if (!HasFile(slot))
                continue;
            undoable[slot.Index] = edit.canUndo(slot);
            refittable[slot.Index] = !fitter.sourceFor(slot).isEmpty();
        }
    }
    m_view.setUndoable(undoable);
    m_view.setRefittable(refittable);
}
