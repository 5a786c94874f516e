// Colour values as the labels, viewers and printed pages keep them: an RGB
// value laid out as 0x00BBGGRR (0xFF0000 is pure blue), or, with the top bit
// set, a system colour whose index is the low byte (0x8000000F is the face
// colour of buttons).
//
// System colours resolve through one table onto the application's palette,
// so that a label, a list viewer and the frame around them agree with each
// other and with the desktop's colour scheme. Without a GUI application (a
// tool or a Qt-Core-only test) they take the classic scheme's values.
#pragma once

#include <QColor>
#include <cstdint>

namespace zel::colours {

using Colour = uint32_t;

constexpr Colour kSystemColourFlag = 0x80000000u;

// The indexes the windows use most.
constexpr int kWindow = 5;        // the background of text windows
constexpr int kWindowText = 8;    // their text
constexpr int kButtonFace = 15;   // the face of buttons and dialogs
constexpr int kButtonShadow = 16; // the dark edge of three-dimensional frames
constexpr int kTooltipBack = 24;  // the background of tool tips

constexpr Colour systemColour(int index) {
    return kSystemColourFlag | static_cast<Colour>(index & 0xFF);
}

constexpr bool isSystemColour(Colour colour) {
    return (colour & kSystemColourFlag) != 0;
}

// The RGB value (0x00BBGGRR) of a system colour index; black for an index
// the table does not hold.
Colour systemColourValue(int index);

// The RGB value of a colour: an RGB value as it is (its top byte dropped), a
// system colour through the table. Never fails: an unknown system index
// gives black.
Colour resolveColour(Colour colour);

// The colour as Qt draws it, resolved, fully opaque.
QColor toQColor(Colour colour);

// An RGB value from Qt's colour (alpha dropped).
constexpr Colour fromRgb(int red, int green, int blue) {
    return static_cast<Colour>(red & 0xFF) | static_cast<Colour>(green & 0xFF) << 8 |
           static_cast<Colour>(blue & 0xFF) << 16;
}

} // namespace zel::colours
