#include "TimeStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

using RubberBand::RubberBandStretcher;

std::vector<float> TimeStretch::toLength(const std::vector<float> &samples, int rate, std::size_t frames,
                                        const std::function<bool()> &stopAsked)
{
    const auto stopped = [&] { return stopAsked && stopAsked(); };
    if (samples.empty() || frames == 0 || rate <= 0)
        return {};
    if (frames == samples.size())
        return samples;

    // The finer engine: at the ratios a slot needs (up to 1.5x) the faster
    // one smears a shot's crack and makes speech sound phasey. Crisp
    // transients keep the attacks; one thread, as the caller may run
    // many fits side by side.
    const RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessOffline
        | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionTransientsCrisp
        | RubberBandStretcher::OptionThreadingNever;
    const double ratio = double(frames) / double(samples.size());
    RubberBandStretcher stretcher(std::size_t(rate), 1, options, ratio);
    stretcher.setExpectedInputDuration(samples.size());
    // Silence the library's own warnings on stderr: the result is checked here.
    stretcher.setDebugLevel(0);

    const std::size_t block = std::max<std::size_t>(1024, stretcher.getSamplesRequired());
    stretcher.setMaxProcessSize(block);
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const std::size_t count = std::min(block, samples.size() - at);
        const float *in = samples.data() + at;
        if (stopped())
            return {};
        stretcher.study(&in, count, at + count == samples.size());
    }

    std::vector<float> out;
    out.reserve(frames + block);
    std::vector<float> chunk(block);
    const auto collect = [&] {
        for (int ready = stretcher.available(); ready > 0; ready = stretcher.available()) {
            const std::size_t wanted = std::min(std::size_t(ready), chunk.size());
            float *to = chunk.data();
            const std::size_t got = stretcher.retrieve(&to, wanted);
            out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
        }
    };
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const std::size_t count = std::min(block, samples.size() - at);
        const float *in = samples.data() + at;
        if (stopped())
            return {};
        stretcher.process(&in, count, at + count == samples.size());
        collect();
    }
    collect();
    // Offline, the output is the asked length give or take a frame or two.
    out.resize(frames, 0.0f);
    return out;
}
