#include "shared/EscProgram.h"

#include <algorithm>

namespace zel {

namespace {

// Whether a class node takes b as part of its run (literals, roots and
// leaves take nothing).
bool takes(int32_t type, uint8_t b) {
    switch (type) {
    case kEscDigits:
        return b >= '0' && b <= '9';
    case kEscLetters:
        return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    case kEscAnyByte:
        return true;
    default:
        return false;
    }
}

bool isClass(int32_t type) {
    return type == kEscDigits || type == kEscLetters || type == kEscAnyByte;
}

// Appends a move to a list of moves: the node it goes to, and its word.
void addMove(std::vector<uint32_t>& list, EscProgram::NodeId to, uint32_t word) {
    list.push_back(to);
    list.push_back(word);
}

} // namespace

// Compiling a tree, step by step. The steps fill the program's tables; the
// numbered nodes and a sample byte of each class are kept here between them.
class EscProgram::Compiler {
public:
    explicit Compiler(EscProgram& program) : p_(program) {}

    void numberNodes(const clsEscTree& root);
    void listArguments();
    void classifyBytes();
    void compileMoves();
    void fillByteTables();

private:
    // A node as the compiler sees it: its kind and its children that are not
    // leaves, in child order.
    struct Node {
        const clsEscTree* tree;
        int32_t type;
        uint8_t ch;
        std::vector<NodeId> kids;
    };

    void keepFirstLeaf(size_t i, const clsEscTree* leaf);
    void countArguments(std::vector<NodeId>& lastArg, std::vector<NodeId>& argAbove);
    // Run for every node and byte class: defined inline below, since calls
    // there cost the compile about a tenth of its time.
    void movesFor(NodeId self, uint8_t b, std::vector<uint32_t>& list) const;
    void runMoves(NodeId self, uint8_t b, std::vector<uint32_t>& list) const;
    void waitingMoves(const Node& n, uint8_t b, std::vector<uint32_t>& list) const;
    NodeId literal(const Node& n, uint8_t b) const;
    uint32_t word(NodeId to, NodeId slot, Op op) const;
    uint32_t storeList(const std::vector<uint32_t>& list, std::vector<uint32_t>& stored);

    EscProgram& p_;
    std::vector<Node> nodes_;
    uint8_t sample_[256] = {}; // one byte of each class
};

EscProgram::EscProgram(const clsEscTree& root, uint64_t generation) : generation_(generation) {
    Compiler compiler(*this);
    compiler.numberNodes(root);
    compiler.listArguments();
    compiler.classifyBytes();
    compiler.compileMoves();
    compiler.fillByteTables();
    dropTables(); // no table kept yet but the root's
}

// Numbers the nodes, parents before children; leaves are where patterns
// end, never where a reading stands.
void EscProgram::Compiler::numberNodes(const clsEscTree& root) {
    nodes_.push_back({&root, root.NodeType, root.Ch, {}});
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const clsEscTree& n = *nodes_[i].tree;
        for (int k = 0; k < n.iNodeCount; ++k) {
            const clsEscTree* c = n.childAt(k);
            if (!c)
                continue;
            if (c->NodeType == kEscLeaf) {
                keepFirstLeaf(i, c);
                continue;
            }
            nodes_[i].kids.push_back(static_cast<NodeId>(nodes_.size()));
            nodes_.push_back({c, c->NodeType, c->Ch, {}});
        }
    }
    p_.leaf_.resize(nodes_.size(), nullptr);
}

// The pattern a node completes is its first leaf child's.
inline void EscProgram::Compiler::keepFirstLeaf(size_t i, const clsEscTree* leaf) {
    if (p_.leaf_.size() <= i)
        p_.leaf_.resize(i + 1, nullptr);
    if (!p_.leaf_[i])
        p_.leaf_[i] = leaf;
}

// Each node's argument nodes (the class nodes on its path from the root),
// first to last, back to back.
void EscProgram::Compiler::listArguments() {
    const size_t count = nodes_.size();
    std::vector<NodeId> lastArg(count, kNone);
    std::vector<NodeId> argAbove(count, kNone);
    countArguments(lastArg, argAbove);
    p_.argFirst_.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        p_.argFirst_[i] = static_cast<uint32_t>(p_.argNodes_.size());
        p_.argNodes_.resize(p_.argNodes_.size() + p_.argCount_[i]);
        NodeId c = lastArg[i];
        for (uint32_t k = p_.argCount_[i]; k-- > 0; c = argAbove[c])
            p_.argNodes_[p_.argFirst_[i] + k] = c;
    }
}

// Counts each node's arguments, and finds the last argument node of each
// node's path and the one above each class node: enough to list every
// node's argument nodes.
void EscProgram::Compiler::countArguments(std::vector<NodeId>& lastArg,
                                          std::vector<NodeId>& argAbove) {
    p_.argCount_.assign(nodes_.size(), 0);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        // A child's arguments are its parent's, plus its own when it is a
        // class node (a reading starts at the root with no argument,
        // whatever the root is).
        if (i != 0 && isClass(nodes_[i].type)) {
            argAbove[i] = lastArg[i];
            lastArg[i] = static_cast<NodeId>(i);
            ++p_.argCount_[i];
        }
        for (NodeId c : nodes_[i].kids) {
            lastArg[c] = lastArg[i];
            p_.argCount_[c] = p_.argCount_[i];
        }
    }
}

// Bytes that no literal names behave alike within their kind (digit,
// letter, other); every byte a literal names has a class of its own.
void EscProgram::Compiler::classifyBytes() {
    bool named[256] = {};
    for (const Node& n : nodes_)
        if (n.type == kEscLiteral)
            named[n.ch] = true;
    int kindClass[3] = {-1, -1, -1};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const int kind = takes(kEscDigits, byte) ? 0 : takes(kEscLetters, byte) ? 1 : 2;
        if (!named[b] && kindClass[kind] >= 0) {
            p_.class_[b] = static_cast<uint8_t>(kindClass[kind]);
            continue;
        }
        p_.class_[b] = static_cast<uint8_t>(p_.classes_);
        sample_[p_.classes_] = byte;
        if (!named[b])
            kindClass[kind] = static_cast<int>(p_.classes_);
        ++p_.classes_;
    }
}

// Every node's moves for each class, a list stored once per node.
void EscProgram::Compiler::compileMoves() {
    const size_t classes = p_.classes_;
    p_.table_.assign(nodes_.size() * classes, 0);
    p_.lists_.push_back(0); // offset 0 means no moves
    std::vector<uint32_t> list;
    std::vector<uint32_t> stored; // offsets of this node's lists
    for (size_t i = 0; i < nodes_.size(); ++i) {
        stored.clear();
        for (size_t k = 0; k < classes; ++k) {
            movesFor(static_cast<NodeId>(i), sample_[k], list);
            if (list.size() > 1)
                p_.table_[i * classes + k] = storeList(list, stored);
        }
    }
}

// The moves of a reading on node self for the byte b, as a list: a header
// (their number, and 0x100 when the reading is inside a run), then a node
// and a word for each move. The matcher takes the moves of readings inside
// a run in its first pass, the others in its second.
inline void EscProgram::Compiler::movesFor(NodeId self, uint8_t b,
                                           std::vector<uint32_t>& list) const {
    const Node& n = nodes_[self];
    list.assign(1, 0);
    if (takes(n.type, b)) {
        runMoves(self, b, list);
        list[0] = 0x100;
    } else {
        waitingMoves(n, b, list);
    }
    list[0] |= static_cast<uint32_t>(list.size() - 1) / 2;
}

// Inside a run: it goes on, or ends on its literal.
inline void EscProgram::Compiler::runMoves(NodeId self, uint8_t b,
                                           std::vector<uint32_t>& list) const {
    const NodeId lit = literal(nodes_[self], b);
    if (lit != kNone)
        addMove(list, lit, word(lit, 0, kKeep));
    else
        addMove(list, self, word(self, self, kExtend));
}

// Waiting for the next token: every child that takes b, in child order (a
// literal, a run that begins, or an empty run with the literal after it).
inline void EscProgram::Compiler::waitingMoves(const Node& n, uint8_t b,
                                               std::vector<uint32_t>& list) const {
    for (NodeId c : n.kids) {
        const Node& cn = nodes_[c];
        if (cn.type == kEscLiteral) {
            if (cn.ch == b)
                addMove(list, c, word(c, 0, kKeep));
        } else if (takes(cn.type, b)) {
            const NodeId lit = literal(cn, b);
            if (lit != kNone)
                addMove(list, lit, word(lit, c, kEmpty));
            else
                addMove(list, c, word(c, c, kRun));
        }
    }
}

// The first literal child of a node for a byte.
inline EscProgram::NodeId EscProgram::Compiler::literal(const Node& n, uint8_t b) const {
    for (NodeId c : n.kids)
        if (nodes_[c].type == kEscLiteral && nodes_[c].ch == b)
            return c;
    return kNone;
}

// A move's word: the slot it changes, whether the node it goes to has a
// leaf, and the op.
inline uint32_t EscProgram::Compiler::word(NodeId to, NodeId slot, Op op) const {
    return slot << 3 | (p_.leaf_[to] ? 4u : 0u) | op;
}

// Stores a list and gives its offset; a node's lists are often the same for
// many classes, so a list equal to one stored for this node before is
// shared.
inline uint32_t EscProgram::Compiler::storeList(const std::vector<uint32_t>& list,
                                                std::vector<uint32_t>& stored) {
    std::vector<uint32_t>& lists = p_.lists_;
    for (uint32_t off : stored)
        if (off + list.size() <= lists.size() &&
            std::equal(list.begin(), list.end(), lists.begin() + off))
            return off;
    const auto at = static_cast<uint32_t>(lists.size());
    lists.insert(lists.end(), list.begin(), list.end());
    stored.push_back(at);
    return at;
}

// The per-byte tables the matchers read first: plain text at the root, and
// where a byte's class begins in a row of fast steps.
void EscProgram::Compiler::fillByteTables() {
    for (int b = 0; b < 256; ++b) {
        p_.plain_[b] = b != 0 && !p_.starts(static_cast<uint8_t>(b));
        p_.classOffset_[b] = static_cast<uint32_t>(p_.class_[b] * sizeof(FastStep));
    }
}

EscProgram::TableId EscProgram::intern(const NodeId* nodes, size_t count) const {
    std::string key(reinterpret_cast<const char*>(nodes), count * sizeof(NodeId));
    auto [it, fresh] = tableIds_.emplace(std::move(key), static_cast<TableId>(tableCount()));
    if (fresh) {
        nodesOf_.insert(nodesOf_.end(), nodes, nodes + count);
        tableFirst_.push_back(static_cast<uint32_t>(nodesOf_.size()));
        rows_.resize(rows_.size() + classes_, 0);
        fast_.resize(fast_.size() + classes_, FastStep{kLeave, {}, {}, {}, 0});
    }
    return it->second;
}

void EscProgram::dropTables() const {
    ++epoch_;
    rows_.clear();
    fast_.clear();
    steps_.clear();
    ops_.clear();
    nodesOf_.clear();
    tableFirst_.assign(1, 0);
    tableIds_.clear();
    const NodeId root = 0;
    intern(&root, 1); // table 0
}

const EscProgram::Step& EscProgram::makeStep(TableId& t, uint8_t k, uint64_t& dropped) const {
    if (tableCount() >= kMaxTables) {
        // Past the bound everything kept goes; the table in hand is kept.
        const std::vector<NodeId> keep(tableNodes(t), tableNodes(t) + tableSize(t));
        dropTables();
        t = intern(keep.data(), keep.size());
    }
    Step s{kNone, kNone, static_cast<uint32_t>(ops_.size()), 0};
    nextNodes_.clear();
    auto take = [&](const uint32_t* list, uint32_t i) {
        if (nextNodes_.size() == kMaxReadings) {
            ++dropped;
            return;
        }
        const uint32_t w = list[2 + 2 * i];
        if ((w & 3) != kKeep) {
            ops_.push_back((w >> 3) << 2 | (w & 3));
            ++s.opsCount;
        }
        if (w & 4)
            s.winner = to(list, i); // the last one appended wins
        nextNodes_.push_back(to(list, i));
    };
    const size_t count = tableSize(t);
    const uint32_t tableStart = tableFirst_[t];
    // First pass: readings inside a class run either go on with the byte or
    // end with it as the literal that follows the run.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* list = moves(nodesOf_[tableStart + i], k);
        if (list && inRun(list))
            take(list, 0);
    }
    // Second pass: the readings waiting for their next token take every
    // child that takes the byte, in child order.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* list = moves(nodesOf_[tableStart + i], k);
        if (!list || inRun(list))
            continue;
        for (uint32_t m = 0; m < EscProgram::count(list); ++m)
            take(list, m);
    }
    if (s.winner == kNone && !nextNodes_.empty())
        s.next = intern(nextNodes_.data(), nextNodes_.size());
    steps_.push_back(s);
    const size_t row = static_cast<size_t>(t) * classes_ + k;
    rows_[row] = static_cast<uint32_t>(steps_.size());
    keepFast(row, s);
    return steps_.back();
}

void EscProgram::keepFast(size_t row, const Step& s) const {
    // Mismatches, steps with more changes than the fast form holds and
    // programs too big for its fields stay with the general way.
    if ((s.next == kNone && s.winner == kNone) || s.opsCount > 2 || leaf_.size() > UINT16_MAX)
        return;
    FastStep f{0, {0, 0}, {0, 0}, {0, 0}, 0};
    for (uint32_t i = 0; i < s.opsCount; ++i) {
        const uint32_t change = ops_[s.opsFirst + i];
        const auto slot = static_cast<uint16_t>(opSlot(change));
        const Op op = opKind(change);
        f.start[i] = op == kExtend ? 0 : slot; // a run goes on: its start stays
        f.end[i] = slot;
        f.endAfter[i] = op == kEmpty ? 0 : 1;
    }
    if (s.winner != kNone) {
        f.nextRow = kWin;
        f.nextTable = static_cast<uint16_t>(s.winner);
    } else {
        f.nextRow = static_cast<uint32_t>(s.next * classes_ * sizeof(FastStep));
        f.nextTable = static_cast<uint16_t>(s.next);
    }
    fast_[row] = f;
}

std::shared_ptr<const EscProgram> EscProgram::of(const clsEscTree& root) {
    if (!root.compiled_ || root.compiled_->generation() != root.generation())
        root.compiled_ = std::make_shared<const EscProgram>(root, root.generation());
    return root.compiled_;
}

} // namespace zel
