// Whether the text of an XML part is text XML allows, checked a piece at a
// time as the part is read: its bytes decode in the part's encoding, and
// every character, also one a character reference names (&#...;), is one
// XML 1.0 allows. The parser the reader uses checks neither: bytes that
// are not UTF-8, a NUL or a reference to a surrogate would reach the
// workbook as they are, and a save would write them into a part no reader
// takes.
//
// The encoding is found as the parser finds it: a byte-order mark of
// UTF-32 or UTF-16, or the NUL bytes of either around the first "<", give
// that encoding; otherwise a declaration that opens the part (after a
// UTF-8 mark, if any) names it, and without one it is UTF-8. A declaration
// may name UTF-8, or (without a mark) ISO-8859-1 or latin1, in any case;
// a part declared in any other encoding is not read, since the parser
// would take its bytes as UTF-8.
//
// References are looked for where the parser replaces them: in text and
// attribute values, not in comments, CDATA sections or processing
// instructions.
//
// Not a public interface of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::workbook {

class XmlTextCheck {
public:
    // The next bytes of the part.
    void feed(std::string_view bytes);
    // The end of the part: a sequence cut off there is a fault too.
    void finish();
    // What is wrong, as the rest of a sentence that begins "its part NAME":
    // "is not well-formed XML: ..." or "is in the encoding ..."; empty while
    // nothing is.
    const std::string& fault() const { return fault_; }

private:
    enum class Encoding { Unknown, Utf8, Latin1, Utf16Le, Utf16Be, Utf32Le, Utf32Be };
    enum class Markup { Text, Open, Tag, Value, Comment, CData, Pi, Amp, Hash, Decimal, Hex };

    void chooseEncoding(bool atEnd);
    void decode(std::string_view bytes);
    void decodeUtf8(std::string_view bytes);
    bool startSequence(unsigned char lead);
    void decodeWide(std::string_view bytes);
    void character(char32_t c);
    void markup(char32_t c);
    void reference(char32_t c);
    void notWellFormed(const std::string& why);

    std::string fault_;
    Encoding encoding_ = Encoding::Unknown;
    std::string head_;    // the first bytes, until the encoding is known
    uint64_t offset_ = 0; // bytes decoded so far

    // A sequence under way: UTF-8 bytes still wanted (with the range the
    // next one must lie in), or the bytes of one UTF-16 or UTF-32 unit.
    char32_t pending_ = 0;
    int wanted_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
    unsigned char unit_[4] = {};
    int unitBytes_ = 0;
    char32_t highSurrogate_ = 0;

    Markup state_ = Markup::Text;
    Markup back_ = Markup::Text; // where a reference returns to
    char32_t quote_ = 0;
    std::string opened_;  // what follows a "<", while it may open a comment
    int closing_ = 0;     // how much of a comment's, section's or PI's end is seen
    uint32_t number_ = 0; // a reference's value, beyond the last character once too large
    bool digits_ = false;
};

} // namespace zel::workbook
