// The matcher's answers byte by byte, on its own (no receive path).
#include "shared/EscMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::clsEscTree;
using zel::EscMatcher;

struct Fixture {
    clsEscTree root;
    EscMatcher m;
    explicit Fixture(std::initializer_list<const char*> patterns, size_t cap = 65536) : m(cap) {
        int16_t i = 0;
        for (const char* p : patterns)
            root.CreateTree(p, "", 1, ++i, 0);
        m.ResetEscMatch(true, &root);
    }
    // The answers for each byte, as digits.
    std::string feed(std::string_view bytes) {
        std::string r;
        for (char c : bytes)
            r += static_cast<char>('0' + m.MatchEscByte(static_cast<uint8_t>(c)));
        return r;
    }
};

TEST(EscMatcher, AnswersAndArgumentsByPattern) {
    struct Row {
        std::initializer_list<const char*> patterns;
        std::string bytes;
        std::string answers;
        int index; // matched pattern index, 0 for none
        std::vector<std::string> args;
    };
    const auto term = {"<27>[{N};{N}H", "<ESC>[H", "<27>[{N}A", "<27>[A"};
    const Row rows[] = {
        {term, "\x1b[12;5H", "2222221", 1, {"", "12", "5"}},
        {term, "\x1b[H", "221", 2, {""}},
        {term, "\x1b[A", "221", 4, {""}},
        {term, "\x1b[7A", "2221", 3, {"", "7"}},
        {term, "\x1b[;", "220", 0, {}},
        // {N} refuses a letter that is not the literal after it
        {{"<27>[{N}H"}, "\x1b[1x", "2220", 0, {}},
        // an empty {X} run when the literal follows at once
        {{"<31>KB {X},{X}<31>"},
         "\x1f"
         "KB ,x\x1f",
         "2222221",
         1,
         {"", "", "x"}},
        // the literal after the class ends the run also when it belongs to the class
        {{"{N}5X"}, "1255", "2220", 0, {}},
        // a class at the end of a pattern takes exactly one byte
        {{"A{N}"}, "A1", "21", 1, {"", "1"}},
        // the shorter pattern completes first
        {{"<27>[", "<ESC>[K"}, "\x1b[", "21", 1, {""}},
        // a second-pass literal beats the run that only extends
        {{"<31>KB {X},{X}<31>", "<31>KB Clear<31>"},
         "\x1f"
         "KB Clear\x1f",
         "2222222221",
         2,
         {""}},
        // the same pattern twice: the first entered wins
        {{"<27>x", "<27>x"}, "\x1bx", "21", 1, {""}},
        // {A} takes letters of either case only
        {{"<27>{A};"},
         "\x1b"
         "aZ;",
         "2221",
         1,
         {"", "aZ"}},
        {{"<27>{A};"},
         "\x1b"
         "a1",
         "220",
         0,
         {}},
        // a run of any bytes holds bytes of every value
        {{"<1>{X}<2>"},
         std::string("\x01\xff\x1b\x00\x02", 5),
         "22221",
         1,
         {"", std::string("\xff\x1b\x00", 3)}},
    };
    for (const Row& r : rows) {
        Fixture f(r.patterns);
        EXPECT_EQ(f.feed(r.bytes), r.answers) << *r.patterns.begin();
        if (r.index) {
            ASSERT_NE(f.m.matchedLeaf(), nullptr);
            EXPECT_EQ(f.m.matchedLeaf()->SubActionFlag, r.index) << *r.patterns.begin();
            EXPECT_EQ(f.m.matchedArgs(), r.args) << *r.patterns.begin();
            EXPECT_EQ(f.m.held(), r.bytes);
        }
    }
}

TEST(EscMatcher, MismatchLeavesTheTableAndResetFlagAsTheyWere) {
    Fixture f({"<27>[H"});
    EXPECT_TRUE(f.m.resetFlag());
    EXPECT_EQ(f.feed("a"), "0");
    EXPECT_TRUE(f.m.resetFlag());
    EXPECT_EQ(f.m.stateCount(), 1u);
    f.m.ResetEscMatch(false, &f.root); // idle: only the held bytes go
    EXPECT_EQ(f.m.heldCount(), 0u);
    EXPECT_EQ(f.feed("\x1b["), "22");
    EXPECT_FALSE(f.m.resetFlag());
    EXPECT_EQ(f.feed("x"), "0");
    EXPECT_EQ(f.m.heldCount(), 3u);
    f.m.ResetEscMatch(false, &f.root); // partial: a full reset
    EXPECT_TRUE(f.m.resetFlag());
    EXPECT_EQ(f.feed("\x1b[H"), "221");
}

TEST(EscMatcher, ArgumentsOfAMatchStayAsTheyWereWhenMoreBytesFollowWithoutAReset) {
    // A caller that goes on matching after a complete match without
    // resetting still reads the arguments that match had, in every form.
    for (bool runs : {false, true}) {
        Fixture f({"<27>[{N};{N}m"});
        const std::string bytes = "\x1b[12;34m";
        int answer = 0;
        if (runs) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
            answer = f.m.matchRun(p, p + bytes.size());
        } else {
            for (char c : bytes)
                answer = f.m.MatchEscByte(static_cast<uint8_t>(c));
        }
        ASSERT_EQ(answer, EscMatcher::kComplete);
        EXPECT_EQ(f.feed("56"), "22") << "the last run goes on";
        std::string_view views[2];
        f.m.matchedArgViews(views);
        EXPECT_EQ(views[0], "12");
        EXPECT_EQ(views[1], "34");
        EXPECT_EQ(f.m.matchedArg(1), "34");
        EXPECT_EQ(f.m.matchedArgs(), (std::vector<std::string>{"", "12", "34"}));
    }
}

TEST(EscMatcher, WithoutStatesEveryByteIsAMismatch) {
    Fixture f({"<27>[H"});
    f.m.clearStates();
    EXPECT_EQ(f.feed("\x1b[H"), "000");
    f.m.ResetEscMatch(true, &f.root);
    EXPECT_EQ(f.feed("\x1b[H"), "221");
}

TEST(EscMatcher, ALongAnyByteRunIsOneArgument) {
    Fixture f({"<31>HELPBOX {n} {x}<31>"});
    std::string payload(30 * 1024, 'h');
    for (size_t i = 0; i < payload.size(); i += 7)
        payload[i] = static_cast<char>(i % 250 + 1);
    for (char& c : payload)
        if (c == 31)
            c = 'q';
    std::string bytes = "\x1fHELPBOX 3 " + payload + "\x1f";
    std::string answers = f.feed(bytes);
    EXPECT_EQ(answers.back(), '1');
    EXPECT_EQ(answers.find('0'), std::string::npos);
    EXPECT_EQ(f.m.matchedArgs(), (std::vector<std::string>{"", "3", payload}));
    EXPECT_LE(f.m.stateCount(), 2u);
}

TEST(EscMatcher, BeyondTheHeldCapTheByteIsAMismatch) {
    Fixture f({"<1>{X}<2>"}, 16);
    std::string answers = f.feed(std::string("\x01") + std::string(15, 'x'));
    EXPECT_EQ(answers, std::string(16, '2'));
    EXPECT_EQ(f.feed("x"), "0");
    EXPECT_EQ(f.m.heldCount(), 17u); // the caller gives them up
}

TEST(EscMatcher, TheNumberOfReadingsIsBounded) {
    // "<1>", k letters a, then a run ending in b, for k up to 150: each a
    // keeps every run going and begins one more, so the readings grow by
    // one per byte until the table's bound.
    clsEscTree root;
    for (int k = 0; k <= 150; ++k)
        root.CreateTree("<1>" + std::string(static_cast<size_t>(k), 'a') + "{X}b", "", 1,
                        static_cast<int16_t>(k + 1), 0);
    EscMatcher m;
    m.ResetEscMatch(true, &root);
    EXPECT_EQ(m.MatchEscByte(1), EscMatcher::kPartial);
    for (int i = 0; i < 150; ++i) {
        EXPECT_EQ(m.MatchEscByte('a'), EscMatcher::kPartial);
        EXPECT_LE(m.stateCount(), EscMatcher::kMaxStates);
    }
    EXPECT_EQ(m.stateCount(), EscMatcher::kMaxStates);
    EXPECT_GT(m.droppedStates(), 0u);
    EXPECT_EQ(m.MatchEscByte('b'), EscMatcher::kComplete);
}

// What a stream does to a matcher, settled as the receive path settles it
// (a full reset after a complete match, a reset of the held bytes after a
// mismatch, NULs passed over): each answer that is not partial with the
// held bytes, the pattern and its arguments, then what is left held.
std::string Settle(EscMatcher& m, const clsEscTree& root, int answer) {
    std::string out = std::to_string(answer) + "[" + std::string(m.held()) + "]";
    if (answer == EscMatcher::kComplete) {
        out += std::to_string(m.matchedLeaf()->SubActionFlag);
        for (const std::string& a : m.matchedArgs())
            out += "(" + a + ")";
        m.ResetEscMatch(true, &root);
    } else {
        m.ResetEscMatch(false, &root);
    }
    return out + " ";
}

std::string Ending(const EscMatcher& m) {
    return "held[" + std::string(m.held()) + "] reset " + std::to_string(m.resetFlag()) +
           " steps " + std::to_string(m.steps());
}

std::string ByteByByte(EscMatcher& m, const clsEscTree& root, std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == 0) {
            out += "NUL ";
            continue;
        }
        const int r = m.MatchEscByte(static_cast<uint8_t>(c));
        if (r != EscMatcher::kPartial)
            out += Settle(m, root, r);
    }
    return out + Ending(m);
}

std::string InRuns(EscMatcher& m, const clsEscTree& root, std::string_view bytes) {
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        if (*p == 0) {
            out += "NUL ";
            ++p;
            continue;
        }
        const int r = m.matchRun(p, end);
        if (r != EscMatcher::kPartial)
            out += Settle(m, root, r);
    }
    return out + Ending(m);
}

TEST(EscMatcher, RunsOfBytesAnswerAsBytesOneByOne) {
    struct Row {
        const char* what;
        std::vector<std::string> patterns;
        std::string bytes;
        // Bytes fed before a pattern is entered (the steps they need are
        // then worked out), and the pattern, entered while idle.
        std::string before = {};
        const char* added = nullptr;
        size_t cap = 65536;
    };
    const std::vector<std::string> term = {"<27>[{N};{N}H", "<ESC>[H", "<27>[{N}A", "<27>[{N}m",
                                           "<ESC>[{N};{X}m"};
    const std::vector<std::string> moves = {"<27>[{N};{N}H", "<ESC>[H", "<27>[{N}A"};
    const std::string nulInside = std::string("\x1b[1", 3) + '\0' + ";2H";
    const std::string longRun = "\x1fHELPBOX 3 " + std::string(3000, 'h') + "\x1f";
    const Row rows[] = {
        {"patterns back to back", term, "\x1b[1;2H\x1b[H\x1b[3A\x1b[34;47m\x1b[1;2H"},
        {"a mismatch inside a run", moves,
         "\x1b[1;xH\x1b[H\x1b[2;"
         "5H"},
        {"a mismatch on the first byte after a run", moves, "\x1b[Hq\x1b[4Aq"},
        {"a NUL inside a run", term, nulInside + "\x1b[H"},
        {"the bytes end inside a run", term, "\x1b[H\x1b[12;4"},
        {"a one-byte pattern", {"<7>", "<27>[H"}, "\x07\x1b[H\x07\x07"},
        {"a pattern entered while idle", term, "\x1b]5x\x1b[H", "\x1b[H\x1b]", "<27>]{N}x"},
        {"a one-byte pattern entered while idle", term, "\x1e\x1b[H", "\x1e\x1b[H", "<30>"},
        {"the bound on held bytes",
         {"<1>{X}<2>"},
         "\x01"
         "abcdefgh\x02\x01"
         "ab\x02\x01"
         "abcdefgh\x02",
         "",
         nullptr,
         6},
        {"a long run", {"<31>HELPBOX {n} {x}<31>"}, longRun + longRun},
        {"three readings change their runs at one byte",
         {"<27>{X}<2>", "<27>{N}<3>", "<27>1{N}<4>"},
         "\x1b"
         "12\x02\x1b"
         "123\x03\x1b"
         "12\x04\x1b"
         "12\x02\x1b"
         "123\x03\x1b"
         "12\x04"},
    };
    for (const Row& row : rows) {
        clsEscTree a, b;
        int16_t i = 0;
        for (const std::string& pat : row.patterns) {
            ++i;
            a.CreateTree(pat, "", 1, i, 0);
            b.CreateTree(pat, "", 1, i, 0);
        }
        EscMatcher one(row.cap), runs(row.cap);
        one.ResetEscMatch(true, &a);
        runs.ResetEscMatch(true, &b);
        std::string first = ByteByByte(one, a, row.before);
        std::string second = InRuns(runs, b, row.before);
        if (row.added) {
            a.CreateTree(row.added, "", 1, 99, 0);
            b.CreateTree(row.added, "", 1, 99, 0);
        }
        first += " | " + ByteByByte(one, a, row.bytes);
        second += " | " + InRuns(runs, b, row.bytes);
        EXPECT_EQ(second, first) << row.what;
    }
}

TEST(EscMatcher, TestEscNodeOnEveryKind) {
    clsEscTree root;
    root.CreateTree("{N}5", "", 1, 1, 0);
    root.CreateTree("{X}", "", 1, 2, 0);
    const clsEscTree& digits = *root.childAt(0);
    const clsEscTree& any = *root.childAt(1);
    EXPECT_EQ(EscMatcher::TestEscNode('5', root), 0); // a root takes nothing as a run
    EXPECT_EQ(EscMatcher::TestEscNode('x', digits), 0);
    EXPECT_EQ(EscMatcher::TestEscNode('1', digits), -1);
    EXPECT_EQ(EscMatcher::TestEscNode('5', digits), 1);
    EXPECT_EQ(EscMatcher::TestEscNode(0, any), -1);
}

} // namespace
