// Draws the set view after a verify, offscreen, for the README: the demo set
// recorded into the device emulator (--lofi, with slots 3 and 4 swapped and
// slot 9 dropped), played back slot by slot and heard through the sound
// server. Needs a sound server whose default sink's monitor is the default
// input, as bench/with-null-sink starts one:
//   bench/with-null-sink build/app/verify-shot docs   writes docs/setview-verify.png

#include "DeviceRig.h"
#include "OffscreenScreen.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"
#include "ShotSetUp.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    // A laptop's screen: the view as it sizes itself there.
    const OffscreenScreen screen(QSize(1280, 800));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && screen.isValid())
        qputenv("QT_QPA_PLATFORM", screen.platform());
    drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    const std::optional<QDir> out = shotFolder("verify-shot");
    if (!out)
        return 2;

    SoundSetDir demo;
    if (!demo.isValid()) {
        std::fprintf(stderr, "verify-shot: %s\n", qPrintable(demo.error()));
        return 1;
    }
    const QString folder = QDir(demo.path()).filePath(QStringLiteral("sounds"));
    DeviceRig rig(folder, {QStringLiteral("--lofi"), QStringLiteral("--swap"), QStringLiteral("3,4"),
                           QStringLiteral("--drop"), QStringLiteral("9")});
    std::printf("verify-shot: recording the demo set and hearing it back (some 90 s)\n");
    std::fflush(stdout);
    if (!rig.start() || !rig.recordAll()) {
        std::fprintf(stderr, "verify-shot: %s\n", qPrintable(rig.error()));
        return 1;
    }
    const std::optional<VerifyReport> heard = rig.verify();
    if (!heard) {
        std::fprintf(stderr, "verify-shot: the verify did not run to its end\n");
        return 1;
    }
    // As the window shows it, on the device that was heard.
    SoundSetView view(heard->check, 0, SoundSetView::Purpose::Look);
    view.showHeard(*heard);
    view.offerRecording();
    view.show();
    QApplication::processEvents();
    const QString picture = out->filePath(QStringLiteral("setview-verify.png"));
    if (!view.grab().save(picture)) {
        std::fprintf(stderr, "verify-shot: cannot write %s\n", qPrintable(picture));
        return 1;
    }
    std::printf("verify-shot: wrote %s\n", qPrintable(picture));
    return 0;
}
