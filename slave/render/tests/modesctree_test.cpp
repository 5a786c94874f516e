/*
 * Tests the registry with the PCL table entered. It covers the matcher's answer for each byte, the
 * leaf and argument of a completed match, the bounds on tree numbers and the cap on a partial
 * match.
 */
#include "shared/ZelError.h"
#include "slave/render/PclRender.h"
#include "slave/render/modEscTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zel::slave::registerPclSequences;

namespace {

using zel::modEscTree::kComplete;
using zel::modEscTree::kNoMatch;
using zel::modEscTree::kPartial;

// Bytes in, one answer per byte out, and the id and argument of a match.
TEST(ModEscTree, PclTableAnswersByteByByte) {
    zel::modEscTree::Registry reg;
    registerPclSequences(reg);
    // Each row lists one expected answer per byte. A nonzero id also checks the matched leaf's id
    // and its first argument. For example, "\x1b(1" completes on its third byte because a class at
    // the end of a pattern takes one byte, and "\x1b(s-" fails at the minus sign.
    const struct {
        std::string bytes;
        std::vector<int> answers;
        int id;
        std::string arg;
    } rows[] = {
        {"\x1b&l12H", {kPartial, kPartial, kPartial, kPartial, kPartial, kComplete}, 4, "12"},
        {"\x1b&l0O", {kPartial, kPartial, kPartial, kPartial, kComplete}, 6, ""},
        {"\x1b&l0E", {kPartial, kPartial, kPartial, kPartial, kComplete}, 9, "0"},
        {"\x1b&k2S", {kPartial, kPartial, kPartial, kPartial, kComplete}, 29, ""},
        {"\x1b(1", {kPartial, kPartial, kComplete}, 26, "1"},
        {"\x1b(s-", {kPartial, kPartial, kPartial, kNoMatch}, 0, ""},
        {"\x1bY", {kPartial, kNoMatch}, 0, ""},
        {"\x1b"
         "E",
         {kPartial, kComplete},
         58,
         ""},
        {"\x0c", {kComplete}, 1, ""},
        {"A", {kNoMatch}, 0, ""},
        {"\x1b&l12h", {kPartial, kPartial, kPartial, kPartial, kPartial, kNoMatch}, 0, ""},
    };
    for (const auto& row : rows) {
        // A forced reset before each row, so no match state carries over from the row before.
        reg.ResetTreeMatch(true);
        std::vector<int> got;
        for (char c : row.bytes)
            got.push_back(reg.MatchTreeByte(uint8_t(c)));
        // substr(1) drops the first byte, which is the escape in most rows, from the failure
        // message.
        EXPECT_EQ(got, row.answers) << row.bytes.substr(1);
        if (row.id) {
            ASSERT_TRUE(reg.matchedLeaf());
            EXPECT_EQ(reg.matchedLeaf()->SubActionFlag, row.id);
            // ActionFlag is expected to be 0, the number of the tree the table was entered into.
            EXPECT_EQ(reg.matchedLeaf()->ActionFlag, 0);
            const auto args = reg.matchedArgs();
            EXPECT_EQ(args.size() > 1 ? args[1] : std::string(), row.arg);
        }
    }
}

TEST(ModEscTree, TreeNumbersOutsideTheRegistryAreABoundsError) {
    zel::modEscTree::Registry reg;
    // 101 is one past the last tree and -1 is below the first, so both throw, while 100 is
    // accepted.
    EXPECT_THROW(reg.AddEscPattern(101, 1, "<27>x", "x"), zel::ZelError);
    EXPECT_THROW(reg.AddEscPattern(-1, 1, "<27>x", "x"), zel::ZelError);
    reg.AddEscPattern(100, 7, "<27>x", "x");
    // Adding a pattern to tree 100 still leaves tree 0 current.
    EXPECT_EQ(reg.currentTree(), 0);
    ASSERT_TRUE(reg.tree(100));
    EXPECT_EQ(reg.tree(100)->Count(), 1);
}

TEST(ModEscTree, PartialMatchesAreBounded) {
    zel::modEscTree::Registry reg;
    registerPclSequences(reg);
    reg.ResetTreeMatch(true);
    // ESC, '&' and 'l' form a prefix shared by several patterns, so each one answers partial.
    EXPECT_EQ(reg.MatchTreeByte(27), kPartial);
    EXPECT_EQ(reg.MatchTreeByte('&'), kPartial);
    EXPECT_EQ(reg.MatchTreeByte('l'), kPartial);
    int answer = kPartial;
    size_t fed = 3;
    // Digits keep the match partial because {n} takes any number of them. The loop stops at the
    // first other answer, with 1000 bytes as a backstop.
    while (answer == kPartial && fed < 1000) {
        answer = reg.MatchTreeByte('9');
        ++fed;
    }
    EXPECT_EQ(answer, kNoMatch);
    // The match gives up on the byte after kMaxHeld, which is the 65th byte with the default of
    // 64.
    EXPECT_EQ(fed, zel::modEscTree::kMaxHeld + 1);
    // held() includes the failing byte, so every byte fed is there to print as text.
    EXPECT_EQ(reg.held().size(), fed); // all of it goes to the page as text
}

} // namespace
