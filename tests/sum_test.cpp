// The volume sum of a plane, 0.0 + cell + cell + ... replayed in steps, must
// be the very double that the additions one by one give: for cells whose
// additions tie, cross binades, land on a binade's top, stop changing the
// sum, overflow, or lie below the normal range, and for counts up to 10^9.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine.h"

namespace {

double oneByOne(double cell, long long count) {
    double sum = 0.0;
    for (long long n = 0; n < count; ++n) sum = sum + cell;
    return sum;
}

uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::string describe(double cell, long long count) {
    char text[120];
    std::snprintf(text, sizeof text, "cell %a count %lld", cell, count);
    return text;
}

void expectSameSum(double cell, long long count) {
    SCOPED_TRACE(describe(cell, count));
    double expected = oneByOne(cell, count);
    double got = repeatedSum(cell, count);
    EXPECT_EQ(bitsOf(expected), bitsOf(got)) << std::hexfloat << expected << " != " << got;
}

// Cells of real grids (step cubed), cells whose additions tie at once or in
// later binades (odd multiples of a power of two, 1 + 2^-k), cells a whisker
// off a tie, the smallest and largest doubles.
const double CELLS[] = {
    0.008,                  // step 0.2
    0.001,                  // step 0.1
    8e-6,                   // step 0.02
    1e-6,                   // step 0.01
    1.25e-7,                // step 0.005
    0.125,                  // exact, never rounds until far up
    0.1,
    1.0 / 3.0,
    3.0,                    // ties from 2^53 on
    1.0 + 0x1p-52,          // rounds at every addition from 2 on
    1.0 + 0x1p-30,          // ties in a later binade
    1.5 + 0x1p-51,          // just off a tie
    0x1.8p-20,              // odd multiple: ties alternate up and down
    0x1.fffffffffffffp-1,   // just below a power of two
    DBL_MIN,                // the smallest normal
    DBL_TRUE_MIN,           // below the normal range
    3 * DBL_TRUE_MIN,
    0x1.0000000000001p-1022,
    DBL_MAX / 3,            // overflows to inf
    DBL_MAX,
    0.0,
    -0.0,
    -0.001,                 // a negative cell mirrors the positive one
};

TEST(RepeatedSum, EqualsTheAdditionsOneByOne) {
    const long long COUNTS[] = {0, 1, 2, 3, 4, 5, 7, 8, 255, 256, 257, 1000, 4097, 65536,
                                1 << 20, 4194304, 4194305, 10000019};
    for (double cell : CELLS)
        for (long long count : COUNTS) expectSameSum(cell, count);
}

// Far past what one by one can reach: the sum after a + b terms must be the
// sum after a terms with b more additions one by one. The rows start where
// additions stop changing the sum (1 from 2^53 on), where they tie (3 from
// 2^53 on) and deep inside the cell's later binades.
TEST(RepeatedSum, GoesOnAsTheAdditionsOneByOneFarOut) {
    const double cells[] = {1.0, 3.0, 1.0 + 0x1p-52, 0x1.8p-20, 8e-6, 0x1p-60};
    const long long starts[] = {(1LL << 53) - 7, 1LL << 53, (1LL << 54) + 3, 1LL << 60,
                                4000000000000LL, 123456789012345LL};
    for (double cell : cells)
        for (long long start : starts) {
            SCOPED_TRACE(describe(cell, start));
            double sum = repeatedSum(cell, start);
            for (long long more = 1; more <= 20000; ++more) {
                sum = sum + cell;
                if (more % 997 == 0 || more == 20000) {
                    ASSERT_EQ(bitsOf(sum), bitsOf(repeatedSum(cell, start + more))) << "after " << more;
                }
            }
        }
    EXPECT_EQ(bitsOf(0x1p53), bitsOf(repeatedSum(1.0, (1LL << 53) + 5)));
    EXPECT_EQ(bitsOf(INFINITY), bitsOf(repeatedSum(DBL_MAX, 3)));
    EXPECT_TRUE(std::isnan(repeatedSum(NAN, 4)));
}

// The counts of the finest grids: 10^9 points of a plane, one by one about a
// second per cell, so only a few rows.
TEST(RepeatedSum, EqualsTheAdditionsOneByOneForABillionTerms) {
    expectSameSum(1e-6, 1000000000LL);
    expectSameSum(0x1.8p-20, 999999937LL);
}

// Random cells and counts against the one-by-one loop.
TEST(RepeatedSum, EqualsTheAdditionsOneByOneForRandomCells) {
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    };
    for (int row = 0; row < 400; ++row) {
        double cell = std::ldexp(1.0 + static_cast<double>(next() % (1ULL << 52)) * 0x1p-52,
                                 static_cast<int>(next() % 80) - 60);
        if (row % 4 == 0)  // an odd multiple of a power of two: ties
            cell = std::ldexp(static_cast<double>(2 * (next() % 64) + 1), -static_cast<int>(next() % 30));
        long long count = static_cast<long long>(next() % 200000);
        expectSameSum(cell, count);
    }
}

}  // namespace
