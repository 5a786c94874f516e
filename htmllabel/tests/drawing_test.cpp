// The drawing routines the layout shares: inline tags on the single current
// font, the drawing-font reset, bevel frames and the tiled background.
#include "htmllabel/LayoutAbort.h"
#include "htmllabel/PageDrawing.h"
#include "htmllabel/PixelPage.h"
#include "htmllabel/tests/RecordingSurface.h"
#include "platform/colours/SystemColours.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace zel::html {
namespace {

using test::RecordingSurface;

// A document on a recording surface, at the point where a layout pass has
// reset the drawing font and its line height and indentation step.
struct Flow {
    LabelFields fields;
    RecordingSurface page;
    LoadImageHandler loader;
    PageDrawing drawing{fields, page, loader};
    float base = 0;
    int32_t lineHeight = 0;
    int32_t indent = 0;
    bool linkStart = false;

    explicit Flow(std::string_view html) {
        fields.document = loadDocument(html, fields.loadOptions());
        drawing.mResetDrawingFont();
        base = fields.msngDefaultFontSize;
        lineHeight = drawing.standardLineHeight();
        indent = drawing.indentUnit();
        page.clearCalls();
    }

    int16_t indexOf(std::string_view tagText) const {
        for (const HTMLElement& rec : fields.document.mElements)
            if (rec.blnIsTag && rec.strText == tagText)
                return rec.intIndex;
        ADD_FAILURE() << "no tag " << tagText;
        return 0;
    }

    void apply(int16_t index) {
        drawing.mApplyInlineTag(index, base, lineHeight, indent, linkStart);
    }

    // Every tag in document order, up to and including the first one
    // written as tagText.
    void applyThrough(std::string_view tagText) {
        const int16_t last = indexOf(tagText);
        for (int16_t i = 0; i <= last; ++i)
            if (fields.document.mElements[static_cast<size_t>(i)].blnIsTag)
                apply(i);
    }

    // "b1 i0 u0 #0000FF 12.4pt Arial base=12.4 lh=23 iu=17 link0"
    std::string state() const {
        std::ostringstream s;
        s << "b" << page.fontBold() << " i" << page.fontItalic() << " u" << page.fontUnderline()
          << " " << RecordingSurface::colourText(page.foreColor()) << " " << page.fontSize()
          << "pt " << page.fontName() << " base=" << base << " lh=" << lineHeight
          << " iu=" << indent << " link" << linkStart;
        return s.str();
    }
};

// Recording metrics: 10 points are 13 pixels, a byte 6.5 wide, a text 15
// high, so lh = 15 + 4 spacing = 19 and iu = 2 x 6.5 = 13. FONT SIZE=5 is
// 12.4 points: 17 pixels, lh 23, iu 17. SIZE=2 is 8.8 points: 12 pixels,
// lh 18, iu 12.
TEST(InlineTags, OneCurrentFontAndNoStyleStack) {
    struct Row {
        const char* html;
        const char* through;
        const char* state;
    };
    const Row rows[] = {
        // Closing FONT inside B: bold off, though the B is still open; the
        // line height and indentation step stay as FONT set them.
        {"<b><font size=5>x</font>y</b>", "<font size=5>",
         "b1 i0 u0 #000000 12.4pt Arial base=12.4 lh=23 iu=17 link0"},
        {"<b><font size=5>x</font>y</b>", "</font>",
         "b0 i0 u0 #000000 10pt Arial base=10 lh=23 iu=17 link0"},
        // Closing BIG or SMALL: bold off, the base size, measures anew.
        {"<b><big>x</big>y</b>", "<big>", "b1 i0 u0 #000000 11pt Arial base=10 lh=19 iu=13 link0"},
        {"<b><big>x</big>y</b>", "</big>", "b0 i0 u0 #000000 10pt Arial base=10 lh=19 iu=13 link0"},
        {"<b><small>x</small>y</b>", "</small>",
         "b0 i0 u0 #000000 10pt Arial base=10 lh=19 iu=13 link0"},
        {"<font size=5><big>x</big>y", "</big>",
         "b0 i0 u0 #000000 12.4pt Arial base=12.4 lh=23 iu=17 link0"},
        // After /A inside a coloured FONT: the document's text colour.
        {"<font color=red><a href=x>x</a>y</font>", "<a href=x>",
         "b0 i0 u0 #FF0000 10pt Arial base=10 lh=19 iu=13 link1"},
        {"<font color=red><a href=x>x</a>y</font>", "</a>",
         "b0 i0 u0 #000000 10pt Arial base=10 lh=19 iu=13 link0"},
        {"<body text=green link=lime><font color=red><a>x</a>y", "<a>",
         "b0 i0 u0 #00FF00 10pt Arial base=10 lh=19 iu=13 link1"},
        {"<body text=green link=lime><font color=red><a>x</a>y", "</a>",
         "b0 i0 u0 #008000 10pt Arial base=10 lh=19 iu=13 link0"},
        {"<u><a href=x>x</a>", "</a>", "b0 i0 u0 #000000 10pt Arial base=10 lh=19 iu=13 link0"},
        // Closing FONT returns to the defaults, whatever was around it.
        {"<i><u><font face=Verdana size=2 color=red>x</font>",
         "<font face=Verdana size=2 color=red>",
         "b0 i1 u1 #0000FF 8.8pt Verdana base=8.8 lh=18 iu=12 link0"},
        {"<i><u><font face=Verdana size=2 color=red>x</font>", "</font>",
         "b0 i0 u0 #000000 10pt Arial base=10 lh=18 iu=12 link0"},
        // Closing B changes only bold; SUB and SUP change nothing.
        {"<font size=5><b>x</b>", "</b>",
         "b0 i0 u0 #000000 12.4pt Arial base=12.4 lh=23 iu=17 link0"},
        {"<b><sub>x</sub><sup>y</sup>", "</sup>",
         "b1 i0 u0 #000000 10pt Arial base=10 lh=19 iu=13 link0"},
        {"<em><strong>x</strong>", "</strong>",
         "b0 i1 u0 #000000 10pt Arial base=10 lh=19 iu=13 link0"},
    };
    for (const Row& r : rows) {
        Flow f(r.html);
        f.applyThrough(r.through);
        EXPECT_EQ(f.state(), r.state) << r.html << " through " << r.through;
    }
}

// The line height and indentation step are measured again only after FONT,
// closing BIG and closing SMALL.
TEST(InlineTags, MeasuresAgainOnlyWhereTheTagSaysSo) {
    Flow f("<b></b><i></i><u></u><font size=4></font><a href=x></a><big></big><small></small>"
           "<sub></sub><sup></sup><span></span>");
    const std::map<std::string, int> measured = {
        {"<font size=4>", 1}, {"</big>", 1}, {"</small>", 1}};
    for (const HTMLElement& rec : f.fields.document.mElements) {
        if (!rec.blnIsTag)
            continue;
        f.page.clearCalls();
        f.apply(rec.intIndex);
        const auto it = measured.find(rec.strText);
        const size_t expected = it == measured.end() ? 0 : 1;
        EXPECT_EQ(f.page.callsOf({"textHeight X"}).size(), expected) << rec.strText;
        EXPECT_EQ(f.page.callsOf({"textWidth W"}).size(), expected) << rec.strText;
    }
}

// A size the surface refuses (no pixel at all, or past the largest font) is
// skipped by FONT, whose other settings are still made, and ends the flow
// for BIG, SMALL and their closings.
TEST(InlineTags, RefusedSizes) {
    {
        Flow f("<font face=Verdana size=-8.3 color=red>x");
        f.applyThrough("<font face=Verdana size=-8.3 color=red>");
        EXPECT_EQ(f.state(), "b0 i0 u0 #0000FF 10pt Verdana base=0.04 lh=19 iu=13 link0");
        EXPECT_EQ(f.page.callsOf({"fontSize"}),
                  (std::vector<std::string>{"fontSize refused 0.04"}));
    }
    {
        Flow f("<font size=2000 color=blue>x");
        f.applyThrough("<font size=2000 color=blue>");
        EXPECT_EQ(f.state(), "b0 i0 u0 #FF0000 10pt Arial base=2406.4 lh=19 iu=13 link0");
    }
    struct Row {
        const char* html;
        const char* failing;
    };
    const Row rows[] = {
        {"<small size=-8.3>x", "<small size=-8.3>"},
        {"<big size=2000>x", "<big size=2000>"},
        // The base size FONT stored is refused when closing BIG returns to it.
        {"<font size=-8.3><big>x</big>", "</big>"},
    };
    for (const Row& r : rows) {
        Flow f(r.html);
        const int16_t failing = f.indexOf(r.failing);
        for (int16_t i = 0; i < failing; ++i)
            if (f.fields.document.mElements[static_cast<size_t>(i)].blnIsTag)
                f.apply(i);
        try {
            f.apply(failing);
            ADD_FAILURE() << r.html << ": no abort";
        } catch (const LayoutAbort& e) {
            EXPECT_EQ(e.number(), kErrInvalidPropertyValue) << r.html;
        }
    }
}

TEST(InlineTags, ElementOutsideTheDocumentAborts) {
    Flow f("<b>x</b>");
    for (int16_t bad :
         {int16_t(-1), int16_t(f.fields.document.mintElementCount()), int16_t(32767)}) {
        try {
            f.apply(bad);
            ADD_FAILURE() << bad;
        } catch (const LayoutAbort& e) {
            EXPECT_EQ(e.number(), kErrSubscript);
        }
    }
}

TEST(ResetDrawingFont, DefaultsAndTheTextColour) {
    Flow f("<body text=navy><b><i><font size=6 color=red face=Courier>x");
    f.applyThrough("<font size=6 color=red face=Courier>");
    f.page.clearCalls();
    f.drawing.mResetDrawingFont();
    EXPECT_EQ(f.page.calls(),
              (std::vector<std::string>{"fontName Arial", "fontSize 10", "bold 0", "italic 0",
                                        "underline 0", "foreColor #800000"}));
    // A default size the surface refuses ends the reset after the face.
    f.fields.msngDefaultFontSize = 0.2f;
    f.page.clearCalls();
    EXPECT_THROW(f.drawing.mResetDrawingFont(), LayoutAbort);
    EXPECT_EQ(f.page.calls(), (std::vector<std::string>{"fontName Arial", "fontSize refused 0.2"}));
}

// ---- bevels ----

// The pixels a recorded line covers: its start, not its end.
std::vector<std::pair<int, int>> linePixels(const std::string& call) {
    int x1, y1, x2, y2;
    EXPECT_EQ(std::sscanf(call.c_str(), "line %d,%d-%d,%d", &x1, &y1, &x2, &y2), 4) << call;
    std::vector<std::pair<int, int>> out;
    const int dx = (x2 > x1) - (x2 < x1), dy = (y2 > y1) - (y2 < y1);
    EXPECT_TRUE(dx == 0 || dy == 0) << call;
    for (int x = x1, y = y1; x != x2 || y != y2; x += dx, y += dy)
        out.emplace_back(x, y);
    return out;
}

// The four lines cover the outline and nothing else; the bottom line's
// extra pixel takes in the bottom-right corner. Only the top-left corner is
// reached twice, by the two top-left lines, which share their colour.
TEST(Bevel, EveryOutlinePixelOnce) {
    struct Box {
        int x1, y1, x2, y2;
    };
    for (const Box b : {Box{2, 3, 10, 8}, Box{0, 0, 1, 1}, Box{5, 5, 5, 5}, Box{0, 2, 30, 3}}) {
        for (bool sunken : {false, true}) {
            Flow f("x");
            f.drawing.mDrawBevel(sunken, b.x1, b.y1, b.x2, b.y2);
            std::map<std::pair<int, int>, std::set<std::string>> colours;
            std::map<std::pair<int, int>, int> count;
            for (const std::string& call : f.page.callsOf({"line"}))
                for (const auto& p : linePixels(call)) {
                    ++count[p];
                    colours[p].insert(call.substr(call.rfind(' ')));
                }
            std::set<std::pair<int, int>> outline;
            for (int x = b.x1; x <= b.x2; ++x)
                outline.insert({x, b.y1}), outline.insert({x, b.y2});
            for (int y = b.y1; y <= b.y2; ++y)
                outline.insert({b.x1, y}), outline.insert({b.x2, y});
            EXPECT_EQ(count.size(), outline.size()) << b.x1 << "," << b.y1;
            for (const auto& [p, n] : count) {
                EXPECT_TRUE(outline.count(p)) << p.first << "," << p.second;
                const bool topLeft = p == std::make_pair(b.x1, b.y1) && b.x1 < b.x2 && b.y1 < b.y2;
                EXPECT_EQ(n, topLeft ? 2 : 1) << p.first << "," << p.second;
                EXPECT_EQ(colours[p].size(), 1u) << p.first << "," << p.second;
            }
        }
    }
}

// The frame on the pixel page: L the light edge, D the dark edge.
std::vector<std::string> frame(PixelPage& page, Colour light, Colour dark) {
    std::vector<std::string> rows;
    const QImage& image = page.image();
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            row += p == zel::colours::toQColor(page.backColor()).rgb() ? '.'
                   : p == zel::colours::toQColor(light).rgb()          ? 'L'
                   : p == zel::colours::toQColor(dark).rgb()           ? 'D'
                                                                       : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Bevel, RaisedAndSunkenPixels) {
    const std::vector<std::string> raised = {
        "........", ".LLLLD..", ".L...D..", ".L...D..", ".DDDDD..", "........",
    };
    const std::vector<std::string> sunken = {
        "........", ".DDDDL..", ".D...L..", ".D...L..", ".LLLLL..", "........",
    };
    struct Row {
        Colour page;
        Colour light; // what the light edge must be
    };
    const Row rows[] = {
        {0xC0C0C0, kWhite},
        // On a page stored as exactly white the light edge is the button
        // face, or it would vanish.
        {kWhite, kSystemButtonFace},
        // The test is on the stored value: a system colour that shows as
        // white still gets white light edges.
        {zel::colours::systemColour(zel::colours::kWindow), kWhite},
    };
    for (const Row& r : rows) {
        for (bool isSunken : {false, true}) {
            LabelFields fields;
            PixelPage page(8, 6);
            LoadImageHandler none;
            PageDrawing drawing(fields, page, none);
            page.setBackColor(r.page);
            page.setForeColor(0x123456);
            drawing.mDrawBevel(isSunken, 1, 1, 5, 4);
            std::vector<std::string> expected = isSunken ? sunken : raised;
            if (zel::colours::resolveColour(r.light) == zel::colours::resolveColour(r.page))
                for (std::string& row : expected) // a white edge on white shows as page
                    for (char& c : row)
                        c = c == 'L' ? '.' : c;
            EXPECT_EQ(frame(page, r.light, kButtonShadow), expected)
                << std::hex << r.page << " sunken " << isSunken;
            EXPECT_EQ(page.foreColor(), 0x123456u);
        }
    }
}

// ---- background ----

QImage tileOf(int width, int height, int dotsPerMetre = 3780) {
    QImage tile(width, height, QImage::Format_RGB32);
    tile.fill(qRgb(0, 160, 0));
    tile.setPixel(0, 0, qRgb(255, 0, 0));
    tile.setDotsPerMeterX(dotsPerMetre);
    tile.setDotsPerMeterY(dotsPerMetre);
    return tile;
}

struct Background {
    LabelFields fields;
    std::string asked;
    QImage answer;
    LoadImageHandler loader = [this](const std::string& source, QImage& image) {
        asked = source;
        image = answer;
    };
};

TEST(BackgroundPicture, TilesFromTheTopLeftPastTheEdges) {
    Background bg;
    bg.fields.document = loadDocument("<body background='paper.bmp'>x", bg.fields.loadOptions());
    bg.answer = tileOf(30, 20);
    RecordingSurface page(100, 100);
    PageDrawing drawing(bg.fields, page, bg.loader);
    drawing.mDrawBackground();
    EXPECT_EQ(bg.asked, "paper.bmp");
    // Rows = 100/20 + 1 = 6 and Columns = 100/30 rounded = 3: rows 0 to 6
    // and columns 0 to 3.
    std::vector<std::string> expected;
    for (int r = 0; r <= 6; ++r)
        for (int c = 0; c <= 3; ++c)
            expected.push_back("picture 30x20 @" + std::to_string(c * 30) + "," +
                               std::to_string(r * 20) + " 30x20");
    EXPECT_EQ(page.callsOf({"picture"}), expected);
}

TEST(BackgroundPicture, PixelsOfTheTiledPage) {
    Background bg;
    bg.fields.document = loadDocument("<body background=t>x", bg.fields.loadOptions());
    PixelPage page(100, 100);
    PageDrawing drawing(bg.fields, page, bg.loader);
    // A 72-dpi picture of 30 x 20 pixels is 40 x 27 pixels on the page.
    bg.answer = tileOf(30, 20, 2835);
    EXPECT_EQ(pictureWidthHimetric(bg.answer), 1058);
    EXPECT_EQ(pictureHeightHimetric(bg.answer), 705);
    drawing.mDrawBackground();
    const QImage& image = page.image();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool corner = x % 40 == 0 && y % 27 == 0;
            ASSERT_EQ(image.pixel(x, y), corner ? qRgb(255, 0, 0) : qRgb(0, 160, 0))
                << x << "," << y;
        }
}

TEST(BackgroundPicture, NoPictureNothingDrawn) {
    Background bg;
    RecordingSurface page(50, 50);
    PageDrawing drawing(bg.fields, page, bg.loader);
    drawing.mDrawBackground(); // the host leaves the picture empty
    LoadImageHandler none;
    PageDrawing unhandled(bg.fields, page, none);
    unhandled.mDrawBackground();
    EXPECT_TRUE(page.calls().empty());
}

TEST(BackgroundPicture, FailuresEndThePass) {
    struct Row {
        const char* what;
        QImage picture;
        int pageHeight;
        int number;
    };
    const Row rows[] = {
        // A tile that comes out as no pixel wide or high: nothing to divide by.
        {"zero width", tileOf(1, 30, 1000000), 100, kErrDivisionByZero},
        {"zero height",
         [] {
             QImage i = tileOf(30, 1);
             i.setDotsPerMeterY(1000000);
             return i;
         }(),
         100, kErrDivisionByZero},
        // More rows than a 16-bit count holds.
        {"row overflow", tileOf(1, 1), 40000, 6},
    };
    for (const Row& r : rows) {
        Background bg;
        bg.answer = r.picture;
        RecordingSurface page(10, r.pageHeight);
        PageDrawing drawing(bg.fields, page, bg.loader);
        try {
            drawing.mDrawBackground();
            ADD_FAILURE() << r.what << ": no abort";
        } catch (const LayoutAbort& e) {
            EXPECT_EQ(e.number(), r.number) << r.what;
        }
        EXPECT_TRUE(page.callsOf({"picture"}).empty()) << r.what;
    }
    // A host handler that throws ends the pass too, and goes no further.
    LabelFields fields;
    RecordingSurface page(10, 10);
    LoadImageHandler throwing = [](const std::string&, QImage&) {
        throw std::runtime_error("no such file");
    };
    PageDrawing drawing(fields, page, throwing);
    EXPECT_THROW(drawing.mDrawBackground(), LayoutAbort);
}

} // namespace
} // namespace zel::html
