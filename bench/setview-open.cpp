// How long the operator waits for the set view: the window's own "Набор
// звуков…" (offscreen), from the menu entry to the dialog standing ready
// (every file of the demo set read, decoded and checked, the view built)
// and then its first picture drawn. Prints the median and the worst of
// each, on an idle machine and with one busy thread per core.
//
//   build/bench/setview-open

#include "BusyCores.h"
#include "SoundSetDir.h"
#include "WindowHarness.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 20;

void print(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("  %-36s median %7.2f ms   max %7.2f ms\n", what, ms[ms.size() / 2], ms.back());
}

// The entry of the window's right-click menu, opened as the operator opens it.
QAction *menuEntry(Harness &harness)
{
    auto *picture = harness.window->findChild<QWidget *>(QStringLiteral("Image1"));
    QTest::mouseClick(harness.window->windowHandle(), Qt::RightButton, {},
                      picture->mapTo(harness.window.get(), picture->rect().center()));
    if (!QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000))
        return nullptr;
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("SoundSetItem"))
            return action;
    }
    return nullptr;
}

bool measure(const char *title, Harness &harness)
{
    std::vector<double> open;
    std::vector<double> draw;
    QElapsedTimer timer;
    harness.boxes.onDialog = [&](QDialog &dialog) {
        open.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        dialog.grab();
        draw.push_back(timer.nsecsElapsed() / 1e6);
        return false;
    };
    for (int round = 0; round < Rounds; ++round) {
        QAction *entry = menuEntry(harness);
        if (!entry)
            return false;
        // What the menu does on the operator's click: close, then the entry.
        qobject_cast<QMenu *>(QApplication::activePopupWidget())->close();
        timer.start();
        entry->trigger();
    }
    if (open.size() != std::size_t(Rounds))
        return false;
    std::printf("setview-open: %s, %d rounds over the demo set (25 files)\n", title, Rounds);
    print("menu entry to the view ready", open);
    print("its first picture drawn", draw);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const SoundSetDir made;
    if (!made.isValid()) {
        std::fprintf(stderr, "setview-open: %s\n", qPrintable(made.error()));
        return 1;
    }
    WindowStart start;
    start.soundFolder = QDir(made.path()).filePath(QStringLiteral("sounds"));
    Harness harness(start);
    harness.window->show();

    bool ok = measure("idle machine", harness);
    {
        const BusyCores busy;
        ok = measure(qPrintable(QStringLiteral("%1 busy threads (one per core)").arg(busy.count())), harness) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "setview-open: the set view did not open from the window's menu\n");
    return ok ? 0 : 1;
}
