#include "shared/EscMatcher.h"

#include <algorithm>
#include <cstring>

namespace zel {

EscMatcher::EscMatcher(size_t heldCap) : heldCap_(heldCap) {
    growHeld();
    matchedSpans_.reserve(16);
}

void EscMatcher::growHeld() {
    constexpr size_t kBlock = 1024;
    auto bigger = std::make_unique<uint8_t[]>(heldRoom_ + kBlock);
    if (heldSize_)
        std::memcpy(bigger.get(), held_.get(), heldSize_);
    held_ = std::move(bigger);
    heldRoom_ += kBlock;
}

void EscMatcher::bind(const clsEscTree* root) {
    if (!root) {
        root_ = nullptr;
        generation_ = nullptr;
        prog_.reset();
        return;
    }
    if (root != root_ || !prog_ || prog_->generation() != root->generation()) {
        root_ = root;
        generation_ = root->generationCounter();
        prog_ = EscProgram::of(*root);
        compiledAt_ = prog_->generation();
        if (starts_.size() < prog_->nodeCount()) {
            starts_.resize(prog_->nodeCount());
            ends_.resize(prog_->nodeCount());
        }
    }
}

void EscMatcher::recompile() {
    // Only ever called while idle at the root, so the one reading stays
    // at the root of the new program.
    const clsEscTree* root = root_;
    root_ = nullptr;
    bind(root);
    table_ = EscProgram::kRootTable;
}

void EscMatcher::clearStates() {
    bind(nullptr);
    table_ = EscProgram::kNone;
    matchedLeaf_ = nullptr;
    matchedCount_ = 0;
    argsTaken_ = true;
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

int EscMatcher::matchStep(uint8_t b) {
    const auto pos = static_cast<uint32_t>(heldSize_);
    hold(b);
    ++steps_;
    if (pos >= heldCap_ || table_ == EscProgram::kNone)
        return kNoMatch; // too long an attempt, or no tree
    if (resetFlag_ && pos == 0 && compiledAt_ != *generation_)
        recompile(); // the tree changed while the matcher was idle

    const EscProgram::Step& s = prog_->step(table_, prog_->classOf(b), droppedStates_);
    if (s.winner == EscProgram::kNone && s.next == EscProgram::kNone)
        return kNoMatch; // no reading took the byte: the table is as it was
    apply(s, pos);
    if (s.winner != EscProgram::kNone)
        return complete(s.winner);
    table_ = s.next;
    resetFlag_ = false;
    return kPartial;
}

int EscMatcher::matchRun(const uint8_t*& p, const uint8_t* const end) {
    keepArgs();
    while (p != end && *p != 0) {
        if (table_ == EscProgram::kNone || (resetFlag_ && compiledAt_ != *generation_)) {
            // No tree, or the first byte of an attempt on a tree changed
            // since it was compiled: the byte-at-a-time way.
            const int r = MatchEscByte(*p++);
            if (r != kPartial)
                return r;
            continue;
        }
        // Steps kept from before, with what they change held in locals and
        // written back once: the held bytes are bytes, and a store to them
        // would otherwise make every member be read again per byte. A byte
        // costs one load that depends on the one before (the next table's
        // row); its changes of argument slots are stores beside it.
        const uint8_t* const fast = prog_->fastBytes();
        const uint32_t* const classOffset = prog_->classOffsets();
        uint8_t* const held = held_.get();
        uint32_t* const starts = starts_.data();
        uint32_t* const ends = ends_.data();
        const size_t limit = std::min(heldRoom_, heldCap_);
        size_t pos = heldSize_;
        EscProgram::TableId table = table_;
        size_t row =
            static_cast<size_t>(table) * prog_->classCount() * sizeof(EscProgram::FastStep);
        NodeId winner = EscProgram::kNone;
        const uint8_t* q = p;
        // As far as the bytes go and the held bytes have room.
        const uint8_t* const stop =
            q + std::min(static_cast<size_t>(end - q), pos < limit ? limit - pos : 0);
        while (q != stop) {
            const uint8_t b = *q;
            if (b == 0)
                break;
            const auto& f =
                *reinterpret_cast<const EscProgram::FastStep*>(fast + row + classOffset[b]);
            const uint32_t next = f.nextRow;
            if (next & EscProgram::kLeave)
                break; // not in the fast form: the byte-at-a-time way
            const auto at = static_cast<uint32_t>(pos);
            const uint16_t s0 = f.start[0], s1 = f.start[1], e0 = f.end[0], e1 = f.end[1];
            const uint32_t a0 = f.endAfter[0], a1 = f.endAfter[1];
            const uint16_t nextTable = f.nextTable;
            held[pos] = b;
            starts[s0] = at;
            ends[e0] = at + a0;
            starts[s1] = at;
            ends[e1] = at + a1;
            ++pos;
            ++q;
            if (next & EscProgram::kWin) {
                winner = nextTable;
                break;
            }
            row = next;
            table = nextTable;
        }
        const auto taken = static_cast<size_t>(q - p);
        if (taken > (winner != EscProgram::kNone ? 1u : 0u))
            resetFlag_ = false; // a partial step was taken
        steps_ += taken;
        heldSize_ = pos;
        table_ = table;
        p = q;
        if (winner != EscProgram::kNone)
            return complete(winner);
        if (p == end || *p == 0)
            return kPartial;
        const int r = MatchEscByte(*p++);
        if (r != kPartial)
            return r;
    }
    return kPartial;
}

int EscMatcher::complete(NodeId winner) {
    // The last reading appended that stands before a leaf wins; on its node
    // the first leaf, the pattern entered first.
    matchedLeaf_ = prog_->leaf(winner);
    matchedArgNodes_ = prog_->argNodes(winner);
    matchedCount_ = prog_->argCount(winner);
    argsTaken_ = false;
    return kComplete;
}

void EscMatcher::takeArgs() {
    if (matchedSpans_.size() < matchedCount_)
        matchedSpans_.resize(matchedCount_);
    for (size_t k = 0; k < matchedCount_; ++k)
        matchedSpans_[k] = matchedSpan(k);
    argsTaken_ = true;
}

void EscMatcher::matchedArgs(std::vector<std::string>& out) const {
    if (out.size() != matchedCount_ + 1)
        out.resize(matchedCount_ + 1);
    out[0].clear();
    const char* bytes = reinterpret_cast<const char*>(held_.get());
    for (size_t k = 0; k < matchedCount_; ++k) {
        // Sized, then filled: the strings keep their storage from escape to
        // escape, and nothing here can overlap them.
        std::string& arg = out[k + 1];
        const Span span = matchedSpan(k);
        arg.resize(span.len);
        std::memcpy(arg.data(), bytes + span.start, span.len);
    }
}

std::vector<std::string> EscMatcher::matchedArgs() const {
    std::vector<std::string> out;
    matchedArgs(out);
    return out;
}

} // namespace zel
