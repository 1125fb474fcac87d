// The progress bar's value during the insertions.
#pragma once

#include <cmath>
#include <cstdint>

namespace update {

// After `counter` of `rowCount` rows, on a bar of 0 to 1000: the whole part of
// counter * 999 / rowCount, so the last row shows 999 and only the completion shows 1000. The
// product is formed in 64 bits: a source of any size the 32-bit counter can count fits.
inline float ProgressValue(std::int32_t counter, std::int32_t rowCount) {
    const std::int64_t product = static_cast<std::int64_t>(counter) * 999;
    return static_cast<float>(std::floor(static_cast<double>(product) / rowCount));
}

}  // namespace update
