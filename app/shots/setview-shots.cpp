// Draws the set view, offscreen, for the README: the demo set as the menu
// shows it, and a spoiled copy (a missing file, a too-long one, a quiet one,
// an FLAC under a .wav name) as the check shows it before a recording.
//   setview-shots OUTDIR   writes OUTDIR/setview-demo.png and OUTDIR/setview-spoiled.png

#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "ShotSetUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int ShotWidth = 1100;
// The demo has no findings to list under the table.
constexpr int DemoHeight = 790;
// Taller than the demo's, to leave room for the findings under the table.
constexpr int SpoiledHeight = 1020;
constexpr double QuietGain = 0.01;

// Returns false so that a step can report and give up in one expression.
bool fail(const QString &what)
{
    std::fprintf(stderr, "setview-shots: %s\n", qPrintable(what));
    return false;
}

// A sound held whole in memory between reading and writing. The samples are interleaved, and
// frameCount is what was really read, which may be less than info.frames.
struct SoundData
{
    SF_INFO info{};
    sf_count_t frameCount = 0;
    std::vector<short> frames;
};

bool readSound(const QString &path, SoundData &data)
{
    // Opening fills data.info, which the sizes below depend on. The handle closes on every return,
    // and sf_close is not called for a null one.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> in(sf_open(qPrintable(path), SFM_READ, &data.info), sf_close);
    if (!in)
        return fail(QStringLiteral("cannot read %1").arg(path));
    // One frame holds a sample for each channel: 1000 stereo frames need 2000 shorts.
    data.frames.resize(std::size_t(data.info.frames * data.info.channels));
    data.frameCount = sf_readf_short(in.get(), data.frames.data(), data.info.frames);
    return true;
}

// Takes its data by value, so changing the format leaves the caller's copy as it was read. Rate
// and channel count carry over from there.
bool writeSound(const QString &path, SoundData data, int format)
{
    data.info.format = format;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> out(sf_open(qPrintable(path), SFM_WRITE, &data.info), sf_close);
    if (!out)
        return fail(QStringLiteral("cannot write %1").arg(path));
    return sf_writef_short(out.get(), data.frames.data(), data.frameCount) == data.frameCount
           || fail(QStringLiteral("cannot write %1").arg(path));
}

QString fileOf(const QString &folder, int slot)
{
    return QDir(folder).filePath(SoundSet::baseName(slotAt(slot)));
}

bool makeDemo(const QString &home)
{
    QProcess maker;
    // Puts the maker's error output into readAll() too, so the failure message can quote it.
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QStringLiteral(MAKE_SOUNDS_PATH), {home});
    if (maker.waitForFinished(60000) && maker.exitCode() == 0)
        return true;
    return fail(QStringLiteral("make-sounds failed: %1").arg(QString::fromLocal8Bit(maker.readAll())));
}

// Changes the set in place, so it needs a freshly made one with all its slots filled. Slot 2 is
// removed before the copy because QFile::copy does not overwrite an existing file.
bool spoil(const QString &folder)
{
    // Slot 5 missing; slot 2 (0.7 s) holds slot 8's 2.5-s sound; slot 10 is
    // some 40 dB too quiet; slot 11 is an FLAC file under its .wav name.
    if (!QFile::remove(fileOf(folder, 5)) || !QFile::remove(fileOf(folder, 2))
        || !QFile::copy(fileOf(folder, 8), fileOf(folder, 2)))
        return fail(QStringLiteral("cannot change the files in %1").arg(folder));
    SoundData quiet;
    if (!readSound(fileOf(folder, 10), quiet))
        return false;
    // The cast drops the fraction: 20000 becomes 200, and anything below 100 in size becomes 0.
    for (short &s : quiet.frames)
        s = short(s * QuietGain);
    SoundData flac;
    // Slot 11 is read in full, and its handle closed, before the same path is opened for writing.
    return writeSound(fileOf(folder, 10), quiet, SF_FORMAT_WAV | SF_FORMAT_PCM_16) && readSound(fileOf(folder, 11), flac)
           && writeSound(fileOf(folder, 11), flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

bool shoot(const QString &folder, SoundSetView::Purpose purpose, int height, const QString &out)
{
    const SoundSetReport report = SoundSetCheck(SoundSet(folder)).run({});
    SoundSetView view(report, 0, purpose);
    view.resize(ShotWidth, height);
    view.show();
    // Lets the pending show and layout events run, so that the grab sees the view at its final
    // size.
    QApplication::processEvents();
    if (!view.grab().save(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    std::printf("setview-shots: wrote %s (%lld findings)\n", qPrintable(out), qlonglong(report.findings.size()));
    return true;
}

} // namespace

// Returns 2 for wrong arguments, 1 when a step fails and 0 when both pictures are written.
int main(int argc, char *argv[])
{
    drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    const std::optional<QDir> out = shotFolder("setview-shots");
    if (!out)
        return 2;

    // The folder and both sets in it are deleted when this object goes out of scope.
    QTemporaryDir work(QDir::temp().filePath(QStringLiteral("soundsetup-XXXXXX")));
    const QString demo = QDir(work.path()).filePath(QStringLiteral("demo"));
    const QString spoiled = QDir(work.path()).filePath(QStringLiteral("spoiled"));
    // The chain stops at the first step that fails, so nothing is made in an invalid folder and no
    // picture is taken of a half-made set. The demo is generated twice because spoil() alters its
    // files, and the first picture needs them untouched.
    const bool done = work.isValid() && makeDemo(demo) && makeDemo(spoiled)
                      && spoil(QDir(spoiled).filePath(QStringLiteral("sounds")))
                      && shoot(QDir(demo).filePath(QStringLiteral("sounds")), SoundSetView::Purpose::Look, DemoHeight,
                               out->filePath(QStringLiteral("setview-demo.png")))
                      && shoot(QDir(spoiled).filePath(QStringLiteral("sounds")), SoundSetView::Purpose::PreFlight, SpoiledHeight,
                               out->filePath(QStringLiteral("setview-spoiled.png")));
    return done ? 0 : 1;
}
