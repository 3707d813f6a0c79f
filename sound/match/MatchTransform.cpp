/*
 * Windows a stretch of samples, runs a real FFT over it and scales the kept bins to power; buffers
 * and plan belong to one Transform, so threads must not share an instance.
 */
#include "MatchTransform.h"

#include <cmath>
#include <numbers>

namespace match {

Transform::Transform()
{
    // Destroying a plan also touches the planner's global state, so the destructor takes this lock
    // too.
    const std::lock_guard lock{planning()};
    m_in = fftwf_alloc_real(Window);
    m_out = fftwf_alloc_complex(Window / 2 + 1);
    m_plan = fftwf_plan_dft_r2c_1d(Window, m_in, m_out, FFTW_ESTIMATE);
    for (int i = 0; i < Window; ++i)
        m_window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / Window));
    // A sine of amplitude 1 within the band sums to about 0.5 over its bins.
    double squares = 0;
    for (float w : m_window)
        squares += double(w) * w;
    // One side's power to the band's mean square.
    m_scale = 2.0 / (double(Window) * squares);
}

Transform::~Transform()
{
    const std::lock_guard lock{planning()};
    fftwf_destroy_plan(m_plan);
    fftwf_free(m_in);
    fftwf_free(m_out);
}

void Transform::frame(const std::vector<float> &samples, std::size_t first, float *power)
{
    for (std::size_t i = 0; i < std::size_t(Window); ++i) {
        // Frames running past the end are filled with zeros.
        const std::size_t at = first + i;
        m_in[i] = at < samples.size() ? samples[at] * m_window[i] : 0.0f;
    }
    fftwf_execute(m_plan);
    // power must hold HighBin - LowBin + 1 floats.
    for (int k = LowBin; k <= HighBin; ++k) {
        const double re = m_out[k][0];
        const double im = m_out[k][1];
        power[k - LowBin] = float((re * re + im * im) * m_scale);
    }
}

std::mutex &Transform::planning()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace match
