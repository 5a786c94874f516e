/*
 * Holds up to 101 pattern trees, each built on first use, and one matcher that walks the current
 * tree byte by byte. The Registry methods only range-check tree numbers and forward the work to
 * clsEscTree and EscMatcher.
 */
#include "slave/render/modEscTree.h"

#include "shared/ZelError.h"

namespace zel::modEscTree {

Registry::Registry(size_t maxHeld) : matcher_(maxHeld) {}

zel::clsEscTree& Registry::root(int iTree) {
    // Out-of-range numbers raise the run-time's subscript error. A valid tree with no nodes yet is
    // created here on first use.
    if (iTree < 0 || iTree >= kTreeCount)
        zel::raiseSubscript("modEscTree");
    if (!trees_[size_t(iTree)])
        trees_[size_t(iTree)] = std::make_unique<zel::clsEscTree>();
    return *trees_[size_t(iTree)];
}

zel::clsEscTree* Registry::tree(int iTree) const {
    if (iTree < 0 || iTree >= kTreeCount)
        return nullptr;
    return trees_[size_t(iTree)].get();
}

void Registry::AddEscPattern(int iTree, int16_t iId, std::string_view Pattern,
                             const std::string& Description) {
    root(iTree).CreateTree(Pattern, Description, int16_t(iTree), iId, 0);
    // Tree 0 becomes current no matter which tree received the pattern.
    currentTree_ = 0;
}

void Registry::ResetTreeMatch(bool bForce) {
    matcher_.ResetEscMatch(bForce, &root(currentTree_));
}

int Registry::MatchTreeByte(uint8_t Ch) {
    return matcher_.MatchEscByte(Ch);
}

int Registry::TestTreeNode(uint8_t Ch, const zel::clsEscTree& Node) {
    return zel::EscMatcher::TestEscNode(Ch, Node);
}

Registry& library() {
    // Built on the first call and shared by every caller for the rest of the program.
    static Registry registry;
    return registry;
}

} // namespace zel::modEscTree
