/*
 * Converts between twips and screen pixels at the header's fixed ratio; results in pixels are
 * rounded and kept within the int range by wholePixels, while results in twips stay unrounded
 * doubles.
 */
#include "platform/twips/ScreenTwips.h"

#include <cmath>
#include <limits>

namespace zel::twips {

namespace {

int wholePixels(double pixels) {
    if (std::isnan(pixels))
        return 0;
    // nearbyint follows the current rounding mode, by default to nearest with halves to even: 1.5
    // gives 2 and 2.5 gives 2.
    const double r = std::nearbyint(pixels);
    // Clamped before the cast, since casting an out-of-range double to int is undefined; infinity
    // lands here too.
    if (r <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (r >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

} // namespace

int pixelsFromTwipsX(double twips) {
    return wholePixels(twips / twipsPerPixelX());
}

int pixelsFromTwipsY(double twips) {
    return wholePixels(twips / twipsPerPixelY());
}

double twipsFromPixelsX(double pixels) {
    return pixels * twipsPerPixelX();
}

double twipsFromPixelsY(double pixels) {
    return pixels * twipsPerPixelY();
}

} // namespace zel::twips
