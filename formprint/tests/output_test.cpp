// The form's output on its own: the preview's scale and page boxes, the
// printer's offsets and paper, and that the preview draws what the paper
// gets, only smaller.
#include "formprint/tests/FormTestSupport.h"
#include "platform/drawtarget/tests/PdfProbe.h"

#include <QCoreApplication>
#include <QLabel>

#include <cmath>

namespace {

using zel::formprint::clsFormSpool;
using zel::formprint::PVForm;

class Output : public formtest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        plugin = makePlugin();
        // The start command that makes the document; its bytes come here.
        int32_t result = 0;
        plugin->EscTreeProcess(1, nullptr, &result);
    }
    void TearDown() override {
        plugin->DestroyClass();
        plugin = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FormFixture::TearDown();
    }
    zel::formprint::PrintPreview& doc() { return *plugin->document(); }
    zel::formprint::modPrintPreview& module() { return plugin->module(); }
    void load(std::initializer_list<std::string> lines) {
        doc().PVInit();
        const std::string bytes = formtest::records(lines);
        std::string line;
        for (char c : bytes) {
            if (c == '\r')
                continue;
            if (c == '\n') {
                module().StoreRecord(line);
                line.clear();
            } else {
                line += c;
            }
        }
    }
    void print() {
        doc().PrintType(1);
        doc().PVEndDoc();
    }
    void preview() {
        doc().PrintType(3);
        doc().PVEndDoc();
    }
    // A preview in a window of the given inner size in inches.
    PVForm& previewIn(double widthIn, double heightIn) {
        preview();
        PVForm* w = plugin->output().window();
        EXPECT_TRUE(w);
        w->resize(int(std::lround(widthIn * 96)), int(std::lround(heightIn * 96)));
        // The window system tells the window its new size through the
        // event loop.
        QCoreApplication::processEvents();
        clock.advance(PVForm::kRefreshMs);
        return *w;
    }

    zel::ZelPtr<clsFormSpool> plugin;
};

TEST_F(Output, ThePageFillsAWindowSevenByTenInchesAcross) {
    load({"TEXT|in:1|in:1|||||x"});
    PVForm& w = previewIn(7, 10);
    // Height ratio 9.5 / 11 = 0.8636, width ratio 7 / 8.5 = 0.8235.
    EXPECT_NEAR(module().renderState().previewScale, 0.8235, 0.0001);
    EXPECT_EQ(w.box(0)->width(), 672);                      // 7 inches
    EXPECT_NEAR(w.box(0)->height(), 11 * 0.8235 * 96, 1.0); // 9.06 inches
    EXPECT_EQ(w.box(0)->pos(), QPoint(8, 48));
    // Landscape turns the box.
    doc().Orientation(2);
    w.resize(w.width(), w.height() + 1);
    QCoreApplication::processEvents();
    clock.advance(PVForm::kRefreshMs);
    EXPECT_GT(w.box(0)->width(), w.box(0)->height());
}

TEST_F(Output, PrinterMarginsGiveTheOffsets) {
    load({"TEXT|in:1|in:1|||||x"});
    printerMarginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35); // a quarter inch
    struct Case {
        int orientation;
    } cases[] = {{1}, {2}};
    for (const Case& c : cases) {
        doc().Orientation(int16_t(c.orientation));
        print();
        EXPECT_NEAR(module().renderState().OffsetX, 360, 0.5) << c.orientation;
        EXPECT_NEAR(module().renderState().OffsetY, 360, 0.5) << c.orientation;
        EXPECT_EQ(module().renderState().previewScale, 1);
    }
    // The text lands an inch from the paper's corner, whatever the margins.
    const auto words = pdfprobe::words(QString::fromStdString(printedPdf(1)));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0].xMin, 72, 1.5);
}

// The paper the printer gets is the paper the document measures: for the
// codes where the common names differ, and Legal.
TEST_F(Output, ThePrinterGetsTheDocumentsPaper) {
    load({"TEXT|in:1|in:1|||||x"});
    const int codes[] = {5, 7, 9, 13, 14, 39};
    int n = 0;
    for (int code : codes) {
        doc().PaperSize(int16_t(code));
        print();
        const auto size = pdfprobe::pageSize(QString::fromStdString(printedPdf(++n)));
        EXPECT_NEAR(size.width, doc().PaperWidth() * 72, 1.0) << "code " << code;
        EXPECT_NEAR(size.height, doc().PaperHeight() * 72, 1.0) << "code " << code;
        EXPECT_EQ(papers.back().paperCode, code);
    }
    doc().PaperSize(9);
    EXPECT_NEAR(doc().PaperWidth(), 8.2677, 0.0001);
    EXPECT_NEAR(doc().PaperHeight(), 11.6929, 0.0001);
    // A paper of the document's own size.
    doc().PaperWidth(5);
    doc().PaperHeight(7);
    print();
    const auto size = pdfprobe::pageSize(QString::fromStdString(printedPdf(++n)));
    EXPECT_NEAR(size.width, 360, 1.0);
    EXPECT_NEAR(size.height, 504, 1.0);
}

// The leftmost and topmost dark pixel of an image region, in pixels.
QPoint inkCorner(const QImage& image, QRect region) {
    QPoint best(INT_MAX, INT_MAX);
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                best.setX(std::min(best.x(), x));
                best.setY(std::min(best.y(), y));
            }
    return best;
}

// Centred text is centred by the paper's measures in the preview too: it
// lands where it does on paper, only scaled.
TEST_F(Output, CentredTextLandsWhereItDoesOnPaper) {
    struct Case {
        const char* record;
        double yIn;
    } cases[] = {
        {"TEXT|C|in:1||12|||Centred on the page", 1},
        {"TEXT|C:in:1-in:4|in:3||12|||Between", 3},
    };
    for (const Case& c : cases) {
        load({c.record});
        print();
        const auto words =
            pdfprobe::words(QString::fromStdString(printedPdf(int(printersAsked.size()))));
        ASSERT_FALSE(words.empty()) << c.record;
        const double paperIn = words[0].xMin / 72.0;

        PVForm& w = previewIn(7, 10);
        const double scale = module().renderState().previewScale;
        const QImage page = w.box(0)->pixmap().toImage();
        const int top = int(c.yIn * scale * 96);
        const QPoint ink = inkCorner(page, QRect(0, top, page.width(), int(0.3 * 96)));
        ASSERT_NE(ink.x(), INT_MAX) << c.record;
        const double previewIn = ink.x() / 96.0 / scale;
        EXPECT_NEAR(previewIn, paperIn, 0.08) << c.record;
    }
}

// The preview runs over to a new page where the paper does.
TEST_F(Output, PreviewAndPaperBreakPagesAlike) {
    load({"TEXT|in:1|in:1|||||One", "TEXT|in:1|in:10.8|||||Over", "TEXT|in:1|in:10|||||Fits"});
    print();
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(printedPdf(1))), 2);
    PVForm& w = previewIn(7, 10);
    EXPECT_EQ(w.boxCount(), 2);
}

// Each rendering starts with the pen at the corner: a form whose first text
// has no X prints the same twice, and its preview the same after a redraw.
TEST_F(Output, EveryRenderingStartsAtTheCorner) {
    load({"TEXT||in:1|||||First", "TEXT|in:3|in:2|||||Second"});
    print();
    print();
    const auto one = pdfprobe::words(QString::fromStdString(printedPdf(1)));
    const auto two = pdfprobe::words(QString::fromStdString(printedPdf(2)));
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(one[0].xMin, two[0].xMin, 0.5);
    EXPECT_LT(two[0].xMin, 72);
}

TEST_F(Output, DiscardingClosesTheWindowAndLeavesOneEmptyPage) {
    load({"TEXT|in:1|in:10.8|||||Over"});
    preview();
    ASSERT_TRUE(plugin->output().window());
    doc().PVKillDoc();
    EXPECT_FALSE(plugin->output().window());
    EXPECT_EQ(doc().Page(), 1);
    preview();
    PVForm* w = plugin->output().window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->boxCount(), 1) << "no records are drawn";
}

} // namespace
