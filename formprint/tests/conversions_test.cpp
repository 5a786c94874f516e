/*
 * Checks the plug-in's number conversions against tables of cases: reading text as a double,
 * rounding to 16- and 32-bit integers and to single precision, and writing a number's shortest
 * text form.
 */
#include "formprint/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zel::formprint;

namespace {

TEST(Conversions, NumbersAreReadAsTheRunTimeReadsThem) {
    struct Row {
        const char* text;
        // nullopt means the text must be rejected rather than read as zero.
        std::optional<double> value;
    } rows[] = {
        {"1440", 1440},
        {" 12 ", 12},
        {"\t-3.5", -3.5},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1D3", 1000},
        {"2.5E-1", 0.25},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"in:1", std::nullopt},
    };
    for (const Row& r : rows) {
        const auto got = parseNumber(r.text);
        // Presence is asserted first so the dereference below never meets an empty optional; the
        // quotes make blank inputs visible in the message.
        ASSERT_EQ(got.has_value(), r.value.has_value()) << '"' << r.text << '"';
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *r.value) << r.text;
        }
    }
    // Exponents past a double's range are infinite or zero, never an error
    // that is lost: the callers' range checks see them.
    EXPECT_TRUE(std::isinf(*parseNumber("1e999")));
    EXPECT_EQ(*parseNumber("1e-999"), 0.0);
}

TEST(Conversions, RoundingGoesHalfToEvenAndOverflowIsNoValue) {
    struct Row {
        double value;
        // nullopt means the rounded value does not fit the type.
        std::optional<int16_t> i16;
        std::optional<int32_t> i32;
    } rows[] = {
        {0.5, 0, 0},
        {1.5, 2, 2},
        {2.5, 2, 2},
        {-2.5, -2, -2},
        {32767.4, 32767, 32767},
        {32767.5, std::nullopt, 32768},
        {-32768.5, -32768, -32768},
        {-32769, std::nullopt, -32769},
        {2147483647.4, std::nullopt, 2147483647},
        {2147483647.5, std::nullopt, std::nullopt},
        {INFINITY, std::nullopt, std::nullopt},
        {NAN, std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        // Each value is checked at both widths; e.g. 32767.5 rounds half to even to 32768, which
        // fits 32 bits but not 16.
        EXPECT_EQ(roundToInt16(r.value), r.i16) << r.value;
        EXPECT_EQ(roundToInt32(r.value), r.i32) << r.value;
    }
    // 12.5 rounds half to even to 12, while 40000 is past the 16-bit maximum of 32767.
    EXPECT_EQ(textToInt16("12.5"), 12);
    EXPECT_EQ(textToInt16("40000"), std::nullopt);
    EXPECT_EQ(textToInt16(""), std::nullopt);
    // 1e39 is past float's largest value (about 3.4e38) so has no value, while 1e-50 underflows to
    // zero.
    EXPECT_FALSE(toSingle(1e39).has_value());
    EXPECT_EQ(toSingle(1e-50), 0.0f);
}

TEST(Conversions, TextFormsDropTrailingZeros) {
    EXPECT_EQ(textForm(1440.0), "1440");
    EXPECT_EQ(textForm(0.5), "0.5");
    EXPECT_EQ(textForm(-2.25), "-2.25");
    EXPECT_EQ(textForm(1e20), "1E+20");
    EXPECT_EQ(textForm(11.0f), "11");
    // 297 / 25.4 is a double division (about 11.6929134), narrowed to float, whose text keeps
    // seven significant digits.
    EXPECT_EQ(textForm(float(297 / 25.4)), "11.69291");
}

} // namespace
