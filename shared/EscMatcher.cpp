#include "EscMatcher.h"

namespace zel {

EscMatcher::EscMatcher(size_t heldCap) : heldCap_(heldCap) {
    held_.reserve(1024);
    states_.reserve(kMaxStates);
    next_.reserve(kMaxStates);
}

void EscMatcher::ResetEscMatch(bool force, const clsEscTree* root) {
    held_.clear();
    if (resetFlag_ && !force)
        return;
    states_.clear();
    args_.clear();
    if (root)
        states_.push_back({root, 0, 0});
    resetFlag_ = true;
    matchedLeaf_ = nullptr;
    matchedSpans_.clear();
}

void EscMatcher::clearStates() {
    startRoot_ = nullptr;
    states_.clear();
    args_.clear();
    matchedLeaf_ = nullptr;
    matchedSpans_.clear();
}

int EscMatcher::TestEscNode(uint8_t b, const clsEscTree& node) {
    bool takes = false;
    switch (node.NodeType) {
    case kEscDigits:
        takes = b >= '0' && b <= '9';
        break;
    case kEscLetters:
        takes = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        break;
    case kEscAnyByte:
        takes = true;
        break;
    default:
        return 0; // literals, roots and leaves take no byte as a run
    }
    if (!takes)
        return 0;
    for (int i = 0; i < node.iNodeCount; ++i) {
        const clsEscTree* c = node.childAt(i);
        if (c && c->NodeType == kEscLiteral && c->Ch == b)
            return i + 1;
    }
    return -1;
}

void EscMatcher::append(const clsEscTree* node, const State& from, ArgEdit edit, uint32_t pos) {
    if (!node)
        return;
    if (next_.size() >= kMaxStates) {
        ++droppedStates_;
        return;
    }
    State s{node, static_cast<uint32_t>(nextArgs_.size()), from.argCount};
    nextArgs_.insert(nextArgs_.end(), args_.begin() + from.argBegin,
                     args_.begin() + from.argBegin + from.argCount);
    switch (edit) {
    case ArgEdit::Keep:
        break;
    case ArgEdit::ExtendLast:
        if (s.argCount > 0)
            ++nextArgs_.back().len;
        break;
    case ArgEdit::AddRun:
        nextArgs_.push_back({pos, 1});
        ++s.argCount;
        break;
    case ArgEdit::AddEmpty:
        nextArgs_.push_back({pos, 0});
        ++s.argCount;
        break;
    }
    next_.push_back(s);
}

int EscMatcher::MatchEscByte(uint8_t b) {
    const uint32_t pos = static_cast<uint32_t>(held_.size());
    held_.push_back(b);
    if (held_.size() > heldCap_)
        return kNoMatch; // too long an attempt: given up like a mismatch

    next_.clear();
    nextArgs_.clear();

    // First pass: readings inside a class run either go on with b or end
    // with b as the literal that follows the run.
    for (const State& st : states_) {
        const int r = TestEscNode(b, *st.node);
        if (r == -1)
            append(st.node, st, ArgEdit::ExtendLast, pos);
        else if (r > 0)
            append(st.node->childAt(r - 1), st, ArgEdit::Keep, pos);
    }
    // Second pass: the readings the first pass left (those waiting for their
    // next token) try each child in child order; every match is a reading.
    for (const State& st : states_) {
        if (TestEscNode(b, *st.node) != 0)
            continue;
        const clsEscTree& n = *st.node;
        for (int i = 0; i < n.iNodeCount; ++i) {
            const clsEscTree* c = n.childAt(i);
            if (!c || c->NodeType == kEscLeaf)
                continue;
            if (c->NodeType == kEscLiteral) {
                if (c->Ch == b)
                    append(c, st, ArgEdit::Keep, pos);
                continue;
            }
            const int r = TestEscNode(b, *c);
            if (r == -1)
                append(c, st, ArgEdit::AddRun, pos); // a run begins with b
            else if (r > 0)
                append(c->childAt(r - 1), st, ArgEdit::AddEmpty,
                       pos); // empty run, b is the literal
        }
    }

    if (next_.empty())
        return kNoMatch;

    // The last reading appended that stands before a leaf wins; on its node
    // the first leaf, the pattern entered first.
    for (size_t k = next_.size(); k-- > 0;) {
        if (const clsEscTree* leaf = next_[k].node->firstLeaf()) {
            matchedLeaf_ = leaf;
            matchedSpans_.assign(nextArgs_.begin() + next_[k].argBegin,
                                 nextArgs_.begin() + next_[k].argBegin + next_[k].argCount);
            return kComplete;
        }
    }
    states_.swap(next_);
    args_.swap(nextArgs_);
    resetFlag_ = false;
    return kPartial;
}

void EscMatcher::computeStartSet() {
    // A root's children only ever grow in number (or all go), so its child
    // count tells whether the set still holds.
    const clsEscTree& root = *states_[0].node;
    for (bool& b : startSet_)
        b = false;
    for (int i = 0; i < root.iNodeCount; ++i) {
        const clsEscTree* c = root.childAt(i);
        if (!c || c->NodeType == kEscLeaf)
            continue;
        if (c->NodeType == kEscLiteral) {
            startSet_[c->Ch] = true;
            continue;
        }
        for (int b = 0; b < 256; ++b)
            if (TestEscNode(static_cast<uint8_t>(b), *c) != 0)
                startSet_[b] = true;
    }
    startRoot_ = &root;
    startCount_ = root.iNodeCount;
}

void EscMatcher::matchedArgs(std::vector<std::string>& out) const {
    out.resize(matchedSpans_.size() + 1);
    out[0].clear();
    for (size_t k = 0; k < matchedSpans_.size(); ++k)
        out[k + 1].assign(reinterpret_cast<const char*>(held_.data()) + matchedSpans_[k].start,
                          matchedSpans_[k].len);
}

std::vector<std::string> EscMatcher::matchedArgs() const {
    std::vector<std::string> out;
    out.reserve(matchedSpans_.size() + 1);
    out.emplace_back();
    for (const Span& s : matchedSpans_)
        out.emplace_back(reinterpret_cast<const char*>(held_.data()) + s.start, s.len);
    return out;
}

} // namespace zel
