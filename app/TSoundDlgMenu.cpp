#include "TSoundDlg.h"

#include "ExtraDelay.h"
#include "JournalView.h"
#include "MessageBoxes.h"
#include "RememberedChoices.h"
#include "SoundOutput.h"
#include "SoundSetArchive.h"
#include "SoundSetCheck.h"
#include "SoundSetReport.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

bool isSetFileName(const QString &name)
{
    return SoundSet::slotOfName(name) > 0;
}

// The set that dropped items choose: a folder (the set's own or its parent
// holding "sounds"), a set kept as one .zip, or files of a set, all from
// one folder. Empty when the items are anything else.
QString droppedSoundFolder(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) {
        const QFileInfo dropped(urls.first().toLocalFile());
        if (dropped.isDir() || (dropped.isFile() && SoundSetArchive::isArchiveName(dropped.fileName())))
            return SoundSet::folderFor(dropped.absoluteFilePath());
    }
    QString folder;
    for (const QUrl &url : urls) {
        const QFileInfo file(url.toLocalFile());
        if (!url.isLocalFile() || !file.isFile() || !isSetFileName(file.fileName()))
            return {};
        if (!folder.isEmpty() && folder != file.absolutePath())
            return {};
        folder = file.absolutePath();
    }
    return folder;
}

} // namespace

void TSoundDlg::createMenu()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setFont(font());
    SoundFolderItem = m_menu->addAction(QStringLiteral("Папка со звуками…"));
    SoundFolderItem->setObjectName(QStringLiteral("SoundFolderItem"));
    SoundSetItem = m_menu->addAction(QStringLiteral("Набор звуков…"));
    SoundSetItem->setObjectName(QStringLiteral("SoundSetItem"));
    NewSetItem = m_menu->addAction(QStringLiteral("Новый набор…"));
    NewSetItem->setObjectName(QStringLiteral("NewSetItem"));
    SaveSetAsItem = m_menu->addAction(QStringLiteral("Сохранить набор как…"));
    SaveSetAsItem->setObjectName(QStringLiteral("SaveSetAsItem"));
    // The entries for the device, between the set and About; see
    // openContextMenu for when they are offered.
    m_menu->addSeparator();
    VerifyItem = m_menu->addAction(QStringLiteral("Проверить устройство…"));
    VerifyItem->setObjectName(QStringLiteral("VerifyItem"));
    VerifyAfterRecordItem = m_menu->addAction(QStringLiteral("Проверять после записи"));
    VerifyAfterRecordItem->setObjectName(QStringLiteral("VerifyAfterRecordItem"));
    VerifyAfterRecordItem->setCheckable(true);
    VerifyAfterRecordItem->setChecked(m_choices.verifyAfterRecord());
    m_menu->addSeparator();
    JournalItem = m_menu->addAction(QStringLiteral("Журнал…"));
    JournalItem->setObjectName(QStringLiteral("JournalItem"));
    AboutItem = m_menu->addAction(QStringLiteral("О программе"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));
}

void TSoundDlg::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse && (QGuiApplication::mouseButtons() & Qt::RightButton)) {
        // Where the menu comes with the press (X11), the release would go to
        // the menu and a picture button pressed in would stay pressed: the
        // menu waits for the release.
        m_menuAt = at;
        if (!m_menuAwaitsRelease)
            qApp->installEventFilter(this);
        m_menuAwaitsRelease = true;
        return;
    }
    openContextMenu(at);
}

bool TSoundDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (m_menuAwaitsRelease && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        qApp->removeEventFilter(this);
        m_menuAwaitsRelease = false;
        // After the release has reached its control.
        QTimer::singleShot(0, this, [this] { openContextMenu(m_menuAt); });
    }
    return QWidget::eventFilter(watched, event);
}

void TSoundDlg::openContextMenu(QPoint globalPos)
{
    // Inside a handler (a job at its pump point, an open box) nothing may
    // open a dialog of its own: a job's waits would stretch by it.
    if (m_handlersRunning > 0)
        return;
    // No job runs when the menu opens; the check is for a menu opened by a
    // key while one does not.
    VerifyItem->setEnabled(m_connectedView && !m_jobRunning);
    m_menu->popup(globalPos);
}

void TSoundDlg::SoundFolderClick()
{
    guarded([this] {
        QFileDialog dialog(this, QStringLiteral("Папка со звуками"), m_soundSet.folder());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Qt's own dialog: a close request of the window closes it like any
        // other modal widget.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (m_boxes.runDialog(dialog) && !dialog.selectedFiles().isEmpty())
            useSoundFolder(SoundSet::folderFor(dialog.selectedFiles().constFirst()));
    });
}

void TSoundDlg::SoundSetClick()
{
    guarded([this] {
        const int delay = extraDelayMs(DelaySound->text());
        const std::optional<SlotSelection> chosen =
            lookAtSet(SoundSetCheck(m_soundSet).run({delay, m_player.outputLatency()}), nullptr);
        // A few slots recorded on their own are always heard back, with
        // the rest of the device.
        if (chosen && recordSlots(*chosen))
            runVerify();
    });
}

void TSoundDlg::NewSetClick()
{
    guarded([this] {
        QFileDialog dialog(this, QStringLiteral("Новый набор: папка для его звуков"), QDir::homePath());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!m_boxes.runDialog(dialog) || dialog.selectedFiles().isEmpty())
            return;
        // A folder holding other things gets the set in a "sounds" of its own.
        QString folder = dialog.selectedFiles().constFirst();
        if (!QDir(folder).isEmpty())
            folder = QDir(folder).filePath(QStringLiteral("sounds"));
        if (!QDir().mkpath(folder)) {
            m_boxes.showError(QStringLiteral("Не удалось создать папку %1").arg(QDir::fromNativeSeparators(folder)));
            return;
        }
        useSoundFolder(folder);
        // The 25 names, all missing: filled by dropping sounds on them.
        const int delay = extraDelayMs(DelaySound->text());
        const std::optional<SlotSelection> chosen =
            lookAtSet(SoundSetCheck(m_soundSet).run({delay, m_player.outputLatency()}), nullptr);
        if (chosen && recordSlots(*chosen))
            runVerify();
    });
}

void TSoundDlg::SaveSetAsClick()
{
    guarded([this] {
        QFileDialog dialog(this, QStringLiteral("Сохранить набор как"), QDir::homePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("Набор звуков одним файлом (*.zip)"));
        dialog.setDefaultSuffix(QStringLiteral("zip"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!m_boxes.runDialog(dialog) || dialog.selectedFiles().isEmpty())
            return;
        const QString zip = dialog.selectedFiles().constFirst();
        const SoundSetArchive::Packed packed = SoundSetArchive::packSet(m_soundSet, zip);
        if (!packed.error.isEmpty()) {
            m_boxes.showError(packed.error);
            return;
        }
        QString done = QStringLiteral("Набор сохранён в %1: файлов набора — %2")
                           .arg(QDir::fromNativeSeparators(zip))
                           .arg(packed.files.size());
        if (!packed.missing.isEmpty())
            done += QStringLiteral(", нет: %1").arg(packed.missing.join(QStringLiteral(", ")));
        if (packed.kept > 0)
            done += QStringLiteral("; с исходниками подгонки — %1").arg(packed.kept);
        m_boxes.showInformation(done + QLatin1Char('.'));
    });
}

void TSoundDlg::VerifyClick()
{
    guarded([this] {
        if (m_connectedView && !m_jobRunning)
            runVerify();
    });
}

QString TSoundDlg::aboutText() const
{
    const auto key = [](Qt::Key k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    return QStringLiteral("soundsetup %1\n%2\n\nНабор звуков: %3\n\n"
                          "Клавиши: %4 — Подключить или Отключить (Enter в списке портов — Подключить), "
                          "%5 — Записать в ISD, %6 — Стереть, %7 — Test ISD REC.")
        .arg(QStringLiteral(SOUNDSETUP_VERSION), windowTitle(), soundFolderText(), key(ConnectKey),
             key(RecordKey), key(EraseKey), key(TestKey));
}

void TSoundDlg::AboutClick()
{
    guarded([this] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("О программе"), aboutText(), QMessageBox::Ok, this);
        m_boxes.runDialog(box);
    });
}

bool TSoundDlg::runSoundSetView(const SoundSetReport &report, SoundSetView::Purpose purpose)
{
    SoundSetView view(report, extraDelayMs(DelaySound->text()), purpose, this);
    connect(&view, &SoundSetView::playRequested, this, &TSoundDlg::playOnComputer);
    return m_boxes.runDialog(view);
}

void TSoundDlg::useSoundFolder(const QString &folder)
{
    m_soundSet = SoundSet(folder);
    // An archive is remembered by its own name, not by where it is unpacked.
    m_folderToKeep = m_soundSet.isArchive() ? QFileInfo(folder).absoluteFilePath() : m_soundSet.folder();
    keepChoices();
    showSoundFolder();
}

void TSoundDlg::showSoundFolder()
{
    Image1->setToolTip(QStringLiteral("Набор звуков: %1").arg(soundFolderText()));
}

QString TSoundDlg::soundFolderText() const
{
    if (m_soundSet.exists())
        return m_soundSet.displayFolder();
    return QStringLiteral("%1 (такой папки нет)").arg(m_soundSet.displayFolder());
}

void TSoundDlg::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void TSoundDlg::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_handlersRunning == 0 && !droppedSoundFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TSoundDlg::dropEvent(QDropEvent *event)
{
    const QString folder = droppedSoundFolder(event->mimeData());
    if (m_handlersRunning > 0 || folder.isEmpty())
        return;
    event->acceptProposedAction();
    useSoundFolder(folder);
}

void TSoundDlg::JournalClick()
{
    guarded([this] {
        JournalView view(m_journal.path(), this);
        m_boxes.runDialog(view);
    });
}
