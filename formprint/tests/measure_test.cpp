// Measures, fields and the text search of the record format.
#include "formprint/modPrintPreview.h"

#include <gtest/gtest.h>

using namespace zel::formprint;
using zel::draw::DrawTarget;

namespace {

struct MeasureRow {
    const char* measure;
    double previous;
    double result;
};

// Measures that need no target: the result, and the previous value after.
TEST(ConvertMeasure, UnitsNumbersAndTheirFallbacks) {
    const MeasureRow rows[] = {
        {"IN:1", 0, 1440},
        {"in:0.5", 0, 720},
        {"In:1:ignored", 0, 1440}, // the value ends at the second ":"
        {"CM:2.54", 0, 1440.18},
        {"P:12", 0, 240},
        {"CW:1", 0, 0},
        {"CW:11", 0, 1200},
        {"CH:1", 0, 14},
        {"CH:3", 0, 584},
        {"CH", 584, 883}, // the next row: 285 + 14 below the previous value
        {"ch", 100, 399},
        // Plain numbers are twips, rounded half to even.
        {"1440", 0, 1440},
        {"1440.5", 0, 1440},
        {"1441.5", 0, 1442},
        {" -20 ", 0, -20},
        {"1e3", 0, 1000},
        // Empty and unknown measures keep the previous value.
        {"", 777, 777},
        {"XX:5", 777, 777},
        {" in:1", 777, 777}, // blanks are not trimmed: unit " in"
        {"mm:5", 777, 777},
        // Not a number, or no value: the value is 0.
        {"IN:abc", 777, 0},
        {"IN", 777, 0},
        {"IN:", 777, 0},
        {"CW:abc", 777, -120},
        // Text-relative units without a target keep the previous value.
        {"TH", 500, 500},
        {"TH:2", 500, 500},
        {"C", 500, 500},
        {"C:0-1440", 500, 500},
        // Conversions that overflow keep the previous value.
        {"99999999999", 42, 42},
        {"IN:1e38", 42, 42},
        {"P:1e400", 42, 0}, // too large for a float: the value reads as 0
    };
    for (const MeasureRow& r : rows) {
        double previous = r.previous;
        const double got = modPrintPreview::ConvertMeasure(r.measure, &previous);
        EXPECT_NEAR(got, r.result, 0.01) << '"' << r.measure << '"';
        EXPECT_NEAR(previous, r.result, 0.01) << '"' << r.measure << '"';
    }
    // Without a previous value, an empty measure is 0.
    EXPECT_EQ(modPrintPreview::ConvertMeasure(""), 0);
}

class TextMeasures : public ::testing::Test {
protected:
    void SetUp() override {
        target = DrawTarget::images();
        target->font().name = "Courier New";
        target->font().size = 12;
    }
    double textWidth(const char* text) { return target->textWidth(QString::fromLatin1(text)); }
    double measure(const char* m, const char* text, double previous = 0) {
        const std::string_view words(text);
        return modPrintPreview::ConvertMeasure(m, &previous, &words, target.get());
    }
    std::unique_ptr<DrawTarget> target;
};

TEST_F(TextMeasures, TextHeightStepsBelowThePreviousValue) {
    const double height = target->textHeight("Total");
    ASSERT_GT(height, 100);
    EXPECT_NEAR(measure("TH", "Total", 1000), 1000 + height + 14, 0.01);
    EXPECT_NEAR(measure("th:99", "Total", 1000), 1000 + height + 14, 0.01); // value unused
}

TEST_F(TextMeasures, CentredOnThePaperAndBetweenTwoMeasures) {
    // A 12-point fixed face: five characters are about 720 twips wide.
    const double five = textWidth("ABCDE");
    ASSERT_NEAR(five, 720, 2);
    EXPECT_NEAR(measure("C", "ABCDE"), target->paperWidth() / 2 - five / 2, 0.01);
    EXPECT_NEAR(measure("c", "ABCDE"), 12240.0 / 2 - five / 2, 0.01);
    // A range of 0 to 1440 twips.
    EXPECT_NEAR(measure("C:0-1440", "ABCDE"), 720 - five / 2, 0.01);
    EXPECT_NEAR(measure("C:0-1440", "ABCDE"), 360, 1);
    // A text wider than the range starts at its left end.
    ASSERT_GT(textWidth("ABCDEFGHIJKLMN"), 2000);
    EXPECT_EQ(measure("C:0-1440", "ABCDEFGHIJKLMN"), 0);
    EXPECT_EQ(measure("C:100-200", "ABCDEFGHIJKLMN"), 100);
    // Each bound is a measure of its own.
    EXPECT_NEAR(measure("C:in:1-in:3", "ABCDE"), 2880 - five / 2, 0.01);
}

TEST(GetField, PiecesBetweenDelimiters) {
    const std::string rec = "a\x1d\x1d"
                            "c";
    struct Row {
        std::string text;
        std::string delimiter;
        int n;
        std::string field;
    } rows[] = {
        {rec, "\x1d", 1, "a"},     {rec, "\x1d", 2, ""},          {rec, "\x1d", 3, "c"},
        {rec, "\x1d", 4, ""},      {rec, "\x1d", 0, ""},          {rec, "\x1d", -1, ""},
        {"", "\x1d", 1, ""},       {"whole", "\x1d", 1, "whole"}, {"whole", "\x1d", 2, ""},
        {"a--b--c", "--", 2, "b"}, {"a--b--c", "--", 3, "c"},     {"a---b", "--", 2, "-b"},
        {"abc", "", 1, "abc"}, // an empty delimiter cuts nothing
        {"abc", "", 2, ""},        {"\x1d", "\x1d", 1, ""},       {"\x1d", "\x1d", 2, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(modPrintPreview::GetField(r.text, r.delimiter, r.n), r.field)
            << r.text << " #" << r.n;

    std::string before, field, after;
    modPrintPreview::SplitFields("a,b,c,d", before, field, after, ",", 2);
    EXPECT_EQ(before, "a");
    EXPECT_EQ(field, "b");
    EXPECT_EQ(after, "c,d");
    modPrintPreview::SplitFields("a,b,c,d", before, field, after, ",", 4);
    EXPECT_EQ(before, "a,b,c");
    EXPECT_EQ(field, "d");
    EXPECT_EQ(after, "");
}

TEST(FindFirst, PositionFromOneAndZeroWhenAbsent) {
    struct Row {
        const char* text;
        const char* what;
        int occurrence;
        size_t position;
    } rows[] = {
        {"BOLD", "B", 1, 1},   {"abcabc", "c", 1, 3}, {"abcabc", "c", 2, 6},
        {"abcabc", "c", 3, 0}, {"aaaa", "aa", 2, 3},  {"abc", "C", 1, 0}, // case-sensitive
        {"abc", "x", 1, 0},    {"abc", "a", 0, 0},    {"abc", "a", -1, 0},
        {"", "a", 1, 0},       {"abc", "", 1, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(modPrintPreview::FindFirst(r.text, r.what, r.occurrence), r.position)
            << r.text << " / " << r.what;
}

TEST(Palette, SixteenColoursAndNothingOutside) {
    EXPECT_EQ(paletteColour("0"), QColor(0, 0, 0));
    EXPECT_EQ(paletteColour("4"), QColor(128, 0, 0));
    EXPECT_EQ(paletteColour("7"), QColor(192, 192, 192));
    EXPECT_EQ(paletteColour("12"), QColor(255, 0, 0));
    EXPECT_EQ(paletteColour("14.6"), QColor(255, 255, 255)); // rounded to 15
    EXPECT_EQ(paletteColour("-0.5"), QColor(0, 0, 0));       // rounded to 0
    EXPECT_EQ(paletteColour("16"), std::nullopt);
    EXPECT_EQ(paletteColour("-1"), std::nullopt);
    EXPECT_EQ(paletteColour("red"), std::nullopt);
    EXPECT_EQ(paletteColour(""), std::nullopt);
    EXPECT_EQ(paletteColour("99999"), std::nullopt);
}

TEST(HostText, LineDrawingFaceShowsLinesOtherFacesWindows1252) {
    const std::string bytes = "\xc4\xb3\x80\x09";
    EXPECT_EQ(hostText(bytes, "MS LineDraw"), QString::fromUtf8("\u2500\u2502\u20ac "));
    EXPECT_EQ(hostText(bytes, "Courier New"), QString::fromUtf8("\u00c4\u00b3\u20ac "));
}

} // namespace
