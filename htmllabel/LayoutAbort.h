// The run-time failure that ends a layout pass (or the inline flow being
// drawn) at the point where it happens, keeping what was drawn so far: a
// setting the surface refuses outside a FONT tag, a background tile of no
// pixels, a value that overflows its field. It is raised inside the layout
// routines and caught by the pass or the flow; it never leaves the control.
// It is a run-time error of the control, so what describes a ZelError
// describes it too.
#pragma once

#include "shared/ZelError.h"

#include <cstdint>
#include <string>

namespace zel::html {

class LayoutAbort : public ZelError {
public:
    // number: the run-time error number of the failure (6 overflow, 9
    // subscript out of range, 11 division by zero, 380 invalid property
    // value).
    LayoutAbort(int number, const std::string& description)
        : ZelError(number, description, "HTMLLabel") {}
};

constexpr int kErrDivisionByZero = 11;
constexpr int kErrInvalidPropertyValue = 380;

// A value rounded to the nearest whole number (halves to even) as a 32-bit
// or 16-bit field takes it; outside the field's range the pass aborts.
int32_t roundToLong(double v);
int16_t roundToInteger(double v);

// A sum or difference worked out in 64 bits, stored in a 32-bit or 16-bit
// field: outside the field's range the pass aborts (overflow), as the
// field's own arithmetic would.
int32_t fitLong(int64_t v);
int16_t fitInteger(int64_t v);

} // namespace zel::html
