// The PC box-drawing, shade and block characters drawn as geometry that
// fills the character cell, so that runs of them join into unbroken lines
// and areas in every face, proportional ones included, whatever glyphs the
// font has for them.
#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>

class QPainter;

namespace zel::LineDraw {

// True for the bytes drawn as geometry: the shades, the box-drawing
// characters and the blocks (0xB0 to 0xDF).
bool isGeometric(uint8_t byte);

// Draws one such byte in colour ink over a cell whose background is already
// filled with back (the shades mix the two). Other bytes draw nothing.
void drawCell(QPainter& painter, const QRect& cell, uint8_t byte, const QColor& ink,
              const QColor& back);

// The stroke thickness used for a cell of this size.
int strokeWidth(const QRect& cell);

} // namespace zel::LineDraw
