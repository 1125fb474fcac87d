// How the progress bar's single-precision Min, Max and Value become the whole numbers of a
// QProgressBar while keeping the proportion the bar fills.
#pragma once

namespace qtui {

struct ProgressSteps {
    int minimum = 0;
    int maximum = 100;
    int value = 0;
    bool operator==(const ProgressSteps&) const = default;
};

// Whole-number bounds are kept as they are (0 to 1000 shows as 0 to 1000); other bounds are
// mapped onto a fixed number of steps. A value outside the bounds shows as the nearest bound;
// bounds that enclose nothing (Max not above Min, or not numbers) show an empty bar.
ProgressSteps ToProgressSteps(float min, float max, float value);

}  // namespace qtui
