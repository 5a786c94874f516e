// The byte-by-byte escape matcher over clsEscTree trees.
//
// It holds the bytes of an attempt that may still succeed and follows every
// reading of them at once (the match states). Each byte gives one of three
// answers: no reading can take it, a pattern is complete, or a match is
// still partial. What happens to held bytes after a mismatch is the
// caller's business (the program hands the first on and matches the rest
// again; the slave-print library prints them).
//
// Arguments of class runs are kept as positions in the held bytes, so a
// long run costs the same per byte as a short one and nothing is copied
// per byte; no memory is allocated per byte once the tables have grown.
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

#include "clsEscTree.h"

#include <cstddef>
#include <cstdint>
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
    static constexpr size_t kMaxStates = 100;
    // Default bound on the held bytes: payload commands carry runs of
    // several kilobytes, so the bound is well above the largest of them.
    static constexpr size_t kDefaultHeldCap = 65536;

    explicit EscMatcher(size_t heldCap = kDefaultHeldCap);

    // Back to the root. When the matcher is idle (reset flag set) and force
    // is false, only the held bytes are emptied. Otherwise the table becomes
    // one reading at root (none when root is null), the reset flag is set
    // and the matched leaf and arguments are dropped.
    void ResetEscMatch(bool force, const clsEscTree* root);

    // Empties the table without a new root (the trees are about to go):
    // every byte is then a mismatch until the next forced reset. Held bytes
    // and the reset flag stay. Call it before destroying a tree the matcher
    // has been reset to.
    void clearStates();

    // Adds b to the held bytes and matches it. kComplete sets the matched
    // leaf and arguments; kNoMatch leaves the table as it was. A byte that
    // would hold more than the cap is answered kNoMatch, so the caller gives
    // the held bytes up as after any mismatch.
    int MatchEscByte(uint8_t b);

    // True when the matcher is idle at its root and no reading can begin
    // with b: the answer to b would be a mismatch that changes nothing, and
    // the caller may hand b on at once without matching it. Lets plain text
    // pass with one table look-up per byte.
    bool passesThrough(uint8_t b) {
        if (!resetFlag_ || states_.size() != 1 || !held_.empty())
            return false;
        if (states_[0].node != startRoot_ || states_[0].node->iNodeCount != startCount_)
            computeStartSet();
        return !startSet_[b];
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

    // The bytes held since the last reset, the current byte included.
    std::string_view held() const {
        return {reinterpret_cast<const char*>(held_.data()), held_.size()};
    }
    size_t heldCount() const { return held_.size(); }
    size_t heldCap() const { return heldCap_; }
    bool resetFlag() const { return resetFlag_; }
    size_t stateCount() const { return states_.size(); }
    // Readings given up because the table was full, since construction.
    uint64_t droppedStates() const { return droppedStates_; }

private:
    // An argument: a run of held bytes.
    struct Span {
        uint32_t start;
        uint32_t len;
    };
    // A reading: its node and its arguments, args[argBegin, argBegin+argCount).
    struct State {
        const clsEscTree* node;
        uint32_t argBegin;
        uint32_t argCount;
    };
    enum class ArgEdit { Keep, ExtendLast, AddRun, AddEmpty };

    void append(const clsEscTree* node, const State& from, ArgEdit edit, uint32_t pos);
    void computeStartSet();

    size_t heldCap_;
    std::vector<uint8_t> held_;
    std::vector<State> states_, next_;
    std::vector<Span> args_, nextArgs_;
    bool resetFlag_ = false;
    const clsEscTree* matchedLeaf_ = nullptr;
    std::vector<Span> matchedSpans_;
    uint64_t droppedStates_ = 0;
    // The bytes that can begin a reading at the root of an idle table,
    // valid while that root's child count is startCount_.
    bool startSet_[256] = {};
    const clsEscTree* startRoot_ = nullptr;
    int startCount_ = -1;
};

} // namespace zel
