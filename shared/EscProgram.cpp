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

// A node as the compiler sees it: its kind and its children that are not
// leaves, in child order.
struct Node {
    const clsEscTree* tree;
    int32_t type;
    uint8_t ch;
    std::vector<EscProgram::NodeId> kids;
};

} // namespace

EscProgram::EscProgram(const clsEscTree& root, uint64_t generation) : generation_(generation) {
    // Number the nodes, parents before children; leaves are where patterns
    // end, never where a reading stands.
    std::vector<Node> nodes{{&root, root.NodeType, root.Ch, {}}};
    for (size_t i = 0; i < nodes.size(); ++i) {
        const clsEscTree& n = *nodes[i].tree;
        for (int k = 0; k < n.iNodeCount; ++k) {
            const clsEscTree* c = n.childAt(k);
            if (!c)
                continue;
            if (c->NodeType == kEscLeaf) {
                if (leaf_.size() <= i)
                    leaf_.resize(i + 1, nullptr);
                if (!leaf_[i])
                    leaf_[i] = c;
                continue;
            }
            nodes[i].kids.push_back(static_cast<NodeId>(nodes.size()));
            nodes.push_back({c, c->NodeType, c->Ch, {}});
        }
    }
    const size_t count = nodes.size();
    leaf_.resize(count, nullptr);
    argCount_.assign(count, 0);
    // The last argument node of each node's path, and the one above each
    // class node: enough to list every node's argument nodes below.
    std::vector<NodeId> lastArg(count, kNone);
    std::vector<NodeId> argAbove(count, kNone);
    for (size_t i = 0; i < count; ++i) {
        // A child's arguments are its parent's, plus its own when it is a
        // class node (a reading starts at the root with no argument,
        // whatever the root is).
        if (i != 0 && isClass(nodes[i].type)) {
            argAbove[i] = lastArg[i];
            lastArg[i] = static_cast<NodeId>(i);
            ++argCount_[i];
        }
        for (NodeId c : nodes[i].kids) {
            lastArg[c] = lastArg[i];
            argCount_[c] = argCount_[i];
        }
    }

    // Each node's argument nodes, first to last, back to back.
    argFirst_.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        argFirst_[i] = static_cast<uint32_t>(argNodes_.size());
        argNodes_.resize(argNodes_.size() + argCount_[i]);
        NodeId c = lastArg[i];
        for (uint32_t k = argCount_[i]; k-- > 0; c = argAbove[c])
            argNodes_[argFirst_[i] + k] = c;
    }

    // Bytes that no literal names behave alike within their kind (digit,
    // letter, other); every byte a literal names has a class of its own.
    bool named[256] = {};
    for (const Node& n : nodes)
        if (n.type == kEscLiteral)
            named[n.ch] = true;
    int kindClass[3] = {-1, -1, -1};
    uint8_t sample[256] = {};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const int kind = takes(kEscDigits, byte) ? 0 : takes(kEscLetters, byte) ? 1 : 2;
        if (!named[b] && kindClass[kind] >= 0) {
            class_[b] = static_cast<uint8_t>(kindClass[kind]);
            continue;
        }
        class_[b] = static_cast<uint8_t>(classes_);
        sample[classes_] = byte;
        if (!named[b])
            kindClass[kind] = static_cast<int>(classes_);
        ++classes_;
    }

    // The first literal child of a node for a byte.
    auto literal = [&](const Node& n, uint8_t b) {
        for (NodeId c : n.kids)
            if (nodes[c].type == kEscLiteral && nodes[c].ch == b)
                return c;
        return kNone;
    };
    auto word = [&](NodeId to, NodeId slot, Op op) {
        return slot << 3 | (leaf_[to] ? 4u : 0u) | op;
    };

    // Every node's moves for each class, a list stored once per node.
    table_.assign(count * classes_, 0);
    lists_.push_back(0); // offset 0 means no moves
    std::vector<uint32_t> list;
    std::vector<uint32_t> stored; // offsets of this node's lists
    for (size_t i = 0; i < count; ++i) {
        const Node& n = nodes[i];
        const auto self = static_cast<NodeId>(i);
        stored.clear();
        for (size_t k = 0; k < classes_; ++k) {
            const uint8_t b = sample[k];
            list.assign(1, 0);
            if (takes(n.type, b)) {
                // Inside a run: it goes on, or ends on its literal.
                const NodeId lit = literal(n, b);
                if (lit != kNone)
                    list.insert(list.end(), {lit, word(lit, 0, kKeep)});
                else
                    list.insert(list.end(), {self, word(self, self, kExtend)});
                list[0] = 0x100;
            } else {
                // Waiting for the next token: every child that takes b.
                for (NodeId c : n.kids) {
                    const Node& cn = nodes[c];
                    if (cn.type == kEscLiteral) {
                        if (cn.ch == b)
                            list.insert(list.end(), {c, word(c, 0, kKeep)});
                    } else if (takes(cn.type, b)) {
                        const NodeId lit = literal(cn, b);
                        if (lit != kNone)
                            list.insert(list.end(), {lit, word(lit, c, kEmpty)});
                        else
                            list.insert(list.end(), {c, word(c, c, kRun)});
                    }
                }
            }
            if (list.size() == 1)
                continue;
            list[0] |= static_cast<uint32_t>(list.size() - 1) / 2;
            uint32_t at = 0;
            for (uint32_t off : stored) {
                if (off + list.size() <= lists_.size() &&
                    std::equal(list.begin(), list.end(), lists_.begin() + off)) {
                    at = off;
                    break;
                }
            }
            if (!at) {
                at = static_cast<uint32_t>(lists_.size());
                lists_.insert(lists_.end(), list.begin(), list.end());
                stored.push_back(at);
            }
            table_[i * classes_ + k] = at;
        }
    }
    for (int b = 0; b < 256; ++b) {
        plain_[b] = b != 0 && !starts(static_cast<uint8_t>(b));
        classOffset_[b] = static_cast<uint32_t>(class_[b] * sizeof(FastStep));
    }
    dropTables(); // no table kept yet but the root's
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
