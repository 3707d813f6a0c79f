#include "TSoundDlg.h"

#include "Artwork.h"
#include "ComPort.h"
#include "Gauge.h"
#include "PictureButton.h"
#include "PortComboBox.h"
#include "PulseInput.h"
#include "RememberedChoices.h"
#include "WindowMenu.h"
#include "SpinEdit.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QDir>
#include <QFileInfo>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// The layout was drawn at 96 dpi with an 8-point window font. The original
// font (MS Sans Serif) is not on Linux; DejaVu Sans at the same pixel size
// has the same 13-pixel text height there.
constexpr int DesignDpi = 96;
constexpr int WindowFontPoints = 8;
const char *const WindowFontFamily = "DejaVu Sans";
// Where no font is called System, fontconfig gives the sans-serif one.
const char *const PortFontFamily = "System";
constexpr int PortFontPixels = 13;

// Smaller than this the captions cannot be read.
constexpr int MinimumFontPixels = 6;
// Room a window manager's frame takes around the client area, allowed for
// before the window is shown and the frame known.
constexpr QMargins AssumedFrame{8, 40, 8, 8};

// How often a job's long waits let the window's events run: a click on
// Отключить shows within this.
constexpr int GlanceMs = 100;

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
    , m_choices(services.choices, services.boxes, [this] { return m_handlersRunning > 0; })
    , m_portArgument(services.portArgument)
    , m_soundFolderArgument(services.soundFolder)
    , m_soundSet(m_choices.remembered().chooseSoundFolder(services.soundFolder))
    , m_ownInput(services.input ? nullptr : std::make_unique<PulseInput>())
    , m_input(services.input ? *services.input : *m_ownInput)
    , m_waits(services.waits)
    , m_signals(services.signals)
    , m_priorities(services.waits)
    , m_jobWaits(m_priorities, [this] { return stopRequested(); }, [this] { stopJob(); })
    , m_link(BComPort1, services.waits, *this)
    , m_journal(services.journal)
    , m_journalled(*this, m_journal, m_priorities, QStringLiteral("window"), [this](const QString &text) { showError(text); })
    , m_recordAll(m_link, services.player, m_jobWaits, m_journalled, m_soundSet)
    , m_erase(m_link, m_jobWaits, m_journalled)
    , m_playbackTest(m_link, services.waits)
    , m_verify(m_link, m_input, m_jobWaits, m_journalled, m_soundSet)
{
    setObjectName(QStringLiteral("SoundDlg"));
    setWindowTitle(QStringLiteral("Программа настройки звуков RIVEZODA оборудования v.4, v.5, v.6"));

    const QFont font = windowFont(fittingFontPixels());
    setFont(font);
    m_textHeight = QFontMetrics(font).height();
    m_designTextHeight = QFontMetrics(windowFont(fontPixels(DesignDpi))).height();

    // The link paces on the plain waits; the jobs' waits can be stopped and
    // keep the window answering during their long stretches.
    m_jobWaits.setGlance(GlanceMs, [this] { jobGlance(); });
    m_jobWaits.setPump([this] { jobPump(); });
    m_link.letGoOfDeadLines();

    createControls();
    wireControls();
    setAcceptDrops(true);
    DelaySound->setText(QString::number(m_choices.remembered().extraDelayMs()));
    showSoundFolder();

    setFixedSize(scaled(ClientWidth), scaled(ClientHeight));
    placeOnScreen(AssumedFrame);

    FormCreate();
    updateStatus();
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

int TSoundDlg::fittingFontPixels() const
{
    // The layout follows the text height. Where the screen (at 2x scale, say)
    // is too small for the window at its font, a smaller font makes all of
    // it smaller: a fixed window must never stand off the screen, where its
    // title bar or its buttons could not be reached.
    int pixels = fontPixels(logicalDpiY());
    const QScreen *s = screen();
    if (!s)
        return pixels;
    const QSize room = s->availableGeometry().size().shrunkBy(AssumedFrame);
    const double design = QFontMetrics(windowFont(fontPixels(DesignDpi))).height();
    for (; pixels > MinimumFontPixels; --pixels) {
        const double ratio = QFontMetrics(windowFont(pixels)).height() / design;
        if (qRound(ClientWidth * ratio) <= room.width() && qRound(ClientHeight * ratio) <= room.height())
            break;
    }
    return pixels;
}

void TSoundDlg::placeOnScreen(QMargins frame)
{
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect room = s->availableGeometry();
    QRect framed(QPoint(), size().grownBy(frame));
    framed.moveCenter(room.center());
    // Held inside the screen; where it is still larger, its top left (the
    // title bar and the close box) stays on it.
    framed.moveLeft(std::max(room.left(), std::min(framed.left(), room.right() + 1 - framed.width())));
    framed.moveTop(std::max(room.top(), std::min(framed.top(), room.bottom() + 1 - framed.height())));
    move(framed.topLeft());
}

void TSoundDlg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_shownOnce, true)) {
        // First started from the menu, the working folder is the home
        // folder and no set is there: say where to choose one.
        const bool anyFile = std::any_of(soundSlots().begin(), soundSlots().end(), [this](const SoundSlot &slot) {
            return HasFile(slot) && QFileInfo::exists(m_soundSet.filePath(slot));
        });
        // In the status line, where it stays until a set is chosen: a
        // tooltip would cover a sound button and vanish. With a set, the
        // line names the keys, the plates taking no focus.
        if (!anyFile) {
            m_lastHint = QStringLiteral("Набор звуков не найден: щёлкните правой кнопкой, чтобы выбрать папку");
            m_status.setStartNote(m_lastHint);
        } else {
            m_status.setStartNote(keysNote());
        }
        update(statusBand());
    }
    // Once shown, the window system may tell its frame: placed again with it.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (!event->spontaneous() && !frame.isNull() && !screen()->availableGeometry().contains(frameGeometry()))
        placeOnScreen(frame);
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
    // Where the layout is smaller than its design (a 2x screen it is shrunk
    // to fit), the style's circle would stand taller than its button and be
    // cut: it is drawn to the button's height.
    const int circle = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, ViaCPU);
    if (circle > ViaCPU->height()) {
        for (QRadioButton *radio : {ViaCPU, ViaISD})
            radio->setStyleSheet(QStringLiteral("QRadioButton::indicator { width: %1px; height: %1px; }")
                                     .arg(ViaCPU->height()));
    }

    COMs = new PortComboBox(this);
    COMs->setObjectName(QStringLiteral("COMs"));
    QFont portFont(QString::fromLatin1(PortFontFamily));
    portFont.setStyleHint(QFont::SansSerif);
    portFont.setPixelSize(scaled(PortFontPixels));
    COMs->setFont(portFont);
    COMs->setGeometry(place(320, 677, 120, 24));

    btnTest = new QPushButton(QStringLiteral("Test ISD REC"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnTest->setIcon(speakerIcon(scaled(SpeakerSide), ratio));
    btnTest->setIconSize(QSize(scaled(SpeakerSide), scaled(SpeakerSide)));
    btnTest->setGeometry(place(320, 620, 120, 44));

    const auto keyName = [](Qt::Key key) { return QKeySequence(key).toString(QKeySequence::NativeText); };
    RecAllBtn->setToolTip(QStringLiteral("Записать в ISD (%1)").arg(keyName(RecordKey)));
    EraseBtn->setToolTip(QStringLiteral("Стереть (%1)").arg(keyName(EraseKey)));
    BtnConnect->setToolTip(QStringLiteral("Подключить (%1 или Enter в списке портов)").arg(keyName(ConnectKey)));
    BtnDisconnect->setToolTip(QStringLiteral("Отключить (%1)").arg(keyName(ConnectKey)));
    btnTest->setToolTip(QStringLiteral("Test ISD REC (%1)").arg(keyName(TestKey)));

    // The two fields: a flat one-line border on white, the port list in
    // black in the System font. A sheet takes the style's focus frame away:
    // the border turns blue while the field has the keyboard.
    const QString flat = QStringLiteral("#%1 { border: 1px solid rgb(122, 122, 122); background: white; color: black; }"
                                        "#%1:focus { border-color: rgb(0, 84, 210); }");
    // With its own border the field draws its arrows by the sheet too:
    // small black triangles on white.
    const QString arrows = QStringLiteral(
        "#DelaySound::up-button, #DelaySound::down-button { width: %1px; border: none; background: white; }"
        "#DelaySound::up-arrow { width: 0; height: 0; border-left: %2px solid white; border-right: %2px solid white;"
        " border-bottom: %2px solid black; }"
        "#DelaySound::down-arrow { width: 0; height: 0; border-left: %2px solid white; border-right: %2px solid white;"
        " border-top: %2px solid black; }"
        "#DelaySound::up-arrow:disabled, #DelaySound::up-arrow:off { border-bottom-color: gray; }"
        "#DelaySound::down-arrow:disabled, #DelaySound::down-arrow:off { border-top-color: gray; }");
    DelaySound->setStyleSheet(flat.arg(DelaySound->objectName()) + arrows.arg(scaled(14)).arg(scaled(4)));
    COMs->setStyleSheet(flat.arg(COMs->objectName()));

    // Only these four take the focus, and of the radio pair only the
    // checked one is a tab stop.
    updateRadioTabStop();
    setTabOrder(DelaySound, ViaCPU);
    setTabOrder(ViaCPU, ViaISD);
    setTabOrder(ViaISD, COMs);
    setTabOrder(COMs, btnTest);

    COMs->lineEdit()->setAcceptDrops(false);

    m_menu = std::make_unique<WindowMenu>(
        WindowMenu::Window{*this, m_boxes, [this](const std::function<void()> &handler) { guarded(handler); },
                           [this] { return m_handlersRunning > 0; },
                           [this] { return m_connectedView && !m_jobRunning; },
                           [this]() -> const SoundSet & { return m_soundSet; }, m_journal.path()},
        m_choices.remembered().verifyAfterRecord());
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
    connect(COMs, &QComboBox::currentTextChanged, this, &TSoundDlg::updateStatus);
    connect(DelaySound, &SpinEdit::left, this, &TSoundDlg::DelaySoundExit);
    // Enter in the port box connects, as the plate beside it does.
    connect(COMs->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (BtnConnect->isVisible())
            BtnConnectClick();
    });

    // Function keys: the delay field and the port box take the letters,
    // digits and the usual editing keys with Ctrl for themselves, but no
    // function key. Each does what its plate does, only while the plate is
    // offered.
    const auto shortcut = [this](Qt::Key key, const std::function<void()> &act) {
        auto *keys = new QShortcut(QKeySequence(key), this);
        keys->setContext(Qt::WindowShortcut);
        connect(keys, &QShortcut::activated, this, act);
    };
    shortcut(ConnectKey, [this] {
        if (BtnConnect->isVisible())
            BtnConnectClick();
        else if (BtnDisconnect->isVisible())
            btnDisConnectClick();
    });
    shortcut(RecordKey, [this] {
        if (RecAllBtn->isVisible())
            RecAllBtnClick();
    });
    shortcut(EraseKey, [this] {
        if (EraseBtn->isVisible())
            EraseBtnClick();
    });
    shortcut(TestKey, [this] {
        if (btnTest->isVisible() && btnTest->isEnabled())
            btnTestClick();
    });

    connect(m_menu.get(), &WindowMenu::folderChosen, this, &TSoundDlg::useSoundFolder);
    connect(m_menu.get(), &WindowMenu::setViewAsked, this, &TSoundDlg::SoundSetClick);
    connect(m_menu.get(), &WindowMenu::verifyAsked, this, &TSoundDlg::VerifyClick);
    connect(m_menu.get(), &WindowMenu::verifyAfterRecordToggled, this, [this](bool on) {
        m_choices.keepVerifyAfterRecord(on);
    });
}

void TSoundDlg::updateRadioTabStop()
{
    for (QRadioButton *radio : {ViaCPU, ViaISD})
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TSoundDlg::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    if (event->rect().intersects(statusBand()))
        m_status.paint(p, statusBand(), font());
}

QRect TSoundDlg::statusBand() const
{
    // The free band under the bottom row of controls, which ends at 702,
    // from the left of Panel1 to the right of the plates.
    return place(20, 703, 557, 14);
}

bool TSoundDlg::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (statusBand().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_status.text(), this, statusBand());
            return true;
        }
    }
    return QWidget::event(event);
}

void TSoundDlg::updateStatus()
{
    // The folder's own name; a set kept in "sounds" is named by its parent.
    const QDir shown(m_soundSet.displayFolder());
    QString name = shown.dirName();
    if (name == QLatin1String("sounds") && !QFileInfo(shown.absolutePath()).dir().dirName().isEmpty())
        name = QFileInfo(shown.absolutePath()).dir().dirName() + QStringLiteral("/sounds");
    int present = 0;
    int total = 0;
    const auto files = m_soundSet.files();
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        ++total;
        present += files[slot.Index].exists ? 1 : 0;
    }
    m_status.setSet(name, present, total);
    const QString port = m_connectedView ? BComPort1.port() : COMs->currentText();
    m_status.setLink(QFileInfo(port).fileName(), m_connectedView);
    update(statusBand());
}

QString TSoundDlg::keysNote()
{
    const auto key = [](Qt::Key k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    return QStringLiteral("клавиши: %1 — Подключить, %2 — Записать в ISD, %3 — Стереть, %4 — Test ISD REC")
        .arg(key(ConnectKey), key(RecordKey), key(EraseKey), key(TestKey));
}

void TSoundDlg::jobEnded(const QString &text)
{
    m_status.setLastJob(text);
    updateStatus();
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
