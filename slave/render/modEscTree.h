// The slave-print library's own escape-pattern registry and byte matcher:
// 101 trees of clsEscTree nodes in the system's pattern notation, and the
// match state of the tree in use. The PCL subset of rendered print jobs is
// registered in tree 0.
//
// The library keeps one registry for its lifetime (library()); tests and
// fuzzers make their own.
#pragma once

#include "shared/EscMatcher.h"
#include "shared/clsEscTree.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel::modEscTree {

// Answers of MatchTreeByte.
constexpr int kNoMatch = 0;
constexpr int kComplete = 1;
constexpr int kPartial = 2;

constexpr int kTreeCount = 101;

// A partial sequence longer than this is given up and printed as text: no
// sequence of the PCL subset comes near it.
constexpr size_t kMaxHeld = 64;

class Registry {
public:
    explicit Registry(size_t maxHeld = kMaxHeld);

    // Enters a pattern into tree iTree (0 to 100; anything else throws the
    // run-time's subscript error) with the description, the tree number and
    // the id on its leaf, and makes tree 0 the current tree.
    void AddEscPattern(int iTree, int16_t iId, std::string_view Pattern,
                       const std::string& Description);

    // Back to the root of the current tree. Without bForce an idle matcher
    // only forgets its held bytes.
    void ResetTreeMatch(bool bForce);

    // Matches one byte: kNoMatch, kComplete or kPartial.
    int MatchTreeByte(uint8_t Ch);

    // 0 when the node is not a class node taking Ch; else the 1-based index
    // of its first literal child for Ch, or -1 when there is none.
    static int TestTreeNode(uint8_t Ch, const zel::clsEscTree& Node);

    const zel::clsEscTree* matchedLeaf() const { return matcher_.matchedLeaf(); }
    std::vector<std::string> matchedArgs() const { return matcher_.matchedArgs(); }
    // Every byte held since the last reset, the current one included.
    std::string_view held() const { return matcher_.held(); }

    zel::clsEscTree* tree(int iTree) const;
    int currentTree() const { return currentTree_; }

    // The PCL subset is entered once for the registry's lifetime.
    bool pclRegistered = false;

private:
    zel::clsEscTree& root(int iTree);

    std::array<std::unique_ptr<zel::clsEscTree>, kTreeCount> trees_;
    int currentTree_ = 0;
    zel::EscMatcher matcher_;
};

// The library's one registry.
Registry& library();

} // namespace zel::modEscTree
