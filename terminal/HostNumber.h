// Numbers in host text converted as the terminal's actions read them: a
// 16-bit signed integer from decimal text, blanks around it allowed, a
// fraction rounded to the nearest integer with halves to even.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::term {

// Raises zel::ZelError 13 (type mismatch) for text that is not a number,
// 6 (overflow) for a number outside -32768 to 32767.
int16_t ToInt16(std::string_view text);

} // namespace zel::term
