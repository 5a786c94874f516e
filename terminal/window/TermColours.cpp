/*
 * Turns attribute codes into 0x00BBGGRR colours and a cell's look, and leaves the effects of the
 * style code to the screen model's StyleDraw.
 */
#include "terminal/window/TermColours.h"

#include "terminal/ScreenModel.h"

namespace zel::TermColours {

uint32_t codeColour(int code, bool foreground) {
    const int base = foreground ? 30 : 40;
    if (code >= base && code <= base + 7) {
        return term::PaletteColour(code - base);
    }
    return foreground ? term::PaletteColour(7) : term::PaletteColour(0);
}

CellLook cellLook(uint8_t fg, uint8_t bg, uint8_t style, bool selected) {
    const uint32_t fore = codeColour(fg, true);
    const uint32_t back = codeColour(bg, false);
    CellLook look{fore, back, false, false};
    // A selected cell swaps the plain code colours and ignores the style entirely.
    if (selected) {
        look.text = back;
        look.back = fore;
        return look;
    }
    term::DrawStyle d;
    // When StyleDraw returns false, the plain colours are kept, with neither italic nor underline.
    if (term::StyleDraw(fore, back, style, d))
        look = CellLook{d.text, d.back, d.italic, d.underline};
    return look;
}

} // namespace zel::TermColours
