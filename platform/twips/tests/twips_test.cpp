/*
 * Checks the 15-twips ratio both ways and the table of twips-to-pixel roundings, on the X and Y
 * functions alike.
 */
#include "platform/twips/ScreenTwips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zel::twips {
namespace {

TEST(ScreenTwips, FifteenTwipsAPixel) {
    EXPECT_EQ(twipsPerPixelX(), 15);
    EXPECT_EQ(twipsPerPixelY(), 15);
    EXPECT_EQ(twipsFromPixelsX(10), 150);
    EXPECT_EQ(twipsFromPixelsY(-3), -45);
    EXPECT_EQ(twipsFromPixelsX(0.5), 7.5);
}

TEST(ScreenTwips, TwipsToWholePixels) {
    const double inf = std::numeric_limits<double>::infinity();
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    struct Row {
        double twips;
        int pixels;
    };
    // Traced: 7/15 ≈ 0.47 gives 0, 8/15 ≈ 0.53 gives 1, and 52.5/15 = 3.5 gives the even 4. 1e300
    // and infinity clamp to the int limits, and NaN gives 0.
    const Row rows[] = {
        {60, 4},   {30, 2},       {360, 24},       {0, 0},      {14, 1},
        {7, 0},    {8, 1},        {-60, -4},       {22.5, 2},   {37.5, 2}, // halves to even
        {52.5, 4}, {1e300, most}, {-1e300, least}, {inf, most}, {std::nan(""), 0},
    };
    for (const Row& r : rows) {
        // The twips value streamed after the check names the failing row.
        EXPECT_EQ(pixelsFromTwipsX(r.twips), r.pixels) << r.twips;
        EXPECT_EQ(pixelsFromTwipsY(r.twips), r.pixels) << r.twips;
    }
}

} // namespace
} // namespace zel::twips
