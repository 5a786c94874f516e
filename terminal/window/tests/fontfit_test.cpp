#include "terminal/window/FontFit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

namespace {

QImage device96() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
}

TEST(FontFit, EightFacesWithTheirStandIns) {
    using G = zel::Codepages::GlyphSet;
    struct Row {
        int index;
        const char* caption;
        const char* name;
        int charset;
        const char* family;
        bool bold;
        G glyphs; // what the face shows for bytes 128-255
    };
    const Row rows[] = {
        {1, "MS LineDraw", "MS LineDraw", 1, "DejaVu Sans Mono", false, G::LineDraw},
        {2, "Lucida Console", "Lucida Console", 255, "DejaVu Sans Mono", false, G::Oem},
        {3, "Terminal", "Terminal", 1, "DejaVu Sans Mono", false, G::Oem},
        {4, "Arial", "Arial", 255, "Liberation Sans", false, G::Oem},
        {5, "Lucida Sans Unicode", "Lucida Sans Unicode", 255, "DejaVu Sans", false, G::Oem},
        {6, "Times New Roman", "Times New Roman", 255, "Liberation Serif", false, G::Oem},
        {7, "Quillset Light", "Quillset Lt.", 1, "DejaVu Sans Mono", false, G::Windows1252},
        {8, "Quillset Dark", "Quillset Dk.", 1, "DejaVu Sans Mono", true, G::Windows1252},
    };
    for (const Row& r : rows) {
        const zel::FontFit::TermFontFace& f = zel::FontFit::face(r.index);
        EXPECT_EQ(f.index, r.index);
        EXPECT_STREQ(f.caption, r.caption);
        EXPECT_STREQ(f.fontName, r.name);
        EXPECT_EQ(f.charset, r.charset);
        EXPECT_EQ(zel::FontFit::glyphSet(f), r.glyphs) << r.index;
        // The pinned fonts hold every stand-in: the font found is the one named.
        const QFont font = zel::FontFit::faceFont(r.index, 12);
        const QFontInfo info(font);
        EXPECT_EQ(info.family().toStdString(), r.family) << r.index;
        EXPECT_EQ(info.bold(), r.bold) << r.index;
    }
    for (int other : {0, 9, -3, 100}) {
        EXPECT_EQ(zel::FontFit::face(other).index, 1) << other;
    }
}

// The fitted size is the largest at which the rows' text heights stay below
// the window's height, made smaller until the columns fit its width.
TEST(FontFit, FittedSizeIsTheLargestThatFits) {
    const QImage dev = device96();
    struct Case {
        QSize window;
        int rows, columns;
    };
    const Case cases[] = {{{800, 600}, 25, 80},  {{640, 400}, 25, 80},   {{1280, 1024}, 25, 80},
                          {{800, 600}, 25, 132}, {{1000, 700}, 50, 132}, {{300, 900}, 25, 80}};
    for (int faceIndex : {1, 4, 6}) {
        for (const Case& c : cases) {
            QFont font = zel::FontFit::faceFont(faceIndex, 10);
            const int size = zel::FontFit::fitFontToWindow(font, c.window, c.rows, c.columns, &dev);
            auto height = [&](int s) {
                font.setPointSize(s);
                return QFontMetrics(font, &dev).height();
            };
            auto width = [&](int s) {
                font.setPointSize(s);
                return QFontMetrics(font, &dev).horizontalAdvance(QLatin1Char('M'));
            };
            ASSERT_GE(size, 2);
            EXPECT_LT(c.rows * height(size), c.window.height());
            EXPECT_LE(c.columns * width(size), c.window.width());
            // One size larger breaks one of the two rules (or the height
            // step had already stopped at a smaller size).
            const bool largerFits = c.rows * height(size + 1) < c.window.height() &&
                                    c.columns * width(size + 1) <= c.window.width();
            EXPECT_FALSE(largerFits) << faceIndex << " " << c.window.width() << "x"
                                     << c.window.height() << " size " << size;
        }
    }
}

TEST(FontFit, TinyWindowStillGetsSizeTwoOrOne) {
    const QImage dev = device96();
    QFont font = zel::FontFit::faceFont(1, 10);
    // Too low for size 2: the height step keeps 2; wide enough for it.
    EXPECT_EQ(zel::FontFit::fitFontToWindow(font, QSize(2000, 10), 25, 80, &dev), 2);
    // One row: the height alone decides.
    EXPECT_GT(zel::FontFit::fitFontToWindow(font, QSize(2000, 40), 1, 80, &dev), 2);
    // Too narrow as well: the width step comes down to 1 and stops there.
    EXPECT_EQ(zel::FontFit::fitFontToWindow(font, QSize(20, 10), 25, 80, &dev), 1);
    // A huge window stops at 72.
    EXPECT_EQ(zel::FontFit::fitFontToWindow(font, QSize(100000, 100000), 25, 80, &dev), 72);
}

TEST(FontFit, CellIsTheLetterMAndTheTextAreaIsCentred) {
    const QImage dev = device96();
    const QFont font = zel::FontFit::faceFont(1, 11);
    const QFontMetrics m(font, &dev);
    const int cw = m.horizontalAdvance(QLatin1Char('M'));
    const int ch = m.height();
    struct Case {
        QSize window;
        int rows, columns;
    };
    const Case cases[] = {
        {{800, 600}, 25, 80}, {{801, 601}, 25, 80}, {{400, 300}, 25, 80}, {{1200, 900}, 50, 132}};
    for (const Case& c : cases) {
        const zel::FontFit::CellGeometry g =
            zel::FontFit::cellGeometry(font, c.window, c.rows, c.columns, &dev);
        EXPECT_EQ(g.cellWidth, cw);
        EXPECT_EQ(g.cellHeight, ch);
        // Centred as if there were one more row and column, never negative.
        EXPECT_EQ(g.xOffset, std::max(0, (c.window.width() - (c.columns + 1) * cw) / 2));
        EXPECT_EQ(g.yOffset, std::max(0, (c.window.height() - (c.rows + 1) * ch) / 2));
    }
}

} // namespace
