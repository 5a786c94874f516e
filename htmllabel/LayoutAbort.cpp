/*
 * Narrows layout values into 32-bit or 16-bit fields, throwing LayoutAbort with the overflow
 * number when a value does not fit. The rounding pair rounds first and then checks the range, and
 * the fit pair checks exact 64-bit sums.
 */
#include "htmllabel/LayoutAbort.h"

#include "shared/ZelError.h"

#include <cmath>
#include <limits>

namespace zel::html {

int32_t roundToLong(double v) {
    const double r = std::nearbyint(v);
    // The test is negated so that NaN, whose comparisons are all false, aborts just as an
    // out-of-range value does.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        throw LayoutAbort(kErrOverflow, "Overflow");
    return static_cast<int32_t>(r);
}

int16_t roundToInteger(double v) {
    const double r = std::nearbyint(v);
    // The range is checked after rounding: 32767.4 gives 32767, but 32767.5 rounds to 32768 and
    // aborts.
    if (!(r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max()))
        throw LayoutAbort(kErrOverflow, "Overflow");
    return static_cast<int16_t>(r);
}

int32_t fitLong(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw LayoutAbort(kErrOverflow, "Overflow");
    return static_cast<int32_t>(v);
}

int16_t fitInteger(int64_t v) {
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
        throw LayoutAbort(kErrOverflow, "Overflow");
    return static_cast<int16_t>(v);
}

} // namespace zel::html
