// Draws the window's pictures for the README, offscreen: the erase's
// question, and the gauge in the middle of a recording.
//   build/app/window-shots docs   writes docs/erase-question.png and docs/gauge-recording.png

#include "ShotSetUp.h"
#include "SoundSetDir.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

bool save(const QPixmap &picture, const QDir &out, const char *name)
{
    const QString path = out.filePath(QString::fromLatin1(name));
    if (!picture.save(path)) {
        std::fprintf(stderr, "window-shots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("window-shots: wrote %s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    const std::optional<QDir> out = shotFolder("window-shots");
    if (!out)
        return 2;
    SoundSetDir set;
    if (!set.isValid()) {
        std::fprintf(stderr, "window-shots: %s\n", qPrintable(set.error()));
        return 1;
    }

    WindowStart start;
    start.soundFolder = set.path();
    start.realBoxes = true;
    Harness h(start);
    h.window->show();
    h.port.open();
    h.window->applyConnectedView();
    QApplication::processEvents();

    // The question, as Qt draws it, answered with its default.
    bool ok = true;
    bool question = true;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (std::exchange(question, false))
                ok = save(box->grab(), *out, "erase-question.png") && ok;
            // Every other box (the recording's end) is only closed.
            box->close();
        }
    });
    poll.start();
    h.window->EraseBtnClick();

    // Slot 11 of the recording: the window as the operator sees it.
    h.clock.setOnPump([&](int pump) {
        if (pump == 12)
            ok = save(h.window->grab(), *out, "gauge-recording.png") && ok;
    });
    h.window->RecAllBtnClick();
    poll.stop();
    return ok ? 0 : 1;
}
