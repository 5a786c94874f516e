#include "platform/workbook/NumberFormats.h"

#include <iterator>
#include <utility>

namespace zel::workbook {

namespace {

constexpr std::pair<int, std::string_view> kBuiltin[] = {
    {0, ""},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"}, // "# ??/??", with no "??/" that could read as a trigraph
    {14, "m/d/yyyy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yyyy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

} // namespace

std::optional<int> builtinNumberFormatId(std::string_view code) {
    if (code.empty())
        return std::nullopt;
    for (const auto& [id, c] : kBuiltin)
        if (c == code)
            return id;
    return std::nullopt;
}

std::optional<std::string_view> builtinNumberFormatCode(int id) {
    for (const auto& [i, c] : kBuiltin)
        if (i == id)
            return c;
    return std::nullopt;
}

bool isDateTimeFormat(std::string_view code) {
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') { // quoted text
            const size_t end = code.find('"', i + 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') { // the next character is literal
            ++i;
        } else if (c == '[') { // a colour, a condition, a language, or an elapsed time
            const size_t end = code.find(']', i + 1);
            const std::string_view inside =
                code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1);
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
                return true;
            i = end == std::string_view::npos ? code.size() : end;
        } else if (std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace zel::workbook
