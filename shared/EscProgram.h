// The compiled form of an escape tree, read by the matcher byte by byte.
//
// Compiling numbers the tree's nodes (leaves excepted) and works out, for
// every node and every byte, the readings that a reading standing on the
// node turns into when the byte comes: at most one while the node is a
// class node inside its run (the run goes on, or ends on the literal that
// follows it), otherwise one per child that takes the byte, in child order
// (a literal, a run that begins, or an empty run with the literal after
// it). A byte that some literal of the tree names has a class of its own;
// the other bytes fall into three classes (digits, letters, the rest),
// which every node treats alike. Each node's table has one entry per class.
//
// A reading stands on at most one node at a time and a node is entered at
// most once per attempt (readings only go down the tree), so each class
// node has one argument slot, written when the node is entered and
// extended in place; the arguments of a reading are the slots of the class
// nodes on its path from the root.
//
// On top of that, the readings alive at one moment form a table (their
// nodes in table order), and what a byte class does to a table (the table
// that follows, the reading that completes a pattern, the slots that
// change) is worked out the first time a matcher meets it and kept: an
// attempt of a kind seen before costs one look-up per byte, however many
// readings it has. What is kept is bounded; past the bound it is dropped
// and worked out again as needed.
//
// Plain C++, no Qt, no I/O. One thread: the kept tables are shared by the
// matchers that use the program.
#pragma once

#include "shared/clsEscTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel {

class EscProgram {
public:
    using NodeId = uint32_t;
    static constexpr NodeId kNone = UINT32_MAX;

    // What a move does to the argument slot it names.
    enum Op : uint32_t {
        kKeep = 0,   // nothing
        kExtend = 1, // the run goes on: one more byte
        kRun = 2,    // a run begins with the byte
        kEmpty = 3,  // an empty run: the byte is the literal after it
    };

    // At most this many readings live at once; a reading beyond it is given
    // up (no pattern of the system comes near it).
    static constexpr size_t kMaxReadings = 100;
    // At most this many tables are kept at once.
    static constexpr size_t kMaxTables = 1024;

    // Compiles the tree below root as it is now. generation is the tree's
    // edit count at that moment (see clsEscTree::generation).
    EscProgram(const clsEscTree& root, uint64_t generation);

    // The compiled form of root, kept on the root and compiled again when
    // the tree has changed since.
    static std::shared_ptr<const EscProgram> of(const clsEscTree& root);

    uint64_t generation() const { return generation_; }
    size_t nodeCount() const { return leaf_.size(); }
    size_t classCount() const { return classes_; }
    uint8_t classOf(uint8_t b) const { return class_[b]; }

    // The moves of a reading on node n for a byte of class k: null when
    // there are none, else a list header followed by its moves.
    const uint32_t* moves(NodeId n, uint8_t k) const {
        const uint32_t at = table_[static_cast<size_t>(n) * classes_ + k];
        return at ? lists_.data() + at : nullptr;
    }
    // List header: the number of moves, and whether the reading is inside a
    // run (first pass) rather than waiting for its next token.
    static uint32_t count(const uint32_t* list) { return list[0] & 0xFF; }
    static bool inRun(const uint32_t* list) { return (list[0] & 0x100) != 0; }
    // Move i of a list: the node it goes to, its op, the class node whose
    // slot the op changes, and whether the node it goes to has a leaf.
    static NodeId to(const uint32_t* list, uint32_t i) { return list[1 + 2 * i]; }
    static Op op(const uint32_t* list, uint32_t i) { return static_cast<Op>(list[2 + 2 * i] & 3); }
    static bool toLeaf(const uint32_t* list, uint32_t i) { return (list[2 + 2 * i] & 4) != 0; }
    static NodeId slot(const uint32_t* list, uint32_t i) { return list[2 + 2 * i] >> 3; }

    // Whether a reading at the root can begin with b.
    bool starts(uint8_t b) const { return moves(0, class_[b]) != nullptr; }
    // Whether b is plain text at the root: no reading begins with it and it
    // is not NUL (which the receive path drops). One load per byte.
    bool plain(uint8_t b) const { return plain_[b]; }

    // The first leaf child of node n (the pattern entered first), or null.
    const clsEscTree* leaf(NodeId n) const { return leaf_[n]; }
    // The number of arguments of a reading on node n (one per class node on
    // its path from the root, itself included when it is one), and the class
    // nodes that hold them, first to last.
    uint32_t argCount(NodeId n) const { return argCount_[n]; }
    const NodeId* argNodes(NodeId n) const { return argNodes_.data() + argFirst_[n]; }

    // ---- tables of readings
    using TableId = uint32_t;
    static constexpr TableId kRootTable = 0; // the one reading at the root
    // What a byte of one class does to a table.
    struct Step {
        TableId next;      // the table that follows; kNone when no reading took the byte
        NodeId winner;     // the node of the reading that completes a pattern, or kNone
        uint32_t opsFirst; // its changes of argument slots, in opAt()
        uint32_t opsCount;
    };
    // The step of table t for a byte of class k, worked out on first use
    // (when readings are given up for the bound on readings, dropped counts
    // them). When the kept tables are dropped for their bound, t is
    // numbered anew. The reference holds until the next call.
    const Step& step(TableId& t, uint8_t k, uint64_t& dropped) const {
        const uint32_t at = rows_[static_cast<size_t>(t) * classes_ + k];
        return at ? steps_[at - 1] : makeStep(t, k, dropped);
    }
    // The steps worked out so far in the form a loop over many bytes reads
    // fastest: one entry per table and class holding where the row of the
    // table that follows begins, so that a byte costs one dependent load, and the step's changes of
    // argument slots as plain stores. An argument slot is a start and an end position; a change
    // writes the byte's position to a start and the position, or the one after it, to an end. A
    // step with fewer than two changes writes the rest to slot 0, the root's, which is never an
    // argument.
    struct FastStep {
        uint32_t nextRow;    // kLeave / kWin flags, else the next table's row in bytes
        uint16_t start[2];   // slots whose start becomes the position
        uint16_t end[2];     // slots whose end becomes the position + endAfter
        uint8_t endAfter[2]; // 0 or 1
        uint16_t nextTable;  // the next table; with kWin the winning node
    };
    // A step the fast form does not hold (not worked out yet, a mismatch,
    // more changes than it has room for): take it the general way.
    static constexpr uint32_t kLeave = 1u << 31;
    // The step completes a pattern: nextTable holds the winning node.
    static constexpr uint32_t kWin = 1u << 30;
    // The entries as bytes: the entry for a byte b after a step f is at
    // f.nextRow + classOffset(b), so that finding it adds and loads.
    const uint8_t* fastBytes() const { return reinterpret_cast<const uint8_t*>(fast_.data()); }
    const uint32_t* classOffsets() const { return classOffset_; }
    // A change of an argument slot: the class node and the op.
    uint32_t opAt(uint32_t i) const { return ops_[i]; }
    static NodeId opSlot(uint32_t change) { return change >> 2; }
    static Op opKind(uint32_t change) { return static_cast<Op>(change & 3); }
    // The readings of table t: their number and nodes, in table order.
    size_t tableSize(TableId t) const { return tableFirst_[t + 1] - tableFirst_[t]; }
    const NodeId* tableNodes(TableId t) const { return nodesOf_.data() + tableFirst_[t]; }
    size_t tableCount() const { return tableFirst_.size() - 1; }
    // Counts the times the kept tables were dropped: table numbers from
    // before a drop mean nothing after it.
    uint64_t tableEpoch() const { return epoch_; }

private:
    class Compiler; // the steps of the constructor
    const Step& makeStep(TableId& t, uint8_t k, uint64_t& dropped) const;
    TableId intern(const NodeId* nodes, size_t count) const;
    void dropTables() const;
    void keepFast(size_t row, const Step& s) const;

    uint64_t generation_;
    uint8_t class_[256] = {};
    uint32_t classOffset_[256] = {}; // class_ times the size of a FastStep
    bool plain_[256] = {};
    size_t classes_ = 0;
    std::vector<uint32_t> table_; // node x class -> offset into lists_ (0: none)
    std::vector<uint32_t> lists_; // [0] unused; then headers and moves
    std::vector<const clsEscTree*> leaf_;
    std::vector<uint32_t> argCount_;
    std::vector<uint32_t> argFirst_; // node -> where its argument nodes begin in argNodes_
    std::vector<NodeId> argNodes_;

    // The kept tables and steps (worked out as the matchers meet them).
    mutable std::vector<uint32_t> rows_; // table x class -> step + 1 (0: not yet)
    mutable std::vector<FastStep> fast_; // table x class, as rows_
    mutable std::vector<Step> steps_;
    mutable std::vector<uint32_t> ops_;
    mutable std::vector<NodeId> nodesOf_;      // the tables' nodes, back to back
    mutable std::vector<uint32_t> tableFirst_; // where each table's nodes begin, then the end
    mutable std::unordered_map<std::string, TableId> tableIds_;
    mutable std::vector<NodeId> nextNodes_; // scratch of makeStep
    mutable uint64_t epoch_ = 0;
};

} // namespace zel
