#include "TSoundDlg.h"

#include "ExtraDelay.h"
#include "MessageBoxes.h"
#include "RememberedChoices.h"
#include "SoundOutput.h"
#include "SoundSetCheck.h"
#include "SoundSetReport.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

bool isSetFileName(const QString &name)
{
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && SoundSet::baseName(slot).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The set that dropped items choose: a folder (the set's own or its parent
// holding "sounds"), or files of a set, all from one folder. Empty when the
// items are anything else.
QString droppedSoundFolder(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) {
        const QFileInfo dropped(urls.first().toLocalFile());
        if (dropped.isDir())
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
        runSoundSetView(SoundSetCheck(m_soundSet).run({delay, m_player.outputLatency()}),
                        SoundSetView::Purpose::Look);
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
    return QStringLiteral("soundsetup %1\n%2\n\nНабор звуков: %3")
        .arg(QStringLiteral(SOUNDSETUP_VERSION), windowTitle(), m_soundSet.displayFolder());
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
    m_folderToKeep = m_soundSet.folder();
    keepChoices();
    showSoundFolder();
}

void TSoundDlg::showSoundFolder()
{
    Image1->setToolTip(QStringLiteral("Набор звуков: %1").arg(m_soundSet.displayFolder()));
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
