#include "platform/qt/ProgressScale.h"

#include <algorithm>
#include <cmath>

namespace qtui {

namespace {

// Bounds kept as they are must leave their difference within an int.
constexpr double kLargestKeptBound = 1'000'000'000.0;
constexpr int kFixedSteps = 10'000;

bool IsKeptBound(double bound) {
    return std::floor(bound) == bound && std::fabs(bound) <= kLargestKeptBound;
}

}  // namespace

ProgressSteps ToProgressSteps(float min, float max, float value) {
    const double lo = min, hi = max;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return {0, 1, 0};
    const double fraction =
        std::isnan(value) ? 0.0 : std::clamp((value - lo) / (hi - lo), 0.0, 1.0);
    if (IsKeptBound(lo) && IsKeptBound(hi)) {
        const int base = static_cast<int>(lo);
        const int span = static_cast<int>(hi - lo);
        return {base, base + span, base + static_cast<int>(std::lround(fraction * span))};
    }
    return {0, kFixedSteps, static_cast<int>(std::lround(fraction * kFixedSteps))};
}

}  // namespace qtui
