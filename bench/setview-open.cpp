// How long the operator waits for the set view: the check over the demo set
// (every file read and decoded), the view built from its report, and its
// first picture drawn. Prints the median and the worst of each, offscreen.

#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 20;

void print(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %7.2f ms   max %7.2f ms\n", what, ms[ms.size() / 2], ms.back());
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
    const SoundSet set(QDir(made.path()).filePath(QStringLiteral("sounds")));

    std::vector<double> check;
    std::vector<double> build;
    std::vector<double> paint;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const SoundSetReport report = SoundSetCheck(set).run({});
        check.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        SoundSetView view(report, 0, SoundSetView::Purpose::Look);
        build.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        view.grab();
        paint.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("setview-open: %d rounds over the demo set (25 files)\n", Rounds);
    print("check (read and decode)", check);
    print("view built from the report", build);
    print("first picture drawn", paint);
    return 0;
}
