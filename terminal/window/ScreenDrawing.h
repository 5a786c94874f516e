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
    QSize windowSize() const { return m_window; }
    void setDotsPerMeter(int x, int y) { m_surface.setDotsPerMeter(x, y); }
    // The paint device fonts are measured on (the surface).
    const QPaintDevice* measureDevice() const;

    // The font and the cell it was measured to; the surface is cleared and
    // everything is drawn anew.
    void setFont(const QFont& font, const FontFit::CellGeometry& geometry);
    const FontFit::CellGeometry& geometry() const { return m_geometry; }
    // The characters the face shows for bytes 128-255; a change draws
    // everything anew at the next update.
    void setGlyphSet(Codepages::GlyphSet set);
    Codepages::GlyphSet glyphSet() const { return m_glyphSet; }
    // Whole pixels of one cell, and the pixels of a cell (row, column from 0).
    QSize cellSize() const { return QSize(m_cellW, m_cellH); }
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

    const QImage& image() const { return m_surface.image(); }
    pcMemDC& memDC() { return m_surface; }

    // Counters for measuring.
    uint64_t cellsDrawn() const { return m_cellsDrawn; }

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
    void blit(const QImage& glyph, int x, int y);

    pcMemDC m_surface;
    QSize m_window;
    QFont m_font;
    QFont m_italic;
    Codepages::GlyphSet m_glyphSet = FontFit::glyphSet(FontFit::face(1));
    FontFit::CellGeometry m_geometry;
    int m_cellW = 1;
    int m_cellH = 1;
    int m_ascent = 0;
    int m_underlineY = 0;
    int m_lineWidth = 1;

    std::vector<Drawn> m_drawn;
    int m_drawnRows = 0;
    int m_drawnColumns = 0;
    uint64_t m_scrollSeen = 0;
    bool m_scrollKnown = false;

    // The surface's pixels while an update runs.
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    QRect m_bitsRect;

    QHash<uint64_t, QImage> m_glyphs;
    int m_glyphLimit = 4096;
    uint64_t m_cellsDrawn = 0;
};
