// The peak memory (maximum resident set) of the built soundsetup-cli's
// check and fit, and of a preview through the player, on sets at the
// reading limits: every slot a sound of almost 10 minutes (9.9 min of
// 192-kHz FLAC, 9 min of 44.1-kHz stereo MP3) or a WAV of almost 256 MB.
// One file is written per set and every slot links to it, so the disk holds
// one of each. Each run is a child of its own, measured with wait4().
//
//   bench/with-null-sink build/bench/memory-peak
//
// The preview needs a sound output (the null sink is enough); without one
// its rows say so.

#include "LocalPlayer.h"
#include "SoundSet.h"
#include "SoundSlot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Sound
{
    const char *name;
    int format;
    int rate;
    int channels;
    double seconds;
    const char *extension;
};

// A tone that wanders over a beat of noise, the channels apart: neither
// silence nor a pure tone, which some encoders shrink to nothing.
bool writeSound(const QString &path, const Sound &sound)
{
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = sound.format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::mt19937 random{7};
    std::normal_distribution<float> noise(0, 0.05f);
    const long long frames = (long long)(sound.seconds * sound.rate);
    constexpr long long Block = 65536;
    std::vector<float> block(std::size_t(Block) * std::size_t(sound.channels));
    double phase = 0;
    bool written = true;
    for (long long at = 0; at < frames && written; at += Block) {
        const long long n = std::min(Block, frames - at);
        for (long long i = 0; i < n; ++i) {
            const long long t = at + i;
            const double hz = 220 * std::pow(2.0, double((t / (sound.rate / 4)) % 12) / 12.0);
            phase += 2 * std::numbers::pi * hz / sound.rate;
            const float hit = (t % (sound.rate / 2)) < sound.rate / 40 ? noise(random) : 0.0f;
            for (int c = 0; c < sound.channels; ++c)
                block[std::size_t(i * sound.channels + c)] = float(0.25 * std::sin(phase + c)) + hit;
        }
        written = sf_writef_float(file, block.data(), n) == n;
    }
    return sf_close(file) == 0 && written;
}

// A set folder whose every slot links to `file`.
bool linkSet(const QString &file, const QString &folder, const char *extension)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const QString name = QFileInfo(SoundSet::baseName(slot)).completeBaseName() + QLatin1Char('.')
            + QLatin1String(extension);
        if (!QFile::link(file, QDir(folder).filePath(name)))
            return false;
    }
    return true;
}

struct Measured
{
    long maxRssKb = -1;
    int exitCode = -1;
    double seconds = 0;
};

Measured runChild(const QStringList &arguments, const QString &configHome)
{
    std::vector<QByteArray> args;
    for (const QString &a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        if (!QByteArray(*e).startsWith("XDG_CONFIG_HOME="))
            env.emplace_back(*e);
    }
    env.push_back("XDG_CONFIG_HOME=" + QFile::encodeName(configHome));
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's own words are not the figures.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Measured m;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return m;
    int status = 0;
    struct rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.maxRssKb = usage.ru_maxrss;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

void print(const char *set, const char *what, const Measured &m)
{
    if (m.maxRssKb < 0) {
        std::printf("  %-34s %-30s did not run\n", set, what);
        return;
    }
    std::printf("  %-34s %-30s peak %7.1f MB  %6.1f s  exit code %d\n", set, what, double(m.maxRssKb) / 1024,
                m.seconds, m.exitCode);
}

// The child of a preview: the player's own decoding of the file, held as
// long as a sound of it plays.
int preview(const QString &path, int waitMs)
{
    LocalPlayer player;
    if (!player.hasOutput())
        return 2;
    player.PlayLocally(path);
    std::this_thread::sleep_for(std::chrono::milliseconds{waitMs});
    player.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--preview")
        return preview(QFile::decodeName(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    // Each row as it is measured: a run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const Sound sounds[] = {
        {"9.9 min FLAC 192 kHz 24-bit mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 192000, 1, 594, "flac"},
        {"9 min MP3 44.1 kHz stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 540, "mp3"},
        {"255 MB WAV 192 kHz 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 2, 340, "wav"},
        {"8-channel float WAV 96 kHz, 255 MB", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 8, 87, "wav"},
    };
    QTemporaryDir work;
    QTemporaryDir config;
    if (!work.isValid() || !config.isValid())
        return 1;
    const QString cli = QStringLiteral(SOUNDSETUP_CLI_PATH);
    std::printf("Peak memory (maximum resident set of the child, wait4) of soundsetup-cli %s\n", qPrintable(cli));
    std::printf("and of a preview through LocalPlayer; every set is one file under all 25 slot names.\n");
    int index = 0;
    for (const Sound &sound : sounds) {
        const QString file = QDir(work.path()).filePath(QStringLiteral("source%1.%2").arg(index).arg(QLatin1String(sound.extension)));
        const QString set = QDir(work.path()).filePath(QStringLiteral("set%1").arg(index));
        ++index;
        QElapsedTimer made;
        made.start();
        if (!writeSound(file, sound) || !linkSet(file, set, sound.extension)) {
            std::printf("  %-34s could not be written\n", sound.name);
            continue;
        }
        std::printf("%s: %.0f MB, written in %.1f s\n", sound.name, double(QFileInfo(file).size()) / (1 << 20),
                    double(made.elapsed()) / 1000);
        print(sound.name, "check", runChild({cli, QStringLiteral("check"), QStringLiteral("--sounds"), set}, config.path()));
        print(sound.name, "fit --all --dry-run", runChild({cli, QStringLiteral("fit"), QStringLiteral("--sounds"), set,
                                                           QStringLiteral("--all"), QStringLiteral("--dry-run")},
                                                          config.path()));
        print(sound.name, "fit --all --stretch --dry-run",
              runChild({cli, QStringLiteral("fit"), QStringLiteral("--sounds"), set, QStringLiteral("--all"),
                        QStringLiteral("--stretch"), QStringLiteral("--dry-run")},
                       config.path()));
        const Measured played = runChild({QCoreApplication::applicationFilePath(), QStringLiteral("--preview"), file,
                                          QStringLiteral("6000")},
                                         config.path());
        if (played.exitCode == 2)
            std::printf("  %-34s %-30s no sound output\n", sound.name, "preview");
        else
            print(sound.name, "preview (6 s)", played);
        QFile::remove(file);
    }
    return 0;
}
