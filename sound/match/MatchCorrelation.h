#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

namespace match {

// Pearson's correlation from running sums, each pair of values weighted.
struct Correlation
{
    double w = 0;
    double x = 0;
    double y = 0;
    double xx = 0;
    double yy = 0;
    double xy = 0;

    void add(double a, double b, double weight = 1)
    {
        w += weight;
        x += weight * a;
        y += weight * b;
        xx += weight * a * a;
        yy += weight * b * b;
        xy += weight * a * b;
    }
    double value() const
    {
        if (w <= 0)
            return 0;
        const double vx = xx - x * x / w;
        const double vy = yy - y * y / w;
        return vx > 0 && vy > 0 ? (xy - x * y / w) / std::sqrt(vx * vy) : 0;
    }
    // The mean and the standard deviation of the first values.
    std::pair<double, double> scaleOfFirst() const
    {
        const double mean = w > 0 ? x / w : 0;
        return {mean, std::sqrt(std::max(1e-12, (w > 0 ? xx / w : 0) - mean * mean))};
    }
};

} // namespace match
