// The terminal window's fonts: the eight faces of the Font menu (drawn with
// the stand-ins the one face resolver gives them), the automatic font size that fits
// the screen into the window, and the character cell and text-area offsets
// measured from the fitted font.
#pragma once

#include "shared/Codepages.h"

#include <QFont>
#include <QSize>

class QPaintDevice;

namespace zel::FontFit {

// One face of the Font menu.
struct TermFontFace {
    int index;            // 1 to 8, the stored FontStyle
    const char* caption;  // the menu item's caption
    const char* fontName; // the face's own name, as the window reports it
    int charset;          // 1: the default character set, 255: the OEM one
};

// The face of a FontStyle number; any number other than 2 to 8 gives face 1.
const TermFontFace& face(int index);

// The characters a face shows for bytes 128-255: the OEM faces (character
// set 255, and "Terminal", an OEM face whatever the table gives) the PC set,
// the line-drawing face its mix, the other default-set faces Windows-1252.
Codepages::GlyphSet glyphSet(const TermFontFace& face);

// The font of a face at a size in points, in the family and weight that the
// face resolver draws the face's name with.
QFont faceFont(int index, int pointSize);

inline constexpr int kLargestSize = 72;

// The automatic font size: the largest size (up to 72, at least 2) at which
// the screen's rows fit the window's height, then made
// smaller (down to 1) until the screen's columns fit its width. Text sizes
// are measured on device, whose resolution the window's drawing uses.
int fitFontToWindow(QFont font, QSize window, int rows, int columns, const QPaintDevice* device);

struct CellGeometry {
    float cellWidth = 0;  // pixels: the width of "M"
    float cellHeight = 0; // pixels: the height of "M"
    int xOffset = 0;      // pixels from the left of the window to the text area
    int yOffset = 0;      // pixels from the top of the window to the text area
};

// The cell and the offsets that centre the text area in the window as if
// it had one more row and one more column than the screen.
CellGeometry cellGeometry(const QFont& font, QSize window, int rows, int columns,
                          const QPaintDevice* device);

} // namespace zel::FontFit
