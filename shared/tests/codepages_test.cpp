#include "Codepages.h"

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
        EXPECT_EQ(Codepages::cp437ToUnicode(r.byte), r.ch) << int(r.byte);
}

TEST(Codepages, EveryWindows1252ByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        auto back = Codepages::unicodeToCp1252(Codepages::cp1252ToUnicode(uint8_t(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(Codepages::cp1252ToUnicode(0x80), U'\u20AC');
}

TEST(Codepages, Utf8ToWindows1252DropsWhatHasNoCode) {
    // e-acute, euro, a CJK character (dropped), an invalid byte (dropped).
    EXPECT_EQ(Codepages::utf8ToCp1252("a\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xFFz"),
              std::string("a\xE9\x80z"));
    EXPECT_EQ(Codepages::cp1252ToUtf8("\xE9\x80"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Codepages::cp437ToUtf8("\xC4"), "\xE2\x94\x80");
}

} // namespace
