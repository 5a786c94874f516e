// The receive path against a plain reference: the matcher written the
// straightforward way (arguments copied as strings per reading, held bytes
// handed on and matched again by recursion), run on the same trees and the
// same kind of plug-ins. On random streams both must make exactly the same
// calls in the same order.
#include "escape_fakes.h"
#include "escape_terminal_patterns.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

// Receives bytes one at a time, keeping every partial match as a node plus its argument strings.
// Bytes are held until the matches fail, which makes them be delivered, or until a leaf is
// reached, which runs its action.
class Reference {
public:
    explicit Reference(PluginTable& t) : t_(t) {}
    void build() {
        trees_.build(t_);
        reset(true);
    }
    void receive(uint8_t b) {
        // NUL bytes are dropped before matching.
        if (b == 0)
            return;
        switch (match(b)) {
        case 0:
            flush();
            return;
        case 2:
            return;
        default:
            act();
            reset(true);
        }
    }

private:
    struct State {
        const clsEscTree* node;
        std::vector<std::string> args;
    };

    const clsEscTree* root() { return &trees_.ensureRoot(t_.currentTree); }

    // pending_ is always emptied. When the table is already the fresh root state and force is
    // false, it is left as is; otherwise it becomes a single state at the current tree's root with
    // one empty argument.
    void reset(bool force) {
        pending_.clear();
        if (resetFlag_ && !force)
            return;
        table_ = {{root(), {""}}};
        resetFlag_ = true;
        leaf_ = nullptr;
        args_ = {""};
    }

    // For each state, TestEscNode on its own node returns -1 to extend the last argument, a
    // positive r to step to child r-1, or 0. Only states that got 0 then try their children:
    // literals by equal Ch, other nodes by TestEscNode, where -1 opens a new argument and r>0
    // steps into the grandchild.
    int match(uint8_t b) {
        const char c = static_cast<char>(b);
        pending_ += c;
        std::vector<State> fresh;
        std::vector<bool> active(table_.size(), true);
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
        // States are scanned from last to first, so the most recently added state holding a leaf
        // wins.
        for (size_t k = fresh.size(); k-- > 0;) {
            for (int i = 0; i < fresh[k].node->Count(); ++i) {
                if (fresh[k].node->childAt(i)->NodeType == kEscLeaf) {
                    leaf_ = fresh[k].node->childAt(i);
                    args_ = fresh[k].args;
                    return 1;
                }
            }
        }
        table_ = fresh;
        resetFlag_ = false;
        return 2;
    }

    void deliver(uint8_t b) { t_.at(t_.currentReceiver).receiver->ReceiveData(b); }

    // reset clears pending_, so it is copied first. For a failed "\x1b[x", ESC is delivered and
    // "[" and "x" are fed back through receive, where they may start a new match.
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

    // ActionFlag 0 sends login or hold to plug-ins 1 through count and returns control to tree 0
    // and receiver 1. Any other flag names the plug-in whose EscTreeProcess gets the arguments:
    // result 2 hands it the tree and the receiver, and 3 hands them back.
    void act() {
        const int p = leaf_->ActionFlag;
        if (p == 0) {
            for (int i = 1; i <= t_.count(); ++i) {
                if (leaf_->SubActionFlag == kCmdLogin)
                    t_.at(i).main->OnLogin();
                if (leaf_->SubActionFlag == kCmdHold)
                    t_.at(i).main->OnCommandHold();
            }
            t_.currentTree = 0;
            t_.currentReceiver = 1;
            return;
        }
        int32_t result = 0;
        t_.at(p).escTree->EscTreeProcess(leaf_->SubActionFlag, &args_, &result);
        if (result == 2)
            t_.currentTree = t_.currentReceiver = p;
        else if (result == 3) {
            t_.currentTree = 0;
            t_.currentReceiver = 1;
        }
    }

    PluginTable& t_;
    EscTrees trees_;
    std::vector<State> table_;
    // This is true only while table_ is the untouched root state.
    bool resetFlag_ = false;
    std::string pending_;
    const clsEscTree* leaf_ = nullptr;
    std::vector<std::string> args_;
};

void addPlugins(Rig& rig) {
    std::vector<Pattern> term;
    for (const char* p : kTerminalPatterns)
        term.push_back({p});
    rig.add("TERM", term);
    // "<ESC>[5i" appears twice with different numbers, so one stream can end at two leaves.
    rig.add("SLAVE", {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}, {"<ESC>[5i", 1, 0}});
    rig.add("ODD", {{"{N}5X"}, {"A{N}"}, {"<31>{A}<31>", 0, 2}, {"<31>Q{X}<31>", 1, 3}});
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
    };
    std::string s;
    // A stream has 5 to 64 steps. About one step in five is a random byte, a small share is NUL,
    // and the rest are escape fragments that often join into whole or broken sequences.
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

TEST(EscapeReference, RandomStreamsMakeTheSameCallsAsTheReference) {
    // The fixed seed makes a failing round repeat, so its number is enough to reproduce it.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 3000; ++round) {
        const std::string stream = randomStream(rng);
        Rig ours, ref;
        addPlugins(ours);
        addPlugins(ref);
        ours.start();
        Reference reference(ref.table);
        reference.build();
        // Calls made while the reference was built are taken here and dropped, so only the calls
        // caused by the stream are compared.
        ref.take();
        for (char c : stream) {
            ours.path.ReceiveTermData(static_cast<uint8_t>(c));
            reference.receive(static_cast<uint8_t>(c));
        }
        // Call lists are compared first, then the final receiver and tree, which reveal a wrong
        // switch even when it made no call.
        ASSERT_EQ(ours.take(), ref.take()) << "round " << round;
        ASSERT_EQ(ours.table.currentReceiver, ref.table.currentReceiver) << "round " << round;
        ASSERT_EQ(ours.table.currentTree, ref.table.currentTree) << "round " << round;
    }
}

} // namespace
