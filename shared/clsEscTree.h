// Escape-pattern trees: the pattern notation and the node class.
//
// A pattern is read left to right as tokens: "<27>" (a byte by its decimal
// code), "<ESC>" (byte 27), "<TERM>" (any one of bytes 8, 13, 10), "{N}"
// (a run of digits), "{A}" (a run of letters), "{X}" (a run of any bytes),
// and any other character for its own byte. Bracket words are compared
// without case. Patterns are entered into a tree of clsEscTree nodes, one
// token per node, so that patterns with a common beginning share nodes;
// a leaf node marks where a pattern ends and carries what it stands for.
//
// Plain C++, no Qt: the program and the slave-print library both build
// trees with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class EscProgram;

// Node types.
constexpr int32_t kEscLiteral = 0; // one byte (also the type of a root)
constexpr int32_t kEscDigits = 1;  // "{N}"
constexpr int32_t kEscLetters = 2; // "{A}"
constexpr int32_t kEscAnyByte = 3; // "{X}"
constexpr int32_t kEscLeaf = 4;    // the end of a pattern

// One token of a pattern: a node type and, for a literal, its byte.
struct EscToken {
    int32_t type = kEscLiteral;
    uint8_t ch = 0;
    friend bool operator==(const EscToken&, const EscToken&) = default;
};

// Reads a pattern into the token sequences it stands for: one sequence,
// or three per "<TERM>" (bytes 8, 13 and 10, in that order, the later
// choices varying fastest). A bad word in angle brackets throws ZelError:
// 13 (type mismatch) for a word that is not a number, 6 (overflow) for a
// number outside 0 to 255. Nothing is entered anywhere by this call.
std::vector<std::vector<EscToken>> parseEscPattern(std::string_view pattern);

class clsEscTree {
public:
    clsEscTree() = default;
    ~clsEscTree();
    clsEscTree(const clsEscTree&) = delete;
    clsEscTree& operator=(const clsEscTree&) = delete;

    int16_t iNodeCount = 0;    // number of children
    int32_t NodeType = 0;      // kEscLiteral .. kEscLeaf
    uint8_t Ch = 0;            // the byte of a literal node
    std::string Action;        // on a leaf: the pattern's description
    int16_t NodeArgPos = 0;    // kept for layout; not used
    int16_t SubActionFlag = 0; // on a leaf: pattern index or command code
    int16_t ActionFlag = 0;    // on a leaf: plug-in index (0 = built-in) or tree number

    // The number of children.
    int16_t Count() const { return iNodeCount; }

    // The child at the 1-based index; null for an allocated slot without a
    // child. Allocates the first ten slots when there are none yet. An index
    // outside the allocated slots throws ZelError 9.
    clsEscTree* Node(int index);

    // Drops every child and everything below it; the slots stay allocated.
    void DestoryTree() noexcept;

    // Adds the pattern below this node and a leaf at its end. The pattern
    // is checked whole before anything is entered, so a bad pattern throws
    // (see parseEscPattern) and leaves the tree as it was. TotNodeArg has no
    // use and is accepted for the callers that pass it.
    void CreateTree(std::string_view EscString, const std::string& ActionDesc, int16_t iActionFlag,
                    int16_t iSubActionFlag, int16_t TotNodeArg = 0);

    // Enters token sequences that parseEscPattern produced.
    void enterTokens(const std::vector<std::vector<EscToken>>& sequences,
                     const std::string& ActionDesc, int16_t iActionFlag, int16_t iSubActionFlag);

    // Fast read access for matchers: the child at the 0-based position
    // (0 to iNodeCount - 1). No allocation, no checks beyond the slots.
    const clsEscTree* childAt(int pos) const {
        return pos < static_cast<int>(slots_.size()) ? slots_[static_cast<size_t>(pos)].get()
                                                     : nullptr;
    }
    // The first leaf child in child order, or null (leaves are made only by
    // CreateTree and enterTokens, which keep this at hand).
    const clsEscTree* firstLeaf() const { return firstLeaf_; }
    // The number of allocated child slots (a multiple of ten).
    int slotCount() const { return static_cast<int>(slots_.size()); }

    // Counts the changes of the whole tree this node belongs to (children
    // added or dropped anywhere in it), so that a compiled form of the tree
    // can tell that it is out of date.
    uint64_t generation() const { return top_->edits_; }
    const uint64_t* generationCounter() const { return &top_->edits_; }

private:
    friend class EscProgram; // keeps its compiled form of a root here
    static constexpr size_t kSlotStep = 10;
    clsEscTree& appendChild();
    clsEscTree& childFor(const EscToken& token);

    std::vector<std::unique_ptr<clsEscTree>> slots_;
    const clsEscTree* firstLeaf_ = nullptr;
    clsEscTree* top_ = this; // the root of the tree this node belongs to
    uint64_t edits_ = 0;     // on the root: changes of the tree so far
    mutable std::shared_ptr<const EscProgram> compiled_;
};

} // namespace zel
