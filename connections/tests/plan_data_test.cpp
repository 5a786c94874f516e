// The PicLan client's text work: counting, extracting, deleting and
// replacing in dynamic arrays, and the conversions between PC text and Pick
// text, single texts and string arrays, with residuals carried across parts.
//
// Dynamic arrays are written with the Pick notation for the marks: ^ for
// the attribute mark (254), ] for the value mark (253), \ for the subvalue
// mark (252).
#include "connections/PlanConv.h"
#include "connections/PlanDynArray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace zel::plan;

namespace {

std::string m(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '^')
            c = kAM;
        else if (c == ']')
            c = kVM;
        else if (c == '\\')
            c = kSVM;
    }
    return out;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// The platform's date value of a calendar day.
double dateOf(int y, unsigned mo, unsigned d) {
    using namespace std::chrono;
    const sys_days day = year{y} / month{mo} / d;
    const sys_days base = year{1899} / December / 30;
    return static_cast<double>((day - base).count());
}

TEST(PlanCount, CountsOverlappingAndEveryCharacterForAnEmptyPattern) {
    struct Case {
        const char* s;
        const char* c;
        int32_t count;
    } cases[] = {
        {"", "A", 0},   {"AAA", "AA", 2}, {"AAAA", "AA", 3}, {"ABAB", "AB", 2},
        {"abc", "", 3}, {"", "", 0},      {"A", "AB", 0},    {"x^y^", "^", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Count(m(c.s), m(c.c)), c.count) << c.s << " / " << c.c;
}

TEST(PlanCount, DCountIsZeroForAnEmptyTextElseOneMoreThanCount) {
    EXPECT_EQ(DCount("", m("^")), 0);
    EXPECT_EQ(DCount(m("A^B"), m("^")), 2);
    EXPECT_EQ(DCount("A", m("^")), 1);
    EXPECT_EQ(DCount(m("^"), m("^")), 2);
}

TEST(PlanDynArray, ExtractFollowsTheLocateRule) {
    const std::string rec = m("A^B1]B2\\x\\y]B3^^D");
    struct Case {
        int32_t a1, a2, a3;
        const char* want;
    } cases[] = {
        {1, 0, 0, "A"},
        {2, 0, 0, "B1]B2\\x\\y]B3"},
        {2, 1, 0, "B1"},
        {2, 2, 0, "B2\\x\\y"},
        {2, 2, 1, "B2"},
        {2, 2, 3, "y"},
        {2, 2, 4, ""}, // subvalue beyond the value
        {2, 4, 0, ""}, // value beyond the attribute
        {3, 0, 0, ""}, // an empty attribute
        {4, 0, 0, "D"},
        {5, 0, 0, ""},                    // beyond the end
        {2, 0, 2, "B1]B2\\x\\y]B3"},      // a subvalue needs a value
        {0, 0, 0, "A^B1]B2\\x\\y]B3^^D"}, // attribute 0: the whole text
        {-3, 0, 0, "A^B1]B2\\x\\y]B3^^D"},
        {2, -1, -1, "B1]B2\\x\\y]B3"}, // negative value and subvalue: the whole
        {1, 1, 1, "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DynExtract(rec, c.a1, c.a2, c.a3), m(c.want))
            << c.a1 << "," << c.a2 << "," << c.a3;
    EXPECT_EQ(DynExtract("", 1, 1, 1), "");
}

TEST(PlanDynArray, LocateReportsTheMarksMissingBeforeAMissingElement) {
    struct Case {
        const char* s;
        int32_t a1, a2, a3;
        size_t start;
        int64_t am, vm, svm;
    } cases[] = {
        {"", 1, 0, 0, 0, 0, 0, 0},        {"", 3, 0, 0, 0, 2, 0, 0},
        {"", 2, 3, 4, 0, 1, 2, 3},        {"A^B", 2, 3, 0, 3, 0, 2, 0},
        {"A^B]C^D", 2, 2, 3, 5, 0, 0, 2}, {"A^B]C^D", 2, 5, 2, 5, 0, 3, 1},
        {"A", 1, 0, 9, 0, 0, 0, 0}, // a subvalue number without a value number
    };
    for (const Case& c : cases) {
        const ElementPlace p = locateElement(m(c.s), c.a1, c.a2, c.a3);
        EXPECT_EQ(p.start, c.start) << c.s << " " << c.a1 << "," << c.a2 << "," << c.a3;
        EXPECT_EQ(p.missingAM, c.am) << c.s;
        EXPECT_EQ(p.missingVM, c.vm) << c.s;
        EXPECT_EQ(p.missingSVM, c.svm) << c.s;
    }
}

TEST(PlanDynArray, DeleteTakesOneDelimiterWithTheElement) {
    struct Case {
        const char* s;
        int32_t a1, a2, a3;
        const char* want;
    } cases[] = {
        {"A^B^C", 2, 0, 0, "A^C"}, // the mark before it
        {"A^B^C", 1, 0, 0, "B^C"}, // first: the mark after it
        {"A^B^C", 3, 0, 0, "A^B"}, // last: the mark before it
        {"A", 1, 0, 0, ""},
        {"A^B]C]D^E", 2, 2, 0, "A^B]D^E"},
        {"A^B]C]D^E", 2, 1, 0, "A^C]D^E"}, // first value: the VM after it
        {"A^B]C\\x]D", 2, 2, 2, "A^B]C]D"},
        {"A^B]C\\x]D", 2, 2, 1, "A^B]x]D"},
        {"A^B]C^D", 2, 1, 0, "A^C^D"},
        {"A^B]C^D", 2, 2, 0, "A^B^D"},
        {"A^B", 9, 0, 0, "A^B"}, // missing: nothing deleted
        {"A^", 5, 0, 0, "A^"},   // missing: the trailing mark stays
        {"A^B]C", 2, 7, 0, "A^B]C"},
        {"^^X", 2, 0, 0, "^X"},    // an empty attribute
        {"A^B", 0, 0, 0, ""},      // attribute 0: the whole text
        {"A]B^C", 1, 1, 0, "B^C"}, // only the value's own mark goes
        {"A^B", 1, 1, 0, "^B"},    // a lone value has no VM to take
    };
    for (const Case& c : cases)
        EXPECT_EQ(DynDelete(m(c.s), c.a1, c.a2, c.a3), m(c.want))
            << c.s << " " << c.a1 << "," << c.a2 << "," << c.a3;
}

TEST(PlanDynArray, ReplaceInsertsMissingMarksInTheOrderAmVmSvm) {
    struct Case {
        const char* s;
        const char* a;
        int32_t a1, a2, a3;
        const char* want;
    } cases[] = {
        {"", "X", -1, 0, 0, "X"}, // append to an empty text: X alone
        {"A", "X", -1, 0, 0, "A^X"},
        {"A^B", "X", 2, 0, 0, "A^X"},
        {"A^B", "X", 4, 0, 0, "A^B^^X"},
        {"A^B", "X", 4, 3, 2, "A^B^^]]\\X"}, // beyond the end: AM, VM, SVM
        {"", "X", 2, 2, 2, "^]\\X"},
        {"A^B]C", "X", 2, 4, 0, "A^B]C]]X"},
        {"A^B]C", "X", 2, 2, 3, "A^B]C\\\\X"},
        {"A^B]C^D", "X", 2, 3, 2, "A^B]C]\\X^D"},
        {"A^B]C^D", "X", 2, 1, 0, "A^X]C^D"},
        {"A^B]C\\y^D", "X", 2, 2, 2, "A^B]C\\X^D"},
        {"A^B", "X", 0, 0, 0, "X"},       // attribute 0: the whole text
        {"A^B", "X", 2, -1, 0, "A^B]X"},  // append a value
        {"A^^C", "X", 2, -1, 0, "A^X^C"}, // to an empty attribute: the value alone
        {"A", "X", 3, -1, 0, "A^^X"},
        {"A^B]C", "X", 2, 2, -1, "A^B]C\\X"}, // append a subvalue
        {"A^B", "X", 2, 3, -1, "A^B]]X"},     // to a missing value: the subvalue alone
        {"A^B", "", 2, 0, 0, "A^"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DynReplace(m(c.s), m(c.a), c.a1, c.a2, c.a3), m(c.want))
            << c.s << " <- " << c.a << " at " << c.a1 << "," << c.a2 << "," << c.a3;
}

TEST(PlanDynArray, WhatReplaceWritesExtractReadsBack) {
    const std::string base = m("A^B]C\\D^^E");
    for (int a1 = 1; a1 <= 6; ++a1)
        for (int a2 = 0; a2 <= 4; ++a2)
            for (int a3 = 0; a3 <= 3; ++a3) {
                const std::string r = DynReplace(base, "new", a1, a2, a3);
                EXPECT_EQ(DynExtract(r, a1, a2, a3), "new") << a1 << "," << a2 << "," << a3;
            }
}

TEST(PlanConv, AttributeMarksAndLineEnds) {
    EXPECT_EQ(ConvAMtoCRLF(m("A^B^")), "A\r\nB\r\n");
    EXPECT_EQ(ConvAMtoCRLF(""), "");

    struct Case {
        const char* residualIn;
        const char* s;
        const char* want;
        const char* residualOut;
    } cases[] = {
        {"", "A\r\nB", "A^B", ""}, {"", "A\rB", "AB", ""}, // a lone CR is dropped
        {"", "A\r", "A", "\r"},                            // a CR at the end waits
        {"\r", "\nB", "^B", ""},                           // and meets its LF
        {"\r", "B", "B", ""},      {"\r", "", "", "\r"},
        {"", "\r\r\n", "^", ""},   {"", "\n\r\n\r", "\n^", "\r"},
    };
    for (const Case& c : cases) {
        std::string residual = c.residualIn;
        EXPECT_EQ(ConvCRLFtoAM(c.s, residual), m(c.want)) << c.s;
        EXPECT_EQ(residual, c.residualOut) << c.s;
    }
}

TEST(PlanConv, CrLfSplitAcrossTwoCalls) {
    std::string residual;
    EXPECT_EQ(ConvCRLFtoAM("line one\r", residual), "line one");
    EXPECT_EQ(ConvCRLFtoAM("\nline two", residual), m("^line two"));
    EXPECT_EQ(residual, "");
}

TEST(PlanConv, HexadecimalBothWaysWithTheResidual) {
    EXPECT_EQ(ConvBinToHex(bytes({0, 15, 16, 171, 255})), "000F10ABFF");
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string residual;
    EXPECT_EQ(ConvHexToBin(ConvBinToHex(all), residual), all);

    struct Case {
        const char* residualIn;
        const char* s;
        std::string want;
        const char* residualOut;
    } cases[] = {
        {"", "4142", "AB", ""},     {"", "4a6B", "Jk", ""},           // either case
        {"", "414", "A", "4"},                                        // an odd digit waits
        {"4", "1", "A", ""},        {"", "4G41", bytes({0, 65}), ""}, // not a number: byte 0
        {"", " 1", bytes({0}), ""}, {"", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string r = c.residualIn;
        EXPECT_EQ(ConvHexToBin(c.s, r), c.want) << c.s;
        EXPECT_EQ(r, c.residualOut) << c.s;
    }

    std::string carried;
    EXPECT_EQ(ConvHexToBin("4", carried), "");
    EXPECT_EQ(ConvHexToBin("1", carried), "A");
}

TEST(PlanConv, PickQuotingOfHighCharacters) {
    EXPECT_EQ(ConvBinToPick(bytes({240, 255})), bytes({240, 0, 240, 15}));
    EXPECT_EQ(ConvBinToPick(bytes({241, 249, 250, 251, 242, 248, 252, 254})),
              bytes({240, 1, 240, 9, 240, 10, 240, 11, 242, 248, 252, 254}));
    std::string residual;
    EXPECT_EQ(ConvPickToBin(bytes({240, 0, 240, 15}), residual), bytes({240, 255}));

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(ConvPickToBin(ConvBinToPick(all), residual), all);
    EXPECT_EQ(residual, "");
}

TEST(PlanConv, PickToBinCarriesAnEscapeAndRefusesABadFollower) {
    std::string residual;
    EXPECT_EQ(ConvPickToBin(bytes({'A', 240}), residual), "A");
    EXPECT_EQ(residual, bytes({240}));
    EXPECT_EQ(ConvPickToBin("", residual), "");
    EXPECT_EQ(residual, bytes({240})); // still waiting for the follower
    EXPECT_EQ(ConvPickToBin(bytes({15, 'B'}), residual), bytes({255, 'B'}));
    EXPECT_EQ(residual, "");

    // An escape followed by byte 16 stands for no byte.
    EXPECT_EQ(ConvPickToBin(bytes({'A', 240, 16}), residual), std::nullopt);
    EXPECT_EQ(residual, "");
    std::string pending = bytes({240});
    EXPECT_EQ(ConvPickToBin(bytes({16}), pending), std::nullopt);
    EXPECT_EQ(pending, bytes({240})); // left as it was
    EXPECT_EQ(ConvPickToBin(bytes({240, 240}), residual), std::nullopt);
}

TEST(PlanConv, StripReplacesTheQuotedBytes) {
    EXPECT_EQ(ConvStrip(bytes({'a', 240, 241, 242, 249, 250, 251, 252, 255})),
              bytes({'a', 127, 127, 242, 127, 127, 127, 252, 127}));
}

TEST(PlanConv, PickDayNumbers) {
    EXPECT_EQ(kPickDayZero, dateOf(1967, 12, 31));
    struct Case {
        double date;
        const char* pick;
    } cases[] = {
        {dateOf(1968, 1, 1), "1"},
        {dateOf(1967, 12, 31), "0"},
        {dateOf(1967, 12, 30), "-1"},
        {dateOf(1968, 1, 1) + 0.5, "1"}, // noon: halves to the even day count
        {dateOf(1968, 1, 2) + 0.5, "3"},
        {dateOf(1968, 1, 1) + 0.49, "1"},
        {dateOf(1968, 1, 1) + 0.51, "2"},
        {dateOf(2000, 2, 29), "11748"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvDateToPick(c.date), c.pick) << c.date;
    EXPECT_EQ(ConvDateToPick(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(ConvDateToPick(1e12), std::nullopt);
}

TEST(PlanConv, PickDayNumbersBackToDatesAndBadText) {
    EXPECT_EQ(ConvPickToDate("0"), dateOf(1967, 12, 31));
    EXPECT_EQ(ConvPickToDate("1"), dateOf(1968, 1, 1));
    EXPECT_EQ(ConvPickToDate(" -1 "), dateOf(1967, 12, 30));
    EXPECT_EQ(ConvPickToDate("+11748"), dateOf(2000, 2, 29));
    EXPECT_EQ(ConvPickToDate("2958465"), std::nullopt); // beyond 9999
    for (const char* bad : {"", " ", "-", "1.5", "12a", "abc", "1 2", "99999999999999999999"})
        EXPECT_EQ(ConvPickToDate(bad), std::nullopt) << bad;
}

TEST(PlanStrArray, ConversionsCarryTheResidualFromPieceToPiece) {
    StrArray d{"A\r", "\nB\r", "\n"};
    std::string residual;
    StrArrayCRLFtoAM(d, residual);
    EXPECT_EQ(d, (StrArray{"A", m("^B"), m("^")}));

    StrArray hex{"4", "14", "2"};
    residual.clear();
    StrArrayHexToBin(hex, residual);
    EXPECT_EQ(hex, (StrArray{"", "A", "B"}));

    StrArray pick{bytes({'x', 240}), bytes({15}), bytes({240})};
    residual.clear();
    EXPECT_TRUE(StrArrayPickToBin(pick, residual));
    EXPECT_EQ(pick, (StrArray{"x", bytes({255}), ""}));
    EXPECT_EQ(residual, bytes({240}));

    StrArray bad{bytes({240, 1}), bytes({240}), bytes({99})};
    const StrArray before = bad;
    residual.clear();
    EXPECT_FALSE(StrArrayPickToBin(bad, residual));
    EXPECT_EQ(bad, before);
    EXPECT_EQ(residual, "");

    StrArray plain{m("a^b"), bytes({255})};
    StrArrayAMtoCRLF(plain);
    StrArrayBinToPick(plain);
    EXPECT_EQ(plain, (StrArray{"a\r\nb", bytes({240, 15})}));
    StrArrayBinToHex(plain);
    EXPECT_EQ(plain, (StrArray{"610D0A62", "F00F"}));
    StrArray strip{bytes({240}), "a"};
    StrArrayStrip(strip);
    EXPECT_EQ(strip, (StrArray{"\x7F", "a"}));
}

TEST(PlanStrArray, LengthIsTheSumOfThePieces) {
    EXPECT_EQ(StrArrayLen({}), 0u);
    EXPECT_EQ(StrArrayLen({"", "abc", "de"}), 5u);
}

TEST(PlanStrArray, GetMovesTheFirstCharacters) {
    struct Case {
        StrArray s;
        int64_t l;
        StrArray d;
        StrArray rest;
    } cases[] = {
        // l the length of the first piece: an empty second piece in d.
        {{"abc", "def"}, 3, {"abc", ""}, {"def"}},
        {{"abc"}, 3, {"abc"}, {""}}, // all taken: s keeps its size
        {{"abc", "def"}, 4, {"abc", "d"}, {"ef"}},
        {{"abc", "def"}, 2, {"ab"}, {"c", "def"}},
        {{"abc", "def"}, 10, {"abc", "def"}, {"", ""}},
        {{"abc", "def"}, 0, {""}, {"abc", "def"}},
        {{"abc", "def"}, -5, {""}, {"abc", "def"}},
        {{"", "", "abc"}, 1, {"", "", "a"}, {"bc"}}, // leading empty pieces dropped
        {{"ab", "", "cd"}, 2, {"ab", "", ""}, {"cd"}},
        {{}, 5, {}, {}},
    };
    for (Case& c : cases) {
        StrArray d{"old"};
        StrArray s = c.s;
        StrArrayGet(s, d, c.l);
        EXPECT_EQ(d, c.d) << c.l;
        EXPECT_EQ(s, c.rest) << c.l;
        EXPECT_EQ(StrArrayJoin(d) + StrArrayJoin(s), StrArrayJoin(c.s));
    }
}

} // namespace
