#include "terminal/window/ScreenDrawing.h"

#include "shared/Codepages.h"
#include "terminal/window/LineDraw.h"
#include "terminal/window/TermColours.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel::term {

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
    window_ = size.expandedTo(QSize(0, 0));
    surface_.setWidth(window_.width());
    surface_.setHeight(window_.height());
    clearSurface();
}

const QPaintDevice* ScreenDrawing::measureDevice() const {
    return surface_.image().isNull() ? nullptr : &surface_.image();
}

void ScreenDrawing::setFont(const QFont& font, const FontFit::CellGeometry& geometry) {
    font_ = font;
    italic_ = font;
    italic_.setItalic(true);
    surface_.SetFont(font);
    geometry_ = geometry;
    cellW_ = std::max(1, static_cast<int>(std::lround(geometry.cellWidth)));
    cellH_ = std::max(1, static_cast<int>(std::lround(geometry.cellHeight)));
    const QFontMetrics m =
        measureDevice() ? QFontMetrics(font, measureDevice()) : QFontMetrics(font);
    ascent_ = m.ascent();
    lineWidth_ = std::max(1, m.lineWidth());
    underlineY_ = std::clamp(ascent_ + m.underlinePos(), 0, std::max(0, cellH_ - lineWidth_));
    glyphs_.clear();
    const int64_t glyphBytes = static_cast<int64_t>(cellW_) * cellH_ * 4;
    glyphLimit_ = static_cast<int>(std::clamp<int64_t>(kGlyphCacheBytes / glyphBytes, 64, 65536));
    // A new cell or text area leaves nothing of the old drawing behind.
    clearSurface();
}

void ScreenDrawing::setGlyphSet(Codepages::GlyphSet set) {
    if (set == glyphSet_) {
        return;
    }
    glyphSet_ = set;
    glyphs_.clear();
    forgetAll();
}

QRect ScreenDrawing::cellRect(int row, int column) const {
    return QRect(geometry_.xOffset + column * cellW_, geometry_.yOffset + row * cellH_, cellW_,
                 cellH_);
}

void ScreenDrawing::clearSurface() {
    surface_.Cls();
    forgetAll();
}

void ScreenDrawing::forgetAll() {
    for (Drawn& d : drawn_) {
        d.valid = false;
    }
}

void ScreenDrawing::forgetCells(int x1, int y1, int x2, int y2) {
    const int r1 = std::max(1, std::min(y1, y2)), r2 = std::min(drawnRows_, std::max(y1, y2));
    const int c1 = std::max(1, std::min(x1, x2)), c2 = std::min(drawnColumns_, std::max(x1, x2));
    for (int r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) {
            drawn_[static_cast<size_t>(r - 1) * drawnColumns_ + (c - 1)].valid = false;
        }
    }
}

void ScreenDrawing::resizeDrawn(int rows, int columns) {
    if (rows == drawnRows_ && columns == drawnColumns_) {
        return;
    }
    drawn_.assign(static_cast<size_t>(rows) * columns, Drawn{});
    drawnRows_ = rows;
    drawnColumns_ = columns;
}

int ScreenDrawing::visibleRows(int rows) const {
    const int space = std::min(window_.height(), surface_.Height()) - geometry_.yOffset;
    if (space <= 0) {
        return 0;
    }
    return std::clamp((space + cellH_ - 1) / cellH_, 0, std::clamp(rows, 0, kMaxScreenRows));
}

int ScreenDrawing::visibleColumns(int columns) const {
    const int space = std::min(window_.width(), surface_.Width()) - geometry_.xOffset;
    if (space <= 0) {
        return 0;
    }
    return std::clamp((space + cellW_ - 1) / cellW_, 0, std::clamp(columns, 0, kMaxScreenColumns));
}

// Moves the drawn text area up by the given number of rows, as the screen
// scrolled; the rows it uncovers are drawn by the update that follows.
QRect ScreenDrawing::scrollText(uint64_t rows) {
    QImage* image = surface_.hDc();
    if (rows == 0 || !image || drawnRows_ == 0) {
        return QRect();
    }
    if (rows >= static_cast<uint64_t>(drawnRows_)) {
        forgetAll();
        return QRect();
    }
    const int n = static_cast<int>(rows);
    const int shift = n * cellH_;
    const int top = geometry_.yOffset;
    const int bottom = std::min(top + drawnRows_ * cellH_, image->height());
    const int left = geometry_.xOffset;
    const int right = std::min(left + drawnColumns_ * cellW_, image->width());
    if (right > left) {
        const size_t bytes = static_cast<size_t>(right - left) * 4;
        for (int y = top; y + shift < bottom; ++y) {
            std::memmove(bits_ + y * stride_ + left * 4, bits_ + (y + shift) * stride_ + left * 4,
                         bytes);
        }
    }
    const size_t keep = static_cast<size_t>(drawnRows_ - n) * drawnColumns_;
    std::move(drawn_.begin() + static_cast<ptrdiff_t>(n) * drawnColumns_, drawn_.end(),
              drawn_.begin());
    // The uncovered rows, and a row whose pixels came from a row the surface
    // holds only in part, are drawn again.
    const bool lastPartial = top + drawnRows_ * cellH_ > image->height();
    const size_t from =
        lastPartial && keep >= static_cast<size_t>(drawnColumns_) ? keep - drawnColumns_ : keep;
    for (size_t i = from; i < drawn_.size(); ++i) {
        drawn_[i].valid = false;
    }
    return QRect(left, top, right - left, bottom - top);
}

QRect ScreenDrawing::update(const ScreenSource& screen, const TermSelection& selection,
                            const QRect& limit) {
    if (!screen.initialised() || !surface_.IsMemDC()) {
        return QRect();
    }
    const int rows = visibleRows(screen.rowCount());
    const int columns = visibleColumns(screen.columnCount());
    if (rows != drawnRows_ || columns != drawnColumns_) {
        resizeDrawn(rows, columns);
    }
    QImage* surface = surface_.hDc();
    bits_ = surface->bits();
    stride_ = surface->bytesPerLine();
    bitsRect_ = surface->rect();
    const uint64_t scrolled = screen.scrollCount();
    QRect changed;
    if (scrollKnown_) {
        changed = scrollText(scrolled - scrollSeen_);
    }
    scrollSeen_ = scrolled;
    scrollKnown_ = true;
    int r1 = 0, r2 = rows, c1 = 0, c2 = columns;
    if (!limit.isNull()) {
        r1 = std::max(0, limit.top() - 1);
        r2 = std::min(rows, limit.bottom());
        c1 = std::max(0, limit.left() - 1);
        c2 = std::min(columns, limit.right());
    }
    for (int r = r1; r < r2; ++r) {
        drawRow(screen, selection, r, c1, c2, changed);
    }
    return changed & QRect(QPoint(0, 0), window_);
}

void ScreenDrawing::drawRow(const ScreenSource& screen, const TermSelection& selection, int r,
                            int c1, int c2, QRect& changed) {
    // The glyphs of a row's changed cells are looked up first and their
    // pixels fetched ahead, then copied: with many colours the cache is far
    // bigger than the processor's, and fetching one glyph at a time would
    // wait for memory at every cell.
    Drawn* line = drawn_.data() + static_cast<size_t>(r) * drawnColumns_;
    const uint64_t glyphsBefore = glyphsChanged_;
    const int glyphBytes = cellW_ * cellH_ * 4;
    pending_.clear();
    for (int c = c1; c < c2; ++c) {
        const DrawCell cell = screen.cellAt(r, c);
        const bool selected = selection.contains(c + 1, r + 1);
        Drawn& d = line[c];
        if (d.valid && d.selected == selected && d.cell == cell) {
            continue;
        }
        const QRect place = cellRect(r, c);
        const uchar* bits = glyph(cell, selected).constBits();
        for (int at = 0; at < glyphBytes; at += 64) {
            __builtin_prefetch(bits + at);
        }
        pending_.push_back({bits, cell, selected, place.x(), place.y()});
        d = Drawn{cell, selected, true};
        changed |= place;
        ++cellsDrawn_;
    }
    if (glyphsChanged_ == glyphsBefore) {
        for (const Pending& p : pending_) {
            blit(p.bits, p.x, p.y);
        }
        return;
    }
    // A glyph was drawn meanwhile, and the cache may have been emptied to
    // make room: each glyph is looked up again and copied at once.
    for (const Pending& p : pending_) {
        blit(glyph(p.cell, p.selected).constBits(), p.x, p.y);
    }
}

const QImage& ScreenDrawing::glyph(const DrawCell& cell, bool selected) {
    const uint64_t key = glyphKey(cell, selected);
    auto it = glyphs_.constFind(key);
    if (it != glyphs_.constEnd()) {
        return it.value();
    }
    if (glyphs_.size() >= glyphLimit_) {
        glyphs_.clear();
    }
    ++glyphsChanged_;
    return glyphs_.insert(key, renderGlyph(cell, selected)).value();
}

QImage ScreenDrawing::renderGlyph(const DrawCell& cell, bool selected) const {
    const TermColours::CellLook look =
        TermColours::cellLook(cell.fg, cell.bg, cell.style, selected);
    const QColor ink = qcolour(look.text);
    const QColor back = qcolour(look.back);
    QImage out(cellW_, cellH_, QImage::Format_RGB32);
    out.setDotsPerMeterX(surface_.image().isNull() ? 3780 : surface_.image().dotsPerMeterX());
    out.setDotsPerMeterY(surface_.image().isNull() ? 3780 : surface_.image().dotsPerMeterY());
    out.fill(back);
    QPainter p(&out);
    if (Codepages::hasLineCharacters(glyphSet_) && LineDraw::isGeometric(cell.ch)) {
        LineDraw::drawCell(p, out.rect(), cell.ch, ink, back);
    } else if (cell.ch != 0 && cell.ch != ' ' && look.text != look.back) {
        char32_t ch = Codepages::glyphToUnicode(glyphSet_, cell.ch);
        if (ch == U'\u00AD') {
            // The text layout leaves a soft hyphen out; the face's glyph for
            // it is the hyphen, which the cell shows.
            ch = U'-';
        }
        p.setFont(look.italic ? italic_ : font_);
        p.setPen(ink);
        p.drawText(QPoint(0, ascent_), QString(QChar(static_cast<char16_t>(ch))));
    }
    if (look.underline) {
        p.fillRect(QRect(0, underlineY_, cellW_, lineWidth_), ink);
    }
    return out;
}

void ScreenDrawing::blit(const uchar* glyphBits, int x, int y) {
    // The surface's pixels are taken once per update (bits_), so that no
    // cell pays for the image's sharing check; every glyph is one cell in
    // size and format.
    const QRect target = QRect(x, y, cellW_, cellH_) & bitsRect_;
    if (target.isEmpty()) {
        return;
    }
    const qsizetype glyphStride = static_cast<qsizetype>(cellW_) * 4;
    const int width = target.width();
    const uchar* from = glyphBits + (target.y() - y) * glyphStride + (target.x() - x) * 4;
    uchar* to = bits_ + target.y() * stride_ + target.x() * 4;
    for (int row = 0; row < target.height(); ++row) {
        // A cell row is a few dozen bytes: copied in place, as a call to
        // copy it per pixel row would cost more than the copy.
        auto* out = reinterpret_cast<uint32_t*>(to);
        const auto* in = reinterpret_cast<const uint32_t*>(from);
        for (int i = 0; i < width; ++i) {
            out[i] = in[i];
        }
        to += stride_;
        from += glyphStride;
    }
}

} // namespace zel::term
