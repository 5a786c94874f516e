// The byte-by-byte escape matcher over clsEscTree trees.
//
// It holds the bytes of an attempt that may still succeed and follows every
// reading of them at once (the match states). Each byte gives one of three
// answers: no reading can take it, a pattern is complete, or a match is
// still partial. What happens to held bytes after a mismatch is the
// caller's business (the program hands the first on and matches the rest
// again; the slave-print library prints them).
//
// It runs on the compiled form of the tree (EscProgram): the readings alive
// at one moment are a table of the program, and a byte whose step from that
// table was met before costs one look-up, however many readings there are.
// Arguments of class runs are kept as positions in the held bytes, one slot
// per class node, written when the run begins and extended in place, so a
// long run costs the same per byte as a short one and nothing is copied per
// byte; no memory is allocated per byte once the held bytes and the kept
// tables have grown.
//
// A tree changed after the matcher was reset to it is compiled again when
// the matcher next starts an attempt at its root; an attempt under way
// goes on as the tree was.
//
// A library with trees of its own uses it like this:
//
//   zel::clsEscTree root;                       // tree 0
//   root.CreateTree("<27>&l{n}H", "Page eject", 0, 4);   // tree number, action id
//   zel::EscMatcher m(32767);                   // at most this many held bytes
//   m.ResetEscMatch(true, &root);
//   for each byte b:
//       switch (m.MatchEscByte(b)) {
//       case EscMatcher::kPartial:  break;                          // held
//       case EscMatcher::kComplete: act(m.matchedLeaf()->SubActionFlag,
//                                       m.matchedArgs());
//                                   m.ResetEscMatch(true, &root); break;
//       case EscMatcher::kNoMatch:  use(m.held());   // every held byte, b last
//                                   m.ResetEscMatch(false, &root); break;
//       }
//
// Plain C++, no Qt, no I/O.
#pragma once

#include "shared/EscProgram.h"
#include "shared/clsEscTree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class EscMatcher {
public:
    // Answers of MatchEscByte.
    static constexpr int kNoMatch = 0;
    static constexpr int kComplete = 1;
    static constexpr int kPartial = 2;

    // At most this many readings live at once; a reading beyond it is given
    // up (no pattern of the system comes near it).
    static constexpr size_t kMaxStates = EscProgram::kMaxReadings;
    // Default bound on the held bytes: payload commands carry runs of
    // several kilobytes, so the bound is well above the largest of them.
    static constexpr size_t kDefaultHeldCap = 65536;

    explicit EscMatcher(size_t heldCap = kDefaultHeldCap);

    // Back to the root. When the matcher is idle (reset flag set) and force
    // is false, only the held bytes are emptied. Otherwise the table becomes
    // one reading at root (none when root is null), the reset flag is set
    // and the matched leaf and arguments are dropped.
    void ResetEscMatch(bool force, const clsEscTree* root) {
        heldSize_ = 0;
        if (resetFlag_ && !force)
            return;
        // After every recognised pattern: the same root, compiled as it is.
        if (!root || root != root_ || !prog_ || compiledAt_ != *generation_)
            bind(root);
        table_ = root ? EscProgram::kRootTable : EscProgram::kNone;
        resetFlag_ = true;
        matchedLeaf_ = nullptr;
        matchedCount_ = 0;
        argsTaken_ = true;
    }

    // Empties the table without a new root (the trees are about to go):
    // every byte is then a mismatch until the next forced reset. Held bytes
    // and the reset flag stay. Call it before destroying a tree the matcher
    // has been reset to.
    void clearStates();

    // Adds b to the held bytes and matches it. kComplete sets the matched
    // leaf and arguments; kNoMatch leaves the table as it was. A byte that
    // would hold more than the cap is answered kNoMatch without being
    // matched (heldCount() is then above heldCap()); what becomes of the
    // held bytes is the caller's choice.
    [[gnu::always_inline]] int MatchEscByte(uint8_t b) {
        keepArgs();
        // A step kept from before is taken here, also the first of an
        // attempt while the tree is as compiled; the rest (a tree changed
        // while idle, a step not worked out yet, a mismatch, the bound) in
        // matchStep.
        const size_t pos = heldSize_;
        if (table_ != EscProgram::kNone && pos < heldCap_ &&
            (!resetFlag_ || compiledAt_ == *generation_)) {
            const EscProgram::Step& s = prog_->step(table_, prog_->classOf(b), droppedStates_);
            if (s.next != EscProgram::kNone || s.winner != EscProgram::kNone) {
                hold(b);
                ++steps_;
                apply(s, static_cast<uint32_t>(pos));
                if (s.winner != EscProgram::kNone)
                    return complete(s.winner);
                table_ = s.next;
                resetFlag_ = false;
                return kPartial;
            }
        }
        return matchStep(b);
    }

    // Matches the bytes from p on, as MatchEscByte would one at a time,
    // for as long as the answer is kPartial: stops after the byte that ends
    // the attempt (returning its answer), or before a NUL or at end
    // (returning kPartial). p is left after the last byte matched, also when
    // matching a byte raises an error. An attempt under way costs one
    // look-up per byte here, its state kept out of memory meanwhile.
    // The run lane of MatchEscByte: a change to one is made to the other.
    // Held equal by EscMatcher.RunsOfBytesAnswerAsBytesOneByOne and
    // EscMatcher.ArgumentsOfAMatchStayAsTheyWereWhenMoreBytesFollowWithoutAReset
    // (shared/tests/escmatcher_test.cpp), and on the receive path by
    // EscapeRuns.*.
    int matchRun(const uint8_t*& p, const uint8_t* end);

    // True when the matcher is idle at its root and no reading can begin
    // with b: the answer to b would be a mismatch that changes nothing, and
    // the caller may hand b on at once without matching it. Lets plain text
    // pass with one table look-up per byte.
    bool passesThrough(uint8_t b) {
        if (!resetFlag_ || table_ != EscProgram::kRootTable || heldSize_ != 0)
            return false;
        if (compiledAt_ != *generation_)
            recompile();
        return !prog_->starts(b);
    }

    // The program while the matcher is idle at its root (compiled again
    // first when the tree changed), else null: a byte b for which it says
    // plain(b) passes through, as passesThrough(b) would say.
    const EscProgram* idleProgram() {
        if (!resetFlag_ || table_ != EscProgram::kRootTable || heldSize_ != 0)
            return nullptr;
        if (compiledAt_ != *generation_)
            recompile();
        return prog_.get();
    }

    // 0 when node is not a class node that takes b; otherwise the 1-based
    // index of node's first literal child whose byte is b, or -1 when none.
    static int TestEscNode(uint8_t b, const clsEscTree& node);

    // The leaf of the last complete match (null after a reset).
    const clsEscTree* matchedLeaf() const { return matchedLeaf_; }
    // The arguments of the last complete match: element 0 empty, then one
    // string per class run of the pattern. Valid until the next reset.
    std::vector<std::string> matchedArgs() const;
    // The same into out, reusing its storage.
    void matchedArgs(std::vector<std::string>& out) const;
    // The class runs of the last complete match, 0-based, as views into the
    // held bytes (valid until the next byte or reset).
    size_t matchedArgCount() const { return matchedCount_; }
    std::string_view matchedArg(size_t k) const {
        const Span span = matchedSpan(k);
        return held().substr(span.start, span.len);
    }
    // All of them into out[0], ..., out[matchedArgCount() - 1]. The runs
    // lie inside the held bytes: they were taken from them.
    void matchedArgViews(std::string_view* out) const {
        const char* bytes = reinterpret_cast<const char*>(held_.get());
        for (size_t k = 0; k < matchedCount_; ++k) {
            const Span span = matchedSpan(k);
            out[k] = {bytes + span.start, span.len};
        }
    }

    // The bytes held since the last reset, the current byte included.
    std::string_view held() const {
        return {reinterpret_cast<const char*>(held_.get()), heldSize_};
    }
    size_t heldCount() const { return heldSize_; }
    size_t heldCap() const { return heldCap_; }
    bool resetFlag() const { return resetFlag_; }
    // The table of the readings alive now, in the program the matcher runs
    // on (EscProgram::kNone: none). Two attempts on the same program, at the
    // same table, go on alike whatever comes.
    EscProgram::TableId tableId() const { return table_; }
    const EscProgram* program() const { return prog_.get(); }
    size_t stateCount() const { return table_ == EscProgram::kNone ? 0 : prog_->tableSize(table_); }
    // Readings given up because the table was full, since construction
    // (counted when a step is first worked out).
    uint64_t droppedStates() const { return droppedStates_; }
    // Bytes given to MatchEscByte since construction.
    uint64_t steps() const { return steps_; }

private:
    using NodeId = EscProgram::NodeId;
    // An argument: a run of held bytes.
    struct Span {
        uint32_t start;
        uint32_t len;
    };

    void bind(const clsEscTree* root);
    void recompile();
    void hold(uint8_t b) {
        if (heldSize_ == heldRoom_)
            growHeld();
        held_[heldSize_++] = b;
    }
    void growHeld();
    int matchStep(uint8_t b);
    int complete(NodeId winner);
    // Applies a step's changes of argument slots for the byte at pos: a run
    // that goes on ends after the byte; one that begins starts at the byte
    // and ends after it, or before it when empty.
    void apply(const EscProgram::Step& s, uint32_t pos) {
        for (uint32_t i = 0; i < s.opsCount; ++i) {
            const uint32_t change = prog_->opAt(s.opsFirst + i);
            const NodeId slot = EscProgram::opSlot(change);
            const EscProgram::Op op = EscProgram::opKind(change);
            if (op != EscProgram::kExtend)
                starts_[slot] = pos;
            ends_[slot] = op == EscProgram::kEmpty ? pos : pos + 1;
        }
    }
    // The arguments of a match are read from the argument slots as long as
    // no further byte is matched; a byte matched before the next reset
    // copies them out first.
    Span matchedSpan(size_t k) const {
        if (argsTaken_)
            return matchedSpans_[k];
        const NodeId n = matchedArgNodes_[k];
        return {starts_[n], ends_[n] - starts_[n]};
    }
    void keepArgs() {
        if (!argsTaken_)
            takeArgs();
    }
    void takeArgs();

    size_t heldCap_;
    // The held bytes: a buffer that grows in blocks of 1024 and never shrinks.
    std::unique_ptr<uint8_t[]> held_;
    size_t heldSize_ = 0;
    size_t heldRoom_ = 0;
    const clsEscTree* root_ = nullptr;
    const uint64_t* generation_ = nullptr; // the root's tree's edit count
    uint64_t compiledAt_ = 0;              // the edit count prog_ was compiled at
    std::shared_ptr<const EscProgram> prog_;
    // The readings alive now, as a table of the program (kNone: none).
    EscProgram::TableId table_ = EscProgram::kNone;
    // Per node of the program: where its run starts and ends in the held
    // bytes (written when the run begins and as it goes on).
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> ends_;
    bool resetFlag_ = false;
    const clsEscTree* matchedLeaf_ = nullptr;
    std::vector<Span> matchedSpans_; // grows, never shrinks: only the first matchedCount_ count
    size_t matchedCount_ = 0;
    const NodeId* matchedArgNodes_ = nullptr; // the class nodes of the match's arguments
    bool argsTaken_ = true; // the arguments are in matchedSpans_, not only the slots
    uint64_t droppedStates_ = 0;
    uint64_t steps_ = 0;
};

} // namespace zel
