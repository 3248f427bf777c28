#pragma once

// Timing samples in milliseconds and their percentiles.

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchstats {

inline double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The sample at fraction `p` of the sorted samples (0.5 the median); 0 without samples.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

} // namespace benchstats
