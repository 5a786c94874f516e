/*
 * Exercises the draw target through its PDF and in-memory image back ends: paper codes and
 * orientation become page sizes, pages are counted and only kept when drawn on or followed by
 * others, failures surface from endDoc, and text, faces, units and printable margins land where a
 * printer would put them. PDF results are read back with the poppler probes (pageSize, pageCount,
 * words, fonts), image results through pageImages. Each test configures scale and paper, draws,
 * then calls endDoc, and probes only after endDoc has returned true.
 */
#include "platform/drawtarget/DrawTarget.h"
#include "platform/drawtarget/tests/PdfProbe.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

using namespace zel::draw;

namespace {

// One expected page size: a paper code with an orientation, and the width and height in points
// that pdfinfo should report.
struct PaperRow {
    int code;
    int orientation;
    double widthPt, heightPt;
};

// Gives each test a temporary folder for its PDFs, removed along with the fixture.
class DrawTargetPdf : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) { return dir.filePath(name); }
};

TEST_F(DrawTargetPdf, PaperCodesAndOrientationGiveThePageSize) {
    // Sizes are the paper in inches times 72. Code 1 is 8.5 by 11 inches, 612 by 792; code 9 is
    // 210 by 297 mm, 595.3 by 841.9; landscape swaps the two.
    const PaperRow rows[] = {
        {1, kPortrait, 612, 792},  {9, kPortrait, 595.3, 841.9},  {5, kPortrait, 612, 1008},
        {1, kLandscape, 792, 612}, {9, kLandscape, 841.9, 595.3}, {11, kPortrait, 419.5, 595.3},
    };
    for (const PaperRow& r : rows) {
        // Code and orientation in the file name keep each row's PDF apart.
        const QString file = path(QString("p%1-%2.pdf").arg(r.code).arg(r.orientation));
        TargetSetup s;
        s.paperCode = r.code;
        s.orientation = r.orientation;
        auto t = DrawTarget::pdf(file, s);
        t->setScaleMode(ScaleMode::Millimetres);
        // Something is drawn so that the page exists with the configured paper.
        t->line(0, 0, 10, 10);
        ASSERT_TRUE(t->endDoc());
        const auto size = pdfprobe::pageSize(file);
        // A point of tolerance absorbs the rounding of the millimetre papers.
        EXPECT_NEAR(size.width, r.widthPt, 1.0) << "code " << r.code;
        EXPECT_NEAR(size.height, r.heightPt, 1.0) << "code " << r.code;
    }
}

// A PDF cut short by a full disk is a failed document, not a short one.
// The disk is a file-size limit in a child process.
TEST_F(DrawTargetPdf, PdfCutShortByAFullDiskFailsTheDocument) {
    const QString file = path("cut.pdf");
    // Runs inside the death-test child, so the file-size limit never reaches the test process.
    auto child = [&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process, so endDoc gets to report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // A soft limit of 2048 bytes; the sixty lines of text below need more than that.
        rlimit lim{2048, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto t = DrawTarget::pdf(file);
        t->setScaleMode(ScaleMode::Millimetres);
        for (int i = 0; i < 60; ++i) {
            t->setCurrentX(10);
            t->setCurrentY(10 + 4 * i);
            t->printText(QStringLiteral("Line %1 of a page that needs room").arg(i), true);
        }
        const bool ok = t->endDoc();
        // The result and the error text go to stderr, where EXPECT_EXIT matches them.
        std::fprintf(stderr, "endDoc %s: %s\n", ok ? "true" : "false", qPrintable(t->error()));
        // Exit code 0 only when endDoc failed; a PDF silently cut short exits with 1 and fails the
        // test.
        std::_Exit(ok ? 1 : 0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "endDoc false: Cannot write");
}

// Every paper code the form documents use, with the size they give it:
// the printer and the PDF get exactly that paper.
TEST(PaperCodes, EachCodeHasTheDocumentsSizeInInches) {
    // Sizes as the documents give them, in inches or millimetres; millimetre rows are divided by
    // 25.4 before comparing with paperInchesForCode.
    struct Row {
        std::vector<int> codes;
        double w, h;
        bool mm;
    };
    // Several codes can share one size, as 1, 2 and 18 all give 8.5 by 11 inches.
    const Row rows[] = {
        {{1, 2, 18}, 8.5, 11, false}, {{3, 17}, 11, 17, false},   {{4}, 17, 11, false},
        {{5}, 8.5, 14, false},        {{6}, 5.5, 8.5, false},     {{7}, 7.5, 10.5, false},
        {{8}, 297, 420, true},        {{9, 10}, 210, 297, true},  {{11}, 148, 210, true},
        {{12}, 250, 354, true},       {{13}, 182, 257, true},     {{14, 41}, 8.5, 13, false},
        {{15}, 215, 275, true},       {{16}, 10, 14, false},      {{19}, 3.875, 8.875, false},
        {{20}, 4.125, 9.5, false},    {{21}, 4.5, 10.375, false}, {{22}, 4.5, 11, false},
        {{23}, 5, 11.5, false},       {{27}, 110, 220, true},     {{28}, 162, 229, true},
        {{29}, 324, 458, true},       {{30}, 229, 324, true},     {{31}, 114, 162, true},
        {{32}, 114, 229, true},       {{33}, 250, 353, true},     {{34}, 176, 250, true},
        {{35}, 176, 125, true},       {{36}, 110, 230, true},     {{37}, 3.875, 7.5, false},
        {{38}, 3.625, 6.5, false},    {{39}, 17.875, 11, false},  {{40}, 8.5, 12, false},
    };
    for (const Row& r : rows) {
        // For code 9, 210 mm becomes 8.2677 inches and 297 mm becomes 11.6929.
        const double per = r.mm ? 25.4 : 1.0;
        for (int code : r.codes) {
            const QSizeF in = paperInchesForCode(code);
            EXPECT_NEAR(in.width(), r.w / per, 1e-4) << "code " << code;
            EXPECT_NEAR(in.height(), r.h / per, 1e-4) << "code " << code;
        }
    }
    // Codes outside the table, 0 and 256 among them, give an invalid size.
    EXPECT_FALSE(paperInchesForCode(0).isValid());
    EXPECT_FALSE(paperInchesForCode(256).isValid());
}

// The corrected codes reach the PDF as that paper, and a paper of the
// document's own size in inches too.
TEST_F(DrawTargetPdf, CorrectedCodesAndUserPaperReachThePdf) {
    // A paper code, or code 0 with a user size in inches, and the page size in points the PDF
    // should get.
    struct Case {
        int code;
        QSizeF inches;
        double wPt, hPt;
    };
    // Code 7 is 7.5 by 10.5 inches, 540 by 756 points; code 39 is 17.875 by 11, 1287 by 792; an
    // 8.25 by 3.5 inch user paper stays wider than tall at 594 by 252.
    const Case cases[] = {
        {7, {}, 540, 756},   {13, {}, 515.9, 728.5},      {14, {}, 612, 936},
        {39, {}, 1287, 792}, {0, QSizeF(4, 6), 288, 432}, {0, QSizeF(8.25, 3.5), 594, 252},
    };
    for (const Case& c : cases) {
        // The width in the name keeps the two code-0 cases in separate files.
        const QString file = path(QString("c%1-%2.pdf").arg(c.code).arg(c.wPt));
        TargetSetup s;
        // Code 0 leaves paperCode unset, so only paperInches decides the paper.
        if (c.code)
            s.paperCode = c.code;
        s.paperInches = c.inches;
        auto t = DrawTarget::pdf(file, s);
        // A user size reports kUserPaper as its code.
        EXPECT_EQ(t->paperSize(), c.code ? c.code : kUserPaper);
        t->line(0, 0, 10, 10);
        ASSERT_TRUE(t->endDoc());
        const auto size = pdfprobe::pageSize(file);
        EXPECT_NEAR(size.width, c.wPt, 1.0) << "code " << c.code;
        EXPECT_NEAR(size.height, c.hPt, 1.0) << "code " << c.code;
    }
    // On an image target the user size sets the paper directly: 2 by 3 inches reads back as 2 by 3
    // in Inches mode.
    auto t = DrawTarget::images();
    t->setPaperSizeInches(QSizeF(2, 3));
    t->setScaleMode(ScaleMode::Inches);
    EXPECT_NEAR(t->paperWidth(), 2, 1e-6);
    EXPECT_NEAR(t->paperHeight(), 3, 1e-6);
    t->setPaperSizeInches(QSizeF(0, 3)); // not a paper: kept
    EXPECT_NEAR(t->paperWidth(), 2, 1e-6);
}

TEST_F(DrawTargetPdf, UnknownPaperCodeKeepsThePaper) {
    auto t = DrawTarget::pdf(path("x.pdf"));
    t->setPaperSize(9);
    // 999 is no paper code, so the paper set by code 9 stays.
    t->setPaperSize(999);
    EXPECT_EQ(t->paperSize(), 9);
    // pageSizeForPaperCode gives an invalid size for code 0 as well.
    EXPECT_FALSE(pageSizeForPaperCode(0).isValid());
}

TEST_F(DrawTargetPdf, NewPageCountsAndPaperChangeAppliesToTheNextPage) {
    const QString file = path("pages.pdf");
    auto t = DrawTarget::pdf(file);
    t->setScaleMode(ScaleMode::Millimetres);
    // page() stays 0 until something is drawn; the first line starts page 1.
    EXPECT_EQ(t->page(), 0);
    t->line(0, 0, 5, 5);
    EXPECT_EQ(t->page(), 1);
    // The paper changes after page 1 has started, so page 1 keeps its 792-point height and only
    // page 2 gets the 841.9 of code 9.
    t->setPaperSize(9);
    t->newPage();
    t->newPage();
    // Two new pages make page 3 current; page 2 stays blank but is kept because another page
    // follows it.
    EXPECT_EQ(t->page(), 3);
    t->line(0, 0, 5, 5);
    ASSERT_TRUE(t->endDoc());
    EXPECT_EQ(pdfprobe::pageCount(file), 3);
    EXPECT_NEAR(pdfprobe::pageSize(file, 1).height, 792, 1);
    EXPECT_NEAR(pdfprobe::pageSize(file, 2).height, 841.9, 1);
}

// A new page starts when something is drawn on it, or when a further new
// page leaves it blank between others: a document ended straight after a
// new page has no empty page at its end.
TEST_F(DrawTargetPdf, ANewPageNothingIsDrawnOnDoesNotEndTheDocument) {
    const struct {
        const char* what;
        int newPages;
        bool drawnAfter;
        int pages;
    } cases[] = {
        {"ended straight after a new page", 1, false, 1},
        {"two new pages, then ended", 2, false, 2},
        {"drawn on after a new page", 1, true, 2},
        {"drawn on after two new pages", 2, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file =
            path(QStringLiteral("ended%1%2.pdf").arg(c.newPages).arg(c.drawnAfter));
        auto pdf = DrawTarget::pdf(file);
        auto images = DrawTarget::images(TargetSetup{});
        // Both targets get the same calls, so the PDF's page count and the image count must agree.
        for (DrawTarget* t : {pdf.get(), images.get()}) {
            t->line(0, 0, 100, 100);
            for (int i = 0; i < c.newPages; ++i)
                t->newPage();
            // page() counts every new page, drawn on or not; only the output drops a blank page at
            // the end.
            EXPECT_EQ(t->page(), 1 + c.newPages);
            if (c.drawnAfter)
                t->line(0, 0, 100, 100);
            ASSERT_TRUE(t->endDoc());
        }
        // Two new pages with nothing drawn after: page 2 lies between others and is kept, page 3
        // is dropped, giving 2.
        EXPECT_EQ(pdfprobe::pageCount(file), c.pages);
        EXPECT_EQ(int(images->pageImages().size()), c.pages);
    }
}

TEST_F(DrawTargetPdf, EmptyDocumentStillGivesOnePageAndKillLeavesNoFile) {
    const QString empty = path("empty.pdf");
    auto a = DrawTarget::pdf(empty);
    // With nothing drawn at all, the PDF still has one page.
    ASSERT_TRUE(a->endDoc());
    EXPECT_EQ(pdfprobe::pageCount(empty), 1);

    const QString killed = path("killed.pdf");
    auto b = DrawTarget::pdf(killed);
    b->setScaleMode(ScaleMode::Millimetres);
    b->line(0, 0, 5, 5);
    // killDoc abandons the document and removes its file.
    b->killDoc();
    EXPECT_FALSE(QFile::exists(killed));
}

TEST_F(DrawTargetPdf, UnwritablePathIsReportedNotSuccess) {
    // A folder that does not exist cannot take the file; the failure shows at endDoc and stays
    // visible through failed().
    auto t = DrawTarget::pdf("/nonexistent-folder/x.pdf");
    t->setScaleMode(ScaleMode::Millimetres);
    t->line(0, 0, 5, 5);
    EXPECT_FALSE(t->endDoc());
    EXPECT_TRUE(t->failed());
}

// Text placed by its top-left corner, every character in its own cell.
TEST_F(DrawTargetPdf, CellTextPutsEveryCharacterInItsCell) {
    const QString file = path("cells.pdf");
    auto t = DrawTarget::pdf(file);
    FontSpec f;
    f.name = "MS LineDraw";
    f.cellHeight = -100; // 12 points at 600 dots per inch
    f.cellWidth = 35;    // 17 characters per inch, near enough
    // The top-left corner at 600,600 dots is one inch in, 72 points; the blanks make each W its
    // own word, two cells apart.
    t->textOut(600, 600, "W W W", f);
    f.cellWidth = 120; // a wide cell stretches the glyph
    t->textOut(600, 1200, "M", f);
    ASSERT_TRUE(t->endDoc());
    const auto words = pdfprobe::words(file);
    // Three Ws and the M.
    ASSERT_EQ(words.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const auto& w = words[i];
        EXPECT_EQ(w.text, "W");
        // Each W starts two cells of 4.2 points after the last: 72, 80.4 and 88.8.
        EXPECT_NEAR(w.xMin, 72 + i * 2 * 35 * 72.0 / 600, 0.2);
        // No glyph may spill past its 4.2-point cell.
        EXPECT_LE(w.xMax - w.xMin, 35 * 72.0 / 600 + 0.05);
        EXPECT_NEAR(w.yMin, 72, 1.5); // the cell's top at one inch
    }
    // The 120-dot cell gives the M 14.4 points of width.
    EXPECT_NEAR(words[3].xMax - words[3].xMin, 120 * 72.0 / 600, 0.3);
    // The requested face is drawn with its substitute, and that is the font the PDF embeds.
    EXPECT_TRUE(pdfprobe::fonts(file).contains("DejaVuSansMono"));
}

TEST_F(DrawTargetPdf, BoldAndItalicFacesAreEmbedded) {
    const QString file = path("faces.pdf");
    auto t = DrawTarget::pdf(file);
    FontSpec f;
    f.name = "MS LineDraw";
    f.bold = true;
    t->textOut(100, 100, "Bold", f);
    f.bold = false;
    f.italic = true;
    t->textOut(100, 300, "Italic", f);
    ASSERT_TRUE(t->endDoc());
    const QStringList fonts = pdfprobe::fonts(file);
    // Bold and italic each embed a face of their own from the substitute family, its -Bold and
    // -Oblique faces.
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Bold")) << fonts.join(",").toStdString();
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Oblique")) << fonts.join(",").toStdString();
}

TEST(DrawTargetScale, UnitsConvertBetweenScaleModes) {
    auto t = DrawTarget::images({});
    // One inch is 1440 twips and 25.4 mm is 72 points.
    EXPECT_DOUBLE_EQ(t->convert(1, ScaleMode::Inches, ScaleMode::Twips), 1440);
    EXPECT_DOUBLE_EQ(t->convert(25.4, ScaleMode::Millimetres, ScaleMode::Points), 72);
    EXPECT_DOUBLE_EQ(t->convert(2.54, ScaleMode::Centimetres, ScaleMode::Inches), 1);
    t->setScaleMode(ScaleMode::Twips);
    // The default setup draws at 600 dots per inch: 1440 twips, one inch, is 600 dots.
    EXPECT_DOUBLE_EQ(t->toDotsX(1440), 600);
    t->setScaleMode(ScaleMode::Pixels);
    // In Pixels mode one unit is one dot.
    EXPECT_DOUBLE_EQ(t->toDotsY(17), 17);
}

// The printable area starts at the unprintable margins, as on a printer.
TEST(DrawTargetImages, DrawingStartsAtThePrintableCorner) {
    TargetSetup s;
    s.dpi = 100;
    s.unprintableMm = QMarginsF(6.35, 12.7, 6.35, 12.7); // 25 and 50 dots
    auto t = DrawTarget::images(s);
    // The offsets are the left and top margins in dots.
    EXPECT_DOUBLE_EQ(t->physicalOffsetX(), 25);
    EXPECT_DOUBLE_EQ(t->physicalOffsetY(), 50);
    t->setScaleMode(ScaleMode::Inches);
    // The scale area is the paper less both margins, 8.5 − 0.5 = 8 inches wide and 11 − 1 = 10
    // high, while paperWidth and paperHeight keep the full sheet.
    EXPECT_NEAR(t->scaleWidth(), 8.0, 1e-9);
    EXPECT_NEAR(t->scaleHeight(), 10.0, 1e-9);
    EXPECT_NEAR(t->paperWidth(), 8.5, 1e-9);
    EXPECT_NEAR(t->paperHeight(), 11.0, 1e-9);
    // The box from 1 to 2 inches lands at dots 100 to 200 plus the offsets: x 125 to 225, y 150 to
    // 250.
    t->box(1, 1, 2, 2, true);
    t->newPage();
    t->box(7, 9, 7.5, 9.5, true); // the second page starts blank
    ASSERT_TRUE(t->endDoc());
    ASSERT_EQ(t->pageImages().size(), 2u);
    const QImage& img = t->pageImages()[0];
    // The page image covers the whole sheet at 100 dots per inch, 850 by 1100.
    EXPECT_EQ(img.width(), 850);
    EXPECT_EQ(img.height(), 1100);
    // 175,200 is the box's middle; 120,145 and 226,251 lie just beyond its two corners.
    EXPECT_EQ(qGray(img.pixel(125 + 50, 150 + 50)), 0); // inside the box
    EXPECT_EQ(qGray(img.pixel(120, 145)), 255);         // just outside
    EXPECT_EQ(qGray(img.pixel(226, 251)), 255);
    // The same point on page 2 is white: the first page's box is not carried over, and the second
    // box lies far from it.
    EXPECT_EQ(qGray(t->pageImages()[1].pixel(175, 200)), 255);
}

TEST(DrawTargetImages, RoundedArcsAndLinesLeaveInk) {
    TargetSetup s;
    s.dpi = 100;
    auto t = DrawTarget::images(s);
    t->setScaleMode(ScaleMode::Pixels);
    t->setDrawWidth(3);
    // A full circle of radius 100 around 200,200: the point 300,200 lies on it and the centre
    // stays white.
    t->arc(200, 200, 100, 0, 360);
    t->line(0, 500, 400, 500);
    // line leaves the current position at its end point.
    EXPECT_DOUBLE_EQ(t->currentX(), 400);
    ASSERT_TRUE(t->endDoc());
    const QImage& img = t->pageImages()[0];
    EXPECT_LT(qGray(img.pixel(300, 200)), 128);
    EXPECT_EQ(qGray(img.pixel(200, 200)), 255);
    EXPECT_LT(qGray(img.pixel(50, 500)), 128);
}

TEST(DrawTargetText, MeasuresWidestLineAndAllLines) {
    auto t = DrawTarget::images({});
    t->setScaleMode(ScaleMode::Points);
    t->font().name = "DejaVu Sans Mono";
    t->font().size = 10;
    // DejaVu Sans Mono at 10 points advances about 6.02 points per character.
    const double one = t->textWidth("abcd");
    EXPECT_NEAR(one, 4 * 6.02, 0.2);
    // CRLF and a lone CR both break lines, and the width is the widest line's, here "abcd".
    EXPECT_DOUBLE_EQ(t->textWidth("ab\r\nabcd\rx"), one);
    // The height is one line's height for each line.
    EXPECT_NEAR(t->textHeight("a\rb\rc"), 3 * t->textHeight("a"), 1e-9);
}

TEST(DrawTargetFaces, LineDrawFaceIsSubstituted) {
    // The match ignores case; other faces map too, as Arial to Liberation Sans.
    EXPECT_EQ(substituteFace("MS LineDraw"), "DejaVu Sans Mono");
    EXPECT_EQ(substituteFace("ms linedraw"), "DejaVu Sans Mono");
    EXPECT_EQ(substituteFace("Arial"), "Liberation Sans");
    // Case and leading blanks are ignored here as well.
    EXPECT_TRUE(isLineDrawFace(" MS LINEDRAW"));
}

} // namespace

namespace {

// The form printer's way of drawing: twips, the font object, text at the
// current position.
TEST(DrawTargetPrint, TextAtTheCurrentPositionInTwips) {
    QTemporaryDir dir;
    const QString file = dir.filePath("print.pdf");
    TargetSetup s;
    s.unprintableMm = QMarginsF(6.35, 6.35, 6.35, 6.35); // a quarter inch all round
    auto t = DrawTarget::pdf(file, s);
    // In twips 1440 is one inch and 2880 two, so the text starts 72 and 144 points from the
    // printable corner.
    t->setScaleMode(ScaleMode::Twips);
    t->font().name = "Liberation Sans";
    t->font().size = 12;
    t->font().bold = true;
    t->setCurrentX(1440);
    t->setCurrentY(2880);
    // Measured before printing, so that the advance can be checked exactly.
    const double w = t->textWidth("Total");
    t->printText("Total", false);
    // Without a newline, printing moves X by the text's width and leaves Y alone.
    EXPECT_DOUBLE_EQ(t->currentX(), 1440 + w);
    EXPECT_DOUBLE_EQ(t->currentY(), 2880);
    t->printText("Next", true);
    // With a newline, X returns to 0 and Y moves down one line's height.
    EXPECT_DOUBLE_EQ(t->currentX(), 0);
    EXPECT_NEAR(t->currentY(), 2880 + t->textHeight("x"), 1e-9);
    t->setFontTransparent(false);
    t->setForeColor(Qt::red);
    // The box carries no text, so the words read back stay one.
    t->box(0, 0, 1440, 720, false);
    ASSERT_TRUE(t->endDoc());
    const auto words = pdfprobe::words(file);
    ASSERT_EQ(words.size(), 1u); // "Next" went on where "Total" ended
    // "Next" began where "Total" ended, so pdftotext reads the two as one word.
    EXPECT_EQ(words[0].text, "TotalNext");
    EXPECT_NEAR(words[0].xMin, 18 + 72, 0.3); // the printable corner is a quarter inch in
    // Y is the quarter inch, 18 points, plus the two inches of 2880 twips.
    EXPECT_NEAR(words[0].yMin, 18 + 144, 0.3);
    // Bold on the font object embeds the bold Liberation face.
    EXPECT_TRUE(pdfprobe::fonts(file).contains("LiberationSans-Bold"));
}

} // namespace
