// Whether the emulator's ears keep up when the machine is busy. A click every
// 100 ms goes to the default sink, one stream without a break; the emulator's
// capture (its own Ears class) hears it, once on a quiet machine and once with
// one busy thread per core and a coarse timer slack, as on a loaded laptop.
// For each run: how soon the time stamps settle, how evenly the reads come,
// whether frames go missing or are doubled (the clicks' spacing in captured
// frames, and the frames against the clock), and how far the time each click
// is given, with the time stamps in force when it was heard, strays from the
// clicks' true times (taken from the quiet run's median). A second quiet run
// at the end shows the reference holds.

#include "BusyCores.h"
#include "Ears.h"
#include "SinkPlayer.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int Rate = Ears::Rate;
constexpr std::int64_t ClickFrames = Rate / 10;
constexpr std::int64_t ClickNs = 100'000'000;
constexpr float ClickLevel = 0.8f;
constexpr auto RunLength = 12s;
constexpr auto SettleLimit = 10s;
constexpr auto PollEvery = 5ms;
// Coarse enough that every timed wait in the capture's threads wakes late.
constexpr unsigned long LoadedSlackNs = 20'000'000;

struct Snapshot
{
    Clock::time_point at;
    Ears::Health health;
};

struct Figures
{
    const char *name = "";
    double settleS = -1;
    double readsPerS = 0;
    double longestGapMs = 0;
    double framesOffClock = 0;
    long clicks = 0;
    long expectedClicks = 0;
    long spacingFaults = 0;
    std::int64_t holeFrames = 0;
    std::int64_t overflows = 0;
    long framesOff = 0;
    // When each click was heard, ms since the zero.
    std::vector<double> timesMs;
    double originSwingMs = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::size_t(std::lround(p * double(values.size() - 1)))];
}

// Plays the click train until told to stop; the stream's buffer of a second
// keeps it going through the loaded run.
class ClickTrain final
{
public:
    ClickTrain() = default;
    ~ClickTrain() { stop(); }
    ClickTrain(const ClickTrain &) = delete;
    ClickTrain &operator=(const ClickTrain &) = delete;

    bool start()
    {
        if (!m_player.open()) {
            std::fprintf(stderr, "emulator-ears: %s\n", qPrintable(m_player.error()));
            return false;
        }
        m_thread = std::thread{[this] {
            std::vector<float> period(std::size_t(ClickFrames), 0.0f);
            period[0] = ClickLevel;
            period[1] = -ClickLevel;
            while (!m_stopping && m_player.write(period)) {
            }
        }};
        return true;
    }
    void stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    SinkPlayer m_player{1000ms};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};


std::optional<Figures> run(const char *name, bool loaded, Clock::time_point zero)
{
    Figures figures;
    figures.name = name;
    // The capture's threads take the slack of the thread that starts them.
    const auto defaultSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    std::optional<BusyCores> busy;
    if (loaded) {
        prctl(PR_SET_TIMERSLACK, LoadedSlackNs, 0, 0, 0);
        busy.emplace();
    }
    Ears ears{zero};
    std::string error;
    if (!ears.start(error)) {
        std::fprintf(stderr, "emulator-ears: no sound server: %s\n", error.c_str());
        return std::nullopt;
    }
    prctl(PR_SET_TIMERSLACK, defaultSlack, 0, 0, 0);

    const Clock::time_point started = Clock::now();
    while (!ears.isSettled() && Clock::now() - started < SettleLimit && ears.isHearing())
        std::this_thread::sleep_for(PollEvery);
    if (!ears.isSettled()) {
        std::fprintf(stderr, "emulator-ears: %s: the time stamps did not settle in %lld s\n", name,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(SettleLimit).count()));
        return std::nullopt;
    }
    figures.settleS = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<Snapshot> snapshots;
    const Clock::time_point runEnd = Clock::now() + RunLength;
    while (Clock::now() < runEnd && ears.isHearing()) {
        snapshots.push_back({Clock::now(), ears.health()});
        std::this_thread::sleep_for(PollEvery);
    }
    busy.reset();
    if (snapshots.size() < 2 || !ears.isHearing()) {
        std::fprintf(stderr, "emulator-ears: %s: the capture stopped: %s\n", name, ears.failure().c_str());
        return std::nullopt;
    }

    const Snapshot &first = snapshots.front();
    const Snapshot &last = snapshots.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    figures.readsPerS = double(last.health.reads - first.health.reads) / seconds;
    figures.longestGapMs = double(last.health.longestGap.count()) / 1000.0;
    figures.framesOffClock = double(last.health.frames - first.health.frames) - seconds * Rate;
    figures.holeFrames = last.health.holeFrames - first.health.holeFrames;
    figures.overflows = last.health.overflows - first.health.overflows;
    auto [lowest, highest] = std::minmax_element(snapshots.begin(), snapshots.end(), [](const auto &a, const auto &b) {
        return a.health.originNs < b.health.originNs;
    });
    figures.originSwingMs = double(highest->health.originNs - lowest->health.originNs) / 1e6;

    // The clicks heard over the run, by their frame index.
    const std::int64_t from = first.health.frames;
    const std::vector<std::int16_t> heard = ears.frames(from, last.health.frames - from);
    std::vector<std::int64_t> clicks;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const bool loud = std::abs(heard[i]) >= std::int16_t(ClickLevel * 32768 / 2);
        if (loud && (clicks.empty() || from + std::int64_t(i) - clicks.back() > ClickFrames / 2))
            clicks.push_back(from + std::int64_t(i));
    }
    figures.clicks = long(clicks.size());
    figures.expectedClicks = long(std::floor(double(last.health.frames - from) / double(ClickFrames)));
    for (std::size_t k = 1; k < clicks.size(); ++k) {
        const std::int64_t off = clicks[k] - clicks[k - 1] - ClickFrames;
        figures.spacingFaults += off != 0;
        figures.framesOff += long(std::abs(off));
    }

    // Each click's time as the emulator would have given it: with the origin
    // in force once the click had been heard.
    std::vector<std::int64_t> timesNs;
    std::size_t s = 0;
    for (const std::int64_t click : clicks) {
        while (s < snapshots.size() && snapshots[s].health.frames <= click)
            ++s;
        if (s == snapshots.size())
            break;
        timesNs.push_back(snapshots[s].health.originNs + click * 1'000'000'000LL / Rate);
    }
    if (timesNs.empty()) {
        std::fprintf(stderr, "emulator-ears: %s: no click was heard\n", name);
        return std::nullopt;
    }
    for (const std::int64_t t : timesNs)
        figures.timesMs.push_back(double(t) / 1e6);
    return figures;
}

// The clicks' times as a straight line over their numbers: the sink's own
// clock runs a little off the steady one (a null sink's by some 50 ppm), so
// the truth is a line fitted to a quiet run rather than 100 ms steps.
struct Line
{
    double at0 = 0;
    double periodMs = 100;

    long numberOf(double t) const { return std::lround((t - at0) / periodMs); }
    double at(long n) const { return at0 + periodMs * double(n); }

    static Line fit(const std::vector<double> &timesMs)
    {
        Line line{timesMs.front(), 100};
        double sn = 0, st = 0, snn = 0, snt = 0;
        for (const double t : timesMs) {
            const double n = double(line.numberOf(t));
            sn += n;
            st += t;
            snn += n * n;
            snt += n * t;
        }
        const double count = double(timesMs.size());
        const double denominator = count * snn - sn * sn;
        if (denominator > 0) {
            line.periodMs = (count * snt - sn * st) / denominator;
            line.at0 = (st - line.periodMs * sn) / count;
        }
        return line;
    }
};

void print(const Figures &f, const Line &reference)
{
    std::printf("%-8s settled after %4.2f s  reads %5.1f/s  longest gap %6.1f ms  frames vs clock %+6.0f\n", f.name,
                f.settleS, f.readsPerS, f.longestGapMs, f.framesOffClock);
    std::printf("%-8s clicks %ld of %ld, spacing off %ld times (%ld frames)  holes %lld frames  overflows %lld  "
                "origin swing %5.2f ms\n",
                "", f.clicks, f.expectedClicks, f.spacingFaults, f.framesOff, static_cast<long long>(f.holeFrames),
                static_cast<long long>(f.overflows), f.originSwingMs);
    std::vector<double> errors;
    for (const double t : f.timesMs)
        errors.push_back(t - reference.at(reference.numberOf(t)));
    const Line own = Line::fit(f.timesMs);
    std::vector<double> wander;
    for (const double t : f.timesMs)
        wander.push_back(std::abs(t - own.at(own.numberOf(t))));
    std::printf("%-8s click times against the first run's line: min %+6.2f  median %+6.2f  max %+6.2f ms; "
                "against their own: max |%4.2f| ms\n",
                "", *std::min_element(errors.begin(), errors.end()), percentile(errors, 0.5),
                *std::max_element(errors.begin(), errors.end()), *std::max_element(wander.begin(), wander.end()));
}

} // namespace

int main()
{
    const Clock::time_point zero = Clock::now();
    ClickTrain train;
    if (!train.start())
        return 1;
    std::printf("emulator-ears: a click every 100 ms on the default sink; %lld s per run after settling; "
                "loaded: %u busy threads, timer slack %lu ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(RunLength).count()),
                std::max(1u, std::thread::hardware_concurrency()), LoadedSlackNs / 1'000'000);
    std::this_thread::sleep_for(1s);

    std::optional<Line> reference;
    bool complete = true;
    for (const auto &[name, loaded] : {std::pair{"quiet", false}, std::pair{"loaded", true}, std::pair{"quiet", false}}) {
        const auto figures = run(name, loaded, zero);
        if (!figures) {
            complete = false;
            continue;
        }
        if (!reference)
            reference = Line::fit(figures->timesMs);
        print(*figures, *reference);
        std::fflush(stdout);
    }
    if (reference)
        std::printf("emulator-ears: the sink's click period by the first run: %.5f ms (%+.0f ppm)\n",
                    reference->periodMs, (reference->periodMs / 100 - 1) * 1e6);
    return complete ? 0 : 1;
}
