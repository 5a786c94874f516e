// Draws a terminal screen onto an off-screen image: each cell as its glyph
// (the character the face shows for the byte) or, where the face shows the
// PC line and block characters, their geometry, in the colours of its
// attribute, with a selection shown reversed. It remembers what it drew
// in every cell, so that bringing the image up to date draws only the cells
// that changed, after moving the text area by the rows the screen scrolled.
#pragma once

#include "terminal/window/FontFit.h"
#include "terminal/window/ScreenSource.h"
#include "terminal/window/pcMemDC.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

namespace zel::term {

// A selected rectangle of cells, corners 1-based and in any order.
struct TermSelection {
    bool shown = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Whether the cell at 1-based column and row lies in the shown rectangle.
    bool contains(int column, int row) const;
};

class ScreenDrawing {
public:
    ScreenDrawing();

    // The window the image stands for: the surface grows to it, and only
    // what lies within it is drawn. The surface is cleared.
    void setWindowSize(QSize size);
    QSize windowSize() const { return window_; }
    void setDotsPerMeter(int x, int y) { surface_.setDotsPerMeter(x, y); }
    // The paint device fonts are measured on (the surface).
    const QPaintDevice* measureDevice() const;

    // The font and the cell it was measured to; the surface is cleared and
    // everything is drawn anew.
    void setFont(const QFont& font, const FontFit::CellGeometry& geometry);
    const FontFit::CellGeometry& geometry() const { return geometry_; }
    // The characters the face shows for bytes 128-255; a change draws
    // everything anew at the next update.
    void setGlyphSet(Codepages::GlyphSet set);
    Codepages::GlyphSet glyphSet() const { return glyphSet_; }
    // Whole pixels of one cell, and the pixels of a cell (row, column from 0).
    QSize cellSize() const { return QSize(cellW_, cellH_); }
    QRect cellRect(int row, int column) const;

    // Clears the surface to black and forgets what was drawn.
    void clearSurface();
    // Draws the rectangle of cells again at the next update (1-based, any
    // order, bounds already applied).
    void forgetCells(int x1, int y1, int x2, int y2);
    // Forgets everything drawn, without clearing.
    void forgetAll();

    // Brings the image up to date with the screen and returns the pixels
    // that changed (empty when nothing did). With a limit (1-based cells,
    // bounds applied) only the cells within it are looked at.
    QRect update(const ScreenSource& screen, const TermSelection& selection,
                 const QRect& limit = QRect());

    const QImage& image() const { return surface_.image(); }
    pcMemDC& memDC() { return surface_; }

    // Counters for measuring.
    uint64_t cellsDrawn() const { return cellsDrawn_; }

private:
    struct Drawn {
        DrawCell cell;
        bool selected = false;
        bool valid = false;
    };

    void resizeDrawn(int rows, int columns);
    int visibleRows(int rows) const;
    int visibleColumns(int columns) const;
    QRect scrollText(uint64_t rows);
    const QImage& glyph(const DrawCell& cell, bool selected);
    QImage renderGlyph(const DrawCell& cell, bool selected) const;
    void blit(const uchar* glyphBits, int x, int y);
    void drawRow(const ScreenSource& screen, const TermSelection& selection, int r, int c1, int c2,
                 QRect& changed);

    pcMemDC surface_;
    QSize window_;
    QFont font_;
    QFont italic_;
    Codepages::GlyphSet glyphSet_ = FontFit::glyphSet(FontFit::face(1));
    FontFit::CellGeometry geometry_;
    int cellW_ = 1;
    int cellH_ = 1;
    int ascent_ = 0;
    int underlineY_ = 0;
    int lineWidth_ = 1;

    std::vector<Drawn> drawn_;
    int drawnRows_ = 0;
    int drawnColumns_ = 0;
    uint64_t scrollSeen_ = 0;
    bool scrollKnown_ = false;

    // The surface's pixels while an update runs.
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    QRect bitsRect_;

    QHash<uint64_t, QImage> glyphs_;
    uint64_t glyphsChanged_ = 0; // counts insertions and clears of glyphs_
    // The cells of one row waiting to be copied, their glyphs looked up.
    struct Pending {
        const uchar* bits;
        DrawCell cell;
        bool selected;
        int x, y;
    };
    std::vector<Pending> pending_;
    int glyphLimit_ = 4096;
    uint64_t cellsDrawn_ = 0;
};

} // namespace zel::term
