// The terminal's shortcut for the host (IClientFastPath) against the
// contract's members: a run of bytes in one ReceiveRun call leaves what
// ReceiveData per byte leaves, and a pattern's arguments handed as views do
// what the same arguments in an EscArgs array do, errors included.
#include "plugin-interfaces/zelfastpath.h"
#include "terminal/tests/TermHarness.h"

#include <gtest/gtest.h>

#include <string_view>

namespace termtest {
namespace {

// Everything the two paths are compared on after a call: the returned status and result, the
// visible rows, the cursor, the current attribute, the last error number and text, and the kept
// column count. The defaulted == compares them member by member, so a difference in any one fails
// the case.
struct Outcome {
    zel::Status status;
    int32_t result;
    std::vector<std::string> rows;
    std::string cursor;
    zel::term::CellAttr attr;
    int error;
    std::string errorText;
    int16_t keptCols;
    bool operator==(const Outcome&) const = default;
};

// Status and result come from the caller because they are what the call returned. The rest is read
// from the harness after the call.
Outcome Look(TermHarness& h, zel::Status status, int32_t result) {
    return {status,
            result,
            h.Rows(),
            h.Cursor(),
            h.Screen().Attr().Attr(),
            h.Term().LastErrorNumber(),
            h.Term().LastErrorText(),
            h.Term().KeptColumns()};
}

// Reaches the shortcut through an interface query on the terminal's IClientMain, the same way the
// host reaches it.
zel::IClientFastPath& Shortcut(TermHarness& h) {
    zel::ZelPtr<zel::IClientFastPath> fast =
        zel::ZelPtr<zel::IClientMain>(&h.Term()).query<zel::IClientFastPath>();
    EXPECT_TRUE(fast);
    return *fast.get(); // the harness holds the object
}

// One pattern call: an index into the registered pattern table and its arguments as strings, with
// an empty first argument in every case.
struct EscCase {
    const char* name;
    int16_t index; // 1-based, in the order the patterns are registered
    std::vector<std::string> args;
};

TEST(FastPath, ArgumentViewsActAsTheArgumentArray) {
    // The cases cover well-formed patterns and edge arguments: a missing column, leading zeros, a
    // code beyond 255, a control byte, an oversized screen and a 0xfe byte inside help text. They
    // also cover indexes 0, -1 and 101, so both paths must report the same errors as well as the
    // same effects.
    const EscCase cases[] = {
        {"home", 1, {""}},
        {"cursor position", 2, {"", "3", "7"}},
        {"cursor position with a column missing", 2, {"", "3"}},
        {"cursor position with a long number", 2, {"", "00002", "99999"}},
        {"up by a count", 3, {"", "2"}},
        {"up without a count", 4, {""}},
        {"one attribute", 30, {"", "1"}},
        {"a list of attributes", 31, {"", "33", "1;44"}},
        {"an empty item in the list", 31, {"", "3", ";"}},
        {"a code beyond 255", 31, {"", "300", "1"}},
        {"a control byte as code", 31, {"", "3", "\x05"}},
        {"screen size", 35, {"", "12", "5"}},
        {"a screen size too large", 35, {"", "2000", "5"}},
        {"a help box",
         39,
         {"", "1", "2", "3", "20", "4",
          "a\xfe"
          "b"}},
        {"a knowledge-base entry", 41, {"", "http://x", "X"}},
        {"an empty entry of the table", 0, {""}},
        {"an index below the table", -1, {""}},
        {"an index beyond the table", 101, {""}},
    };
    // Each case gets two fresh harnesses fed the same text and cursor move, so the pattern acts on
    // a screen with content and a moved cursor.
    for (const EscCase& c : cases) {
        TermHarness viaArray, viaViews;
        for (TermHarness* h : {&viaArray, &viaViews})
            h->Feed("ab\x1b[2;2Hcd");
        zel::EscArgs args = c.args;
        // Both results start at the same value, so a path that leaves its result unset still
        // matches only if the other path leaves it unset too.
        int32_t r1 = -7, r2 = -7;
        const zel::Status s1 = viaArray.Term().EscTreeProcess(c.index, &args, &r1);
        // The views point into c.args, which stays alive for the whole call.
        std::vector<std::string_view> views(c.args.begin(), c.args.end());
        const zel::Status s2 =
            Shortcut(viaViews).EscTreeProcessViews(c.index, views.data(), views.size(), &r2);
        EXPECT_TRUE(Look(viaArray, s1, r1) == Look(viaViews, s2, r2)) << c.name;
        EXPECT_EQ(args, c.args) << c.name; // the host's array is left as it was
    }
}

TEST(FastPath, ARunOfBytesActsAsOneByteAtATime) {
    // Byte values 1 to 255 with 27 (ESC) left out, so the run holds no escape sequence.
    const std::string all = [] {
        std::string s;
        for (int b = 1; b < 256; ++b)
            if (b != 27)
                s += static_cast<char>(b);
        return s;
    }();
    // The control-byte string is built with an explicit length of 12, so its embedded NUL and the
    // "d" after it are kept.
    const std::pair<const char*, std::string> cases[] = {
        {"letters", "hello"},
        {"lines that scroll", std::string(30, '\n') + "end"},
        {"control bytes", std::string("a\x07\x08\tb\x11\x0b\x0c\rc\0d", 12)},
        {"a long line that wraps", std::string(200, 'w')},
        {"every byte value but ESC", all},
    };
    // Both harnesses first set attributes 1 and 44, write "ab" and move the cursor to column 70,
    // so long runs wrap and scroll quickly.
    for (const auto& [name, bytes] : cases) {
        TermHarness perByte, run;
        for (TermHarness* h : {&perByte, &run})
            h->Feed("\x1b[1;44mab\x1b[3;70H");
        // The per-byte status becomes kFail if any single ReceiveData call fails. That is what
        // ReceiveRun's one status is compared with.
        zel::Status s1 = zel::kOk;
        for (char c : bytes)
            if (zel::failed(perByte.Term().ReceiveData(static_cast<uint8_t>(c))))
                s1 = zel::kFail;
        const zel::Status s2 =
            Shortcut(run).ReceiveRun(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // The result is 0 on both sides because ReceiveRun returns only a status.
        EXPECT_TRUE(Look(perByte, s1, 0) == Look(run, s2, 0)) << name;
    }
}

} // namespace
} // namespace termtest
