#include "shared/Codepages.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepages, Cp437GivesPcGlyphs) {
    struct {
        uint8_t byte;
        char32_t ch;
    } rows[] = {
        {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7F, U'\u2302'},
        {0x80, U'\u00C7'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDB, U'\u2588'},
        {0xC9, U'\u2554'}, {0xFF, U'\u00A0'},
    };
    for (auto r : rows)
        EXPECT_EQ(zel::Codepages::cp437ToUnicode(r.byte), r.ch) << int(r.byte);
}

TEST(Codepages, EveryWindows1252ByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        auto back = zel::Codepages::unicodeToCp1252(zel::Codepages::cp1252ToUnicode(uint8_t(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(zel::Codepages::cp1252ToUnicode(0x80), U'\u20AC');
}

// Byte by byte, the character each kind of face shows: OEM faces the PC set,
// default-set faces Windows-1252, the line-drawing face Windows-1252 with
// the PC shades, lines and blocks in 176-223 only.
TEST(Codepages, FacesShowTheirCharacterSet) {
    using G = zel::Codepages::GlyphSet;
    struct {
        uint8_t byte;
        char32_t oem, windows, lineDraw;
    } rows[] = {
        {0x41, U'A', U'A', U'A'},
        {0x01, U'\u263A', U'\u263A', U'\u263A'}, // control bytes: PC symbols in every set
        {0x7F, U'\u2302', U'\u2302', U'\u2302'},
        {0x80, U'\u00C7', U'\u20AC', U'\u20AC'},
        {0x82, U'\u00E9', U'\u201A', U'\u201A'},
        {0xAF, U'\u00BB', U'\u00AF', U'\u00AF'},
        {0xB0, U'\u2591', U'\u00B0', U'\u2591'}, // first of the line-drawing range
        {0xB3, U'\u2502', U'\u00B3', U'\u2502'},
        {0xC4, U'\u2500', U'\u00C4', U'\u2500'},
        {0xDA, U'\u250C', U'\u00DA', U'\u250C'},
        {0xDF, U'\u2580', U'\u00DF', U'\u2580'}, // last of it
        {0xE0, U'\u03B1', U'\u00E0', U'\u00E0'},
        {0xE9, U'\u0398', U'\u00E9', U'\u00E9'},
        {0xFF, U'\u00A0', U'\u00FF', U'\u00FF'},
    };
    for (auto r : rows) {
        EXPECT_EQ(zel::Codepages::glyphToUnicode(G::Oem, r.byte), r.oem) << int(r.byte);
        EXPECT_EQ(zel::Codepages::glyphToUnicode(G::Windows1252, r.byte), r.windows) << int(r.byte);
        EXPECT_EQ(zel::Codepages::glyphToUnicode(G::LineDraw, r.byte), r.lineDraw) << int(r.byte);
    }
}

TEST(Codepages, Utf8ToWindows1252DropsWhatHasNoCode) {
    // e-acute, euro, a CJK character (dropped), an invalid byte (dropped).
    EXPECT_EQ(zel::Codepages::utf8ToCp1252("a\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xFFz"),
              std::string("a\xE9\x80z"));
    EXPECT_EQ(zel::Codepages::cp1252ToUtf8("\xE9\x80"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(zel::Codepages::cp437ToUtf8("\xC4"), "\xE2\x94\x80");
}

} // namespace
