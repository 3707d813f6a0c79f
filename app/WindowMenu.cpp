#include "WindowMenu.h"

#include "JobTexts.h"
#include "JournalView.h"
#include "MessageBoxes.h"
#include "RussianFileList.h"
#include "SetChooser.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "TSoundDlg.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <utility>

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

WindowMenu::WindowMenu(Window window, bool verifyAfterRecord)
    : m_window(std::move(window))
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setFont(m_window.widget.font());
    SoundFolderItem = m_menu->addAction(QStringLiteral("Открыть набор…"));
    SoundFolderItem->setObjectName(QStringLiteral("SoundFolderItem"));
    SoundSetItem = m_menu->addAction(QStringLiteral("Набор звуков…"));
    SoundSetItem->setObjectName(QStringLiteral("SoundSetItem"));
    NewSetItem = m_menu->addAction(QStringLiteral("Новый набор…"));
    NewSetItem->setObjectName(QStringLiteral("NewSetItem"));
    SaveSetAsItem = m_menu->addAction(QStringLiteral("Сохранить набор как…"));
    SaveSetAsItem->setObjectName(QStringLiteral("SaveSetAsItem"));
    // The entries for the device, between the set and About; see openAt
    // for when they are offered.
    m_menu->addSeparator();
    VerifyItem = m_menu->addAction(QStringLiteral("Проверить устройство…"));
    VerifyItem->setObjectName(QStringLiteral("VerifyItem"));
    VerifyAfterRecordItem = m_menu->addAction(QStringLiteral("Проверять после записи"));
    VerifyAfterRecordItem->setObjectName(QStringLiteral("VerifyAfterRecordItem"));
    VerifyAfterRecordItem->setCheckable(true);
    VerifyAfterRecordItem->setChecked(verifyAfterRecord);
    m_menu->addSeparator();
    JournalItem = m_menu->addAction(QStringLiteral("Журнал…"));
    JournalItem->setObjectName(QStringLiteral("JournalItem"));
    AboutItem = m_menu->addAction(QStringLiteral("О программе"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));

    connect(SoundFolderItem, &QAction::triggered, this, &WindowMenu::SoundFolderClick);
    connect(SoundSetItem, &QAction::triggered, this, &WindowMenu::setViewAsked);
    connect(NewSetItem, &QAction::triggered, this, &WindowMenu::NewSetClick);
    connect(SaveSetAsItem, &QAction::triggered, this, &WindowMenu::SaveSetAsClick);
    connect(VerifyItem, &QAction::triggered, this, &WindowMenu::verifyAsked);
    connect(VerifyAfterRecordItem, &QAction::toggled, this, &WindowMenu::verifyAfterRecordToggled);
    connect(JournalItem, &QAction::triggered, this, &WindowMenu::JournalClick);
    connect(AboutItem, &QAction::triggered, this, &WindowMenu::AboutClick);

    // The plates take no focus: the keys reach the menu from any control.
    for (const QKeySequence &keys : {ShiftF10Key, MenuKey}) {
        auto *shortcut = new QShortcut(keys, &m_window.widget);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &WindowMenu::openByKey);
    }
}

WindowMenu::~WindowMenu()
{
    if (m_awaitsRelease)
        qApp->removeEventFilter(this);
}

bool WindowMenu::verifyAfterRecord() const
{
    return VerifyAfterRecordItem->isChecked();
}

void WindowMenu::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse && (QGuiApplication::mouseButtons() & Qt::RightButton)) {
        // Where the menu comes with the press (X11), the release would go to
        // the menu and a picture button pressed in would stay pressed: the
        // menu waits for the release.
        m_openAt = at;
        if (!m_awaitsRelease)
            qApp->installEventFilter(this);
        m_awaitsRelease = true;
        return;
    }
    openAt(at, event->reason() == QContextMenuEvent::Keyboard);
}

void WindowMenu::openByKey()
{
    const QWidget *at = QApplication::focusWidget();
    if (!at || at->window() != &m_window.widget)
        at = &m_window.widget;
    openAt(at->mapToGlobal(at->rect().center()), true);
}

bool WindowMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (m_awaitsRelease && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        qApp->removeEventFilter(this);
        m_awaitsRelease = false;
        // After the release has reached its control.
        QTimer::singleShot(0, this, [this] { openAt(m_openAt); });
    }
    return QObject::eventFilter(watched, event);
}

void WindowMenu::openAt(QPoint globalPos, bool byKey)
{
    // Inside a handler (a job at its pump point, an open box) nothing may
    // open a dialog of its own: a job's waits would stretch by it.
    if (m_window.busy())
        return;
    // No job runs when the menu opens; the check is for a menu opened by a
    // key while one does not.
    VerifyItem->setEnabled(m_window.verifyOffered());
    m_menu->popup(globalPos);
    if (byKey)
        m_menu->setActiveAction(m_menu->actions().constFirst());
}

void WindowMenu::SoundFolderClick()
{
    m_window.guarded([this] {
        // A set opened from its .zip starts the chooser beside it.
        const SoundSet &set = m_window.soundSet();
        SetChooser dialog(&m_window.widget, set.isArchive() ? QFileInfo(set.displayFolder()).absolutePath() : set.folder());
        if (m_window.boxes.runDialog(dialog) && !dialog.chosen().isEmpty())
            Q_EMIT folderChosen(SoundSet::folderFor(dialog.chosen()));
    });
}

void WindowMenu::NewSetClick()
{
    m_window.guarded([this] {
        QFileDialog dialog(&m_window.widget, QStringLiteral("Новый набор: папка для его звуков"), QDir::homePath());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        RussianFileList::applyTo(dialog);
        if (!m_window.boxes.runDialog(dialog) || dialog.selectedFiles().isEmpty())
            return;
        // A folder holding other things gets the set in a "sounds" of its own.
        QString folder = dialog.selectedFiles().constFirst();
        if (!QDir(folder).isEmpty())
            folder = QDir(folder).filePath(QStringLiteral("sounds"));
        if (!QDir().mkpath(folder)) {
            m_window.boxes.showError(
                QStringLiteral("Не удалось создать папку %1").arg(QDir::fromNativeSeparators(folder)));
            return;
        }
        Q_EMIT folderChosen(folder);
        // The 25 names, all missing: filled by dropping sounds on them.
        Q_EMIT setViewAsked();
    });
}

void WindowMenu::SaveSetAsClick()
{
    m_window.guarded([this] {
        QFileDialog dialog(&m_window.widget, QStringLiteral("Сохранить набор как"), QDir::homePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("Набор звуков одним файлом (*.zip)"));
        dialog.setDefaultSuffix(QStringLiteral("zip"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        RussianFileList::applyTo(dialog);
        if (!m_window.boxes.runDialog(dialog) || dialog.selectedFiles().isEmpty())
            return;
        const QString zip = dialog.selectedFiles().constFirst();
        const SoundSetArchive::Packed packed = SoundSetArchive::packSet(m_window.soundSet(), zip);
        if (!packed.error.isEmpty()) {
            m_window.boxes.showError(packed.error);
            return;
        }
        QString done = QStringLiteral("Набор сохранён в %1: файлов набора — %2")
                           .arg(QDir::fromNativeSeparators(zip))
                           .arg(packed.files.size());
        if (!packed.missing.isEmpty())
            done += QStringLiteral(", нет: %1").arg(packed.missing.join(QStringLiteral(", ")));
        // What is kept of the fits, so each can be undone from the copy too.
        if (packed.kept > 0)
            done += JobTexts::keptSources(packed.keptSlots, packed.kept);
        m_window.boxes.showInformation(done + QLatin1Char('.'));
    });
}

QString WindowMenu::aboutText() const
{
    const auto key = [](Qt::Key k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    return QStringLiteral("soundsetup %1\n%2\n\nНабор звуков: %3\n\n"
                          "Клавиши: %4 — Подключить или Отключить (Enter в списке портов — Подключить), "
                          "%5 — Записать в ISD, %6 — Стереть, %7 — Test ISD REC.")
        .arg(QStringLiteral(SOUNDSETUP_VERSION), m_window.widget.windowTitle(), soundFolderText(),
             key(TSoundDlg::ConnectKey), key(TSoundDlg::RecordKey), key(TSoundDlg::EraseKey),
             key(TSoundDlg::TestKey));
}

void WindowMenu::AboutClick()
{
    m_window.guarded([this] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("О программе"), aboutText(), QMessageBox::Ok,
                        &m_window.widget);
        m_window.boxes.runDialog(box);
    });
}

QString WindowMenu::soundFolderText() const
{
    const SoundSet &set = m_window.soundSet();
    if (set.exists())
        return set.displayFolder();
    return QStringLiteral("%1 (такой папки нет)").arg(set.displayFolder());
}

void WindowMenu::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_window.busy() && !droppedSoundFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void WindowMenu::dropEvent(QDropEvent *event)
{
    const QString folder = droppedSoundFolder(event->mimeData());
    if (m_window.busy() || folder.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT folderChosen(folder);
}

void WindowMenu::JournalClick()
{
    m_window.guarded([this] {
        JournalView view(m_window.journalPath, &m_window.widget);
        m_window.boxes.runDialog(view);
    });
}
