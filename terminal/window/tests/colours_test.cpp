/*
 * Checks how TermColours turns SGR-style colour codes, a style code and selection into cell
 * colours and flags, and how colours convert to ARGB.
 */
#include "terminal/window/TermColours.h"

#include "terminal/ScreenModel.h"

#include <gtest/gtest.h>

namespace {

using zel::TermColours::cellLook;

TEST(CellLook, StyleCodesGiveTheirColoursAndFlags) {
    // Colours are in blue-green-red order: red is 0x0000FF, as the toArgb check below confirms.
    const uint32_t red = 0x0000FF, blue = 0xFF0000;
    const uint32_t dim = zel::term::BlendColour(red, blue, 0.4);
    struct Row {
        uint8_t style;
        bool selected;
        uint32_t text, back;
        bool italic, underline;
    };
    // Style 7 swaps text and back, style 8 hides text in the back colour, and selection swaps
    // colours and drops the underline.
    const Row rows[] = {
        {0, false, dim, blue, false, false},  {1, false, red, blue, false, false},
        {2, false, dim, blue, false, false},  {4, false, red, blue, false, true},
        {5, false, red, blue, true, false},   {7, false, blue, red, false, false},
        {8, false, blue, blue, false, false}, {0, true, blue, red, false, false},
        {4, true, blue, red, false, false},   {7, true, blue, red, false, false},
    };
    for (const Row& r : rows) {
        const zel::TermColours::CellLook look = cellLook(31, 44, r.style, r.selected);
        EXPECT_EQ(look.text, r.text) << int(r.style) << " selected " << r.selected;
        EXPECT_EQ(look.back, r.back) << int(r.style) << " selected " << r.selected;
        EXPECT_EQ(look.italic, r.italic) << int(r.style);
        EXPECT_EQ(look.underline, r.underline) << int(r.style);
    }
}

TEST(CellLook, EightColoursByTheLastDigit) {
    const uint32_t colours[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) {
        // Code 30+i as text and 40+i as back give the same colour, e.g. 33 and 43 give 0x00FFFF.
        EXPECT_EQ(zel::TermColours::codeColour(30 + i, true), colours[i]);
        EXPECT_EQ(zel::TermColours::codeColour(40 + i, false), colours[i]);
    }
    // toArgb reorders into 0xAARRGGBB with full alpha.
    EXPECT_EQ(zel::TermColours::toArgb(0x0000FF), 0xFFFF0000u);
}

} // namespace
