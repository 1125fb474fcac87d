// Val and CLng as the settings flag is read with them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/runtime/Conversions.h"
#include "platform/runtime/Error.h"
#include "tests/support/HiveWriter.h"

using runtime::CLng;
using runtime::Val;

TEST(Val, LeadingNumberOfAText) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"-1", -1},        {"  -1", -1},   {"\t\n-1", -1}, {"-1,0", -1},       {"-1;altro", -1},
        {"- 1", -1},       {"1 2 3", 123}, {"-1.4", -1.4}, {"-1.5", -1.5},     {".5", 0.5},
        {"-.5", -0.5},     {"+2", 2},      {"1e3", 1000},  {"1D2", 100},       {"1e", 1},
        {"2.5e-1x", 0.25}, {"&HFFFF", -1}, {"&hff", 255},  {"&HFFFFFFFF", -1}, {"&O17", 15},
        {"&O177777", -1},  {"&H", 0},      {"", 0},        {"   ", 0},         {"abc", 0},
        {"-", 0},          {".", 0},       {"e5", 0},      {"\r-1", 0},        {"1e-400", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(std::isinf(Val("1e400")));
    // Beyond a double's range, the size of the number decides, not the sign of its exponent.
    EXPECT_EQ(Val("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_TRUE(std::isinf(Val("1" + std::string(400, '0') + "e-10")));
    EXPECT_TRUE(std::isinf(Val("-1" + std::string(400, '0'))));
    EXPECT_EQ(Val("0." + std::string(400, '0') + "1e50"), 0.0);
}

TEST(CLng, RoundsHalvesToEvenAndOverflowsOutsideThirtyTwoBits) {
    struct Case {
        double value;
        std::int32_t expected;
    } cases[] = {{-1.4, -1},
                 {-0.6, -1},
                 {-1.5, -2},
                 {-0.5, 0},
                 {0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {2147483647.0, 2147483647},
                 {-2147483648.0, -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(CLng(c.value), c.expected) << c.value;
    for (double bad :
         {2147483647.5, 2147483648.0, -2147483649.0, 1e300, Val("1e400"), Val("99999999999")}) {
        try {
            CLng(bad);
            ADD_FAILURE() << bad << " did not overflow";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), runtime::kErrOverflow);
        }
    }
}

// A program under a locale whose decimal separator is the comma (an Italian desktop) reads "."
// all the same. The locale is built for the test when the machine has none installed.
TEST(Val, DecimalPointWhateverTheLocale) {
    testing_support::TemporaryDirectory locales;
    const std::string command =
        "localedef -i it_IT -f UTF-8 '" + locales.Path().string() + "/it_IT.UTF-8' >/dev/null 2>&1";
    if (!std::setlocale(LC_NUMERIC, "it_IT.UTF-8")) {
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot build an Italian locale";
        ::setenv("LOCPATH", locales.Path().c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "it_IT.UTF-8")) GTEST_SKIP() << "no Italian locale";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_DOUBLE_EQ(Val("-0.6"), -0.6);
    EXPECT_EQ(CLng(Val("-0.6")), -1);
    EXPECT_EQ(CLng(Val("1.5")), 2);
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
}
