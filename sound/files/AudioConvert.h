#pragma once

#include <vector>

// Resamples mono float samples (full scale at ±1) from one rate to another in
// one go; empty when the converter cannot. The same samples when the rates
// are equal.
std::vector<float> resampleMono(const std::vector<float> &samples, int fromRate, int toRate);
