// The fixed-format fields of both files against the C library's printf:
// the same text for every double, width and precision that the writers use,
// on random bit patterns, on exact halfway cases and their neighbours, on
// negative zero and values that round to it, and on values too wide for
// their field. The benchmark runs the same comparison on 10^8 values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/format.h"

namespace {

struct Conversion {
    int width, precision;
};
// Every "%W.Pf" the writers of the drawing and the log format this way,
// and the neighbours of each.
const Conversion CONVERSIONS[] = {{8, 3}, {8, 2}, {10, 6}, {10, 4}, {10, 5}, {7, 3}, {6, 2},
                                  {0, 0}, {1, 1}, {12, 10}, {5, 0}, {9, 7}};

std::string printfText(double value, int width, int precision) {
    char text[400];
    std::snprintf(text, sizeof text, "%*.*f", width, precision, value);
    return text;
}

std::string fieldText(double value, int width, int precision) {
    char text[400];
    *format::fixed(text, value, width, precision) = '\0';
    return text;
}

double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Values where correct rounding is hardest: exact ties odd / 2^(p+1) for
// precision p and their neighbours, values that round to negative zero, and
// the extremes.
std::vector<double> adversarialValues() {
    std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN,
                                  DBL_MAX, -DBL_MAX, 1e15, 1e16, 1e22, 1e23, 123456789.0, -99999.9995,
                                  0.0005, 0.0015, 0.00049999999999999995, 9.9995, 99999999.9995,
                                  INFINITY, -INFINITY, NAN, -NAN};
    for (int p = 0; p <= 10; ++p) {
        for (long long odd = 1; odd < 4000; odd += 2) {
            double tie = std::ldexp(static_cast<double>(odd), -(p + 1));
            for (double x : {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, INFINITY),
                             tie + 1e6, -(tie + 12345.0)})
                values.push_back(x);
        }
        // Just below and above half a unit of the last place kept, and
        // decimal halfway points (not exact in binary) a few units of the
        // last bit either side: where a shortcut by one rounded
        // multiplication would go wrong.
        double half = 0.5 * std::pow(10.0, -p);
        for (double x : {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0)}) {
            values.push_back(x);
            values.push_back(-x);
        }
        for (long long k = 0; k < 3000; k += 7) {
            double decimalTie = (static_cast<double>(k) + 0.5) / std::pow(10.0, p);
            double down = decimalTie, up = decimalTie;
            for (int step = 0; step < 6; ++step) {
                down = std::nextafter(down, 0.0);
                up = std::nextafter(up, 1e300);
                values.push_back(down);
                values.push_back(up);
                values.push_back(-up);
            }
        }
    }
    return values;
}

TEST(FixedFormat, WritesWhatPrintfWritesOnAdversarialValues) {
    for (double value : adversarialValues())
        for (const Conversion& c : CONVERSIONS) {
            SCOPED_TRACE(printfText(value, 0, 20) + " as %" + std::to_string(c.width) + "." +
                         std::to_string(c.precision) + "f");
            ASSERT_EQ(printfText(value, c.width, c.precision), fieldText(value, c.width, c.precision));
        }
}

// Random bit patterns (every exponent) and random values in the range of
// coordinates, for the conversions the writers use.
TEST(FixedFormat, WritesWhatPrintfWritesOnRandomValues) {
    uint64_t state = 987654321;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state;
    };
    for (int n = 0; n < 200000; ++n) {
        double value = n % 2 ? fromBits(next()) : (static_cast<double>(next() >> 11) * 0x1p-53 - 0.5) * 200.0;
        const Conversion& c = CONVERSIONS[n % 7];
        SCOPED_TRACE(printfText(value, 0, 20));
        ASSERT_EQ(printfText(value, c.width, c.precision), fieldText(value, c.width, c.precision));
    }
}

TEST(FixedFormat, IntegersAndNamesAsPrintf) {
    struct Row {
        long long value;
        int width;
    } rows[] = {{0, 5}, {-1, 5}, {12345, 5}, {123456, 5}, {-2147483648LL, 7}, {7, 1}, {42, 0}, {-3, 2}};
    char text[64];
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value));
        *format::integer(text, row.value, row.width) = '\0';
        char expected[64];
        std::snprintf(expected, sizeof expected, "%*lld", row.width, row.value);
        EXPECT_STREQ(expected, text);
    }
    for (const char* name : {"", "C1", "ABCDEF", "ABCDEFGHI"}) {
        SCOPED_TRACE(name);
        *format::left(text, name, 6) = '\0';
        char expected[64];
        std::snprintf(expected, sizeof expected, "%-6s", name);
        EXPECT_STREQ(expected, text);
    }
}

}  // namespace
