// A formula given for a range is written into every cell of it as if
// filled from the range's first cell: its relative references move with
// the cell, absolute parts ("$") stay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::sheet {

// The formula with every A1 reference outside quoted text moved by the
// given rows and columns. A reference moved off the sheet becomes #REF!.
std::string shiftFormula(std::string_view formula, int64_t rows, int64_t cols);

} // namespace zel::sheet
