// Pattern notation and the shape of the trees it builds.
#include "shared/ZelError.h"
#include "shared/clsEscTree.h"

#include <gtest/gtest.h>

namespace {

using zel::clsEscTree;

// A compact picture of a tree: literal bytes as themselves when printable,
// else <n>; classes as {N} {A} {X}; leaves as #plugin.index; children in
// child order inside parentheses.
std::string shape(const clsEscTree& n) {
    std::string out;
    for (int i = 0; i < n.iNodeCount; ++i) {
        const clsEscTree* c = n.childAt(i);
        if (i)
            out += ' ';
        switch (c->NodeType) {
        case zel::kEscLeaf:
            out += "#" + std::to_string(c->ActionFlag) + "." + std::to_string(c->SubActionFlag);
            continue;
        case zel::kEscDigits:
            out += "{N}";
            break;
        case zel::kEscLetters:
            out += "{A}";
            break;
        case zel::kEscAnyByte:
            out += "{X}";
            break;
        default:
            if (c->Ch > 32 && c->Ch < 127)
                out += static_cast<char>(c->Ch);
            else
                out += "<" + std::to_string(c->Ch) + ">";
        }
        if (c->iNodeCount)
            out += "(" + shape(*c) + ")";
    }
    return out;
}

std::string build(std::initializer_list<const char*> patterns) {
    clsEscTree root;
    int16_t idx = 0;
    for (const char* p : patterns)
        root.CreateTree(p, "d", 1, ++idx, 0);
    return shape(root);
}

TEST(EscTreeShape, PatternsShareTheirBeginnings) {
    struct Row {
        std::initializer_list<const char*> patterns;
        const char* shape;
    };
    const Row rows[] = {
        // a shared prefix; below "[" a literal A and a digit class with its own A
        {{"<27>[A", "<27>[{N}A"}, "<27>([(A(#1.1) {N}(A(#1.2))))"},
        // ESC spelled three ways is one node
        {{"<ESC>x", "<esc>y", "<27>z"}, "<27>(x(#1.1) y(#1.2) z(#1.3))"},
        // class words in either case are one node
        {{"a{n}", "a{N}b"}, "a({N}(#1.1 b(#1.2)))"},
        {{"{a}{X}"}, "{A}({X}(#1.1))"},
        // the same pattern twice gives two leaves under one node, first entered first
        {{"<31>KB<31>", "<31>KB<31>"}, "<31>(K(B(<31>(#1.1 #1.2))))"},
        // a pattern that begins another: the shorter gets a leaf on a node with children
        {{"<27>[", "<ESC>[K"}, "<27>([(#1.1 K(#1.2)))"},
        // a word in braces other than N, A, X is a literal byte 0 (never matches)
        {{"a{Q}b", "a<0>c"}, "a(<0>(b(#1.1) c(#1.2)))"},
        {{"{}"}, "<0>(#1.1)"},
        // "<" without ">" takes the rest as its word: ESC at the very end
        {{"ab<ESC"}, "a(b(<27>(#1.1)))"},
        {{"x<TeRm"}, "x(<8>(#1.1) <13>(#1.1) <10>(#1.1))"},
        // brackets themselves are written by their codes
        {{"<60><123>"}, "<({(#1.1))"},
        {{"<TERM><term>"},
         "<8>(<8>(#1.1) <13>(#1.1) <10>(#1.1)) <13>(<8>(#1.1) <13>(#1.1) <10>(#1.1)) "
         "<10>(<8>(#1.1) <13>(#1.1) <10>(#1.1))"},
        // blanks around a number are allowed, as the number conversion allows them
        {{"< 65 >"}, "A(#1.1)"},
        {{""}, "#1.1"},
    };
    for (const Row& r : rows) {
        std::string first = *r.patterns.begin();
        EXPECT_EQ(build(r.patterns), r.shape) << "patterns starting " << first;
    }
}

TEST(EscTreeShape, TermEntersThreeLeavesWithTheSameIndexes) {
    clsEscTree root;
    root.CreateTree("<27><8>L0<term>", "LogOff", 1, 32, 0);
    EXPECT_EQ(shape(root), "<27>(<8>(L(0(<8>(#1.32) <13>(#1.32) <10>(#1.32)))))");
    clsEscTree* zero = root.Node(1)->Node(1)->Node(1)->Node(1);
    ASSERT_EQ(zero->Count(), 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(zero->Node(i)->Node(1)->Action, "LogOff");
}

TEST(EscTreeShape, BadNumberTokensFailAndLeaveNoBranch) {
    struct Row {
        const char* pattern;
        int error;
    };
    const Row rows[] = {
        {"<27>[<256>", zel::kErrOverflow},      {"<27>[<-1>", zel::kErrOverflow},
        {"<27>[<99999999>", zel::kErrOverflow}, {"<27>[<FOO>", zel::kErrTypeMismatch},
        {"<27>[<>", zel::kErrTypeMismatch},     {"<27>[<1 2>", zel::kErrTypeMismatch},
        {"<27>[<ES", zel::kErrTypeMismatch},
    };
    for (const Row& r : rows) {
        clsEscTree root;
        root.CreateTree("<27>[A", "ok", 1, 1, 0);
        const std::string before = shape(root);
        try {
            root.CreateTree(r.pattern, "bad", 1, 2, 0);
            ADD_FAILURE() << r.pattern << " was accepted";
        } catch (const zel::ZelError& e) {
            EXPECT_EQ(e.number(), r.error) << r.pattern;
        }
        EXPECT_EQ(shape(root), before) << r.pattern << " left a half-built branch";
    }
}

TEST(EscTreeShape, TooManyTermTokensAreRefused) {
    clsEscTree root;
    std::string p;
    for (int i = 0; i < 9; ++i)
        p += "<TERM>";
    EXPECT_THROW(root.CreateTree(p, "", 1, 1, 0), zel::ZelError);
    EXPECT_EQ(root.Count(), 0);
    root.CreateTree(p.substr(6), "", 1, 1, 0); // eight are entered: 3^8 leaves
    EXPECT_EQ(root.Count(), 3);
}

TEST(EscTreeNode, SlotsGrowByTenAndStayAfterDestroy) {
    clsEscTree root;
    EXPECT_EQ(root.slotCount(), 0);
    EXPECT_EQ(root.Node(1), nullptr); // first call allocates slots 1 to 10
    EXPECT_EQ(root.slotCount(), 10);
    EXPECT_THROW(root.Node(11), zel::ZelError);
    EXPECT_THROW(root.Node(0), zel::ZelError);
    for (int c = 0; c < 11; ++c)
        root.CreateTree(std::string(1, static_cast<char>('a' + c)), "", 1, 1, 0);
    EXPECT_EQ(root.Count(), 11);
    EXPECT_EQ(root.slotCount(), 20);
    EXPECT_EQ(root.Node(11)->Ch, 'k');
    root.DestoryTree();
    EXPECT_EQ(root.Count(), 0);
    EXPECT_EQ(root.slotCount(), 20);
    EXPECT_EQ(root.Node(1), nullptr);
}

TEST(EscTreeNode, AVeryLongPatternIsEnteredAndDestroyedWithoutDeepRecursion) {
    clsEscTree root;
    std::string p(200000, 'a');
    root.CreateTree(p, "", 1, 1, 0);
    const clsEscTree* n = &root;
    int depth = 0;
    while (n->Count() && n->childAt(0)->NodeType != zel::kEscLeaf) {
        n = n->childAt(0);
        ++depth;
    }
    EXPECT_EQ(depth, 200000);
}

} // namespace
