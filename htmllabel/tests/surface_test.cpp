// The pixel page and the rules every drawing surface shares: font sizes,
// the print position, lines without their end point, filled boxes with their
// far corner, clearing, text without blended pixels, tiles.
#include "htmllabel/PixelPage.h"
#include "htmllabel/tests/RecordingSurface.h"
#include "platform/colours/SystemColours.h"

#include <QFontInfo>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zel::html {
namespace {

constexpr Colour kGrey = 0xC0C0C0;
constexpr Colour kRed = 0x0000FF;

QRgb rgb(Colour c) {
    return zel::colours::toQColor(c).rgb();
}

// The page as rows of characters: '.' for the back colour, '#' for ink,
// '?' for anything else (a blended pixel).
std::vector<std::string> picture(const PixelPage& page, Colour back, Colour ink, int width,
                                 int height) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const QRgb p = page.image().pixel(x, y);
            row += p == rgb(back) ? '.' : p == rgb(ink) ? '#' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

std::unique_ptr<PixelPage> greyPage(int width, int height) {
    auto page = std::make_unique<PixelPage>(width, height);
    page->setBackColor(kGrey);
    return page;
}

TEST(FontPixelSize, SizesThatComeOutAsNoPixelAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float points;
        int pixels; // 0: refused
    };
    const Row rows[] = {
        {10, 13}, {8.25f, 11}, {12, 16}, {0.76f, 1}, {0.38f, 1},   {0.375f, 0}, {0.3f, 0},  {0, 0},
        {-5, 0},  {nan, 0},    {inf, 0}, {-inf, 0},  {2160, 2880}, {2161, 0},   {1e30f, 0},
    };
    for (const Row& r : rows) {
        const auto px = fontPixelSize(r.points);
        EXPECT_EQ(px.value_or(0), r.pixels) << r.points;
    }
}

TEST(DrawSurface, RefusedSizeLeavesTheFontAsItWas) {
    test::RecordingSurface s;
    ASSERT_TRUE(s.setFontSize(12));
    EXPECT_FALSE(s.setFontSize(0.2f));
    EXPECT_FALSE(s.setFontSize(5000));
    EXPECT_FLOAT_EQ(s.fontSize(), 12);
    EXPECT_EQ(s.fontPixels(), 16);
    // Face names are never refused, whatever they hold.
    EXPECT_TRUE(s.setFontName(""));
    EXPECT_TRUE(s.setFontName(std::string(40000, 'x')));
    EXPECT_TRUE(s.setFontName("Arial, Helvetica"));
    EXPECT_EQ(
        s.callsOf({"fontSize"}),
        (std::vector<std::string>{"fontSize 12", "fontSize refused 0.2", "fontSize refused 5000"}));
}

// The print position: text by its top-left corner, the position then at the
// end of the text; lines and boxes leave it at their end point.
TEST(DrawSurface, PrintPositionFollowsTheDrawing) {
    test::RecordingSurface s;
    s.setFontSize(10); // 13 pixels: 6.5 a byte
    s.setCurrentX(4.4);
    s.setCurrentY(7.5);
    s.print("abc");
    EXPECT_DOUBLE_EQ(s.currentX(), 4.4 + 19.5);
    EXPECT_DOUBLE_EQ(s.currentY(), 7.5);
    s.line(1, 2, 30, 2, kRed);
    EXPECT_DOUBLE_EQ(s.currentX(), 30);
    EXPECT_DOUBLE_EQ(s.currentY(), 2);
    s.box(9, 8, 3, 4, kRed);
    EXPECT_DOUBLE_EQ(s.currentX(), 3);
    EXPECT_DOUBLE_EQ(s.currentY(), 4);
    s.cls();
    EXPECT_DOUBLE_EQ(s.currentX(), 0);
    EXPECT_DOUBLE_EQ(s.currentY(), 0);
    // Coordinates round halves to even; the box is given corner to corner.
    EXPECT_EQ(s.callsOf({"print", "line", "box"}),
              (std::vector<std::string>{"print abc @4,8", "line 1,2-30,2 #0000FF",
                                        "box 3,4-9,8 #0000FF"}));
    // Print's own advance is no measurement the layout made.
    EXPECT_TRUE(s.callsOf({"textWidth", "textHeight"}).empty());
}

TEST(PixelPage, LinesLeaveOutTheirEndPoint) {
    struct Row {
        int x1, y1, x2, y2;
        std::vector<std::string> ink;
    };
    const Row rows[] = {
        {0, 1, 3, 1, {"......", "###...", "......", "......"}},
        {3, 1, 0, 1, {"......", ".###..", "......", "......"}},
        {1, 0, 1, 3, {".#....", ".#....", ".#....", "......"}},
        {1, 3, 1, 0, {"......", ".#....", ".#....", ".#...."}},
        {2, 2, 2, 2, {"......", "......", "......", "......"}},   // to its own start: nothing
        {-5, 0, 20, 0, {"######", "......", "......", "......"}}, // clipped at the edges
        {4, 2, 9, 2, {"......", "......", "....##", "......"}},
    };
    for (const Row& r : rows) {
        const auto owner = greyPage(6, 4);
        PixelPage& page = *owner;
        page.line(r.x1, r.y1, r.x2, r.y2, kRed);
        EXPECT_EQ(picture(page, kGrey, kRed, 6, 4), r.ink)
            << r.x1 << "," << r.y1 << "-" << r.x2 << "," << r.y2;
    }
}

TEST(PixelPage, SlantedLineHasItsStartNotItsEndAndNoBlendedPixels) {
    const auto owner = greyPage(16, 10);
    PixelPage& page = *owner;
    page.line(2, 2, 12, 7, kRed);
    const auto ink = picture(page, kGrey, kRed, 16, 10);
    EXPECT_EQ(ink[2][2], '#');
    EXPECT_EQ(ink[7][12], '.');
    int inked = 0;
    for (const std::string& row : ink) {
        EXPECT_EQ(row.find('?'), std::string::npos) << row;
        inked += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    }
    EXPECT_EQ(inked, 10); // one pixel a column from x 2 to 11
    // Far outside the page: nothing drawn, nothing breaks.
    page.line(-1e12, -1e12, 1e12, -1e12 + 3, kRed);
    page.line(std::nan(""), 0, 5, 5, kRed);
}

TEST(PixelPage, FilledBoxesTakeInTheirFarCorner) {
    struct Row {
        double x1, y1, x2, y2;
        std::vector<std::string> ink;
    };
    const Row rows[] = {
        {1, 1, 4, 2, {"......", ".####.", ".####.", "......"}},
        {4, 2, 1, 1, {"......", ".####.", ".####.", "......"}},
        {0, 0, 0, 0, {"#.....", "......", "......", "......"}},
        {4.5, 3, 9, 9, {"......", "......", "......", "....##"}},
        {-100, -100, -50, 2, {"......", "......", "......", "......"}},
    };
    for (const Row& r : rows) {
        const auto owner = greyPage(6, 4);
        PixelPage& page = *owner;
        page.box(r.x1, r.y1, r.x2, r.y2, kRed);
        EXPECT_EQ(picture(page, kGrey, kRed, 6, 4), r.ink) << r.x1 << "," << r.y1;
    }
}

TEST(PixelPage, ClearedInStoredAndSystemColours) {
    PixelPage page(8, 5);
    // A new page is in the button face, the colour a picture starts in.
    EXPECT_EQ(page.image().pixel(3, 3), rgb(kSystemButtonFace));
    page.line(0, 0, 8, 0, kRed);
    page.setBackColor(0x00FF00);
    EXPECT_EQ(page.image().pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(page.image().pixel(7, 4), qRgb(0, 255, 0));
    page.setBackColor(0x8000000F);
    EXPECT_EQ(page.backColor(), 0x8000000Fu); // kept as given
    for (QPoint p : {QPoint(0, 0), QPoint(7, 4), QPoint(4, 2)})
        EXPECT_EQ(page.image().pixel(p), rgb(zel::colours::systemColour(15)));
    // A system colour the table does not hold is black.
    page.setBackColor(0x80000077);
    EXPECT_EQ(page.image().pixel(1, 1), qRgb(0, 0, 0));
}

TEST(PixelPage, GrowingKeepsWhatIsDrawn) {
    const auto owner = greyPage(4, 3);
    PixelPage& page = *owner;
    page.box(0, 0, 3, 2, kRed);
    page.resize(6, 5);
    EXPECT_EQ(page.image().size(), QSize(6, 5));
    EXPECT_EQ(picture(page, kGrey, kRed, 6, 5),
              (std::vector<std::string>{"####..", "####..", "####..", "......", "......"}));
    page.resize(0, 0); // no pixels: drawing does nothing
    page.box(0, 0, 3, 3, kRed);
    page.print("x");
    EXPECT_TRUE(page.image().isNull());
}

TEST(PixelPage, FontsBySizeInTheResolvedFamily) {
    PixelPage page(10, 10);
    struct Row {
        const char* face;
        float points;
        const char* family;
        int pixels;
        bool bold;
    };
    const Row rows[] = {
        {"Arial", 10, "Liberation Sans", 13, false},
        {"MS Sans Serif", 8.25f, "Liberation Sans", 11, false},
        {"Times New Roman", 12, "Liberation Serif", 16, false},
        {"Courier New", 9, "Liberation Mono", 12, false},
        {"Quillset Dk.", 10, "DejaVu Sans Mono", 13, true},
        {"No Such Face", 10, "Liberation Sans", 13, false},
    };
    for (const Row& r : rows) {
        page.setFontName(r.face);
        page.setFontSize(r.points);
        const QFontInfo info(page.font());
        EXPECT_EQ(info.family().toStdString(), r.family) << r.face;
        EXPECT_EQ(info.pixelSize(), r.pixels) << r.face;
        EXPECT_EQ(info.bold(), r.bold) << r.face;
    }
}

TEST(PixelPage, TextIsDrawnUnblendedWithinItsMeasure) {
    const auto owner = greyPage(80, 24);
    PixelPage& page = *owner;
    page.setFontName("Arial");
    page.setFontSize(10);
    page.setFontBold(true);
    page.setForeColor(kRed);
    page.setCurrentX(3);
    page.setCurrentY(2);
    // Windows-1252 bytes: "Caf" and e with acute accent, then a bullet.
    const std::string text = "Caf\xE9 \x95";
    const double width = page.textWidth(text);
    const double height = page.textHeight(text);
    page.print(text);
    EXPECT_DOUBLE_EQ(page.currentX(), 3 + width);
    EXPECT_EQ(width, std::floor(width)); // whole pixels, as the screen measures
    int inked = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x) {
            const QRgb p = page.image().pixel(x, y);
            ASSERT_TRUE(p == rgb(kGrey) || p == rgb(kRed)) << x << "," << y;
            if (p == rgb(kRed)) {
                ++inked;
                EXPECT_GE(x, 3);
                EXPECT_LT(x, 3 + width);
                EXPECT_GE(y, 2);
                EXPECT_LT(y, 2 + height);
            }
        }
    EXPECT_GT(inked, 20);
}

// Many small tiles are drawn in one go: the result is the same as drawing
// every tile in turn.
TEST(PixelPage, TilesMatchTileByTileDrawing) {
    QImage tile(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            tile.setPixel(x, y, qRgb(x * 30, y * 50, (x * y) % 256));
    for (int dpm : {3780, 2835}) { // 96 and 72 dpi: the second is stretched
        tile.setDotsPerMeterX(dpm);
        tile.setDotsPerMeterY(dpm);
        const int w = dpm == 3780 ? 7 : 9, h = dpm == 3780 ? 5 : 7;
        const auto owner = greyPage(40, 31);
        PixelPage& page = *owner;
        page.paintTiles(tile, w, h, 31 / h + 1, 40 / w);
        QImage expected(40, 31, QImage::Format_RGB32);
        expected.fill(rgb(kGrey));
        {
            QPainter p(&expected);
            for (int r = 0; r <= 31 / h + 1; ++r)
                for (int c = 0; c <= 40 / w; ++c)
                    p.drawImage(QRect(c * w, r * h, w, h), tile);
        }
        EXPECT_EQ(page.image(), expected) << dpm;
    }
}

} // namespace
} // namespace zel::html
