#include "TSoundDlg.h"

#include "ApplicationEnd.h"
#include "Artwork.h"
#include "ComPort.h"
#include "Commands.h"
#include "EComPort.h"
#include "ExtraDelay.h"
#include "Gauge.h"
#include "JobTexts.h"
#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "PictureButton.h"
#include "PortComboBox.h"
#include "PortEnumerator.h"
#include "PulseInput.h"
#include "RememberedChoices.h"
#include "SoundOutput.h"
#include "SoundSetCheck.h"
#include "SoundSetReport.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// The layout was drawn at 96 dpi with an 8-point window font. The original
// font (MS Sans Serif) is not on Linux; DejaVu Sans at the same pixel size
// has the same 13-pixel text height there.
constexpr int DesignDpi = 96;
constexpr int WindowFontPoints = 8;
const char *const WindowFontFamily = "DejaVu Sans";
constexpr int PortFontPixels = 11;

constexpr int ClientWidth = 593;
constexpr int ClientHeight = 717;
constexpr int DelayMinimum = 0;
constexpr int DelayMaximum = 1000;
constexpr int SpeakerSide = 24;

int fontPixels(int dpi)
{
    return qRound(WindowFontPoints * dpi / 72.0);
}

QFont windowFont(int pixels)
{
    QFont font(QString::fromLatin1(WindowFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// The caption is kept whole in its fixed place by narrowing the font where
// the substitute font runs wider than the original.
QFont fittingFont(QFont font, const QString &text, int width)
{
    for (int stretch = 100; stretch > 70; stretch -= 2) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

void sortPortNames(QStringList &names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

// USB-serial adapters are what a device is cabled to on today's computers;
// the built-in ttyS ports are mostly not wired at all.
bool isUsbAdapter(const QString &port)
{
    const QString name = QFileInfo(port).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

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

TSoundDlg::TSoundDlg(const SoundDlgServices &services, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_ports(services.ports)
    , m_boxes(services.boxes)
    , m_end(services.end)
    , BComPort1(services.comPort)
    , m_player(services.player)
    , m_choices(services.choices)
    , m_portArgument(services.portArgument)
    , m_soundSet(m_choices.chooseSoundFolder(services.soundFolder))
    , m_ownInput(services.input ? nullptr : std::make_unique<PulseInput>())
    , m_input(services.input ? *services.input : *m_ownInput)
    , m_link(BComPort1, services.waits, *this)
    , m_recordAll(m_link, services.player, services.waits, *this, m_soundSet)
    , m_erase(m_link, services.waits, *this)
    , m_playbackTest(m_link, services.waits)
    , m_verify(m_link, m_input, services.waits, *this, m_soundSet)
{
    setObjectName(QStringLiteral("SoundDlg"));
    setWindowTitle(QStringLiteral("Программа настройки звуков RIVEZODA оборудования v.4, v.5, v.6"));

    const QFont font = windowFont(fontPixels(logicalDpiY()));
    setFont(font);
    m_textHeight = QFontMetrics(font).height();
    m_designTextHeight = QFontMetrics(windowFont(fontPixels(DesignDpi))).height();

    createControls();
    wireControls();
    setAcceptDrops(true);
    DelaySound->setText(QString::number(m_choices.extraDelayMs()));
    showSoundFolder();

    setFixedSize(scaled(ClientWidth), scaled(ClientHeight));
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    FormCreate();
    DelaySound->setFocus();
}

TSoundDlg::~TSoundDlg()
{
    // The controls outlive this body; none may call back into a window whose
    // link and jobs are gone.
    const QObjectList controls = children();
    for (QObject *control : controls)
        disconnect(control, nullptr, this, nullptr);
    try {
        FormDestroy();
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

int TSoundDlg::scaled(int designPixels) const
{
    return qRound(double(designPixels) * m_textHeight / m_designTextHeight);
}

QRect TSoundDlg::place(int left, int top, int width, int height) const
{
    return QRect(scaled(left), scaled(top), scaled(width), scaled(height));
}

void TSoundDlg::createControls()
{
    // The sound buttons come first: a button's creation index is its slot.
    for (const SoundSlot &slot : soundSlots()) {
        auto *button = new QPushButton(slot.caption(), this);
        button->setObjectName(QString::fromLatin1(slot.Button));
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(place(SlotLeft(slot), slot.Top, SlotButtonWidth, SlotButtonHeight));
        m_soundButtons[slot.Index] = button;
    }
    m_soundButtons[0]->setEnabled(false);
    m_soundButtons[0]->setVisible(false);

    Label23 = new QLabel(QStringLiteral("Задержка при записи, мс:"), this);
    Label23->setObjectName(QStringLiteral("Label23"));
    Label23->setGeometry(place(25, 681, 134, 13));
    Label23->setFont(fittingFont(font(), Label23->text(), Label23->width()));

    const qreal ratio = devicePixelRatioF();
    const auto pictureButton = [&](const char *name, const QString &words, QRect rect) {
        auto *button = new PictureButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setPicture(drawPlate(words, rect.size(), font(), ratio));
        button->move(rect.topLeft());
        return button;
    };
    RecAllBtn = pictureButton("RecAllBtn", QStringLiteral("Записать в ISD"), place(456, 620, 121, 25));
    RecAllBtn->setVisible(false);
    EraseBtn = pictureButton("EraseBtn", QStringLiteral("Стереть"), place(456, 648, 121, 26));
    EraseBtn->setVisible(false);
    BtnConnect = pictureButton("BtnConnect", QStringLiteral("Подключить"), place(456, 676, 121, 26));
    BtnDisconnect = pictureButton("BtnDisconnect", QStringLiteral("Отключить"), place(456, 676, 121, 25));
    BtnDisconnect->setVisible(false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(place(196, 8, 400, 580));
    Image1->setPixmap(drawIllustration(Image1->size(), ratio));

    Pbar = new Gauge(this);
    Pbar->setObjectName(QStringLiteral("Pbar"));
    Pbar->setGeometry(place(320, 584, 257, 20));
    Pbar->setVisible(false);

    DelaySound = new SpinEdit(DelayMinimum, DelayMaximum, this);
    DelaySound->setObjectName(QStringLiteral("DelaySound"));
    DelaySound->setGeometry(place(200, 677, 101, 22));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(place(20, 620, 281, 44));

    ViaCPU = new QRadioButton(QStringLiteral("Воспроизвести через компьютер "), Panel1);
    ViaCPU->setObjectName(QStringLiteral("ViaCPU"));
    ViaCPU->setGeometry(place(4, 4, 245, 17));
    ViaCPU->setChecked(true);
    ViaISD = new QRadioButton(QStringLiteral("Воспроизвести через устройство"), Panel1);
    ViaISD->setObjectName(QStringLiteral("ViaISD"));
    ViaISD->setGeometry(place(4, 22, 245, 17));

    COMs = new PortComboBox(this);
    COMs->setObjectName(QStringLiteral("COMs"));
    QFont portFont = windowFont(scaled(PortFontPixels));
    portFont.setBold(true);
    COMs->setFont(portFont);
    COMs->setGeometry(place(320, 677, 120, 24));

    btnTest = new QPushButton(QStringLiteral("Test ISD REC"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnTest->setIcon(speakerIcon(scaled(SpeakerSide), ratio));
    btnTest->setIconSize(QSize(scaled(SpeakerSide), scaled(SpeakerSide)));
    btnTest->setGeometry(place(320, 620, 120, 44));

    // Only these four take the focus, and of the radio pair only the
    // checked one is a tab stop.
    updateRadioTabStop();
    setTabOrder(DelaySound, ViaCPU);
    setTabOrder(ViaCPU, ViaISD);
    setTabOrder(ViaISD, COMs);
    setTabOrder(COMs, btnTest);

    COMs->lineEdit()->setAcceptDrops(false);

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

void TSoundDlg::wireControls()
{
    for (QPushButton *button : m_soundButtons)
        connect(button, &QPushButton::clicked, this, [this, button] { SpeedButton3Click(button); });

    for (PictureButton *button : {RecAllBtn, EraseBtn, BtnConnect, BtnDisconnect}) {
        connect(button, &PictureButton::mouseDown, this, [this, button] { BtnConnectMouseDown(button); });
        connect(button, &PictureButton::mouseUp, this, [this, button] { BtnConnectMouseUp(button); });
    }
    connect(RecAllBtn, &PictureButton::clicked, this, &TSoundDlg::RecAllBtnClick);
    connect(EraseBtn, &PictureButton::clicked, this, &TSoundDlg::EraseBtnClick);
    connect(BtnConnect, &PictureButton::clicked, this, &TSoundDlg::BtnConnectClick);
    connect(BtnDisconnect, &PictureButton::clicked, this, &TSoundDlg::btnDisConnectClick);

    connect(ViaCPU, &QRadioButton::toggled, this, &TSoundDlg::updateRadioTabStop);
    connect(btnTest, &QPushButton::clicked, this, &TSoundDlg::btnTestClick);
    connect(COMs, &PortComboBox::popupAboutToShow, this, &TSoundDlg::refreshPortList);
    connect(DelaySound, &SpinEdit::left, this, &TSoundDlg::DelaySoundExit);

    connect(SoundFolderItem, &QAction::triggered, this, &TSoundDlg::SoundFolderClick);
    connect(SoundSetItem, &QAction::triggered, this, &TSoundDlg::SoundSetClick);
    connect(VerifyItem, &QAction::triggered, this, &TSoundDlg::VerifyClick);
    connect(VerifyAfterRecordItem, &QAction::toggled, this, &TSoundDlg::VerifyAfterRecordClick);
    connect(AboutItem, &QAction::triggered, this, &TSoundDlg::AboutClick);
}

void TSoundDlg::FormCreate()
{
    const std::optional<QStringList> listed = m_ports.portNames();
    if (!listed) {
        m_boxes.showMessage(QStringLiteral("Не обнаружено ни одного СОМ порта в системе"));
        m_end.requestEnd();
    }
    COMs->setPortNames(withPortArgument(listed.value_or(QStringList())));
    if (COMs->count() == 0) {
        m_boxes.showMessage(QStringLiteral("Не обнаружено свободных СОМ-портов"));
        COMs->setEnabled(false);
        m_end.requestEnd();
    }
    COMs->setCurrentIndex(preselectedPort());
}

int TSoundDlg::preselectedPort() const
{
    if (!m_portArgument.isEmpty())
        return COMs->findText(m_portArgument, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Without a port argument the items are the system's list.
    const QStringList items = COMs->portNames();
    const QString remembered = m_choices.port();
    if (!remembered.isEmpty() && items.contains(remembered))
        return int(items.indexOf(remembered));
    const auto adapter = std::find_if(items.cbegin(), items.cend(), isUsbAdapter);
    return adapter == items.cend() ? 0 : int(adapter - items.cbegin());
}

QStringList TSoundDlg::withPortArgument(QStringList names) const
{
    // Pseudo-terminals and other typed device paths are never listed by the
    // system, so a port named on the command line joins the list.
    if (!m_portArgument.isEmpty() && !names.contains(m_portArgument))
        names << m_portArgument;
    sortPortNames(names);
    return names;
}

void TSoundDlg::refreshPortList()
{
    // A USB adapter plugged in after start-up shows up when the list opens.
    const std::optional<QStringList> listed = m_ports.portNames();
    if (listed)
        COMs->setPortNames(withPortArgument(*listed));
}

void TSoundDlg::updateRadioTabStop()
{
    for (QRadioButton *radio : {ViaCPU, ViaISD})
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TSoundDlg::updateJobButtons()
{
    // Offered only on an open line and never inside a running job: a device
    // answer at a job's pump point must not offer a second job inside the
    // first, and after a Disconnect at a pump point they would start jobs on
    // a closed port.
    const bool offered = m_connectedView && !m_jobRunning;
    RecAllBtn->setVisible(offered);
    EraseBtn->setVisible(offered);
}

void TSoundDlg::applyConnectedView()
{
    // The device answered on this port: the one to offer next time.
    m_portToKeep = BComPort1.port();
    keepChoices();
    m_connectedView = true;
    updateJobButtons();
    BtnConnect->setVisible(false);
    BtnDisconnect->setVisible(true);
    COMs->setEnabled(false);
}

void TSoundDlg::applyDisconnectedView()
{
    m_connectedView = false;
    updateJobButtons();
    BtnConnect->setVisible(true);
    BtnDisconnect->setVisible(false);
    COMs->setEnabled(true);
}

void TSoundDlg::DisableSndBtn()
{
    m_jobRunning = true;
    updateJobButtons();
    btnTest->setEnabled(false);
    for (QPushButton *button : m_soundButtons)
        button->setEnabled(false);
}

void TSoundDlg::EnableSndBtn()
{
    m_jobRunning = false;
    updateJobButtons();
    btnTest->setEnabled(true);
    btnTest->setVisible(true);
    for (QPushButton *button : m_soundButtons)
        button->setEnabled(true);
}

void TSoundDlg::setGauge(int percent)
{
    Pbar->setProgress(percent);
}

void TSoundDlg::setGaugeVisible(bool visible)
{
    Pbar->setVisible(visible);
}

QString TSoundDlg::delayText() const
{
    return DelaySound->text();
}

void TSoundDlg::delayUsed(int ms)
{
    const QString shown = QString::number(ms);
    if (DelaySound->text() != shown)
        DelaySound->setText(shown);
    m_delayToKeep = ms;
    keepChoices();
}

void TSoundDlg::DelaySoundExit()
{
    delayUsed(extraDelayMs(DelaySound->text()));
}

bool TSoundDlg::confirmSoundSetProblems(const SoundSetReport &report)
{
    return runSoundSetView(report, SoundSetView::Purpose::PreFlight);
}

void TSoundDlg::jobRefused(const QString &text)
{
    showError(text);
}

void TSoundDlg::jobStopped(const QString &text)
{
    m_boxes.showInformation(text);
}

template <typename Handler>
void TSoundDlg::guarded(Handler &&handler)
{
    {
        // Qt cannot carry an exception through its event loop: the serial
        // component's errors end here, in the default error display.
        const QScopedValueRollback<int> running(m_handlersRunning, m_handlersRunning + 1);
        try {
            handler();
        } catch (const EComPort &error) {
            showError(error.message());
        }
    }
    keepChoices();
}

void TSoundDlg::keepChoices()
{
    // Settings reach the disk from the event loop, with an fsync; inside a
    // handler that is a job's pump point, where it would hold up the
    // recording. What is to be kept waits for the last handler to end.
    if (m_handlersRunning > 0)
        return;
    if (m_delayToKeep && *m_delayToKeep != m_choices.extraDelayMs())
        m_choices.setExtraDelayMs(*m_delayToKeep);
    if (m_portToKeep && *m_portToKeep != m_choices.port())
        m_choices.setPort(*m_portToKeep);
    if (m_folderToKeep && *m_folderToKeep != m_choices.soundFolder())
        m_choices.setSoundFolder(*m_folderToKeep);
    if (m_verifyAfterToKeep && *m_verifyAfterToKeep != m_choices.verifyAfterRecord())
        m_choices.setVerifyAfterRecord(*m_verifyAfterToKeep);
    m_verifyAfterToKeep.reset();
    m_delayToKeep.reset();
    m_portToKeep.reset();
    m_folderToKeep.reset();
}

void TSoundDlg::showError(const QString &message)
{
    m_boxes.showError(withFullStop(message));
}

void TSoundDlg::BtnConnectClick()
{
    guarded([this] { m_link.BtnConnectClick(COMs->currentText()); });
}

void TSoundDlg::btnDisConnectClick()
{
    guarded([this] { m_link.btnDisConnectClick(); });
}

void TSoundDlg::RecAllBtnClick()
{
    guarded([this] {
        if (m_recordAll.RecAllBtnClick() && VerifyAfterRecordItem->isChecked())
            runVerify();
    });
}

void TSoundDlg::EraseBtnClick()
{
    guarded([this] { m_erase.EraseBtnClick(); });
}

void TSoundDlg::btnTestClick()
{
    guarded([this] { m_playbackTest.btnTestClick(); });
}

void TSoundDlg::SpeedButton3Click(QObject *sender)
{
    const auto found = std::find(m_soundButtons.cbegin(), m_soundButtons.cend(), sender);
    if (found == m_soundButtons.cend())
        return;
    const SoundSlot &slot = slotAt(int(found - m_soundButtons.cbegin()));
    guarded([&] {
        if (ViaCPU->isChecked()) {
            playOnComputer(slot.Index);
        } else if (m_link.isOpen()) {
            m_link.SendUART(CmdPlay);
            m_link.SendUART(slot.Index);
        }
    });
}

void TSoundDlg::playOnComputer(int slot)
{
    if (!m_player.hasOutput()) {
        // Said once: the operator knows after the first click.
        if (!m_noOutputTold)
            showError(JobTexts::noSoundOutput());
        m_noOutputTold = true;
        return;
    }
    m_player.PlayLocally(m_soundSet.filePath(slotAt(slot)));
}

void TSoundDlg::BtnConnectMouseDown(QObject *sender)
{
    if (auto *button = qobject_cast<QWidget *>(sender))
        button->move(button->pos() + QPoint(1, 1));
}

void TSoundDlg::BtnConnectMouseUp(QObject *sender)
{
    if (auto *button = qobject_cast<QWidget *>(sender))
        button->move(button->pos() - QPoint(1, 1));
}

void TSoundDlg::FormDestroy()
{
    if (m_shutDownDone)
        return;
    m_shutDownDone = true;
    guarded([this] { m_link.FormDestroy(); });
}

void TSoundDlg::closeEvent(QCloseEvent *event)
{
    if (m_handlersRunning > 0) {
        // The handler holds the window's thread; it must finish before
        // anything is torn down, and the program ends after it. Its open box
        // goes now, as if cancelled, so no job starts from it.
        event->ignore();
        m_end.requestEnd();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    FormDestroy();
    event->accept();
}

void TSoundDlg::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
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

void TSoundDlg::VerifyAfterRecordClick(bool on)
{
    m_verifyAfterToKeep = on;
    keepChoices();
}

void TSoundDlg::runVerify()
{
    const std::optional<VerifyReport> heard = m_verify.VerifyClick();
    if (!heard)
        return;
    SoundSetView view(heard->check, extraDelayMs(DelaySound->text()), SoundSetView::Purpose::Look, this);
    view.showHeard(*heard);
    connect(&view, &SoundSetView::playRequested, this, &TSoundDlg::playOnComputer);
    m_boxes.runDialog(view);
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
