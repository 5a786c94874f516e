#include "TermColours.h"

#include <cmath>

namespace TermColours {

namespace {

constexpr uint32_t kPalette[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                  0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

uint32_t blendByte(uint32_t a, uint32_t b, double t) {
    const double v = static_cast<double>(a) + (static_cast<double>(b) - a) * t;
    // nearbyint rounds halves to even in the default rounding mode.
    const double r = std::nearbyint(v);
    return static_cast<uint32_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

} // namespace

uint32_t BlendColour(uint32_t c1, uint32_t c2, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        out |= blendByte((c1 >> shift) & 0xFF, (c2 >> shift) & 0xFF, t) << shift;
    }
    return out;
}

uint32_t codeColour(int code, bool foreground) {
    const int base = foreground ? 30 : 40;
    if (code >= base && code <= base + 7) {
        return kPalette[code - base];
    }
    return foreground ? kWhite : kBlack;
}

CellLook cellLook(uint8_t fg, uint8_t bg, uint8_t style, bool selected) {
    const uint32_t fore = codeColour(fg, true);
    const uint32_t back = codeColour(bg, false);
    CellLook look{fore, back, false, false};
    if (selected) {
        look.text = back;
        look.back = fore;
        return look;
    }
    switch (style) {
    case 0:
    case 2:
        look.text = BlendColour(fore, back, kDimBlend);
        break;
    case 4:
        look.underline = true;
        break;
    case 5:
        look.italic = true;
        break;
    case 7:
        look.text = back;
        look.back = fore;
        break;
    case 8:
        look.text = back;
        break;
    default: // 1, and any code the screen never stores
        break;
    }
    return look;
}

} // namespace TermColours
