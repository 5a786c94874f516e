#include "platform/drawtarget/tests/PdfProbe.h"
#include "platform/textpage/clsEMFSpool.h"
#include "shared/ZelError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using zel::textpage::clsEMFSpool;

using namespace zel::draw;

namespace {

constexpr double kMm = 72.0 / 25.4; // points per millimetre

const pdfprobe::Word& find(const std::vector<pdfprobe::Word>& words, const QString& text) {
    static const pdfprobe::Word none;
    for (const auto& w : words)
        if (w.text == text)
            return w;
    ADD_FAILURE() << "no word " << text.toStdString();
    return none;
}

class EmfSpool : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath("out.pdf");
    std::unique_ptr<DrawTarget> target = DrawTarget::pdf(file);
    clsEMFSpool r{*target};

    std::vector<pdfprobe::Word> finish() {
        EXPECT_TRUE(r.EndDoc());
        return pdfprobe::words(file);
    }
};

TEST_F(EmfSpool, NewRendererStartsAtTenByColumnsAndSixLinesPerInch) {
    EXPECT_EQ(r.UpdateCPI(), 10);
    EXPECT_EQ(r.UpdateLPI(), 6);
    EXPECT_EQ(r.LineHeight(), 4);
    EXPECT_DOUBLE_EQ(r.CharWidth(), 2.54);
    EXPECT_DOUBLE_EQ(r.CurrentX(), 0);
    EXPECT_DOUBLE_EQ(r.CurrentY(), 0);
    // The cell the glyphs are fitted to: one tenth of an inch wide, one
    // sixth of an inch to the em, in the target's 600 dots per inch.
    EXPECT_EQ(r.FontWidth(), 60);
    EXPECT_EQ(r.FontHeight(), -100);
    EXPECT_TRUE(r.fontChanged());
}

TEST_F(EmfSpool, LineHeightIsWholeMillimetresOfTheLinePitch) {
    const std::pair<int, int> rows[] = {{1, 25}, {2, 13}, {3, 8},  {4, 6},  {5, 5},  {6, 4}, {7, 4},
                                        {8, 3},  {10, 3}, {11, 2}, {16, 2}, {17, 1}, {50, 1}};
    for (auto [lpi, mm] : rows) {
        r.setUpdateLPI(lpi);
        EXPECT_EQ(r.LineHeight(), mm) << lpi << " lpi";
    }
}

TEST_F(EmfSpool, CharacterPitchIsExact) {
    for (int cpi : {10, 12, 17, 5, 1, 50}) {
        r.setUpdateCPI(cpi);
        EXPECT_DOUBLE_EQ(r.CharWidth(), 25.4 / cpi);
    }
}

// Settings no cell can be made of keep the one in force, so the job goes on.
TEST_F(EmfSpool, PitchAndLineCountOutsideOneToFiftyKeepThePreviousSetting) {
    r.setUpdateCPI(12);
    r.setUpdateLPI(8);
    for (int bad : {0, -1, 51, 32767}) {
        r.setUpdateCPI(bad);
        r.setUpdateLPI(bad);
        EXPECT_EQ(r.UpdateCPI(), 12);
        EXPECT_EQ(r.UpdateLPI(), 8);
        EXPECT_EQ(r.LineHeight(), 3);
        EXPECT_NO_THROW(r.setCurrentCol(r.CurrentCol() + 1));
        EXPECT_NO_THROW(r.setCurrentLine(r.CurrentLine() + 1));
    }
}

TEST_F(EmfSpool, LinesAndColumnsMapToPositions) {
    r.setCurrentY(10.5);
    EXPECT_EQ(r.CurrentLine(), 2);
    r.setCurrentLine(3);
    EXPECT_DOUBLE_EQ(r.CurrentY(), 12);
    r.setCurrentX(7.7);
    EXPECT_EQ(r.CurrentCol(), 3);
    r.setCurrentX(-0.1);
    EXPECT_EQ(r.CurrentCol(), -1); // the floor, also below zero
}

// Stepping column by column, as every printed character does, must read
// back the same column at any pitch: a drift would drop or double a column.
TEST_F(EmfSpool, ColumnAndLineCountersNeverDrift) {
    for (int cpi : {3, 7, 10, 12, 17, 23, 50}) {
        r.setUpdateCPI(cpi);
        r.setCurrentCol(0);
        for (int i = 0; i < 400; ++i) {
            ASSERT_EQ(r.CurrentCol(), i) << cpi << " cpi";
            ASSERT_NEAR(r.CurrentX(), i * 25.4 / cpi, 1e-9);
            r.setCurrentCol(r.CurrentCol() + 1);
        }
    }
    for (int lpi : {6, 8, 11}) {
        r.setUpdateLPI(lpi);
        r.setCurrentLine(0);
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(r.CurrentLine(), i);
            r.setCurrentLine(r.CurrentLine() + 1);
        }
    }
    // A pitch change reads the column anew at the new pitch.
    r.setUpdateCPI(10);
    r.setCurrentCol(12); // 30.48 mm
    r.setUpdateCPI(12);
    EXPECT_EQ(r.CurrentCol(), 14); // 30.48 / 2.1167 = 14.4
}

TEST_F(EmfSpool, StoredSettingsFollowTheirRules) {
    r.setLineSpacing(-2);
    EXPECT_DOUBLE_EQ(r.LineSpacing(), 1.0);
    r.setLineSpacing(0);
    EXPECT_DOUBLE_EQ(r.LineSpacing(), 0);
    r.setTabSpacing(-1);
    EXPECT_DOUBLE_EQ(r.tabSpacing(), 5.0);
    r.setFontSize(12);
    EXPECT_EQ(r.FontSize(), 0);
    r.setFontWidth(20);
    r.setFontHeight(40);
    EXPECT_EQ(r.FontSize(), 12);
    r.setPaperSize(9);
    EXPECT_EQ(r.PaperSize(), 9);
    EXPECT_THROW(r.setCopies(40000), zel::ZelError);
    EXPECT_THROW(r.setCurrentLine(1 << 30), zel::ZelError);
}

TEST_F(EmfSpool, FontSettingsMarkTheFontOthersDoNot) {
    using Step = std::function<void(clsEMFSpool&)>;
    const std::pair<const char*, Step> marking[] = {
        {"FontName", [](clsEMFSpool& s) { s.setFontName("MS LineDraw"); }},
        {"FontSize", [](clsEMFSpool& s) { s.setFontSize(9); }},
        {"FontBold", [](clsEMFSpool& s) { s.setFontBold(true); }},
        {"FontItalic", [](clsEMFSpool& s) { s.setFontItalic(true); }},
        {"FontStrikeThru", [](clsEMFSpool& s) { s.setFontStrikeThru(true); }},
        {"FontUnderline", [](clsEMFSpool& s) { s.setFontUnderline(true); }},
        {"FontWidth", [](clsEMFSpool& s) { s.setFontWidth(3); }},
        {"FontHeight", [](clsEMFSpool& s) { s.setFontHeight(3); }},
        {"UpdateCPI", [](clsEMFSpool& s) { s.setUpdateCPI(12); }},
        {"UpdateLPI", [](clsEMFSpool& s) { s.setUpdateLPI(8); }},
    };
    const std::pair<const char*, Step> notMarking[] = {
        {"LineSpacing", [](clsEMFSpool& s) { s.setLineSpacing(2); }},
        {"Justification", [](clsEMFSpool& s) { s.setJustification(1); }},
        {"CurrentX", [](clsEMFSpool& s) { s.setCurrentX(5); }},
        {"CurrentY", [](clsEMFSpool& s) { s.setCurrentY(5); }},
    };
    for (const auto& [name, step] : marking) {
        r.PrintLeft(0, 0, "", 0); // builds the font, clearing the mark
        ASSERT_FALSE(r.fontChanged());
        step(r);
        EXPECT_TRUE(r.fontChanged()) << name;
    }
    for (const auto& [name, step] : notMarking) {
        r.PrintLeft(0, 0, "", 0);
        step(r);
        EXPECT_FALSE(r.fontChanged()) << name;
    }
}

TEST_F(EmfSpool, StringHelpers) {
    EXPECT_EQ(clsEMFSpool::CountCR("a\rb\r\nc"), 2);
    EXPECT_EQ(clsEMFSpool::CountSpaces(" a b "), 3);
    EXPECT_EQ(clsEMFSpool::GetTextLine("A\r\n  B  \rC", 1), "B");
    EXPECT_EQ(clsEMFSpool::GetTextLine("A\rB", 5), "");
    EXPECT_EQ(clsEMFSpool::GetWord("abc def"), "abc");
    EXPECT_EQ(clsEMFSpool::GetWord("abc"), "abc");
    EXPECT_EQ(clsEMFSpool::JoinLines("a\r\n\r\nb\nc"), "a b c");
}

// PrintLeft places lines by their top-left corners; a one-line text keeps
// its leading spaces, the lines of a longer text are trimmed.
TEST_F(EmfSpool, PrintLeftPlacesLinesAndKeepsThePosition) {
    r.setFontName("MS LineDraw");
    r.PrintLeft(10, 20, "A\r\n  B", 5);
    const double lineStep = r.TextHeight("B") + r.LineSpacing();
    r.PrintLeft(50, 100, "  C", 0);
    r.PrintLeft(-1, -1, "D", 0); // at the current position: over the C line
    EXPECT_DOUBLE_EQ(r.CurrentY(), 100);
    const auto words = finish();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_NEAR(find(words, "A").xMin / kMm, 15, 0.1);
    EXPECT_NEAR(find(words, "B").xMin / kMm, 10, 0.1);
    EXPECT_NEAR((find(words, "B").yMin - find(words, "A").yMin) / kMm, lineStep, 0.1);
    EXPECT_NEAR(find(words, "D").xMin / kMm, 50, 0.1);
    EXPECT_NEAR(find(words, "C").xMin / kMm, 50 + 2 * 2.54, 0.1); // C after its two spaces
}

TEST_F(EmfSpool, PrintRightAndCentreAlignOnX) {
    r.setFontName("Liberation Mono");
    r.setFontSize(12); // draw with the measuring font
    const double w = r.TextWidth("abc");
    r.PrintRight(100, 20, "abc", 0);
    r.PrintCentre(100, 40, "abc", 0);
    const auto words = finish();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0].xMax / kMm, 100, 0.2);
    EXPECT_NEAR(words[1].xMin / kMm, 100 - w / 2, 0.2);
}

TEST_F(EmfSpool, ControlBytesAndCodePagesDecodePerFace) {
    // The line-drawing face shows the PC shades, lines and blocks in
    // 176-223 and Windows-1252 around them, as it does on the screen.
    r.setFontName("MS LineDraw");
    r.PrintLeft(10, 10, std::string("\xC4\xB3\xDB\xB0\xDF\xAF\xE0\xE9\x82\x80"), 0);
    r.setFontName("Liberation Mono");
    r.PrintLeft(10, 30, std::string("\xC4\x80"), 0);
    r.PrintLeft(10, 50, std::string("x\x08y"), 0);
    // Text in the PC code page is the PC set in any face.
    r.setPcCharacters(true);
    r.PrintLeft(10, 70, std::string("\xC4\xE9\x82"), 0);
    const auto words = finish();
    ASSERT_EQ(words.size(), 5u);
    find(words, QString::fromUtf8("─│█░▀¯àé‚€"));
    find(words, QString::fromUtf8("Ä€"));
    find(words, QString::fromUtf8("─Θé"));
    // The backspace draws nothing and takes a cell.
    EXPECT_NEAR((find(words, "y").xMin - find(words, "x").xMin) / kMm, 2 * 2.54, 0.1);
}

// A line to be justified without any space, and a word wider than the
// paragraph's line, must neither divide by zero nor loop for ever.
TEST_F(EmfSpool, JustifyingWithoutSpacesAndOverlongWordsEnd) {
    r.setFontName("Liberation Mono");
    r.setFontSize(10);
    r.PrintFull(10, 10, "Supercalifragilistic\rshort", 20, 0);
    r.Paragraph(10, 40, 10, "Antidisestablishmentarianism is long", 0);
    r.Paragraph(10, 80, 0, "a b", 0);
    r.Paragraph(10, 100, -5, "a b", 3);
    r.setJustification(3);
    r.Paragraph(10, 120, 30, "one two three four five six seven eight nine ten", 0);
    const auto words = finish();
    QStringList texts;
    for (const auto& w : words)
        texts << w.text;
    EXPECT_TRUE(texts.contains("Supercalifragilistic"));
    EXPECT_TRUE(texts.contains("Antidisestablishmentarianism"));
    EXPECT_TRUE(texts.contains("ten"));
}

TEST_F(EmfSpool, ParagraphWrapsAtSpacesHyphensAndSlashes) {
    r.setFontName("Liberation Mono");
    r.setFontSize(10);
    const double w = r.TextWidth("abcd-");
    r.Paragraph(10, 10, w + 0.1, "abcd-efgh/ij lm", 0);
    const auto words = finish();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_LT(find(words, "abcd-").yMin, find(words, "efgh/").yMin);
    EXPECT_LT(find(words, "efgh/").yMin, find(words, "ij").yMin);
    EXPECT_DOUBLE_EQ(find(words, "ij").yMin, find(words, "lm").yMin);
}

TEST_F(EmfSpool, RectanglesLeaveThePositionAtTheirCorner) {
    for (double radius : {0.0, -1.0, 5.0}) {
        r.DrawRectangle(10, 20, 30, 40, radius);
        EXPECT_DOUBLE_EQ(r.CurrentX(), 40);
        EXPECT_DOUBLE_EQ(r.CurrentY(), 60);
    }
    QImage pic(10, 10, QImage::Format_RGB32);
    pic.fill(Qt::black);
    r.setCurrentX(1);
    r.PaintPicture(50, 50, pic, 0, 50);
    EXPECT_DOUBLE_EQ(r.CurrentX(), 1);
}

TEST_F(EmfSpool, NewPageReturnsToTheOrigin) {
    r.PrintLeft(10, 10, "x", 0);
    r.setCurrentX(30);
    r.NewPage();
    EXPECT_DOUBLE_EQ(r.CurrentX(), 0);
    EXPECT_DOUBLE_EQ(r.CurrentY(), 0);
    EXPECT_EQ(r.Page(), 2);
    r.PrintLeft(-1, -1, "y", 0);
    finish();
    EXPECT_EQ(pdfprobe::pageCount(file), 2);
}

// On a printer whose printable area starts 150 dots from the edge at 600
// dots per inch the renderer's origin lies 6.35 mm left of it.
TEST(EmfSpoolOffsets, OffsetsComeFromThePrintableArea) {
    TargetSetup s;
    s.dpi = 600;
    s.unprintableMm = QMarginsF(6.35, 4.2333333, 6.35, 4.2333333);
    auto t = DrawTarget::images(s);
    clsEMFSpool r(*t);
    EXPECT_NEAR(r.XOffset(), -6.35, 1e-5);
    EXPECT_NEAR(r.YOffset(), -4.23333, 1e-5);
    EXPECT_NEAR(r.PageWidth(), 215.9, 1e-4);
    EXPECT_NEAR(r.PageHeight(), 279.4, 1e-4);
    r.setCurrentCol(0);
    EXPECT_NEAR(t->currentX(), -6.35, 1e-5);
    EXPECT_NEAR(r.CurrentX(), 0, 1e-9);
}

} // namespace
