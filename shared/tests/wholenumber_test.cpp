// The grammar of whole numbers written as text, one row per case, under
// each of the rules the readers use.
#include "shared/WholeNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using zel::WholeNumberRule;

// Default rule: strips spaces and tabs at both ends but not carriage returns, refuses a plus sign,
// and spans the whole long long range.
const WholeNumberRule kPlain{};
// Same blanks as the default, with a leading plus sign allowed; the rows show the sign must touch
// the digits.
const WholeNumberRule kPlus{" \t", true};
// Strips spaces only, so a tab at either end makes the text fail.
const WholeNumberRule kSpacesOnly{" ", false};
const WholeNumberRule kAnySpace{zel::kAnyWhitespace, false};
// Accepts only 1 through 86400, both ends included, so zero and negatives fail.
const WholeNumberRule kSeconds{" \t", false, 1, 86400};
// Range taken from int16_t, so the bounds are -32768 and 32767.
const WholeNumberRule kShort = zel::wholeNumberRuleFor<int16_t>(" ", true);

constexpr std::nullopt_t kNone = std::nullopt;

TEST(WholeNumber, GrammarTable) {
    const struct {
        const char* text;
        const WholeNumberRule* rule;
        // An empty value means the text must be rejected; the rows near the limits check that one
        // past either end of long long fails rather than wrapping.
        std::optional<long long> value;
    } rows[] = {
        {"30", &kPlain, 30},
        {"0", &kPlain, 0},
        {"-0", &kPlain, 0},
        {"-17", &kPlain, -17},
        {"007", &kPlain, 7},
        {" 30", &kPlain, 30},
        {"30 ", &kPlain, 30},
        {"\t30\t ", &kPlain, 30},
        {"", &kPlain, kNone},
        {"   ", &kPlain, kNone},
        {"-", &kPlain, kNone},
        {"3 0", &kPlain, kNone},
        {"30x", &kPlain, kNone},
        {"x30", &kPlain, kNone},
        {"1.5", &kPlain, kNone},
        {"1e3", &kPlain, kNone},
        {"0x10", &kPlain, kNone},
        {"--5", &kPlain, kNone},
        {"- 5", &kPlain, kNone},
        {"+5", &kPlain, kNone},
        {"9223372036854775807", &kPlain, 9223372036854775807LL},
        {"9223372036854775808", &kPlain, kNone},
        {"-9223372036854775808", &kPlain, LLONG_MIN},
        {"99999999999999999999999", &kPlain, kNone},
        // A plus sign where the rule allows it, and only one sign.
        {"+5", &kPlus, 5},
        {" +5 ", &kPlus, 5},
        {"-5", &kPlus, -5},
        {"+", &kPlus, kNone},
        {"++5", &kPlus, kNone},
        {"+-5", &kPlus, kNone},
        {"-+5", &kPlus, kNone},
        {"+ 5", &kPlus, kNone},
        // Which blanks go.
        {" 8 ", &kSpacesOnly, 8},
        {"\t8", &kSpacesOnly, kNone},
        {"8\t", &kSpacesOnly, kNone},
        {"\v8\r\n", &kAnySpace, 8},
        {"8\r", &kPlain, kNone},
        // The range.
        {"1", &kSeconds, 1},
        {"86400", &kSeconds, 86400},
        {"0", &kSeconds, kNone},
        {"86401", &kSeconds, kNone},
        {"-30", &kSeconds, kNone},
        {"32767", &kShort, 32767},
        {"-32768", &kShort, -32768},
        {"+32767", &kShort, 32767},
        {"32768", &kShort, kNone},
        {"-32769", &kShort, kNone},
    };
    // The text is printed in quotes so that leading or trailing blanks in a failing row stay
    // visible.
    for (const auto& row : rows)
        EXPECT_EQ(zel::parseWholeNumber(row.text, *row.rule), row.value) << '"' << row.text << '"';
}

} // namespace
