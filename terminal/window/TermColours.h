// Colours of the terminal screen: the eight colours of the attribute codes
// and the colours a cell is drawn with for its attribute (the blend that
// gives the dim text colour is the screen model's BlendColour). Colours are 0x00BBGGRR values, as
// the screen model keeps them.
#pragma once

#include <cstdint>

namespace zel::TermColours {

// The colour of a foreground code (30 to 37) or background code (40 to 47):
// black, red, green, yellow, blue, magenta, cyan, white by the last digit.
// A code outside both ranges gives white for a foreground code and black
// otherwise, the colours the screen starts with.
uint32_t codeColour(int code, bool foreground);

struct CellLook {
    uint32_t text = 0;
    uint32_t back = 0;
    bool italic = false;
    bool underline = false;
};

// What a cell with foreground code fg, background code bg and style code
// style looks like; a selected cell is shown reversed whatever its style.
CellLook cellLook(uint8_t fg, uint8_t bg, uint8_t style, bool selected);

// 0x00BBGGRR to Qt's 0xAARRGGBB with full opacity.
inline uint32_t toArgb(uint32_t bgr) {
    const uint32_t r = bgr & 0xFF;
    const uint32_t g = (bgr >> 8) & 0xFF;
    const uint32_t b = (bgr >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

} // namespace zel::TermColours
