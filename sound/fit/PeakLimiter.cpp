#include "PeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <deque>

double PeakLimiter::limit(std::vector<float> &samples, int rate, float ceiling, const std::vector<float> *peaks)
{
    const std::size_t n = samples.size();
    if (n == 0 || rate <= 0 || ceiling <= 0 || (peaks && peaks->size() != n))
        return 0;
    // The gain each sample needs by itself.
    std::vector<float> need(n);
    float least = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const float magnitude = std::max(std::abs(samples[i]), peaks ? (*peaks)[i] : 0.0f);
        need[i] = magnitude > ceiling ? ceiling / magnitude : 1.0f;
        least = std::min(least, need[i]);
    }
    if (least >= 1)
        return 0;

    // The least need over the next `attack` samples, then averaged over the
    // `attack` samples before: every average taken for sample i includes
    // i's own need, so the gain never exceeds it, and it ramps down
    // linearly into each peak instead of jumping.
    const std::size_t attack = std::max<std::size_t>(1, std::size_t(std::lround(AttackMs * rate / 1000)));
    std::vector<float> ahead(n);
    std::deque<std::size_t> window; // indices with rising need
    for (std::size_t k = n; k-- > 0;) {
        while (!window.empty() && need[window.back()] >= need[k])
            window.pop_back();
        window.push_back(k);
        while (window.front() >= k + attack)
            window.pop_front();
        ahead[k] = need[window.front()];
    }
    // Before the first sample the first window's need stands in, so a
    // sound that starts on a peak starts turned down.
    std::vector<float> gain(n);
    double sum = double(attack) * ahead[0];
    for (std::size_t i = 0; i < n; ++i) {
        sum += ahead[i] - (i >= attack ? ahead[i - attack] : ahead[0]);
        gain[i] = float(sum / double(attack));
    }
    // Back up to 1 after each peak, exponentially; never above what the
    // peaks allow.
    const float release = float(1 - std::exp(-1000.0 / (ReleaseMs * rate)));
    float g = 1;
    for (std::size_t i = 0; i < n; ++i) {
        g = std::min(gain[i], g + (1 - g) * release);
        // Rounding of the average must not let a sample out.
        g = std::min(g, need[i]);
        samples[i] *= g;
    }
    return -20 * std::log10(double(least));
}
