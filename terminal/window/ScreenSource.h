// What the drawing reads from a terminal screen: its size, its cells, the
// cursor and how often it has scrolled. The screen model is kept apart from
// drawing; an adapter over it implements this.
#pragma once

#include <cstdint>

namespace zel::term {

// One cell as the drawing needs it: the byte and the three attribute codes.
struct DrawCell {
    uint8_t ch = 0;    // 0: an empty cell, drawn as a space
    uint8_t fg = 37;   // foreground code, 30 to 37
    uint8_t bg = 40;   // background code, 40 to 47
    uint8_t style = 1; // style code: 0, 1, 2, 4, 5, 7 or 8
    bool operator==(const DrawCell&) const = default;
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // Whether the screen has been set up; nothing is drawn before.
    virtual bool initialised() const = 0;
    // LinesPerPage and CharsPerLine as they stand (they may exceed the buffer).
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    // The cell at a screen row and column counted from 0; a place outside
    // the buffer gives an empty cell.
    virtual DrawCell cellAt(int row, int column) const = 0;
    virtual int cursorColumn() const = 0;
    virtual int cursorRow() const = 0;
    // How many times the whole screen has scrolled up by one row since the
    // screen was made; the drawing moves what it drew by the difference.
    virtual uint64_t scrollCount() const = 0;
    // Called before each drawing: a source that learns of scrolls from a
    // change record takes it here.
    virtual void takeChanges() {}
    // A repaint turns the empty cells of a rectangle (0-based, inclusive)
    // into spaces; a source whose buffer knows empty cells does so here.
    virtual void spaceEmptyCells(int /*row1*/, int /*column1*/, int /*row2*/, int /*column2*/) {}
};

// The most rows and columns the screen buffer holds.
inline constexpr int kMaxScreenRows = 1024;
inline constexpr int kMaxScreenColumns = 1023;

} // namespace zel::term
