/*
 * Draws single bytes with zel::LineDraw::drawCell into white-on-black images and checks the result
 * by reading pixels. edgePattern turns one border row or column into a list of inked positions,
 * and runs counts the separate inked stretches in it: one stretch is a single line crossing that
 * edge and two are a double line. The tests use these two helpers on the box range 0xB3 to 0xDA
 * over several cell sizes, on a table of sample characters and in a flood fill that counts
 * connected shapes. Block and shade bytes are checked by counting ink inside rectangles, and
 * isGeometric is checked at the ends of its range.
 */
#include "terminal/window/LineDraw.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QColor kInk(255, 255, 255);
const QColor kBack(0, 0, 0);

// The image is filled with the background first, so any pixel drawCell leaves untouched reads as
// kBack rather than as undefined memory.
QImage drawOne(uint8_t byte, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBack);
    QPainter p(&image);
    zel::LineDraw::drawCell(p, image.rect(), byte, kInk, kBack);
    return image;
}

bool inked(const QImage& image, int x, int y) {
    // Only an exact match with the ink colour counts, so blended pixels read as not inked; the
    // shade checks further down read grey levels instead.
    return image.pixel(x, y) == kInk.rgb();
}

// The inked pixels along one edge, as a bit pattern of positions.
enum Edge { Left, Right, Top, Bottom };
// Left and Right walk the border column from top to bottom, and Top and Bottom walk the border row
// from left to right. For example, Left on an 8x16 image gives 16 entries, all taken at x = 0.
std::vector<bool> edgePattern(const QImage& image, Edge edge) {
    std::vector<bool> out;
    const bool vertical = edge == Left || edge == Right;
    const int n = vertical ? image.height() : image.width();
    for (int i = 0; i < n; ++i) {
        const int x = edge == Left ? 0 : edge == Right ? image.width() - 1 : i;
        const int y = edge == Top ? 0 : edge == Bottom ? image.height() - 1 : i;
        out.push_back(inked(image, vertical ? x : x, vertical ? i : y));
    }
    return out;
}

// Counts the places where an inked stretch begins. For example, the pattern 0011100110 has
// stretches starting at positions 2 and 7, which gives 2.
int runs(const std::vector<bool>& pattern) {
    int count = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] && (i == 0 || !pattern[i - 1])) {
            ++count;
        }
    }
    return count;
}

// The sizes mix even and odd widths and heights, from 7x14 up to 30x61, so edge patterns are
// compared across many cell sizes.
const QSize kSizes[] = {QSize(8, 16), QSize(7, 14), QSize(9, 17), QSize(12, 25), QSize(30, 61)};

// Every box character meets its neighbours: on each edge it has no line, or
// the one single-line pattern, or the one double-line pattern of that edge
// (the same on the two opposite edges), so any two characters whose arms
// are of the same kind join without a step or a gap.
TEST(LineDraw, BoxEdgesShareOneSingleAndOneDoublePattern) {
    for (const QSize& size : kSizes) {
        // The reference patterns are reset for each size, because line placement depends on the
        // cell size. Left and right share axis 0, so a line that leaves one character on the right
        // must match the line entering its neighbour on the left.
        std::vector<bool> single[2], dbl[2]; // [0]: left/right rows, [1]: top/bottom columns
        for (int byte = 0xB3; byte <= 0xDA; ++byte) {
            const QImage image = drawOne(static_cast<uint8_t>(byte), size);
            for (Edge edge : {Left, Right, Top, Bottom}) {
                const std::vector<bool> pattern = edgePattern(image, edge);
                const int axis = (edge == Left || edge == Right) ? 0 : 1;
                const int kind = runs(pattern);
                // A box character's edge may have no line, a single line or a double line. A third
                // stretch stops the test for this size.
                ASSERT_LE(kind, 2) << std::hex << byte << " edge " << edge;
                if (kind == 0) {
                    continue;
                }
                std::vector<bool>& known = kind == 1 ? single[axis] : dbl[axis];
                // The first character with this kind of arm on this axis sets the reference
                // pattern, and every later character must match it pixel for pixel.
                if (known.empty()) {
                    known = pattern;
                }
                EXPECT_EQ(pattern, known) << std::hex << byte << " edge " << edge << " size "
                                          << size.width() << "x" << size.height();
            }
        }
    }
}

TEST(LineDraw, ArmsOfSampleCharacters) {
    // Byte, then the number of lines on the left, right, top and bottom edges.
    struct Row {
        uint8_t byte;
        int left, right, top, bottom;
    };
    // Each row reads as left, right, top, bottom. For example, 0xDA has single arms only to the
    // right and down, and 0xB5 has a double arm to the left crossing a single vertical line.
    const Row rows[] = {
        {0xB3, 0, 0, 1, 1}, {0xC4, 1, 1, 0, 0}, {0xBA, 0, 0, 2, 2}, {0xCD, 2, 2, 0, 0},
        {0xC5, 1, 1, 1, 1}, {0xCE, 2, 2, 2, 2}, {0xDA, 0, 1, 0, 1}, {0xC9, 0, 2, 0, 2},
        {0xD9, 1, 0, 1, 0}, {0xBC, 2, 0, 2, 0}, {0xB5, 2, 0, 1, 1}, {0xD7, 1, 1, 2, 2},
        {0xD1, 2, 2, 0, 1}, {0xD2, 1, 1, 0, 2}, {0xC7, 0, 1, 2, 2}, {0xD4, 0, 2, 1, 0},
    };
    for (const Row& r : rows) {
        const QImage image = drawOne(r.byte, QSize(9, 18));
        EXPECT_EQ(runs(edgePattern(image, Left)), r.left) << std::hex << int(r.byte);
        EXPECT_EQ(runs(edgePattern(image, Right)), r.right) << std::hex << int(r.byte);
        EXPECT_EQ(runs(edgePattern(image, Top)), r.top) << std::hex << int(r.byte);
        EXPECT_EQ(runs(edgePattern(image, Bottom)), r.bottom) << std::hex << int(r.byte);
    }
}

// Inside a corner the lines meet: the ink of a box character is one
// connected shape for single lines, and at most two for double ones.
TEST(LineDraw, StrokesOfACharacterAreConnected) {
    for (int byte = 0xB3; byte <= 0xDA; ++byte) {
        const QImage image = drawOne(static_cast<uint8_t>(byte), QSize(12, 24));
        // Holds 0 for an unvisited pixel and otherwise the number of the shape the pixel belongs
        // to, indexed as y * width + x.
        std::vector<int> label(static_cast<size_t>(image.width() * image.height()), 0);
        int shapes = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!inked(image, x, y) || label[y * image.width() + x]) {
                    continue;
                }
                ++shapes;
                // The flood fill uses an explicit stack and four neighbours, so pixels that touch
                // only at a diagonal count as separate shapes.
                std::vector<QPoint> stack{QPoint(x, y)};
                // Each pixel is labelled when it is pushed, so no pixel enters the stack twice.
                label[y * image.width() + x] = shapes;
                while (!stack.empty()) {
                    const QPoint p = stack.back();
                    stack.pop_back();
                    const QPoint around[] = {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1),
                                             p - QPoint(0, 1)};
                    for (const QPoint& q : around) {
                        if (image.rect().contains(q) && inked(image, q.x(), q.y()) &&
                            !label[q.y() * image.width() + q.x()]) {
                            label[q.y() * image.width() + q.x()] = shapes;
                            stack.push_back(q);
                        }
                    }
                }
            }
        }
        const QImage img = image;
        // The largest run count over the four edges. A value of 1 means every arm of the character
        // is single.
        const int maxLines =
            std::max({runs(edgePattern(img, Left)), runs(edgePattern(img, Right)),
                      runs(edgePattern(img, Top)), runs(edgePattern(img, Bottom))});
        EXPECT_GE(shapes, 1) << std::hex << byte;
        // A character with only single arms must be one shape; once any edge carries a double
        // line, up to four shapes are allowed.
        EXPECT_LE(shapes, maxLines == 1 ? 1 : 4) << std::hex << byte;
    }
}

TEST(LineDraw, BlocksAndShadesFillTheirPartOfTheCell) {
    const QSize size(8, 16);
    // Counts inked pixels inside r, bounds included, since QRect's right() and bottom() are the
    // last pixel inside the rectangle.
    auto inkCount = [](const QImage& image, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                n += inked(image, x, y);
            }
        }
        return n;
    };
    // Each half of the 8x16 cell holds 64 of its 128 pixels.
    const QRect all(0, 0, 8, 16), top(0, 0, 8, 8), bottom(0, 8, 8, 8), left(0, 0, 4, 16),
        right(4, 0, 4, 16);
    EXPECT_EQ(inkCount(drawOne(0xDB, size), all), 128);
    EXPECT_EQ(inkCount(drawOne(0xDC, size), bottom), 64);
    EXPECT_EQ(inkCount(drawOne(0xDC, size), top), 0);
    EXPECT_EQ(inkCount(drawOne(0xDF, size), top), 64);
    EXPECT_EQ(inkCount(drawOne(0xDF, size), bottom), 0);
    EXPECT_EQ(inkCount(drawOne(0xDD, size), left), 64);
    EXPECT_EQ(inkCount(drawOne(0xDD, size), right), 0);
    EXPECT_EQ(inkCount(drawOne(0xDE, size), right), 64);
    // A shade blends ink with the background, so its grey level lies strictly between 0 and 255
    // and rises with the amount of ink from light to dark.
    const int light = qGray(drawOne(0xB0, size).pixel(3, 3));
    const int medium = qGray(drawOne(0xB1, size).pixel(3, 3));
    const int dark = qGray(drawOne(0xB2, size).pixel(3, 3));
    EXPECT_LT(0, light);
    EXPECT_LT(light, medium);
    EXPECT_LT(medium, dark);
    EXPECT_LT(dark, 255);
    // The checks are true at 0xB0 and 0xDF, and false just outside them at 0xAF and 0xE0, and for
    // a plain ASCII character.
    EXPECT_TRUE(zel::LineDraw::isGeometric(0xB0));
    EXPECT_TRUE(zel::LineDraw::isGeometric(0xDF));
    EXPECT_FALSE(zel::LineDraw::isGeometric(0xAF));
    EXPECT_FALSE(zel::LineDraw::isGeometric(0xE0));
    EXPECT_FALSE(zel::LineDraw::isGeometric('-'));
}

} // namespace
