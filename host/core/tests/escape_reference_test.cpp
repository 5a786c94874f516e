// The receive path against a plain reference: the matcher written the
// straightforward way (walking the tree's nodes, arguments copied as
// strings per reading, held bytes handed on and matched again by
// recursion), run on the same trees and the same kind of plug-ins, with the
// same two rules for hostile runs (a time-out settles every byte held when
// it fires; past the bound the held run goes on as data). On random streams
// with time-outs between them both must make exactly the same calls in the
// same order.
#include "host/core/tests/escape_fakes.h"
#include "host/core/tests/escape_terminal_patterns.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

// Keeps a list of live readings, each a tree node with the arguments gathered so far, plus the
// bytes held since the last reset. receive drives match, and both flush and the bound case feed
// held bytes back through receive, so every byte passes through one matching routine.
class Reference {
public:
    explicit Reference(PluginTable& t, size_t cap = EscMatcher::kDefaultHeldCap)
        : t_(t), cap_(cap) {}
    // Must run before any receive. Until reset(true) puts the single root reading in place, table_
    // is empty, match finds nothing and every byte is a mismatch.
    void build() {
        trees_.build(t_);
        reset(true);
    }
    // Sends the add-in report for a query.
    void onQuery(std::function<void()> report) { report_ = std::move(report); }
    void receive(uint8_t b) {
        // NUL is dropped before matching, so it is neither held nor delivered.
        if (b == 0)
            return;
        // match answers 0 for no reading left, 1 for a complete pattern, 2 for still partial and 3
        // for over the bound.
        switch (match(b)) {
        case 0:
            flush();
            return;
        case 2:
            return;
        // For example, with a cap of 4 and the stream \x01abcd, the byte d makes pending_ five
        // bytes long. \x01abc goes out as data, and d is matched again from the root. The reset
        // comes first so that d does not find the run still held.
        case 3: {
            // Past the bound: the held run is data, the last byte starts afresh.
            const std::string run = pending_.substr(0, pending_.size() - 1);
            reset(false);
            for (char c : run)
                deliver(static_cast<uint8_t>(c));
            receive(b);
            return;
        }
        // The reset is forced because act may have changed currentTree. If the pattern completed
        // without leaving the root reading, resetFlag_ would still be set, and a plain reset would
        // keep the readings of the old tree.
        default:
            act();
            reset(true);
        }
    }
    // The time-out: every held byte is stale, and so is whatever of them is
    // still held after the others are matched again.
    void timeout() {
        // Each flush delivers at least the first held byte and re-receives the rest, which may be
        // held again. The loop therefore shrinks pending_ until nothing is left.
        while (!pending_.empty())
            flush();
    }

private:
    struct State {
        const clsEscTree* node;
        std::vector<std::string> args;
    };

    // The root follows the table's currentTree, so readings restart on the tree of whichever
    // plug-in holds the stream.
    const clsEscTree* root() { return &trees_.ensureRoot(t_.currentTree); }

    // pending_ is always cleared. The readings are rebuilt only when forced or when a partial
    // match has moved them off the root. Arguments restart as one empty string, so argument 0 is
    // always empty.
    void reset(bool force) {
        pending_.clear();
        if (resetFlag_ && !force)
            return;
        table_ = {{root(), {""}}};
        resetFlag_ = true;
        leaf_ = nullptr;
        args_ = {""};
    }

    // The bound is checked before any reading sees the byte, so the byte that crosses it is never
    // matched here.
    int match(uint8_t b) {
        const char c = static_cast<char>(b);
        pending_ += c;
        if (pending_.size() > cap_)
            return 3;
        std::vector<State> fresh;
        std::vector<bool> active(table_.size(), true);
        // First pass: each reading tests its own node. -1 adds the byte to the last argument and
        // keeps the node. r > 0 moves to child r-1 with the arguments unchanged. Only readings
        // that answered 0 may enter children.
        for (size_t i = 0; i < table_.size(); ++i) {
            const int r = EscMatcher::TestEscNode(b, *table_[i].node);
            if (r == -1) {
                State s = table_[i];
                s.args.back() += c;
                fresh.push_back(s);
            } else if (r > 0) {
                fresh.push_back({table_[i].node->childAt(r - 1), table_[i].args});
            }
            active[i] = r == 0;
        }
        // Second pass: children of the readings that answered 0. A literal child needs the exact
        // byte. A class child that answers -1 opens a new argument holding the byte. One that
        // answers r > 0 moves on to its child r-1 with a new empty argument.
        for (size_t i = 0; i < table_.size(); ++i) {
            if (!active[i])
                continue;
            const clsEscTree& n = *table_[i].node;
            for (int k = 0; k < n.Count(); ++k) {
                const clsEscTree* ch = n.childAt(k);
                if (ch->NodeType == kEscLeaf)
                    continue;
                if (ch->NodeType == kEscLiteral) {
                    if (ch->Ch == b)
                        fresh.push_back({ch, table_[i].args});
                    continue;
                }
                const int r = EscMatcher::TestEscNode(b, *ch);
                State s{ch, table_[i].args};
                if (r == -1) {
                    s.args.push_back(std::string(1, c));
                    fresh.push_back(s);
                } else if (r > 0) {
                    s.node = ch->childAt(r - 1);
                    s.args.push_back("");
                    fresh.push_back(s);
                }
            }
        }
        if (fresh.empty())
            return 0;
        // The scan runs from the back, so readings entered in the second pass win over those
        // carried on by the first. For example, with A{N} and the stream A12, on 1 the new reading
        // sits on the {N} node, whose child is the leaf. It completes with arguments "" and "1",
        // and 2 later goes out as data.
        for (size_t k = fresh.size(); k-- > 0;) {
            for (int i = 0; i < fresh[k].node->Count(); ++i) {
                if (fresh[k].node->childAt(i)->NodeType == kEscLeaf) {
                    leaf_ = fresh[k].node->childAt(i);
                    args_ = fresh[k].args;
                    return 1;
                }
            }
        }
        // The table is replaced only on a partial match. On a completed one the caller's forced
        // reset rebuilds it.
        table_ = fresh;
        resetFlag_ = false;
        return 2;
    }

    // Goes to whoever holds the stream at this moment, which an earlier action may have changed.
    void deliver(uint8_t b) { t_.at(t_.currentReceiver).receiver->ReceiveData(b); }

    // For example, with the cursor patterns and the stream ESC [ ESC, the second ESC fails. ESC is
    // delivered, [ alone fails and is delivered, and the last ESC is held again. The copy is
    // needed because reset clears pending_.
    void flush() {
        if (pending_.size() < 2) {
            if (!pending_.empty())
                deliver(static_cast<uint8_t>(pending_[0]));
            reset(false);
            return;
        }
        const std::string copy = pending_;
        reset(false);
        deliver(static_cast<uint8_t>(copy[0]));
        for (size_t k = 1; k < copy.size(); ++k)
            receive(static_cast<uint8_t>(copy[k]));
    }

    // ActionFlag 0 marks a built-in command. Its report goes out before any plug-in is told, and
    // the stream then returns to plug-in 1 on the common tree.
    void act() {
        const int p = leaf_->ActionFlag;
        if (p == 0) {
            const int16_t code = leaf_->SubActionFlag;
            if (code == kCmdAddInQuery && report_)
                report_();
            // The loop checks nothing, so every plug-in in the table gets the call, switched on or
            // not.
            for (int i = 1; i <= t_.count(); ++i) {
                IClientMain& m = *t_.at(i).main.get();
                if (code == kCmdLogin)
                    m.OnLogin();
                else if (code == kCmdLogout)
                    m.OnLogOut();
                else if (code == kCmdHold)
                    m.OnCommandHold();
                else if (code == kCmdAccepted)
                    m.OnCommandAccepted();
            }
            t_.currentTree = 0;
            t_.currentReceiver = 1;
            return;
        }
        // result starts at 0, which is neither 2 nor 3. Unless the call writes to it, the stream
        // stays where it is.
        int32_t result = 0;
        t_.at(p).escTree->EscTreeProcess(leaf_->SubActionFlag, &args_, &result);
        if (result == 2)
            t_.currentTree = t_.currentReceiver = p;
        else if (result == 3) {
            t_.currentTree = 0;
            t_.currentReceiver = 1;
        }
    }

    // The table is referenced, not owned. table_ holds the live readings, resetFlag_ is set while
    // they are the root reading alone, and leaf_ and args_ hold the last completed match.
    PluginTable& t_;
    size_t cap_;
    std::function<void()> report_;
    EscTrees trees_;
    std::vector<State> table_;
    bool resetFlag_ = false;
    std::string pending_;
    const clsEscTree* leaf_ = nullptr;
    std::vector<std::string> args_;
};

// ODD holds the edge cases of the receive tests: a class before a literal, a class at the end, and
// a literal beside a run over the same bytes.
void addPlugins(Rig& rig) {
    std::vector<Pattern> term;
    for (const char* p : kTerminalPatterns)
        term.push_back({p});
    rig.add("TERM", term);
    rig.add("SLAVE", {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}, {"<ESC>[5i", 1, 0}});
    rig.add(
        "ODD",
        {{"{N}5X"}, {"A{N}"}, {"<31>{A}<31>", 0, 2}, {"<31>Q{X}<31>", 1, 3}, {"Qcd"}, {"Q{X}d"}});
}

std::string randomStream(std::mt19937& rng) {
    static const char* kPieces[] = {
        "\x1b[",
        "\x1b[12;5H",
        "\x1b[1;",
        "\x1b[0;1;33m",
        "\x1b[5i",
        "\x1b[4i",
        "\x1b",
        "\x1f",
        "\x1fKB ",
        "a,b\x1f",
        "\x1fzellogin\x1f",
        "\x1fzelcmdoff\x1f",
        "\x1fHELPBOX 1 2,3,4,5 ",
        "\x1fREMOTE [",
        "] \"",
        "\"\x1f",
        "\x1b\x08L1 ",
        "\r",
        "\x1b\x08SIZE 8",
        "0,25\n",
        "125X",
        "A1",
        "\x1fQab",
        "\x1f\x61\x62\x1f", // byte 31, "ab", byte 31
        ";",
        "m",
        "H",
        "7",
        "x",
        "Qc",
        "d",
    };
    std::string s;
    // Between 5 and 64 parts. Each part is a random byte one time in five, otherwise a NUL one
    // time in 29, otherwise a piece from the list.
    const int n = 5 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
        if (rng() % 5 == 0)
            s += static_cast<char>(rng() % 256);
        else if (rng() % 29 == 0)
            s += '\0';
        else
            s += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
    }
    return s;
}

// Feeds the stream to both, byte by byte, with a time-out (time moved on
// far enough) wherever the stream has a gap, and compares the calls.
void compare(const std::string& name, const std::vector<std::string>& pieces,
             const std::function<void(Rig&)>& plugins, size_t cap) {
    // The ref rig lends only its table, journal and report sender. The Reference does the matching
    // for it.
    Rig ours(cap), ref;
    plugins(ours);
    plugins(ref);
    ours.start();
    Reference reference(ref.table, cap);
    reference.build();
    reference.onQuery([&ref] { ref.path.sendAddInReport(); });
    // Clears what the ref rig's journal already holds, so both sides compare only the calls made
    // while the stream is fed.
    ref.take();
    for (const std::string& piece : pieces) {
        if (piece.empty()) {
            // Moving the clock 1.5 s makes every held byte stale, so the time-out must leave
            // nothing held.
            ours.services.now += 1500;
            ours.path.flushStalePartialMatch();
            reference.timeout();
            ASSERT_EQ(ours.path.heldBytes(), "") << name;
            continue;
        }
        for (char c : piece) {
            ours.path.ReceiveTermData(static_cast<uint8_t>(c));
            reference.receive(static_cast<uint8_t>(c));
        }
    }
    // Calls, reports, receiver and tree must all agree.
    ASSERT_EQ(ours.take(), ref.take()) << name;
    ASSERT_EQ(ours.services.sent, ref.services.sent) << name;
    ASSERT_EQ(ours.table.currentReceiver, ref.table.currentReceiver) << name;
    ASSERT_EQ(ours.table.currentTree, ref.table.currentTree) << name;
}

// A stream of pieces; an empty piece stands for a time-out.
std::vector<std::string> randomPieces(std::mt19937& rng) {
    std::vector<std::string> out;
    std::string s = randomStream(rng);
    for (size_t at = 0; at < s.size();) {
        // Pieces of 1 to 24 bytes. About one gap in six is followed by a time-out marker.
        const size_t n = 1 + rng() % 24;
        out.push_back(s.substr(at, n));
        at += n;
        if (rng() % 6 == 0)
            out.emplace_back();
    }
    return out;
}

TEST(EscapeReference, RandomStreamsMakeTheSameCallsAsTheReference) {
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 3000; ++round) {
        const std::string stream = randomStream(rng);
        compare("round " + std::to_string(round), {stream}, addPlugins,
                EscMatcher::kDefaultHeldCap);
        if (HasFatalFailure())
            return;
    }
}

TEST(EscapeReference, RandomStreamsWithTimeOutsAndSmallBoundsMakeTheSameCalls) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 1500; ++round) {
        // Odd rounds use a small bound of 4 to 43 bytes, so the over-the-bound path is exercised
        // often.
        const size_t cap = round % 2 ? 4 + rng() % 40 : EscMatcher::kDefaultHeldCap;
        compare("round " + std::to_string(round), randomPieces(rng), addPlugins, cap);
        if (HasFatalFailure())
            return;
    }
}

// An instance of a pattern: each class run filled with a few bytes of its
// class (any byte for {X}, the pattern's own punctuation often), sometimes
// cut short.
std::string instance(const std::vector<EscToken>& tokens, std::mt19937& rng) {
    // The trailing NUL of the literal is excluded by the size minus one below.
    static const char kAny[] = "0123;\"],m pHxX\x1b\x1f\x08\r";
    std::string s;
    for (const EscToken& t : tokens) {
        const int n = static_cast<int>(rng() % 4);
        switch (t.type) {
        case kEscDigits:
            for (int i = 0; i < n; ++i)
                s += static_cast<char>('0' + rng() % 10);
            break;
        case kEscLetters:
            for (int i = 0; i < n; ++i)
                s += static_cast<char>('a' + rng() % 26);
            break;
        case kEscAnyByte:
            // Any-byte runs get up to six bytes, one in eight of them fully random.
            for (int i = 0; i < n + static_cast<int>(rng() % 4); ++i)
                s += rng() % 8 ? kAny[rng() % (sizeof kAny - 1)] : static_cast<char>(rng() % 256);
            break;
        default:
            s += static_cast<char>(t.ch);
        }
    }
    // One instance in three is cut short, leaving a partial match for later bytes or a time-out to
    // settle.
    if (rng() % 3 == 0)
        s.resize(rng() % (s.size() + 1));
    return s;
}

// The terminal's 44 patterns and the built-in commands alone, with streams
// made of instances of every one of them.
TEST(EscapeReference, TerminalPatternStreamsMakeTheSameCalls) {
    // Every token sequence parsed from each terminal pattern, plus the first sequence of each
    // built-in command.
    std::vector<std::vector<EscToken>> forms;
    for (const char* p : kTerminalPatterns)
        for (const auto& seq : parseEscPattern(p))
            forms.push_back(seq);
    for (const char* p : {"<31>zeladdin<31>", "<31>zelcmdoff<31>", "<31>zelcmdon<31>",
                          "<31>zellogin<31>", "<31>zellogoff<31>"})
        forms.push_back(parseEscPattern(p).front());
    auto terminal = [](Rig& rig) {
        std::vector<Pattern> term;
        for (const char* p : kTerminalPatterns)
            term.push_back({p});
        rig.add("TERM", term);
    };
    std::mt19937 rng(20261216);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> pieces;
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            // One piece in ten is a time-out and one is a lone random byte. The rest are pattern
            // instances.
            const int kind = static_cast<int>(rng() % 10);
            if (kind == 0)
                pieces.emplace_back(); // a time-out
            else if (kind == 1)
                pieces.push_back(std::string(1, static_cast<char>(rng() % 256)));
            else
                pieces.push_back(instance(forms[rng() % forms.size()], rng));
        }
        // Every third round uses a small bound of 6 to 35 bytes.
        const size_t cap = round % 3 == 0 ? 6 + rng() % 30 : EscMatcher::kDefaultHeldCap;
        compare("round " + std::to_string(round), pieces, terminal, cap);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
