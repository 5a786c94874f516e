/*
 * Maps Font menu numbers to faces and glyph sets, builds fonts through the face resolver, and
 * sizes them. fitFontToWindow first grows the point size while the rows fit the height, then
 * shrinks it until the columns fit the width. cellGeometry measures the chosen font for the cell
 * size and the centring offsets.
 */
#include "terminal/window/FontFit.h"

#include "platform/faces/FaceResolver.h"

#include <QFontMetrics>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zel::FontFit {

namespace {

const TermFontFace kFaces[8] = {
    {1, "MS LineDraw", "MS LineDraw", 1},
    {2, "Lucida Console", "Lucida Console", 255},
    {3, "Terminal", "Terminal", 1},
    {4, "Arial", "Arial", 255},
    {5, "Lucida Sans Unicode", "Lucida Sans Unicode", 255},
    {6, "Times New Roman", "Times New Roman", 255},
    {7, "Quillset Light", "Quillset Lt.", 1},
    {8, "Quillset Dark", "Quillset Dk.", 1},
};

QFontMetrics metricsAt(QFont& font, int pointSize, const QPaintDevice* device) {
    font.setPointSize(pointSize);
    // Without a device the metrics use the default screen resolution.
    return device ? QFontMetrics(font, device) : QFontMetrics(font);
}

// A pixel measure converted to a whole number by rounding (halves to even)
// and then halved with truncation toward zero, never below 0.
int centredOffset(double spare) {
    // For example, spare 7.5 rounds to 8 and gives 4, and spare -3 halves to -1, which is clamped
    // to 0.
    const auto whole = static_cast<int64_t>(std::nearbyint(spare));
    const int64_t half = whole / 2;
    return half < 0 ? 0 : static_cast<int>(half);
}

} // namespace

const TermFontFace& face(int index) {
    // Index 1 also lands on entry 0.
    if (index < 2 || index > 8) {
        return kFaces[0];
    }
    return kFaces[index - 1];
}

Codepages::GlyphSet glyphSet(const TermFontFace& f) {
    constexpr int kOemCharset = 255;
    if (f.charset == kOemCharset || std::strcmp(f.fontName, "Terminal") == 0) {
        return Codepages::GlyphSet::Oem;
    }
    if (std::strcmp(f.fontName, "MS LineDraw") == 0) {
        return Codepages::GlyphSet::LineDraw;
    }
    return Codepages::GlyphSet::Windows1252;
}

QFont faceFont(int index, int pointSize) {
    QFont font = zel::faces::fontForFace(QString::fromLatin1(face(index).fontName));
    // A size of 0 or below becomes 1.
    font.setPointSize(pointSize > 0 ? pointSize : 1);
    font.setKerning(false);
    return font;
}

int fitFontToWindow(QFont font, QSize window, int rows, int columns, const QPaintDevice* device) {
    // If even size 2 fails the height test, 2 is still passed on to the width pass.
    int best = 2;
    for (int size = 2;; ++size) {
        const QFontMetrics m = metricsAt(font, size, device);
        // Every row must fit: measured with one row less, as the rule was
        // first written, the bottom row was cut off in about half of all
        // window heights.
        if (static_cast<int64_t>(rows) * m.height() < window.height()) {
            best = size;
        } else {
            break;
        }
        if (best >= kLargestSize) {
            break;
        }
    }
    // The width of "M" stands for every cell here, as it does in cellGeometry. The loop stops at 1
    // even if the columns still overflow.
    for (;;) {
        const QFontMetrics m = metricsAt(font, best, device);
        if (static_cast<int64_t>(columns) * m.horizontalAdvance(QLatin1Char('M')) <=
            window.width()) {
            break;
        }
        --best;
        if (best <= 1) {
            break;
        }
    }
    return best;
}

CellGeometry cellGeometry(const QFont& font, QSize window, int rows, int columns,
                          const QPaintDevice* device) {
    const QFontMetrics m = device ? QFontMetrics(font, device) : QFontMetrics(font);
    CellGeometry g;
    g.cellHeight = static_cast<float>(m.height());
    g.cellWidth = static_cast<float>(m.horizontalAdvance(QLatin1Char('M')));
    // One spare row is left: a 420-pixel window holding 25 rows of 16 pixels gives 420 - 416 = 4,
    // so the offset is 2.
    g.yOffset = centredOffset(window.height() - (static_cast<double>(rows) + 1) * g.cellHeight);
    g.xOffset = centredOffset(window.width() - (static_cast<double>(columns) + 1) * g.cellWidth);
    return g;
}

} // namespace zel::FontFit
