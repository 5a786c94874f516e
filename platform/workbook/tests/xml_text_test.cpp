// The check of a part's text: bytes that do not decode in the part's
// encoding, characters XML does not allow and references to them are
// faults; the same in references where the parser leaves them alone is
// not. Each case is checked whole and a byte at a time, which must agree.
#include "platform/workbook/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zel::workbook::XmlTextCheck;
using namespace std::string_literals;

// Feeds part to a fresh checker in slices of piece bytes, then finishes and returns the fault
// text, empty when there is none. With a 10-byte part and piece 4, the slices start at 0, 4 and 8,
// and substr clips the last one to 2 bytes. A piece larger than the part gives one slice, and an
// empty part gives no feed at all, only finish.
std::string check(const std::string& part, size_t piece) {
    XmlTextCheck c;
    for (size_t at = 0; at < part.size(); at += piece)
        c.feed(std::string_view(part).substr(at, piece));
    // Only finish can report what is still open when the bytes run out, such as a character cut in
    // the middle, which the case of E2 82 at the end expects.
    c.finish();
    return c.fault();
}

// ASCII as UTF-16 or UTF-32, in either byte order.
std::string wide(const std::string& ascii, int size, bool little) {
    // Each character becomes a unit of size zero bytes with the character in the first byte when
    // little and in the last byte otherwise: 'a' with size 2 gives "a\0" little and "\0a" big, and
    // with size 4 big gives three zero bytes then 'a'.
    std::string out;
    for (char c : ascii) {
        std::string unit(static_cast<size_t>(size), '\0');
        unit[little ? 0 : unit.size() - 1] = c;
        out += unit;
    }
    return out;
}

// The prefix of every reason about malformed text; the two faults about an encoding that is not
// read start without it, so those cases spell their reason out whole.
const std::string kNotWellFormed = "is not well-formed XML: ";

TEST(XmlTextCheck, FaultsInEachEncodingAndWhereReferencesCount) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string latin = "<?xml version='1.0' encoding = 'iso-8859-1'?>";
    struct {
        const char* what;
        std::string part;
        std::string fault; // empty: none; else the start of the reason
    } cases[] = {
        {"UTF-8 of every length", decl + "<t a=\"\xC3\xA9\">\xE2\x82\xAC \xF0\x9D\x84\x9E</t>", ""},
        {"no declaration", "<t>\xC3\xA9</t>", ""},
        {"FF", decl + "<t>a\xFFz</t>", kNotWellFormed + "its text is not UTF-8 (byte "},
        {"overlong C0 AF", "<t>\xC0\xAF</t>", kNotWellFormed + "its text is not UTF-8 (byte 4)"},
        {"overlong E0 80 AF", "<t>\xE0\x80\xAF</t>", kNotWellFormed + "its text is not UTF-8"},
        {"surrogate ED A0 80", "<t>\xED\xA0\x80</t>", kNotWellFormed + "its text is not UTF-8"},
        {"past U+10FFFF", "<t>\xF4\x90\x80\x80</t>", kNotWellFormed + "its text is not UTF-8"},
        {"cut E2 82 before more", "<t>\xE2\x82</t>", kNotWellFormed + "its text is not UTF-8"},
        {"cut E2 82 at the end", "<t/>\xE2\x82", kNotWellFormed + "it ends inside a character"},
        {"a control character", "<t>a\x01</t>",
         kNotWellFormed + "it holds a character XML does not allow, U+0001 (byte 5)"},
        {"NUL", "<t>\0</t>"s, kNotWellFormed + "it holds a character XML does not allow, U+0000"},
        {"U+FFFE", "<t>\xEF\xBF\xBE</t>",
         kNotWellFormed + "it holds a character XML does not allow, U+FFFE"},
        {"tab, line ends", "<t>\t\r\n</t>", ""},
        {"references XML allows", "<t a='&#x1F600;'>&#65;&amp;&lt;&#x9;</t>", ""},
        {"a reference to NUL", "<t>&#0;</t>",
         kNotWellFormed + "it refers to a character XML does not allow, U+0000"},
        {"a reference to a surrogate in a value", "<t a=\"x&#xD800;\"/>",
         kNotWellFormed + "it refers to a character XML does not allow, U+D800"},
        {"a reference past the last character", "<t>&#1114112;</t>",
         kNotWellFormed + "it refers to a character XML does not allow, one past U+10FFFF"},
        {"a reference too long for any number", "<t>&#x100000000000001;</t>",
         kNotWellFormed + "it refers to a character XML does not allow, one past U+10FFFF"},
        {"not references: no digits, capital X, no end", "<t>&#; &#x; &#X0; &#12a &#0</t>", ""},
        {"references left alone", "<!-- &#0; -a-> --><t><![CDATA[&#0;]]]></t><?pi &#0; ?>", ""},
        {"a reference after a comment ends", "<!-- - --><t>&#0;</t>",
         kNotWellFormed + "it refers to a character"},
        {"a reference after a section ends", "<t><![CDATA[]]]]>&#0;</t>",
         kNotWellFormed + "it refers to a character"},
        {"a comment opener in a value", "<t a=\"<!--\" b=\"&#0;\"/>",
         kNotWellFormed + "it refers to a character"},
        {"Latin-1 declared", latin + "<t>\xE9\xFF</t>", ""},
        {"Latin-1 with a control character", latin + "<t>\x02</t>",
         kNotWellFormed + "it holds a character XML does not allow, U+0002"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><t/>",
         "is in the encoding windows-1252, which this program does not read"},
        {"an encoding name that is none", "<?xml version=\"1.0\" encoding=\"a\x1B[2J\"?><t/>",
         "is in an encoding this program does not read"},
        {"the UTF-8 mark and a Latin-1 declaration", "\xEF\xBB\xBF" + latin + "<t/>",
         kNotWellFormed + "it begins with the byte-order mark of UTF-8 but is declared in "
                          "iso-8859-1"},
        {"UTF-16 with its mark", "\xFF\xFE"s + wide("<t>a</t>", 2, true), ""},
        {"UTF-16 without a mark", wide("<t>a</t>", 2, false), ""},
        {"UTF-16 surrogates in a pair",
         "\xFF\xFE"s + wide("<t>", 2, true) + "\x34\xD8\x1E\xDD"s + wide("</t>", 2, true), ""},
        {"UTF-16 high surrogate alone",
         "\xFF\xFE"s + wide("<t>", 2, true) + "\x00\xD8"s + wide("</t>", 2, true),
         kNotWellFormed + "its text is not UTF-16"},
        {"UTF-16 low surrogate alone", "\xFE\xFF"s + wide("<t>", 2, false) + "\xDC\x00"s,
         kNotWellFormed + "its text is not UTF-16"},
        {"UTF-16 cut in a unit", "\xFF\xFE"s + wide("<t/>", 2, true) + "<",
         kNotWellFormed + "it ends inside a character"},
        {"UTF-16 control character", "\xFF\xFE"s + wide("<t>\x01</t>", 2, true),
         kNotWellFormed + "it holds a character XML does not allow, U+0001"},
        {"UTF-32", "\xFF\xFE\0\0"s + wide("<t>&#65;</t>", 4, true), ""},
        {"UTF-32 past the last character", wide("<t>", 4, false) + "\0\x11\0\0"s,
         kNotWellFormed + "its text is not UTF-32"},
    };
    // Each case runs twice, once whole and once a byte at a time, and both runs must agree before
    // the fault itself is judged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A piece one longer than the part feeds it in a single call, also when the part is empty.
        const std::string whole = check(c.part, c.part.size() + 1);
        // Feeding one byte at a time must give the very same text, byte positions included, so the
        // checker has to carry a cut character, a half-read reference or a comment's or section's
        // end across feeds.
        EXPECT_EQ(check(c.part, 1), whole);
        if (c.fault.empty()) {
            // A part expected to pass must give no fault of any kind, not just no well-formedness
            // reason.
            EXPECT_EQ(whole, "");
        } else {
            // Only the start of the reason is compared, so a case may stop short of what follows,
            // as the FF case ends at "(byte " and leaves the position open; whole is printed when
            // they differ.
            EXPECT_EQ(whole.substr(0, c.fault.size()), c.fault) << whole;
        }
    }
}

} // namespace
