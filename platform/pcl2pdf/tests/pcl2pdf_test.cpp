#include "platform/drawtarget/tests/PdfProbe.h"
#include "platform/pcl2pdf/Pcl2Pdf.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

using namespace zel::pcl;

namespace {

QString fixture(const char* name) {
    return qEnvironmentVariable("ZEL_TEST_SOURCE_DIR") + "/platform/pcl2pdf/tests/fixtures/" + name;
}

class Pcl2Pdf : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString pdf = dir.filePath("out.pdf");
    std::vector<pdfprobe::Word> words;

    int convert(const char* name) {
        const int status =
            ConvertPcl2PdfNt(fixture(name).toLocal8Bit().constData(), pdf.toLocal8Bit().constData(),
                             nullptr, nullptr, nullptr, nullptr);
        words = pdfprobe::words(pdf);
        return status;
    }
    const pdfprobe::Word& word(const QString& text) {
        static const pdfprobe::Word none;
        for (const auto& w : words)
            if (w.text == text)
                return w;
        ADD_FAILURE() << "no word " << text.toStdString();
        return none;
    }
    // A word's baseline, from its box: pdftotext boxes run from the face's
    // ascent to its descent, so the baseline is fixed between them.
    double baseline(const pdfprobe::Word& w) { return w.yMax - (w.yMax - w.yMin) * descentShare; }
    double descentShare = 0;
};

// Columns are 7.2 points apart (10 per inch) from the logical page's left
// edge, a quarter inch in; rows 12 points apart (6 lines per inch) with the
// first baseline three quarters of a line below the top margin.
TEST_F(Pcl2Pdf, ReportWithPositionedColumnsAndRules) {
    ASSERT_EQ(convert("report.pcl"), kPcl2PdfOk);
    EXPECT_EQ(pdfprobe::pageCount(pdf), 1); // the closing form feed adds no page
    EXPECT_NEAR(pdfprobe::pageSize(pdf).width, 612, 0.5);
    EXPECT_NEAR(pdfprobe::pageSize(pdf).height, 792, 0.5);

    const auto& title = word("MONTHLY");
    EXPECT_NEAR(title.xMin, 18 + 30 * 7.2, 0.2);
    const auto& region = word("Region");
    const auto& north = word("North");
    EXPECT_NEAR(region.xMin, 18, 0.2);
    EXPECT_NEAR(word("Units").xMin, 18 + 20 * 7.2, 0.2);
    EXPECT_NEAR(word("1,200.00").xMin, 18 + 40 * 7.2, 0.2);
    // Rows by their baselines: row 2 and row 4 lie two lines apart.
    EXPECT_NEAR(north.yMin - region.yMin, 24, 0.05);
    EXPECT_NEAR(word("East").yMin - north.yMin, 24, 0.05);
    // The row's baseline at 12 R + 9 points: the box straddles it.
    EXPECT_LT(region.yMin, 2 * 12 + 9);
    EXPECT_GT(region.yMax, 2 * 12 + 9);
    EXPECT_NEAR(region.yMin, 2 * 12 + 9 - 0.928 * 12, 0.5); // the face's ascent above it
    // Pushed, positioned in decipoints (1 inch, 4 inches), popped: the
    // total stands on the line after the last row.
    EXPECT_NEAR(word("Note").xMin, 18 + 72, 0.2);
    EXPECT_NEAR(word("Note").yMin - region.yMin, 288 - 33, 0.05);
    EXPECT_NEAR(word("Total").yMin - word("East").yMin, 12, 0.05);
    EXPECT_NEAR(word("5,050.75").xMin, 18 + 40 * 7.2, 0.2);
    EXPECT_NEAR(word(QString::fromUtf8("┌──┐")).xMin, 18, 0.2);

    // The rule under the heading and the filled box, on the page image at
    // two dots per point.
    const QImage img = pdfprobe::pageImage(pdf, 1, 144);
    ASSERT_FALSE(img.isNull());
    const int ruleTop = 2 * (3 * 12 + 9);
    EXPECT_LT(qGray(img.pixel(2 * 300, ruleTop)), 100);
    EXPECT_EQ(qGray(img.pixel(2 * 300, ruleTop + 6)), 255);
    EXPECT_LT(qGray(img.pixel(2 * (18 + 467), ruleTop)), 100); // 6.5 inches long
    EXPECT_EQ(qGray(img.pixel(2 * (18 + 470), ruleTop)), 255);
    EXPECT_LT(qGray(img.pixel(2 * (90 + 36), 2 * (360 + 18))), 100); // 1 x 0.5 inch box
    EXPECT_EQ(qGray(img.pixel(2 * (90 + 76), 2 * (360 + 18))), 255);
    const QStringList fonts = pdfprobe::fonts(pdf);
    // The PC symbol set is drawn in the line-drawing face.
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Bold")) << fonts.join(",").toStdString();
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Oblique")) << fonts.join(",").toStdString();
}

TEST_F(Pcl2Pdf, LandscapePage) {
    ASSERT_EQ(convert("landscape.pcl"), kPcl2PdfOk);
    EXPECT_EQ(pdfprobe::pageCount(pdf), 1);
    EXPECT_NEAR(pdfprobe::pageSize(pdf).width, 841.9, 0.5);
    EXPECT_NEAR(pdfprobe::pageSize(pdf).height, 595.3, 0.5);
    const auto& top = word("LANDSCAPE");
    EXPECT_NEAR(top.xMin, 14.4, 0.2); // the landscape logical page starts 0.2 inch in
    EXPECT_NEAR(word("col100").xMin, 14.4 + 100 * 7.2, 0.2);
    EXPECT_NEAR(word("col100").yMin - top.yMin, 10 * 12, 0.05);
    // Eight lines per inch: the next row is 9 points further down.
    EXPECT_NEAR(word("eight").yMin - word("col100").yMin, 9, 0.05);
    EXPECT_LT(word("col100").xMax, 841.9);
}

TEST_F(Pcl2Pdf, RasterFontAndMacroBlocksAreSkippedWithoutJunk) {
    ASSERT_EQ(convert("raster.pcl"), kPcl2PdfOk);
    EXPECT_EQ(pdfprobe::pageCount(pdf), 1);
    const QString text = pdfprobe::layoutText(pdf);
    EXPECT_TRUE(text.contains("Before raster"));
    EXPECT_TRUE(text.contains("After raster"));
    EXPECT_FALSE(text.contains("JUNK"));
    EXPECT_FALSE(text.contains("FONT"));
    EXPECT_FALSE(text.contains("MACRO"));
    EXPECT_NEAR(word("After").yMin - word("Before").yMin, 12, 0.05);
}

TEST_F(Pcl2Pdf, StatusIsZeroOnlyOnceThePdfIsWritten) {
    EXPECT_EQ(ConvertPcl2PdfNt(nullptr, "x.pdf", nullptr, nullptr, nullptr, nullptr),
              kPcl2PdfBadArgument);
    EXPECT_EQ(ConvertPcl2PdfNt("in", "", nullptr, nullptr, nullptr, nullptr), kPcl2PdfBadArgument);
    EXPECT_EQ(ConvertPcl2PdfNt(dir.filePath("missing.pcl").toLocal8Bit().constData(),
                               pdf.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr),
              kPcl2PdfNoInput);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(ConvertPcl2PdfNt(fixture("report.pcl").toLocal8Bit().constData(),
                               "/nonexistent-folder/out.pdf", nullptr, nullptr, nullptr, nullptr),
              kPcl2PdfNoOutput);
    const QString empty = dir.filePath("empty.pcl");
    std::ofstream(empty.toStdString()).close();
    EXPECT_EQ(ConvertPcl2PdfNt(empty.toLocal8Bit().constData(), pdf.toLocal8Bit().constData(),
                               nullptr, nullptr, nullptr, nullptr),
              kPcl2PdfOk);
    EXPECT_EQ(pdfprobe::pageCount(pdf), 1);
}

TEST_F(Pcl2Pdf, FormFeedsAndResetsMakePages) {
    const std::string E = "\x1b";
    const struct {
        std::string in;
        int pages;
    } rows[] = {
        {"a\fb\f", 2},                             // a closing form feed adds nothing
        {"a\f\fb", 3},                             // a blank page between stays
        {"\r\n\fa\fb", 2},                         // an opening form feed adds nothing
        {"a" + E + "E" + E + "Eb", 2},             // a reset ends only a marked page
        {E + "&l26A" + "a" + E + "&l2A" + "b", 2}, // a new paper size starts a page
    };
    for (const auto& row : rows) {
        auto t = zel::draw::DrawTarget::pdf(pdf);
        ASSERT_TRUE(convertPcl(row.in, *t));
        EXPECT_EQ(pdfprobe::pageCount(pdf), row.pages) << row.in;
    }
    EXPECT_NEAR(pdfprobe::pageSize(pdf, 1).height, 841.9, 0.5);
    EXPECT_NEAR(pdfprobe::pageSize(pdf, 2).height, 792, 0.5);
}

// A PC symbol set is the PC character set throughout, beyond its line
// characters; other symbol sets read Windows-1252.
TEST_F(Pcl2Pdf, PcSymbolSetIsThePcCharacterSet) {
    const std::string E = "\x1b";
    auto t = zel::draw::DrawTarget::pdf(pdf);
    ASSERT_TRUE(convertPcl(E + "(10U\xDA\xC4\xBF \x82\xE9\r\n" + E + "(0N\x82\xE9", *t));
    words = pdfprobe::words(pdf);
    word(QString::fromUtf8("┌─┐"));
    word(QString::fromUtf8("éΘ"));
    word(QString::fromUtf8("‚é"));
}

// Sixty lines fit the default text area of a Letter page; the next line
// feed starts a new page at the top margin.
TEST_F(Pcl2Pdf, LineFeedPastTheTextLengthStartsAPage) {
    std::string in;
    for (int i = 0; i < 61; ++i)
        in += "L" + std::to_string(100 + i) + "\r\n";
    auto t = zel::draw::DrawTarget::pdf(pdf);
    ASSERT_TRUE(convertPcl(in, *t));
    words = pdfprobe::words(pdf);
    EXPECT_EQ(pdfprobe::pageCount(pdf), 2);
    EXPECT_EQ(word("L159").page, 1);
    EXPECT_EQ(word("L160").page, 2);
    EXPECT_NEAR(word("L160").yMin, word("L100").yMin, 0.05);
}

} // namespace
