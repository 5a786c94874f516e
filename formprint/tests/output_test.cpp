// The form's output on its own: the preview's scale and page boxes, the
// printer's offsets and paper, and that the preview draws what the paper
// gets, only smaller.
#include "formprint/tests/FormTestSupport.h"
#include "platform/drawtarget/tests/PdfProbe.h"
#include "testsupport/WaitUntil.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include <climits>
#include <cmath>
#include <map>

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
    // Printed straight away: drawn off this thread, and out once the
    // output is idle.
    void print() {
        doc().PrintType(1);
        doc().PVEndDoc();
        EXPECT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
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
    EXPECT_EQ(w.pageView()->width(), 672);                      // 7 inches
    EXPECT_NEAR(w.pageView()->height(), 11 * 0.8235 * 96, 1.0); // 9.06 inches
    EXPECT_EQ(w.pageView()->pos(), QPoint(8, 48));
    // Landscape turns the box.
    doc().Orientation(2);
    w.resize(w.width(), w.height() + 1);
    QCoreApplication::processEvents();
    clock.advance(PVForm::kRefreshMs);
    EXPECT_GT(w.pageView()->width(), w.pageView()->height());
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
        const QImage page = w.pageView()->pixmap().toImage();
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
    EXPECT_EQ(w.pageCount(), 2);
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

// An invoice of 80 detail rows one row ("CH") below the other: the rows
// that do not fit the first page continue at the top of the second, one
// row apart, in the form's font and colour, and a box drawn after them
// keeps its place beside them.
TEST_F(Output, ALongFormContinuesOnTheNextPageAsItWasLaidOut) {
    std::vector<std::string> invoice{"FONTNAME|Times New Roman", "FONTSIZE|12",
                                     "BOX|in:0.5|in:0.5|in:7.5|in:1.5||1",
                                     "TEXT|in:1|in:1|||B||Invoice"};
    for (int row = 1; row <= 80; ++row) {
        const std::string name = "Row" + std::string(row < 10 ? "0" : "") + std::to_string(row);
        invoice.push_back(row == 1 ? "TEXT|in:1|in:2.7||||12|" + name : "TEXT|in:1|CH|||||" + name);
    }
    invoice.push_back("BOX|in:4.9|CH|in:2|285||1");
    invoice.push_back("TEXT|in:5||||B||Total");
    doc().PVInit();
    for (const std::string& r : invoice)
        module().StoreRecord(formtest::records({r}).substr(0, r.size()));
    print();
    const QString pdf = QString::fromStdString(printedPdf(1));
    ASSERT_EQ(pdfprobe::pageCount(pdf), 2);
    const auto words = pdfprobe::words(pdf);
    std::map<std::string, pdfprobe::Word> byText;
    for (const auto& w : words)
        byText[w.text.toStdString()] = w;
    // Row 39 is the last on page 1 (at 2.7 inches plus 38 rows of 299
    // twips); row 40 is at the top of page 2, each later row one row below.
    ASSERT_EQ(byText.count("Row39"), 1u);
    EXPECT_EQ(byText["Row39"].page, 1);
    for (int row = 40; row <= 80; ++row) {
        const std::string name = "Row" + std::to_string(row);
        ASSERT_EQ(byText.count(name), 1u) << name;
        const pdfprobe::Word& w = byText[name];
        EXPECT_EQ(w.page, 2) << name;
        EXPECT_NEAR(w.xMin, 72, 1.5) << name;
        EXPECT_NEAR(w.yMin, (row - 40) * 299 / 20.0, 1.5) << name;
    }
    // The box around the total, one row below row 80, on page 2 with it.
    ASSERT_EQ(byText.count("Total"), 1u);
    EXPECT_EQ(byText["Total"].page, 2);
    const double boxTop = 41 * 299 / 20.0;
    EXPECT_NEAR(byText["Total"].yMin, boxTop, 1.5);
    const QImage page2 = pdfprobe::pageImage(pdf, 2, 72);
    ASSERT_FALSE(page2.isNull());
    int edge = 0;
    for (int y = int(boxTop) - 2; y <= int(boxTop) + 2; ++y)
        edge = std::max(edge, qGray(page2.pixel(int(4.9 * 72) + 70, y)) < 128 ? 1 : edge);
    EXPECT_EQ(edge, 1) << "the box's top edge beside the total";
    // In the form's font throughout: no other face, no default face.
    QStringList fonts = pdfprobe::fonts(pdf);
    fonts.sort();
    EXPECT_EQ(fonts, (QStringList{"LiberationSerif", "LiberationSerif-Bold"}));

    // The preview breaks alike and keeps the font and colour on page 2:
    // row 40's red letters as high as row 1's.
    PVForm& w = previewIn(7, 10);
    ASSERT_EQ(w.pageCount(), 2);
    const double scale = module().renderState().previewScale;
    auto redRows = [&](const QImage& image, double topIn) {
        int top = INT_MAX, bottom = -1;
        const int y0 = int(topIn * scale * 96);
        for (int y = y0; y < y0 + int(0.2 * scale * 96); ++y)
            for (int x = int(scale * 96); x < int(1.5 * scale * 96); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        return bottom - top;
    };
    const int rowOne = redRows(w.pageView()->pixmap().toImage(), 2.7);
    w.cmdNext_Click();
    const int rowForty = redRows(w.pageView()->pixmap().toImage(), 0);
    EXPECT_GT(rowOne, 3);
    EXPECT_NEAR(rowForty, rowOne, 1) << "row 40 in the form's red 12-point face";
}

std::map<std::string, pdfprobe::Word> wordsByText(const QString& pdf) {
    std::map<std::string, pdfprobe::Word> byText;
    for (const auto& w : pdfprobe::words(pdf))
        byText[w.text.toStdString()] = w;
    return byText;
}

// The invoice's total, placed by the form at 10 inches: the rows that run
// over move up to the top of page 2, and the total stays where the form
// placed it, on page 2 below the last row, on paper and in the preview.
TEST_F(Output, ATotalPlacedInsideThePageStaysWhereTheFormPutIt) {
    std::vector<std::string> form = formtest::eightyRows();
    form.push_back("TEXT|in:5|in:10|||||TOTAL");
    doc().PVInit();
    for (const std::string& r : form)
        module().StoreRecord(formtest::records({r}).substr(0, r.size()));
    print();
    const QString pdf = QString::fromStdString(printedPdf(1));
    ASSERT_EQ(pdfprobe::pageCount(pdf), 2);
    auto byText = wordsByText(pdf);
    ASSERT_EQ(byText.count("TOTAL"), 1u);
    ASSERT_EQ(byText.count("Row80"), 1u);
    EXPECT_EQ(byText["Row80"].page, 2);
    EXPECT_EQ(byText["TOTAL"].page, 2);
    EXPECT_NEAR(byText["TOTAL"].xMin, 5 * 72, 1.5);
    EXPECT_NEAR(byText["TOTAL"].yMin, 10 * 72, 1.5);
    EXPECT_GT(byText["TOTAL"].yMin, byText["Row80"].yMax);

    PVForm& w = previewIn(7, 10);
    ASSERT_EQ(w.pageCount(), 2);
    w.cmdNext_Click();
    const double scale = module().renderState().previewScale;
    const QImage page = w.pageView()->pixmap().toImage();
    const int right = int(4.5 * scale * 96);
    const QPoint total = inkCorner(
        page, QRect(right, int(9.5 * scale * 96), page.width() - right, int(1.0 * scale * 96)));
    ASSERT_NE(total.x(), INT_MAX) << "the total on page 2 at 10 inches";
    EXPECT_NEAR(total.x() / 96.0 / scale, 5, 0.08);
    EXPECT_NEAR(total.y() / 96.0 / scale, 10, 0.15);
    EXPECT_EQ(inkCorner(page, QRect(right, 0, page.width() - right, int(0.5 * scale * 96))).x(),
              INT_MAX)
        << "nothing at the top of page 2 beside the rows";
}

// The invoice's 80 rows printed straight away on printers that cannot
// reach the paper's edges: every row is on paper inside the printable
// area, a row that would pass its bottom starts page 2, and the preview
// (laid out for the same printer's page) breaks before the same row.
TEST_F(Output, RowsStayInsideThePrintableAreaAndThePreviewBreaksAlike) {
    struct Case {
        double marginMm;
        int firstRowOnPage2;
    } cases[] = {{0, 40}, {4.2, 39}, {12.7, 38}};
    const std::vector<std::string> form = formtest::eightyRows();
    doc().PVInit();
    for (const std::string& r : form)
        module().StoreRecord(formtest::records({r}).substr(0, r.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marginMm);
        printerMarginsMm = QMarginsF(c.marginMm, c.marginMm, c.marginMm, c.marginMm);
        print();
        const QString pdf = QString::fromStdString(printedPdf(int(printersAsked.size())));
        ASSERT_EQ(pdfprobe::pageCount(pdf), 2);
        auto byText = wordsByText(pdf);
        const double margin = c.marginMm / 25.4 * 72;
        int firstOnPage2 = 0;
        for (int row = 80; row >= 1; --row) {
            const std::string name =
                form[size_t(row) + 1].substr(form[size_t(row) + 1].rfind('|') + 1);
            ASSERT_EQ(byText.count(name), 1u) << name << " on paper";
            const pdfprobe::Word& w = byText[name];
            EXPECT_GE(w.yMin, margin - 0.5) << name;
            EXPECT_LE(w.yMax, 11 * 72 - margin) << name << " above the bottom margin";
            if (w.page == 2)
                firstOnPage2 = row;
        }
        EXPECT_EQ(firstOnPage2, c.firstRowOnPage2);
        EXPECT_EQ(byText["Row" + std::to_string(c.firstRowOnPage2 - 1)].page, 1);

        preview();
        ASSERT_TRUE(plugin->output().window());
        EXPECT_EQ(plugin->output().window()->pageCount(), 2);
        const std::vector<size_t> starts = plugin->output().pageStartRecords();
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(starts[1], size_t(c.firstRowOnPage2) + 1)
            << "the record of row " << c.firstRowOnPage2;
    }
}

// The window a discarded preview leaves for later deletion goes with its
// plug-in at the latest; its destructor never uses the plug-in's printer
// chooser, which goes with the plug-in.
TEST_F(Output, AClosedPreviewGoesWithItsPlugInAndUsesNothingOfIt) {
    auto s = services();
    s.chooser = std::make_shared<formtest::AnsweringChooser>();
    zel::ZelPtr<clsFormSpool> other = zel::makeObject<clsFormSpool>(s);
    s = {};
    int32_t result = 0;
    other->EscTreeProcess(1, nullptr, &result);
    other->document()->PVInit();
    other->module().StoreRecord(formtest::records({"TEXT|in:1|in:1|||||x"}).substr(0, 20));
    other->document()->PVEndDoc();
    QPointer<PVForm> w = other->output().window();
    ASSERT_TRUE(w);
    other->OnLogOut(); // the window is closed and left for deletion
    EXPECT_TRUE(w) << "not deleted yet";
    other->DestroyClass();
    other = {};
    EXPECT_FALSE(w) << "gone with the plug-in";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    EXPECT_EQ(w->pageCount(), 1) << "no records are drawn";
}

} // namespace
