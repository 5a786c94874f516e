#include "terminal/window/ScreenDrawing.h"

#include "shared/Codepages.h"
#include "terminal/window/LineDraw.h"
#include "terminal/window/TermColours.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The glyph cache holds at most this many bytes of pixels.
constexpr int64_t kGlyphCacheBytes = 32 * 1024 * 1024;

QColor qcolour(uint32_t bgr) {
    return QColor::fromRgb(TermColours::toArgb(bgr));
}

uint64_t glyphKey(const DrawCell& c, bool selected) {
    return static_cast<uint64_t>(c.ch) | (static_cast<uint64_t>(c.fg) << 8) |
           (static_cast<uint64_t>(c.bg) << 16) | (static_cast<uint64_t>(c.style) << 24) |
           (static_cast<uint64_t>(selected) << 32);
}

} // namespace

bool TermSelection::contains(int column, int row) const {
    if (!shown) {
        return false;
    }
    return column >= std::min(x1, x2) && column <= std::max(x1, x2) && row >= std::min(y1, y2) &&
           row <= std::max(y1, y2);
}

ScreenDrawing::ScreenDrawing() {
    setFont(FontFit::faceFont(1, 10), FontFit::CellGeometry{8, 16, 0, 0});
}

void ScreenDrawing::setWindowSize(QSize size) {
    m_window = size.expandedTo(QSize(0, 0));
    m_surface.setWidth(m_window.width());
    m_surface.setHeight(m_window.height());
    clearSurface();
}

const QPaintDevice* ScreenDrawing::measureDevice() const {
    return m_surface.image().isNull() ? nullptr : &m_surface.image();
}

void ScreenDrawing::setFont(const QFont& font, const FontFit::CellGeometry& geometry) {
    m_font = font;
    m_italic = font;
    m_italic.setItalic(true);
    m_surface.SetFont(font);
    m_geometry = geometry;
    m_cellW = std::max(1, static_cast<int>(std::lround(geometry.cellWidth)));
    m_cellH = std::max(1, static_cast<int>(std::lround(geometry.cellHeight)));
    const QFontMetrics m =
        measureDevice() ? QFontMetrics(font, measureDevice()) : QFontMetrics(font);
    m_ascent = m.ascent();
    m_lineWidth = std::max(1, m.lineWidth());
    m_underlineY = std::clamp(m_ascent + m.underlinePos(), 0, std::max(0, m_cellH - m_lineWidth));
    m_glyphs.clear();
    const int64_t glyphBytes = static_cast<int64_t>(m_cellW) * m_cellH * 4;
    m_glyphLimit = static_cast<int>(std::clamp<int64_t>(kGlyphCacheBytes / glyphBytes, 64, 65536));
    // A new cell or text area leaves nothing of the old drawing behind.
    clearSurface();
}

void ScreenDrawing::setGlyphSet(Codepages::GlyphSet set) {
    if (set == m_glyphSet) {
        return;
    }
    m_glyphSet = set;
    m_glyphs.clear();
    forgetAll();
}

QRect ScreenDrawing::cellRect(int row, int column) const {
    return QRect(m_geometry.xOffset + column * m_cellW, m_geometry.yOffset + row * m_cellH, m_cellW,
                 m_cellH);
}

void ScreenDrawing::clearSurface() {
    m_surface.Cls();
    forgetAll();
}

void ScreenDrawing::forgetAll() {
    for (Drawn& d : m_drawn) {
        d.valid = false;
    }
}

void ScreenDrawing::forgetCells(int x1, int y1, int x2, int y2) {
    const int r1 = std::max(1, std::min(y1, y2)), r2 = std::min(m_drawnRows, std::max(y1, y2));
    const int c1 = std::max(1, std::min(x1, x2)), c2 = std::min(m_drawnColumns, std::max(x1, x2));
    for (int r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) {
            m_drawn[static_cast<size_t>(r - 1) * m_drawnColumns + (c - 1)].valid = false;
        }
    }
}

void ScreenDrawing::resizeDrawn(int rows, int columns) {
    if (rows == m_drawnRows && columns == m_drawnColumns) {
        return;
    }
    m_drawn.assign(static_cast<size_t>(rows) * columns, Drawn{});
    m_drawnRows = rows;
    m_drawnColumns = columns;
}

int ScreenDrawing::visibleRows(int rows) const {
    const int space = std::min(m_window.height(), m_surface.Height()) - m_geometry.yOffset;
    if (space <= 0) {
        return 0;
    }
    return std::clamp((space + m_cellH - 1) / m_cellH, 0, std::clamp(rows, 0, kMaxScreenRows));
}

int ScreenDrawing::visibleColumns(int columns) const {
    const int space = std::min(m_window.width(), m_surface.Width()) - m_geometry.xOffset;
    if (space <= 0) {
        return 0;
    }
    return std::clamp((space + m_cellW - 1) / m_cellW, 0,
                      std::clamp(columns, 0, kMaxScreenColumns));
}

// Moves the drawn text area up by the given number of rows, as the screen
// scrolled; the rows it uncovers are drawn by the update that follows.
QRect ScreenDrawing::scrollText(uint64_t rows) {
    QImage* image = m_surface.hDc();
    if (rows == 0 || !image || m_drawnRows == 0) {
        return QRect();
    }
    if (rows >= static_cast<uint64_t>(m_drawnRows)) {
        forgetAll();
        return QRect();
    }
    const int n = static_cast<int>(rows);
    const int shift = n * m_cellH;
    const int top = m_geometry.yOffset;
    const int bottom = std::min(top + m_drawnRows * m_cellH, image->height());
    const int left = m_geometry.xOffset;
    const int right = std::min(left + m_drawnColumns * m_cellW, image->width());
    if (right > left) {
        const size_t bytes = static_cast<size_t>(right - left) * 4;
        for (int y = top; y + shift < bottom; ++y) {
            std::memmove(m_bits + y * m_stride + left * 4,
                         m_bits + (y + shift) * m_stride + left * 4, bytes);
        }
    }
    const size_t keep = static_cast<size_t>(m_drawnRows - n) * m_drawnColumns;
    std::move(m_drawn.begin() + static_cast<ptrdiff_t>(n) * m_drawnColumns, m_drawn.end(),
              m_drawn.begin());
    // The uncovered rows, and a row whose pixels came from a row the surface
    // holds only in part, are drawn again.
    const bool lastPartial = top + m_drawnRows * m_cellH > image->height();
    const size_t from =
        lastPartial && keep >= static_cast<size_t>(m_drawnColumns) ? keep - m_drawnColumns : keep;
    for (size_t i = from; i < m_drawn.size(); ++i) {
        m_drawn[i].valid = false;
    }
    return QRect(left, top, right - left, bottom - top);
}

QRect ScreenDrawing::update(const ScreenSource& screen, const TermSelection& selection,
                            const QRect& limit) {
    if (!screen.initialised() || !m_surface.IsMemDC()) {
        return QRect();
    }
    const int rows = visibleRows(screen.rowCount());
    const int columns = visibleColumns(screen.columnCount());
    if (rows != m_drawnRows || columns != m_drawnColumns) {
        resizeDrawn(rows, columns);
    }
    QImage* surface = m_surface.hDc();
    m_bits = surface->bits();
    m_stride = surface->bytesPerLine();
    m_bitsRect = surface->rect();
    const uint64_t scrolled = screen.scrollCount();
    QRect changed;
    if (m_scrollKnown) {
        changed = scrollText(scrolled - m_scrollSeen);
    }
    m_scrollSeen = scrolled;
    m_scrollKnown = true;
    int r1 = 0, r2 = rows, c1 = 0, c2 = columns;
    if (!limit.isNull()) {
        r1 = std::max(0, limit.top() - 1);
        r2 = std::min(rows, limit.bottom());
        c1 = std::max(0, limit.left() - 1);
        c2 = std::min(columns, limit.right());
    }
    for (int r = r1; r < r2; ++r) {
        Drawn* line = m_drawn.data() + static_cast<size_t>(r) * columns;
        for (int c = c1; c < c2; ++c) {
            const DrawCell cell = screen.cellAt(r, c);
            const bool selected = selection.contains(c + 1, r + 1);
            Drawn& d = line[c];
            if (d.valid && d.selected == selected && d.cell == cell) {
                continue;
            }
            const QRect place = cellRect(r, c);
            blit(glyph(cell, selected), place.x(), place.y());
            d = Drawn{cell, selected, true};
            changed |= place;
            ++m_cellsDrawn;
        }
    }
    return changed & QRect(QPoint(0, 0), m_window);
}

const QImage& ScreenDrawing::glyph(const DrawCell& cell, bool selected) {
    const uint64_t key = glyphKey(cell, selected);
    auto it = m_glyphs.constFind(key);
    if (it != m_glyphs.constEnd()) {
        return it.value();
    }
    if (m_glyphs.size() >= m_glyphLimit) {
        m_glyphs.clear();
    }
    return m_glyphs.insert(key, renderGlyph(cell, selected)).value();
}

QImage ScreenDrawing::renderGlyph(const DrawCell& cell, bool selected) const {
    const TermColours::CellLook look =
        TermColours::cellLook(cell.fg, cell.bg, cell.style, selected);
    const QColor ink = qcolour(look.text);
    const QColor back = qcolour(look.back);
    QImage out(m_cellW, m_cellH, QImage::Format_RGB32);
    out.setDotsPerMeterX(m_surface.image().isNull() ? 3780 : m_surface.image().dotsPerMeterX());
    out.setDotsPerMeterY(m_surface.image().isNull() ? 3780 : m_surface.image().dotsPerMeterY());
    out.fill(back);
    QPainter p(&out);
    if (Codepages::hasLineCharacters(m_glyphSet) && LineDraw::isGeometric(cell.ch)) {
        LineDraw::drawCell(p, out.rect(), cell.ch, ink, back);
    } else if (cell.ch != 0 && cell.ch != ' ' && look.text != look.back) {
        char32_t ch = Codepages::glyphToUnicode(m_glyphSet, cell.ch);
        if (ch == U'\u00AD') {
            // The text layout leaves a soft hyphen out; the face's glyph for
            // it is the hyphen, which the cell shows.
            ch = U'-';
        }
        p.setFont(look.italic ? m_italic : m_font);
        p.setPen(ink);
        p.drawText(QPoint(0, m_ascent), QString(QChar(static_cast<char16_t>(ch))));
    }
    if (look.underline) {
        p.fillRect(QRect(0, m_underlineY, m_cellW, m_lineWidth), ink);
    }
    return out;
}

void ScreenDrawing::blit(const QImage& g, int x, int y) {
    // The surface's pixels are taken once per update (m_bits), so that no
    // cell pays for the image's sharing check; every glyph is one cell in
    // size and format.
    const QRect target = QRect(x, y, m_cellW, m_cellH) & m_bitsRect;
    if (target.isEmpty()) {
        return;
    }
    const qsizetype glyphStride = static_cast<qsizetype>(m_cellW) * 4;
    const size_t bytes = static_cast<size_t>(target.width()) * 4;
    const uchar* from = g.constBits() + (target.y() - y) * glyphStride + (target.x() - x) * 4;
    uchar* to = m_bits + target.y() * m_stride + target.x() * 4;
    for (int row = 0; row < target.height(); ++row) {
        std::memcpy(to, from, bytes);
        to += m_stride;
        from += glyphStride;
    }
}
