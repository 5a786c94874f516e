// The parser's text routines: normalising a document, the tag name, the
// attribute splitter, the decoder of numeric references and number reading.
#include "htmllabel/HtmlText.h"
#include "shared/Codepages.h"

#include <gtest/gtest.h>

#include <locale>

namespace zel::html {
namespace {

// One row of a parameterised table: the name becomes the gtest case suffix, and the input is run
// through the routine under test and compared with the output.
struct TextCase {
    const char* name;
    std::string input;
    std::string output;
};

// Lets gtest print a failing parameter by its name instead of dumping the two strings byte by
// byte.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.name;
}

// Turns each row's name into the test's suffix, so each name in a table must be unique and hold
// only letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<TextCase>& i) {
    return i.param.name;
}

class Normalise : public ::testing::TestWithParam<TextCase> {};

TEST_P(Normalise, GivesWorkingText) {
    EXPECT_EQ(normaliseDocument(GetParam().input), GetParam().output);
}

// The two blank-run cases fix where collapsing stops: eight blanks end as one, nine as two. Named
// entities other than the listed lower-case ones, such as "&AMP;" and "&nbsp;", pass unchanged.
const TextCase kNormalise[] = {
    {"bare_text_is_wrapped", "hi", "<HTML><BODY>hi</BODY></HTML>"},
    {"body_with_attributes_counts", "<html><body bgcolor=red>x</body></html>",
     "<html><body bgcolor=red>x</body></html>"},
    {"html_with_attributes_gains_outer_pair", "<html lang=en><body>x</body></html>",
     "<HTML><html lang=en><body>x</body></html></HTML>"},
    {"html_in_any_case", "<HtMl><BODY>x", "<HtMl><BODY>x"},
    {"cr_lf_and_tab_become_one_blank", "a\r\nb\tc", "<HTML><BODY>a b c</BODY></HTML>"},
    {"eight_blanks_end_as_one", "a        b", "<HTML><BODY>a b</BODY></HTML>"},
    {"nine_blanks_end_as_two", "a         b", "<HTML><BODY>a  b</BODY></HTML>"},
    {"named_entities_become_references",
     "&lt;&gt;&quot;&copy;&deg;&amp;&middot;&agrave;&aacute;&egrave;&eacute;&euml;",
     "<HTML><BODY>&#060;&#062;&#034;&#169;&#176;&#038;&#183;&#224;&#225;&#232;&#233;&#235;"
     "</BODY></HTML>"},
    {"capitals_and_nbsp_stay", "&AMP;&nbsp;", "<HTML><BODY>&AMP;&nbsp;</BODY></HTML>"},
    // Each entity is rewritten over the whole text in turn: "&amp;lt;"
    // becomes a reference to "&" followed by "lt;", shown as "&lt;".
    {"amp_after_lt", "&amp;lt;", "<HTML><BODY>&#038;lt;</BODY></HTML>"},
};
// Each row runs as its own test, named Documents/Normalise.GivesWorkingText/ followed by the row's
// name.
INSTANTIATE_TEST_SUITE_P(Documents, Normalise, ::testing::ValuesIn(kNormalise), caseName);

// A text far longer than the cut gives the working text that normalising
// all of it and cutting would give, whatever stands where the part that is
// read ends: a run of blanks, an entity, a line end.
TEST(WorkingText, LongTextSameAsNormalisingAllOfIt) {
    // Appends whole units until the length reaches size, so the result can overshoot by up to one
    // unit less a character.
    const auto repeat = [](const std::string& unit, size_t size) {
        std::string out;
        while (out.size() < size)
            out += unit;
        return out;
    };
    // Each text is far longer than 32,767 characters. The last one sets a 2,000-blank run right
    // after 262,000 letters.
    const std::string texts[] = {
        repeat(" ", 1'000'000) + "x",
        "x" + repeat("        \t", 1'000'000) + "<body>",
        repeat("&middot;", 400'000) + "<HTML>",
        repeat("a&amp;b\r\n  ", 400'000),
        repeat("<p>word ", 400'000),
        repeat("x", 262'000) + repeat(" ", 2'000) + "y",
    };
    for (const std::string& text : texts) {
        const std::string w = workingText(text);
        // The cut is exact: each of these texts still normalises to more than 32,767 characters.
        EXPECT_EQ(w.size(), 32767u);
        // Only the first 40 characters are streamed on failure, so a mismatch does not print a
        // megabyte of text.
        EXPECT_EQ(w, normaliseDocument(text).substr(0, 32767)) << text.substr(0, 40);
    }
    // A text under the cut comes back whole, with the same wrapping as normalising.
    EXPECT_EQ(workingText("short"), normaliseDocument("short"));
}

class TagName : public ::testing::TestWithParam<TextCase> {};

TEST_P(TagName, IsUpperCaseName) {
    EXPECT_EQ(mstrTagID(GetParam().input), GetParam().output);
}

// The rows show the name running from after "<" to the first blank or ">", upper-cased and keeping
// "/" and "!". A blank straight after "<", or nothing at all, gives an empty name.
const TextCase kTagNames[] = {
    {"plain", "<font>", "FONT"},
    {"with_attributes", "<font size=2 color=red>", "FONT"},
    {"closing", "</Td>", "/TD"},
    {"slash_after_name", "<br/>", "BR/"},
    {"comment_with_blank", "<!-- note -->", "!--"},
    {"comment_without_blank", "<!--note-->", "!--NOTE--"},
    {"blank_after_bracket", "< b>", ""},
    {"empty_tag", "<>", ""},
    {"one_character", "<", ""},
};
INSTANTIATE_TEST_SUITE_P(Tags, TagName, ::testing::ValuesIn(kTagNames), caseName);

// The expected (name, value) pairs, in the order the tag writes them.
struct AttrCase {
    const char* name;
    const char* tag;
    std::vector<std::pair<std::string, std::string>> attrs;
};

std::ostream& operator<<(std::ostream& os, const AttrCase& c) {
    return os << c.name;
}

class Attributes : public ::testing::TestWithParam<AttrCase> {};

TEST_P(Attributes, SplitIntoNamesAndValues) {
    TagAttributes a;
    // The names start non-empty, and no expected list holds LEFT or OVER, so the splitter must
    // replace the lists, not append to them.
    a.mstrAttrNames = {"LEFT", "OVER"};
    const int16_t n = mintExtractTagAttributes(GetParam().tag, a);
    std::vector<std::pair<std::string, std::string>> got;
    // at() throws if fewer values than names come back, failing the test instead of reading past
    // the vector.
    for (size_t i = 0; i < a.mstrAttrNames.size(); ++i)
        got.emplace_back(a.mstrAttrNames[i], a.mstrAttrValues.at(i));
    EXPECT_EQ(got, GetParam().attrs);
    // The returned count must match the number of pairs produced.
    EXPECT_EQ(n, static_cast<int16_t>(got.size()));
}

// The rows show that a bare attribute with no "=" is never a pair of its own: before another name
// it joins it with a blank, and at the end it is dropped.
const AttrCase kAttributes[] = {
    {"bare", "<td width=50%>", {{"WIDTH", "50%"}}},
    {"apostrophes", "<td width='50%'>", {{"WIDTH", "50%"}}},
    {"double_quotes", "<td width=\"50%\">", {{"WIDTH", "50%"}}},
    {"blanks_around_equals", "<td width = 50%>", {{"WIDTH", "50%"}}},
    {"names_upper_values_kept", "<a Href=Page.HTM>", {{"HREF", "Page.HTM"}}},
    {"quoted_value_holds_blank",
     "<img src='a b.gif' alt=\"x y\" width=5>",
     {{"SRC", "a b.gif"}, {"ALT", "x y"}, {"WIDTH", "5"}}},
    {"unclosed_quote_runs_to_end", "<a href=\"x y>", {{"HREF", "x y"}}},
    {"bare_nowrap_joins_next_name", "<td nowrap width=5>", {{"NOWRAP WIDTH", "5"}}},
    {"bare_attribute_last_is_lost", "<td width=5 nowrap>", {{"WIDTH", "5"}}},
    {"no_blank_no_attributes", "<br>", {}},
    {"blank_without_equals", "<td nowrap>", {}},
    {"empty_value", "<td width=>", {{"WIDTH", ""}}},
    {"equals_at_the_end", "<td a=", {{"A", ""}}},
    {"written_twice", "<td width=1 width=2>", {{"WIDTH", "1"}, {"WIDTH", "2"}}},
    {"equals_starting_next_name", "<td a=1 =2>", {{"A", "1"}, {"", "2"}}},
};
// The lambda is used because caseName takes only TextCase parameters.
INSTANTIATE_TEST_SUITE_P(Tags, Attributes, ::testing::ValuesIn(kAttributes),
                         [](const auto& i) { return std::string(i.param.name); });

class Decode : public ::testing::TestWithParam<TextCase> {};

TEST_P(Decode, GivesBytes) {
    EXPECT_EQ(mstrDecodeEntities(GetParam().input), GetParam().output);
}

// References 0 to 255 give that byte, and larger ones give nothing. CR LF together, a lone LF or a
// tab give one blank, while a lone &#13; stays a CR byte, as "d&#13;e" shows.
const TextCase kDecode[] = {
    {"no_reference", "plain text", "plain text"},
    {"letter", "&#65;", "A"},
    {"leading_zeros", "&#060;B&#062;", "<B>"},
    {"e_acute_byte", "caf&#233;", "caf\xE9"},
    {"four_digits_disappear", "a&#9999;b", "ab"},
    {"five_digits_disappear", "a&#32767;b", "ab"},
    {"no_byte_for_256_to_999", "a&#256;b&#999;c", "abc"},
    {"past_16_bits_only_itself", "a&#99999999999;b &#65;", "ab A"},
    {"blank_after_digits_is_lost", "&#65 b;", "Ab;"},
    {"no_semicolon_after", "&#65 x", "&#65 x"},
    {"semicolon_only_before", "; &#65 x", "; &#65 x"},
    {"no_digits_gives_nul", "&#;x", std::string("\0x", 2)},
    {"line_ends_and_tabs_become_blanks", "a&#13;&#10;b&#10;c&#9;d&#13;e", "a b c d\re"},
    {"bullet", "&#149;", "\x95"},
};
INSTANTIATE_TEST_SUITE_P(Texts, Decode, ::testing::ValuesIn(kDecode), caseName);

// The decoder yields Windows-1252 bytes: 149 is the list bullet, not the C1
// control of the same number, once the text is converted for drawing.
TEST(Decode, ReferencesInTheWindowsRangeDrawAsWindows1252) {
    // The cast through uint8_t keeps 149 positive where char is signed.
    EXPECT_EQ(Codepages::cp1252ToUnicode(static_cast<uint8_t>(mstrDecodeEntities("&#149;")[0])),
              U'\u2022');
    // Byte 128 must come out as the euro sign and 233 as e acute, both in UTF-8.
    EXPECT_EQ(Codepages::cp1252ToUtf8(mstrDecodeEntities("&#128;&#233;")), "\u20AC\u00E9");
}

// An empty value means the text is rejected as a number.
struct NumberCase {
    const char* text;
    std::optional<double> value;
};

// Only plain decimals pass: an optional sign, digits with at most one point, an optional exponent
// with digits, and surrounding blanks. Commas, units, hex forms, inf, nan and out-of-range
// exponents are rejected.
TEST(ReadDecimal, AcceptsDecimalNumbersOnly) {
    const NumberCase cases[] = {
        {"5", 5},     {" 5 ", 5},    {"+2", 2},     {"-1.5", -1.5}, {"1.5", 1.5},
        {".5", 0.5},  {"5.", 5},     {"1e3", 1000}, {"2E-1", 0.2},  {"", {}},
        {" ", {}},    {"+", {}},     {".", {}},     {"1,5", {}},    {"1,000", {}},
        {"50%", {}},  {"120px", {}}, {"big", {}},   {"inf", {}},    {"nan", {}},
        {"&H10", {}}, {"0x10", {}},  {"1e", {}},    {"1e999", {}},  {"--1", {}},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(readDecimal(c.text), c.value) << '"' << c.text << '"';
}

// A locale whose decimal point is a comma.
struct CommaDecimal : std::numpunct<char> {
    // Makes a comma the decimal point of any stream or conversion using this locale.
    char do_decimal_point() const override { return ','; }
};

TEST(ReadDecimal, PointWhateverTheLocale) {
    // global() returns the previous locale so it can be restored. EXPECT does not leave the test
    // on failure, so the restore at the end always runs.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    EXPECT_EQ(readDecimal("1.5"), 1.5);
    EXPECT_EQ(readDecimal("1,5"), std::nullopt);
    std::locale::global(saved);
}

} // namespace
} // namespace zel::html
