// The page a refresh paints: its pixels, the page bound, the budget of all
// labels' pages, and LoadImage handlers that act on the label mid-pass.
#include "htmllabel/HTMLLabel.h"
#include "htmllabel/LayoutAbort.h"
#include "htmllabel/PageBound.h"
#include "htmllabel/PixelPage.h"
#include "htmllabel/tests/RecordingSurface.h"
#include "platform/colours/SystemColours.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zel::html {
namespace {

QRgb rgb(Colour c) {
    return zel::colours::toQColor(c).rgb();
}

const QImage& pageImage(HTMLLabel& label) {
    return dynamic_cast<PixelPage&>(label.page()).image();
}

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// A flat label of the given size without a frame: without scrolling its
// viewport is the whole control.
std::unique_ptr<HTMLLabel> labelOf(int width, int height) {
    auto label = std::make_unique<HTMLLabel>();
    label->setAppearance(0);
    label->resize(width, height);
    return label;
}

QSize viewportOf(const HTMLLabel& label) {
    return label.viewport()->size();
}

// ---- the bound and the budget ----

TEST(PageBound, Bounds) {
    struct Row {
        PageSize viewport;
        int32_t pageWidth;
        int32_t widthBound, heightBound;
    };
    const Row rows[] = {
        {{300, 200}, 300, 8192, 200 + 32767},
        // 32 million pixels over the width, once that is below the scroll
        // bound.
        {{300, 200}, 8192, 8192, 3906},
        {{300, 200}, 1000, 8192, 32000},
        // Never below the viewport.
        {{10000, 5000}, 10000, 10000, 5000},
        {{0, 0}, 0, 8192, 32767},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(pageWidthBound(r.viewport), r.widthBound) << r.pageWidth;
        EXPECT_EQ(pageHeightBound(r.viewport, r.pageWidth), r.heightBound) << r.pageWidth;
    }
}

// A share holds its bytes in the process's total until it is resized or
// destroyed; a page that would pass the budget is cut to the viewport.
TEST(PageBound, SharesAndTheBudget) {
    const int64_t before = pageBytesInUse();
    {
        test::RecordingSurface a(100, 50), b(10, 10);
        EXPECT_EQ(pageBytesInUse() - before, 4 * (5000 + 100));
        a.resize(20, 10);
        EXPECT_EQ(pageBytesInUse() - before, 4 * (200 + 100));
        EXPECT_EQ(a.share().bytes(), 800);
    }
    EXPECT_EQ(pageBytesInUse(), before);

    const PageSize viewport{300, 200};
    PageShare held;
    held.hold(pageBytes(viewport));
    const int64_t room = kPageBudgetBytes - pageBytesInUse() + held.bytes();
    struct Row {
        PageSize measured;
        PageSize image;
    };
    const Row rows[] = {
        {{300, 200}, {300, 200}},
        {{100, 50}, {300, 200}}, // never smaller than the viewport
        {{300, static_cast<int32_t>(room / 1200)}, {300, static_cast<int32_t>(room / 1200)}},
        {{300, static_cast<int32_t>(room / 1200) + 1}, {300, 200}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(pageImageSize(held, viewport, r.measured), r.image) << r.measured.height;
}

// ---- pixels ----

// A picture the host does not supply: a 24 x 24 hole in a one-pixel sunken
// frame, two pixels (HSPACE, VSPACE) in from the pen at the top-left.
TEST(PagePixels, PicturePlaceholderWithItsSunkenFrame) {
    auto label = labelOf(60, 40);
    ASSERT_TRUE(label->setDocumentHTML("<img>").ok());
    label->Refresh();
    const QImage& image = pageImage(*label);
    ASSERT_EQ(image.size(), QSize(60, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inFrame = x >= 6 && x <= 31 && y >= 6 && y <= 31;
            const bool outline = inFrame && (x == 6 || x == 31 || y == 6 || y == 31);
            const bool dark = outline && x < 31 && y < 31;
            const Colour expect = !outline ? kSystemButtonFace : dark ? kButtonShadow : kWhite;
            ASSERT_EQ(image.pixel(x, y), rgb(expect)) << x << "," << y;
        }
}

// A supplied picture is stretched to the WIDTH and HEIGHT given, pixel for
// pixel, without a frame.
TEST(PagePixels, SuppliedPictureStretched) {
    auto label = labelOf(60, 40);
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    label->setLoadImage([&](const std::string& source, QImage& image) {
        if (source == "p.bmp")
            image = picture;
    });
    ASSERT_TRUE(label->setDocumentHTML("<img src=p.bmp width=40 height=20>").ok());
    label->Refresh();
    const QImage& image = pageImage(*label);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inPicture = x >= 6 && x < 46 && y >= 6 && y < 26;
            const QRgb expect = !inPicture ? rgb(kSystemButtonFace)
                                : x < 26   ? qRgb(255, 0, 0)
                                           : qRgb(0, 0, 255);
            ASSERT_EQ(image.pixel(x, y), expect) << x << "," << y;
        }
}

// The measuring pass leaves no pixel on the page, not even its clearing,
// though it moves the print position as drawing would.
TEST(PagePixels, MeasuringPassLeavesNoPixel) {
    LabelFields fields;
    fields.document = loadDocument("aa<hr><img><p>bb", fields.loadOptions());
    PixelPage page(60, 40);
    page.setBackColor(0x00FF00);
    const LoadImageHandler none;
    PageLayout layout(fields, page, none);
    layout.setViewport({60, 40});
    layout.mLayoutDocument(false);
    EXPECT_GT(page.currentX(), 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(page.image().pixel(x, y), qRgb(0, 255, 0)) << x << "," << y;
    layout.mLayoutDocument(true);
    EXPECT_EQ(page.image().pixel(59, 39), rgb(kSystemButtonFace));
}

bool anyInk(const QImage& image, int fromRow) {
    const QRgb back = rgb(kSystemButtonFace);
    for (int y = fromRow; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != back)
                return true;
    return false;
}

// A picture stretched far past the page is drawn only where it meets the
// page, at the scale of the whole.
TEST(PagePixels, HugePictureClippedToThePage) {
    auto label = labelOf(60, 40);
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 0, 255));
    label->setLoadImage([&](const std::string&, QImage& image) { image = picture; });
    ASSERT_TRUE(label->setDocumentHTML("<img width=2000000000 height=2000000000>").ok());
    label->Refresh();
    EXPECT_EQ(label->layout().passFailure().number, 0);
    const QImage& image = pageImage(*label);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const QRgb expect = x >= 6 && y >= 6 ? qRgb(255, 0, 0) : rgb(kSystemButtonFace);
            ASSERT_EQ(image.pixel(x, y), expect) << x << "," << y;
        }
}

// A document longer than the page bound is laid out to the bound and
// clipped there: the page is 32,767 pixels taller than the viewport, and
// text reaches its last rows.
TEST(PagePixels, LongDocumentClippedAtTheBound) {
    auto label = labelOf(200, 100);
    label->setEnableScroll(true);
    ASSERT_TRUE(label->setDocumentHTML(repeat("x<br>", 2500)).ok());
    label->Refresh();
    const QSize view = viewportOf(*label);
    EXPECT_EQ(view, QSize(200 - 17 - 2, 100 - 2)); // the bar and the flat frame's allowance
    EXPECT_EQ(label->fields().mlngPageHeight, view.height() + 32767);
    EXPECT_EQ(label->fields().mlngPageWidth, view.width());
    const QImage& image = pageImage(*label);
    EXPECT_EQ(image.size(), QSize(view.width(), view.height() + 32767));
    EXPECT_TRUE(anyInk(image, image.height() - 40));
    EXPECT_TRUE(label->refreshStatus().ok());
}

// Table and cell frames and backgrounds at their exact pixels. Empty cells
// in a row 20 high keep the layout free of font metrics: the table (188
// wide, cell spacing and padding 2) starts at 4,4, its first row at 4 +
// border + 2; the cells are 50 and 132 wide. Expected pixels are listed as
// filled rectangles (both corners included), later ones over earlier.
TEST(PagePixels, TableFramesAndBackgrounds) {
    struct Fill {
        int left, top, right, bottom;
        Colour colour;
    };
    const Colour green = 0x00FF00, red = 0x0000FF, blue = 0xFF0000;
    const Colour light = kWhite, dark = kButtonShadow;
    struct Row {
        const char* html;
        std::vector<Fill> fills;
    };
    const Row rows[] = {
        {"<table border=1 bgcolor=#00FF00><tr height=20><td width=50 bgcolor=#FF0000></td>"
         "<td></td></tr></table>",
         {
             // The table's background, to the spacing below its height 25.
             {4, 4, 191, 30, green},
             // Its raised frame, 4,4 to 193,30.
             {4, 4, 192, 4, light},
             {4, 4, 4, 29, light},
             {193, 4, 193, 29, dark},
             {4, 30, 193, 30, dark},
             // The first cell's background, inside its frame.
             {8, 8, 55, 26, red},
             // The cells' sunken frames, 7,7 to 56,27 and 59,7 to 190,27.
             {7, 7, 55, 7, dark},
             {7, 7, 7, 26, dark},
             {56, 7, 56, 26, light},
             {7, 27, 56, 27, light},
             {59, 7, 189, 7, dark},
             {59, 7, 59, 26, dark},
             {190, 7, 190, 26, light},
             {59, 27, 190, 27, light},
         }},
        // Without a border the cells' backgrounds stop a pixel short, so the
        // table's shows between them and below them.
        {"<table bgcolor=#00FF00><tr height=20><td width=50 bgcolor=#FF0000></td>"
         "<td bgcolor=#0000FF></td></tr></table>",
         {
             {4, 4, 191, 27, green},
             {6, 6, 55, 25, red},
             {58, 6, 189, 25, blue},
         }},
    };
    for (const Row& r : rows) {
        auto label = labelOf(200, 100);
        ASSERT_TRUE(label->setDocumentHTML(r.html).ok());
        label->Refresh();
        EXPECT_EQ(label->layout().passFailure().number, 0);
        QImage expect(200, 100, QImage::Format_RGB32);
        expect.fill(rgb(kSystemButtonFace));
        for (const Fill& f : r.fills)
            for (int y = f.top; y <= f.bottom; ++y)
                for (int x = f.left; x <= f.right; ++x)
                    expect.setPixel(x, y, rgb(f.colour));
        const QImage& image = pageImage(*label);
        ASSERT_EQ(image.size(), expect.size());
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ(image.pixel(x, y), expect.pixel(x, y)) << r.html << " " << x << "," << y;
    }
}

// ---- the budget of all labels ----

// As many labels as the help boxes of one terminal window, each with a
// document that asks for the largest page: together they hold no more than
// the budget and 51 pages of their viewport's size. A label destroyed gives
// its share back, and the next refresh can take it.
TEST(PageBudget, FiftyOneLabelsWithTheLargestPages) {
    const int64_t before = pageBytesInUse();
    const std::string largest = "<img width=8192 height=40000><br>x";
    std::vector<std::unique_ptr<HTMLLabel>> labels;
    for (int i = 0; i < 51; ++i) {
        labels.push_back(labelOf(300, 200));
        labels.back()->setEnableScroll(true);
        ASSERT_TRUE(labels.back()->setDocumentHTML(largest).ok());
    }
    // A refresh arranges the viewport: the vertical bar and the flat
    // frame's allowance come off, and the horizontal bar too where the page
    // is wider than the viewport.
    const PageSize viewport{300 - 17 - 2, 200 - 2};
    int64_t images = 0;
    int large = 0;
    for (auto& label : labels) {
        label->Refresh();
        const QImage& image = pageImage(*label);
        images += image.sizeInBytes();
        const bool cut = image.size() == QSize(viewport.width, viewport.height);
        large += cut ? 0 : 1;
        ASSERT_EQ(viewportOf(*label), QSize(viewport.width, viewport.height - (cut ? 0 : 17)));
        // The page size says what the page holds.
        EXPECT_EQ(label->fields().mlngPageWidth, image.width());
        EXPECT_EQ(label->fields().mlngPageHeight, image.height());
        if (!cut) {
            EXPECT_EQ(image.size(), QSize(8192, 3906));
        }
    }
    EXPECT_EQ(large, 2);
    EXPECT_LE(images, kPageBudgetBytes + 51 * pageBytes(viewport));
    EXPECT_LE(pageBytesInUse() - before, kPageBudgetBytes + 51 * pageBytes(viewport));
    EXPECT_EQ(pageBytesInUse() - before, images);

    // The first large page goes; a cut label's next refresh takes its room.
    labels.front().reset();
    HTMLLabel& cut = *labels.back();
    cut.Refresh();
    EXPECT_EQ(pageImage(cut).size(), QSize(8192, 3906));
    labels.clear();
    EXPECT_EQ(pageBytesInUse(), before);
}

// ---- LoadImage handlers that act on the label ----

// A handler runs in the middle of a pass: it cannot replace the document
// under the walk (the setter refuses), and a refresh it asks for does not
// start a second layout inside the first. Each IMG is asked for once in
// each of the two passes.
TEST(PageRefresh, LoadImageHandlerCannotReplaceTheDocument) {
    HTMLLabel label(std::make_unique<test::RecordingSurface>(200, 100));
    label.resize(200, 100);
    ASSERT_TRUE(label.setDocumentHTML("<img src=a><p>text<img src=b>").ok());
    std::vector<std::string> asked;
    std::vector<int> statuses;
    label.setLoadImage([&](const std::string& source, QImage&) {
        asked.push_back(source);
        statuses.push_back(label.setDocumentHTML("<p>other").number);
        statuses.push_back(label.setDefaultFontSize(20).number);
        label.Refresh();
    });
    label.Refresh();
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "a", "b"}));
    for (int status : statuses)
        EXPECT_EQ(status, 10);
    EXPECT_EQ(label.DocumentHTML(), "<HTML><BODY><img src=a><p>text<img src=b></BODY></HTML>");
    EXPECT_EQ(label.layout().passFailure().number, 0);
    // Once the refresh is over, the document can be replaced again.
    label.setLoadImage({});
    EXPECT_TRUE(label.setDocumentHTML("<p>other").ok());
    EXPECT_EQ(label.fields().document.mintElementCount(), 6);
}

// A handler that throws ends the pass where it stood; the control goes on.
TEST(PageRefresh, ThrowingLoadImageHandlerEndsThePass) {
    HTMLLabel label(std::make_unique<test::RecordingSurface>(200, 100));
    label.resize(200, 100);
    ASSERT_TRUE(label.setDocumentHTML("a<img src=a>b").ok());
    label.setLoadImage([](const std::string&, QImage&) { throw std::runtime_error("gone"); });
    label.Refresh();
    EXPECT_EQ(label.layout().passFailure().number, kErrInvalidCall);
    EXPECT_TRUE(label.refreshStatus().ok());
    auto& page = dynamic_cast<test::RecordingSurface&>(label.page());
    const std::vector<std::string> prints = page.callsOf({"print"});
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].substr(0, 8), "print a ");
}

} // namespace
} // namespace zel::html
