// Text routines of the HTML label's parser: normalising a document before it
// is split, the tag test, the tag name, the attribute splitter, the decoder
// of numeric character references, and number reading.
//
// Every text is a string of Windows-1252 bytes. A blank is byte 32 only;
// trimming removes blanks only. Upper- and lower-casing touch ASCII letters
// only: every name and keyword compared here is ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::html {

// The document text as loading works on it: wrapped into BODY and HTML tags
// when it lacks them, line ends and tabs made blanks, the known named
// entities rewritten as numeric references, and runs of blanks collapsed
// by halving them three times over (so nine blanks end as two).
std::string normaliseDocument(std::string_view text);

// The normalised text cut at 32,767 characters, the most that 16-bit text
// positions reach. Only as much of a longer text is normalised as can reach
// the cut.
std::string workingText(std::string_view text);

// True when the text begins with "<" and ends with ">".
bool mblnIsTag(std::string_view text);

// The upper-case name of a tag: up to its first blank, or its whole text
// without the angle brackets ("<font size=2>" gives FONT, "<br/>" BR/).
std::string mstrTagID(std::string_view strTag);

// The attributes of the tag split last: names upper-cased, values as
// written without their quotes, in the order written.
struct TagAttributes {
    std::vector<std::string> mstrAttrNames;
    std::vector<std::string> mstrAttrValues;
};

// Splits a tag's attributes into attrs (emptied first) and returns how many
// there are. A name runs from the end of the previous value to the next
// "="; a value is quoted by an apostrophe or double quote, or ends at the
// next blank; a value whose quote is never closed runs to the end of the tag.
// An attribute without "=" becomes part of the next one's name.
int16_t mintExtractTagAttributes(std::string_view strTag, TagAttributes& attrs);

// Decodes numeric character references ("&#233;") into Windows-1252 bytes:
// a reference is decoded only while a ";" follows somewhere in the text, and
// the character after its digits is dropped whatever it is. A reference to
// a number that has no byte (256 and above) is dropped by itself. Then CR LF
// pairs, line feeds and tabs become blanks.
std::string mstrDecodeEntities(std::string_view text);

// Reads a decimal number with "." as its decimal point whatever the locale:
// blanks around it, an optional sign, digits with an optional fraction and
// an optional exponent. Nothing for any other text or a value out of range.
std::optional<double> readDecimal(std::string_view text);

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
std::string_view trimBlanks(std::string_view text);

// Every occurrence of from (not empty), left to right without overlaps,
// replaced by to.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace zel::html
