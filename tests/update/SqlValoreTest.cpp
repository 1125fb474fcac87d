/*
 * Checks the SQL literals that SqlValore writes against a table of values, and the progress
 * figures of ProgressValue against rows worked out by hand.
 */
#include "update/SqlValore.h"

#include <gtest/gtest.h>

#include <limits>

#include "update/Progress.h"

namespace {

struct LiteralCase {
    const char* name;
    ado::Value value;
    // Null and empty text both expect the bare word Null; other values expect outer quotes with
    // each inner apostrophe doubled, so a lone ' becomes '''', two delimiters around one doubled
    // quote.
    std::string literal;
};

TEST(SqlValore, WritesEachValueAsALiteralThatCannotEndEarly) {
    const LiteralCase cases[] = {
        {"null", ado::Value(), "Null"},
        {"empty", ado::Value(""), "Null"},
        {"plain", ado::Value("abc"), "'abc'"},
        {"apostrophe", ado::Value("l'asino"), "'l''asino'"},
        {"lone quote", ado::Value("'"), "''''"},
        {"two quotes", ado::Value("''"), "''''''"},
        {"quotes at both ends", ado::Value("'a'"), "'''a'''"},
        {"blank is not empty", ado::Value(" "), "' '"},
        {"double quote unchanged", ado::Value("a\"b"), "'a\"b'"},
        {"comment and semicolon stay inside", ado::Value("x'); DROP TABLE taric; --"),
         "'x''); DROP TABLE taric; --'"},
        {"accents untouched", ado::Value("perch\xC3\xA8 \xE2\x89\xA4 10 m\xC2\xB3"),
         "'perch\xC3\xA8 \xE2\x89\xA4 10 m\xC2\xB3'"},
        {"number as text", ado::Value("12.5"), "'12.5'"},
    };
    for (const auto& c : cases) EXPECT_EQ(update::SqlValore(c.value), c.literal) << c.name;
}

// The expected figure is row * 999 / total with the fraction dropped. Whole numbers this small are
// exact in a float, so plain equality is enough.
TEST(ProgressValue, GoesFromTheFirstRowTo999AndNeverOverflows) {
    EXPECT_EQ(update::ProgressValue(1, 3), 333.0f);
    EXPECT_EQ(update::ProgressValue(2, 3), 666.0f);
    EXPECT_EQ(update::ProgressValue(3, 3), 999.0f);
    EXPECT_EQ(update::ProgressValue(1, 1), 999.0f);
    // 999 / 25 is 39.96, which tells truncation (39) from rounding (40).
    EXPECT_EQ(update::ProgressValue(1, 25), 39.0f);
    // Past 2 149 633 rows a 32-bit product would overflow; the value must still be right.
    EXPECT_EQ(update::ProgressValue(2'149'634, 3'000'000), 715.0f);
    // The largest row and total together: the product is far beyond 32 bits, yet the last row must
    // still give 999.
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(update::ProgressValue(most, most), 999.0f);
}

}  // namespace
