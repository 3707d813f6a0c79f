// Draws the window on a 1024 x 768 laptop screen for the README, offscreen:
// the set view as the menu opens it, in the screen it fits, and the status
// line under the window's bottom row.
//   build/app/screen-shots docs   writes docs/setview-1024x768.png and docs/status-line.png

#include "OffscreenScreen.h"
#include "ShotSetUp.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>

#include <cstdio>

namespace {

bool save(const QImage &picture, const QDir &out, const char *name)
{
    const QString path = out.filePath(QString::fromLatin1(name));
    if (!picture.save(path)) {
        std::fprintf(stderr, "screen-shots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("screen-shots: wrote %s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const OffscreenScreen laptop(QSize(1024, 768));
    if (!laptop.isValid())
        return 1;
    qputenv("QT_QPA_PLATFORM", laptop.platform());
    QApplication app(argc, argv);
    const std::optional<QDir> out = shotFolder("screen-shots");
    if (!out)
        return 2;
    SoundSetDir set;
    if (!set.isValid()) {
        std::fprintf(stderr, "screen-shots: %s\n", qPrintable(set.error()));
        return 1;
    }

    WindowStart start;
    start.soundFolder = set.path();
    Harness h(start);
    h.window->show();
    h.port.setPort(QStringLiteral("/dev/ttyUSB0"));
    h.port.open();
    h.window->applyConnectedView();
    h.boxes.goOn = true;
    h.window->RecAllBtnClick();
    QApplication::processEvents();

    // The bottom of the window, from the row of controls to the status line.
    const QPixmap window = h.window->grab();
    const QRect band = h.window->statusBand();
    const QRect bottom(0, band.top() - h.window->scaled(90), window.width(), h.window->height() - band.top()
                                                                                  + h.window->scaled(90));
    bool ok = save(window.copy(bottom).toImage(), *out, "status-line.png");

    // The set view on the laptop's screen, where the menu opens it.
    const SoundSetReport check = SoundSetCheck(h.window->soundSet()).run({});
    SoundSetView view(check, 0, SoundSetView::Purpose::Look);
    view.offerRecording();
    view.offerEditing();
    view.show();
    QApplication::processEvents();
    QImage screen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    screen.fill(QColor(90, 100, 110));
    QPainter painter(&screen);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QRect placed(QPoint(), view.size());
    placed.moveCenter(room.center());
    painter.drawPixmap(placed.topLeft(), view.grab());
    painter.end();
    ok = save(screen, *out, "setview-1024x768.png") && ok;
    return ok ? 0 : 1;
}
