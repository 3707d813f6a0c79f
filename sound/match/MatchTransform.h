#pragma once

#include "MatchAnalysis.h"

#include <fftw3.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

namespace match {

// FFTW's planner is not thread-safe; plans are made once and then only run.
class Transform final
{
public:
    Transform();
    ~Transform();
    Transform(const Transform &) = delete;
    Transform &operator=(const Transform &) = delete;

    // The power spectrum of the frame starting at `first`, bins LowBin to HighBin.
    void frame(const std::vector<float> &samples, std::size_t first, float *power);

private:
    static std::mutex &planning();

    float *m_in = nullptr;
    fftwf_complex *m_out = nullptr;
    fftwf_plan m_plan = nullptr;
    std::array<float, Window> m_window{};
    double m_scale = 1;
};

} // namespace match
