// The number formats the file format has built in: a cell names one by
// its id alone, and each reader shows it in its own way (id 14, the short
// date, in the reader's order of day and month). The model holds every
// format by its code; these are the codes it gives the built-in ones.
#pragma once

#include <optional>
#include <string_view>

namespace zel::workbook {

// The id of a built-in format, or nothing for a format of the workbook's
// own (and for General, which needs none).
std::optional<int> builtinNumberFormatId(std::string_view code);

// Whether a format shows its number as a date or a time of day: a code
// with a day, month, year, hour or second part outside quoted text and
// brackets (elapsed times such as "[h]:mm" count).
bool isDateTimeFormat(std::string_view code);

// The code of a built-in format id, or nothing for an id that is not one,
// or whose look depends on the reader's language (currencies and the
// formats of East Asian calendars). Id 0, General, is the empty code.
std::optional<std::string_view> builtinNumberFormatCode(int id);

} // namespace zel::workbook
