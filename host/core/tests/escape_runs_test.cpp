// Bytes fed a chunk at a time (receiveBytes) against the same bytes fed one
// by one (ReceiveTermData), which the reference tests hold to the plain
// matcher: runs of plain text handed on whole, to a receiver that takes
// them one byte per call or, with the host's shortcut, in one call, and
// arguments handed as views must make exactly the same calls in the same
// order, with time-outs between chunks, small bounds on held bytes, NULs
// and logging on.
#include "host/core/tests/escape_fakes.h"
#include "host/core/tests/escape_terminal_patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace {

using namespace escfake;

std::vector<Pattern> terminalPatterns() {
    std::vector<Pattern> term;
    for (const char* p : kTerminalPatterns)
        term.push_back({p});
    return term;
}

// How a rig is fed and what its first plug-in offers.
enum class Feed {
    ByteByByte, // ReceiveTermData per byte, every byte offered to the log
    Runs,       // receiveBytes, logging off, receivers without the shortcut
    Shortcut,   // receiveBytes, logging off, plug-in 1 with the shortcut
    LoggingOn,  // receiveBytes while logging is on
};

struct FedRig {
    bool logging;
    Rig rig;
    Feed feed;
    FedRig(Feed f, size_t cap) : logging(f == Feed::LoggingOn), rig(cap, flagFor(f)), feed(f) {
        if (f == Feed::Shortcut)
            rig.addFast("TERM", terminalPatterns());
        else
            rig.add("TERM", terminalPatterns());
        rig.add("SLAVE", {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}, {"<ESC>[5i", 1, 0}});
        rig.add("ODD", {{"<31>{A}<31>", 0, 2}, {"<31>Q{X}<31>", 1, 3}, {"Q{X}d"}});
        rig.start();
    }
    const bool* flagFor(Feed f) { return f == Feed::ByteByByte ? nullptr : &logging; }
    void chunk(const std::string& bytes) {
        rig.path.setReceiving(true);
        if (feed == Feed::ByteByByte)
            for (char c : bytes)
                rig.path.ReceiveTermData(static_cast<uint8_t>(c));
        else
            rig.path.receiveBytes(bytes);
        rig.path.setReceiving(false);
    }
    void timeOut() {
        rig.services.now += 1500;
        rig.path.flushStalePartialMatch();
    }
};

std::string randomStream(std::mt19937& rng) {
    static const char* kPieces[] = {
        "plain text ",
        "\x1b[12;5H",
        "\x1b[1;",
        "\x1b[0;1;33m",
        "\x1b[5i",
        "\x1b[4i",
        "\x1b[",
        "\x1b",
        "\x1f",
        "\x1fQab",
        "\x1fzellogin\x1f",
        "\x1fzeladdin\x1f",
        ("\x1f"
         "ab\x1f"),
        "\x1b\x08SIZE 8",
        "0,25\r",
        "\r\n",
        "Qc",
        "d",
        "x",
        ";",
        "m",
        "H",
        "7",
    };
    std::string s;
    const int n = 5 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
        if (rng() % 6 == 0)
            s += static_cast<char>(rng() % 256);
        else if (rng() % 29 == 0)
            s += '\0';
        else
            s += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
    }
    return s;
}

TEST(EscapeRuns, ChunksMakeTheSameCallsAsBytesFedOneByOne) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 2000; ++round) {
        const size_t cap = round % 3 == 0 ? 4 + rng() % 30 : EscMatcher::kDefaultHeldCap;
        FedRig one(Feed::ByteByByte, cap);
        FedRig runs(Feed::Runs, cap);
        FedRig shortcut(Feed::Shortcut, cap);
        FedRig logged(Feed::LoggingOn, cap);
        const std::string s = randomStream(rng);
        for (size_t at = 0; at < s.size();) {
            const size_t n = 1 + rng() % 40;
            const bool timeOut = rng() % 5 == 0;
            for (FedRig* r : {&one, &runs, &shortcut, &logged}) {
                r->chunk(s.substr(at, n));
                if (timeOut)
                    r->timeOut();
            }
            at += n;
        }
        const std::string name = "round " + std::to_string(round);
        const auto expected = one.rig.take();
        for (FedRig* r : {&runs, &shortcut, &logged}) {
            ASSERT_EQ(r->rig.take(), expected) << name << " feed " << static_cast<int>(r->feed);
            ASSERT_EQ(r->rig.services.sent, one.rig.services.sent) << name;
            ASSERT_EQ(r->rig.services.recognised, one.rig.services.recognised) << name;
            ASSERT_EQ(r->rig.path.heldBytes(), one.rig.path.heldBytes()) << name;
            ASSERT_EQ(r->rig.path.droppedNuls(), one.rig.path.droppedNuls()) << name;
            ASSERT_EQ(r->rig.table.currentReceiver, one.rig.table.currentReceiver) << name;
            ASSERT_EQ(r->rig.table.currentTree, one.rig.table.currentTree) << name;
        }
        // Logging on offers each byte taken from a transport, as before;
        // logging off offers none.
        ASSERT_EQ(logged.rig.services.logged, one.rig.services.logged) << name;
        ASSERT_EQ(runs.rig.services.logged, "") << name;
    }
}

TEST(EscapeRuns, TheShortcutTakesTextRunsAndArgumentsWhole) {
    FedRig r(Feed::Shortcut, EscMatcher::kDefaultHeldCap);
    r.chunk("hello\x1b[12;5Hworld\r\n");
    EXPECT_EQ(r.rig.take(), (std::vector<std::string>{"1:start", "1:data hello", "1:esc 2 [,12,5]",
                                                      "1:data world\r\n", "1:end"}));
    auto& fast = static_cast<FastFakePlugin&>(r.rig.plugin(1));
    EXPECT_EQ(fast.runs, 2);
    EXPECT_EQ(fast.viewCalls, 1);
}

// Calls made from inside ReceiveData in the middle of a run: the rest of
// the run goes as it would have gone byte by byte.
struct InsideCase {
    const char* name;
    std::function<void(Rig&, bool& attached)> atX; // run when 'x' is received
    const char* received;                          // by plug-in 1, in the end
};

TEST(EscapeRuns, CallsInsideAReceiverMidRunAreSeenAtTheNextByte) {
    const InsideCase cases[] = {
        {"the session ends", [](Rig& r, bool&) { r.path.stop(); }, "abx"},
        {"the transport is let go", [](Rig&, bool& attached) { attached = false; }, "abx"},
        {"an escape byte is fed", [](Rig& r, bool&) { r.path.ReceiveTermData(0x1b); },
         "abx\x1byzcd"},
        {"a NUL is fed", [](Rig& r, bool&) { r.path.ReceiveTermData(0); }, "abxyzcd"},
    };
    for (const InsideCase& c : cases) {
        for (const Feed f : {Feed::ByteByByte, Feed::Runs}) {
            FedRig r(f, EscMatcher::kDefaultHeldCap);
            bool attached = true;
            r.rig.plugin(1).onData = [&](uint8_t ch) {
                if (ch == 'x')
                    c.atX(r.rig, attached);
            };
            const std::string bytes = "abxyz\x1b[2Jcd";
            r.rig.path.setReceiving(true);
            if (f == Feed::ByteByByte) {
                for (char ch : bytes) {
                    if (!attached)
                        break;
                    r.rig.path.ReceiveTermData(static_cast<uint8_t>(ch));
                }
            } else {
                r.rig.path.receiveBytes(bytes, &attached);
            }
            r.rig.path.setReceiving(false);
            EXPECT_EQ(r.rig.plugin(1).received, c.received)
                << c.name << " feed " << static_cast<int>(f);
        }
    }
}

} // namespace

// Calls made from inside a pattern's action in the middle of a chunk: bytes
// fed back wait until the action has returned and are matched before the
// rest of the chunk, as when the bytes come one by one.
struct ActionCase {
    const char* name;
    std::function<void(Rig&)> atFirstEscape;
};

TEST(EscapeRuns, CallsInsideAnActionMidChunkAreSeenAsByteByByte) {
    const ActionCase cases[] = {
        {"plain text is fed", [](Rig& r) { r.path.ReceiveTermData('Q'); }},
        {"an escape is fed",
         [](Rig& r) {
             for (char c : std::string("\x1b[1;1H"))
                 r.path.ReceiveTermData(static_cast<uint8_t>(c));
         }},
        {"half an escape is fed",
         [](Rig& r) {
             r.path.ReceiveTermData(0x1b);
             r.path.ReceiveTermData('[');
         }},
        {"a NUL is fed", [](Rig& r) { r.path.ReceiveTermData(0); }},
        {"the session ends", [](Rig& r) { r.path.stop(); }},
    };
    const std::string bytes = "ab\x1b[2Jcd\x1b[0;1;33mef\x1b[5igh\x1b[4iij";
    for (const ActionCase& c : cases) {
        std::vector<std::vector<std::string>> journals;
        for (const Feed f : {Feed::ByteByByte, Feed::Runs, Feed::Shortcut}) {
            FedRig r(f, EscMatcher::kDefaultHeldCap);
            bool done = false;
            for (int p = 1; p <= 2; ++p) {
                r.rig.plugin(p).onEsc = [&] {
                    if (!std::exchange(done, true))
                        c.atFirstEscape(r.rig);
                };
            }
            r.chunk(bytes);
            journals.push_back(r.rig.take());
            journals.back().push_back(r.rig.plugin(1).received);
            journals.back().push_back(r.rig.plugin(2).received);
        }
        EXPECT_EQ(journals[1], journals[0]) << c.name;
        EXPECT_EQ(journals[2], journals[0]) << c.name;
    }
}
