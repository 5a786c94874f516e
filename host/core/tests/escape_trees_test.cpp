// Building the program's trees from the plug-in table.
#include "host/core/tests/escape_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

// Patterns below a root as "text>plugin.index" lines, walking every path.
void paths(const clsEscTree& n, std::string prefix, std::vector<std::string>& out) {
    // Walks children in stored order: a leaf adds ">ActionFlag.SubActionFlag", digit, letter and
    // any-byte nodes add {N}, {A} and {X}, and other nodes add their byte, with 27 shown as "^"
    // and 31 as "_". So ESC, '[', 'H' ending in leaf 1.1 gives "^[H>1.1".
    for (int i = 0; i < n.iNodeCount; ++i) {
        const clsEscTree* c = n.childAt(i);
        switch (c->NodeType) {
        case kEscLeaf:
            out.push_back(prefix + ">" + std::to_string(c->ActionFlag) + "." +
                          std::to_string(c->SubActionFlag));
            break;
        case kEscDigits:
            paths(*c, prefix + "{N}", out);
            break;
        case kEscLetters:
            paths(*c, prefix + "{A}", out);
            break;
        case kEscAnyByte:
            paths(*c, prefix + "{X}", out);
            break;
        default:
            paths(*c,
                  prefix + (c->Ch == 27   ? std::string("^")
                            : c->Ch == 31 ? std::string("_")
                                          : std::string(1, static_cast<char>(c->Ch))),
                  out);
        }
    }
}

// A null root yields an empty list, so a tree that was never built compares equal to no paths.
std::vector<std::string> paths(const clsEscTree* root) {
    std::vector<std::string> out;
    if (root)
        paths(*root, "", out);
    return out;
}

// The built-in patterns, entered for plug-in 0, in the order the walk gives them when no plug-in
// pattern shares their "_z" branch.
const std::vector<std::string> kBuiltIns = {"_zeladdin_>0.2", "_zelcmdoff_>0.3", "_zelcmdon_>0.4",
                                            "_zellogin_>0.100", "_zellogoff_>0.101"};

// Appends the built-ins after a plug-in's expected paths, because they are entered last.
std::vector<std::string> withBuiltIns(std::vector<std::string> v) {
    v.insert(v.end(), kBuiltIns.begin(), kBuiltIns.end());
    return v;
}

TEST(EscTreesBuild, PluginsInLoadOrderThenTheBuiltIns) {
    Rig rig;
    rig.add("TERM", {{"<ESC>[H"}, {"<31>zellogin<31>"}});
    // Only the pattern marked 1 goes to SLAVE's own tree, root 2; the ones marked 0, 2 and -1 go
    // to the common tree. Each leaf keeps its place in the list, giving 2.1, 2.3 and 2.4.
    rig.add("SLAVE", {{"<ESC>[5i", 0}, {"<ESC>[4i", 1}, {"<ESC>x", 2}, {"<ESC>y", -1}});
    FakePlugin& off = rig.add("MSG", {{"<ESC>[m"}});
    off.enabled = false;
    // Set away from 0 so the check below shows that the build resets it.
    rig.table.currentTree = 2;
    auto issues = rig.path.BuildEscTrees();
    EXPECT_TRUE(issues.empty());
    EXPECT_EQ(rig.services.statuses, std::vector<std::string>{"Creating EscString Tree..."});
    EXPECT_EQ(rig.table.currentTree, 0);
    // Entering order decides child order: the plug-in's "<31>zellogin<31>"
    // leaf stands before the built-in one on the same node.
    EXPECT_EQ(paths(rig.path.trees().root(0)),
              (std::vector<std::string>{"^[H>1.1", "^[5i>2.1", "^x>2.3", "^y>2.4", "_zellogin_>1.2",
                                        "_zellogin_>0.100", "_zellogoff_>0.101", "_zeladdin_>0.2",
                                        "_zelcmdoff_>0.3", "_zelcmdon_>0.4"}));
    EXPECT_EQ(paths(rig.path.trees().root(2)), std::vector<std::string>{"^[4i>2.2"});
    // MSG is switched off, so it gets no tree of its own and nothing in the common tree.
    EXPECT_EQ(rig.path.trees().root(3), nullptr);
    // A switched-off plug-in's pattern object is still stored.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(rig.table.at(i).escTree) << i;
}

// A failing member empties the plug-in's whole part and reports pattern 0. A pattern failing at
// index 3 keeps patterns 1 and 2 and drops 3 and 4. Either way GOOD, plug-in 3, and the built-ins
// are still entered.
TEST(EscTreesBuild, AFailureEndsOnlyThatPluginsPartAndTheBuiltInsAreEntered) {
    struct Row {
        const char* name;
        std::string failMember;
        int failPattern;
        std::vector<std::string> common;
    };
    const Row rows[] = {
        {"ClientEscTree fails", "ClientEscTree", 0, {"^b>3.1"}},
        {"Enabled fails", "Enabled", 0, {"^b>3.1"}},
        {"third pattern unreadable", "", 3, {"^a1>2.1", "^a2>2.2", "^b>3.1"}},
    };
    for (const Row& r : rows) {
        Rig rig;
        rig.add("TERM", {});
        FakePlugin& bad = rig.add("BAD", {{"<ESC>a1"}, {"<ESC>a2"}, {"<ESC>a3"}, {"<ESC>a4"}});
        rig.add("GOOD", {{"<ESC>b"}});
        if (!r.failMember.empty())
            bad.failing.insert(r.failMember);
        if (r.failPattern)
            bad.failingPattern.insert(r.failPattern);
        auto issues = rig.path.BuildEscTrees();
        ASSERT_EQ(issues.size(), 1u) << r.name;
        EXPECT_EQ(issues[0].plugin, 2) << r.name;
        EXPECT_EQ(issues[0].pattern, r.failPattern) << r.name;
        EXPECT_EQ(paths(rig.path.trees().root(0)), withBuiltIns(r.common)) << r.name;
    }
}

TEST(EscTreesBuild, ABadPatternLeavesNoBranchAndSkipsTheRestOfItsPlugin) {
    Rig rig;
    // Pattern 2 is rejected and quoted in the issue. Pattern 3 after it is skipped, and no part of
    // pattern 2's path stays in the tree.
    rig.add("TERM", {{"<ESC>[H"}, {"<ESC>[<300>x"}, {"<ESC>[J"}});
    rig.add("GOOD", {{"<ESC>b"}});
    auto issues = rig.path.BuildEscTrees();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].plugin, 1);
    EXPECT_EQ(issues[0].pattern, 2);
    EXPECT_NE(issues[0].what.find("<ESC>[<300>x"), std::string::npos);
    EXPECT_EQ(paths(rig.path.trees().root(0)), withBuiltIns({"^[H>1.1", "^b>2.1"}));
}

TEST(EscTreesBuild, ARebuildFollowsASwitchAndLeavesTheReceiver) {
    Rig rig;
    rig.add("TERM", {{"<ESC>[H"}});
    // The second field picks the tree, as in the first test. The third field is the result that
    // hands the stream over, as the receiver checks below show.
    FakePlugin& msg = rig.add("MSG", {{"<ESC>m", 0, 2}, {"<ESC>n", 1, 0}});
    msg.enabled = false;
    rig.start();
    EXPECT_EQ(paths(rig.path.trees().root(0)), withBuiltIns({"^[H>1.1"}));

    msg.enabled = true;
    rig.path.rebuildEscTrees();
    EXPECT_EQ(paths(rig.path.trees().root(0)), withBuiltIns({"^[H>1.1", "^m>2.1"}));
    EXPECT_EQ(paths(rig.path.trees().root(2)), std::vector<std::string>{"^n>2.2"});

    // Plug-in 2 takes the stream; a rebuild then makes the common patterns
    // active again while its bytes still go to plug-in 2.
    rig.path.receiveChunk("\x1bm\x1b[");
    EXPECT_EQ(rig.table.currentReceiver, 2);
    EXPECT_EQ(rig.table.currentTree, 2);
    msg.enabled = false;
    rig.path.rebuildEscTrees();
    EXPECT_EQ(rig.table.currentTree, 0);
    EXPECT_EQ(rig.table.currentReceiver, 2);
    EXPECT_EQ(rig.path.heldBytes(), ""); // the forced reset drops them
    EXPECT_EQ(rig.path.trees().root(2), nullptr);
    // Clears the journal so the next check sees only this chunk's calls.
    rig.take();
    // "\x1b[H" now matches in the common tree and runs plug-in 1's action. The start, the "z" data
    // and the end still go to plug-in 2, which keeps the stream.
    rig.path.receiveChunk("\x1b[Hz");
    EXPECT_EQ(rig.take(), (Lines{"2:start", "1:esc 1 []", "2:data z", "2:end"}));
}

} // namespace
