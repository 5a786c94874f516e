// The number conversions the form-print records go through: text to a
// number as the run-time's conversions read it, rounding to 16- and 32-bit
// integers (a half to the even neighbour, overflow an error), and the text
// form of a number. Plain functions, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::formprint {

// A number written as the run-time reads one: blanks (space, tab) around
// it, an optional sign, digits with at most one decimal point (".5" and
// "5." are numbers), and an optional exponent of "E" or "D" (either case)
// with an optional sign. Anything else, an empty text among them, is not a
// number. The value may be infinite when the exponent is large.
std::optional<double> parseNumber(std::string_view text);

// Rounds to the nearest integer, a half to the even neighbour; nothing when
// the value is not finite or the result lies outside the type.
std::optional<int16_t> roundToInt16(double value);
std::optional<int32_t> roundToInt32(double value);

// A value as a 32-bit float; nothing when it is too large for one (the
// run-time's overflow error). Values too small for a float become 0.
std::optional<float> toSingle(double value);

// Text to a 16-bit integer as the run-time converts it: a number, rounded.
std::optional<int16_t> textToInt16(std::string_view text);

// The text form of a number: at most 15 significant digits for a double
// and 7 for a float, without trailing zeros ("1440", "0.5", "1E+20").
std::string textForm(double value);
std::string textForm(float value);

// ASCII upper case (the record keywords and units are ASCII).
std::string upperAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace zel::formprint
