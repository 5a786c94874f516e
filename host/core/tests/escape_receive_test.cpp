// The receive path: streams in, calls on the plug-ins out.
#include "host/core/Version.h"
#include "host/core/tests/escape_fakes.h"
#include "host/core/tests/escape_terminal_patterns.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <gtest/gtest.h>

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

std::string bytes(const char* s, size_t n) {
    return std::string(s, n);
}

TEST(EscapeStreams, TableOfStreams) {
    struct Row {
        const char* name;
        std::vector<std::vector<Pattern>> plugins;
        std::string stream;
        Lines calls; // without the chunk's start and end
    };
    const auto cursor = cursorPatterns();
    const Row rows[] = {
        {"arguments per class token", {cursor}, "\x1b[12;5H", {"1:esc 1 [,12,5]"}},
        {"no class token gives element 0 only", {cursor}, "\x1b[H", {"1:esc 2 []"}},
        {"a literal beats the class that needs more", {cursor}, "\x1b[A", {"1:esc 4 []"}},
        {"{N} refuses a letter", {cursor}, "\x1b[1x", {"1:data \x1b[1x"}},
        {"mismatch gives the first byte and matches the rest again",
         {cursor},
         "\x1b[\x1b[H",
         {"1:data \x1b[", "1:esc 2 []"}},
        {"three bytes that match nothing follow in order", {cursor}, "\x1b[;", {"1:data \x1b[;"}},
        {"a flush inside a flush keeps the order",
         {{{"<27>[{N};{N}H"}, {"[1z"}}},
         "\x1b[1;x",
         {"1:data \x1b[1;x"}},
        {"bytes matched again may complete a pattern",
         {{{"{N}5X"}}},
         "1255X",
         {"1:data 125", "1:esc 1 [,]"}},
        {"an empty {X} run",
         {{{"<31>KB {X},{X}<31>"}}},
         "\x1f"
         "KB ,x\x1f",
         {"1:esc 1 [,,x]"}},
        {"KB Clear beside KB {X},{X}",
         {{{"<31>KB {X},{X}<31>"}, {"<31>KB Clear<31>"}}},
         "\x1f"
         "KB Clear\x1f",
         {"1:esc 2 []"}},
        {"a shorter pattern completes before a longer one",
         {{{"<27>["}, {"<ESC>[K"}}},
         "\x1b[K",
         {"1:esc 1 []", "1:data K"}},
        {"a run and a waiting reading complete on one byte: the waiting one wins",
         {{{"Qcd"}, {"Q{X}d"}}},
         "Qcd",
         {"1:esc 1 []"}},
        {"a class at the end takes exactly one byte",
         {{{"A{N}"}}},
         "A12",
         {"1:esc 1 [,1]", "1:data 2"}},
        {"a NUL inside a pattern", {cursor}, bytes("\x1b\0[H", 4), {"1:esc 2 []"}},
        {"two plug-ins register one pattern: the first entered wins",
         {{}, {{"<27>x"}}, {{"<27>x"}}},
         "\x1bx",
         {"2:esc 1 []"}},
        {"a plug-in pattern before a built-in one",
         {{{"<31>zellogin<31>"}}},
         "\x1fzellogin\x1f",
         {"1:esc 1 []"}},
    };
    for (const Row& r : rows) {
        Rig rig;
        int n = 0;
        for (const auto& p : r.plugins)
            rig.add("P" + std::to_string(++n), p);
        rig.start();
        rig.path.receiveChunk(r.stream);
        Lines got = rig.take();
        ASSERT_GE(got.size(), 2u) << r.name;
        EXPECT_EQ(got.front(), "1:start") << r.name;
        EXPECT_EQ(got.back(), "1:end") << r.name;
        EXPECT_EQ(Lines(got.begin() + 1, got.end() - 1), r.calls) << r.name;
        EXPECT_EQ(rig.path.heldBytes(), "") << r.name;
    }
}

TEST(EscapeStreams, AThirtyKilobytePayloadIsOneArgument) {
    Rig rig;
    rig.add("TERM", {{"<31>HELPBOX {n} {n},{n},{n},{n} {x}<31>"}});
    rig.start();
    std::string text;
    for (int i = 0; i < 30 * 1024; ++i)
        text += static_cast<char>('a' + i % 26);
    rig.path.receiveChunk("\x1fHELPBOX 1 2,3,40,5 " + text + "\x1f");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:esc 1 [,1,2,3,40,5," + text + "]", "1:end"}));
}

TEST(EscapeStreams, LoggingSkipsNulAndBytesMatchedAgain) {
    Rig rig;
    rig.add("TERM", cursorPatterns());
    rig.start();
    rig.path.receiveChunk(bytes("\x1b[;\0A", 5));
    EXPECT_EQ(rig.services.logged, "\x1b[;A");
    EXPECT_EQ(rig.plugin(1).received, "\x1b[;A");
}

TEST(EscapeStream, ResultsTwoAndThreeMoveTheStreamAndTheTrees) {
    Rig rig;
    rig.add("TERM", {{"<ESC>[K"}});
    rig.add("SLAVE", {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}, {"<ESC>[5i", 1, 0}});
    rig.start();
    rig.path.receiveChunk("ab\x1b[5iPRINT\x1b[K\x1fzellogin\x1f\x1b[5imore\x1b[4icd\x1b[K");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:data ab", "2:esc 1 []",
                                 // the common patterns and built-ins are data for the holder
                                 "2:data PRINT\x1b[K\x1fzellogin\x1f", "2:esc 3 []", "2:data more",
                                 "2:esc 2 []", "1:data cd", "1:esc 1 []", "1:end"}));
    EXPECT_EQ(rig.table.currentReceiver, 1);
    EXPECT_EQ(rig.table.currentTree, 0);
}

TEST(EscapeStream, StartAndEndGoToTheReceiverCurrentAtEachMoment) {
    Rig rig;
    rig.add("TERM", {});
    rig.add("SLAVE", {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}});
    rig.start();
    rig.path.receiveChunk("x\x1b[5iy");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:data x", "2:esc 1 []", "2:data y", "2:end"}));
    rig.path.receiveChunk("\x1b[4iz");
    EXPECT_EQ(rig.take(), (Lines{"2:start", "2:esc 2 []", "1:data z", "1:end"}));
    // A pattern split across chunks continues in the next one.
    rig.path.receiveChunk("\x1b[");
    rig.path.receiveChunk("5i!");
    EXPECT_EQ(rig.take(),
              (Lines{"1:start", "1:end", "1:start", "2:esc 1 []", "2:data !", "2:end"}));
    EXPECT_FALSE(rig.path.Receiving());
}

TEST(EscapeStream, AFailedOrOtherResultLeavesTheStreamAndDropsThePattern) {
    for (int32_t result : {1, 0, -1, 2}) {
        Rig rig;
        rig.add("TERM", {});
        FakePlugin& p = rig.add("P", {{"<ESC>q", 0, result}});
        if (result == 2)
            p.failing.insert("EscTreeProcess"); // an error: result ignored
        rig.start();
        rig.path.receiveChunk("\x1bqz");
        EXPECT_EQ(rig.take(), (Lines{"1:start", "2:esc 1 []", "1:data z", "1:end"})) << result;
        EXPECT_EQ(rig.table.currentReceiver, 1);
    }
}

TEST(EscapeBuiltIns, CommandsReachEveryPluginAndGiveTheStreamBack) {
    struct Row {
        const char* command;
        const char* call;
    };
    const Row rows[] = {{"zellogin", "login"},
                        {"zellogoff", "logout"},
                        {"zelcmdon", "cmdon"},
                        {"zelcmdoff", "cmdoff"}};
    for (const Row& r : rows) {
        Rig rig;
        rig.add("TERM", {});
        rig.add("SLAVE", {{"<ESC>[5i", 0, 2}});
        rig.add("MSG", {}).enabled = false;
        rig.plugin(1).failing.insert(r.call); // an error does not stop the others
        rig.start();
        // The Plugin menu left the stream with plug-in 2 on the common tree.
        rig.table.currentReceiver = 2;
        rig.path.receiveChunk(std::string("\x1f") + r.command + "\x1f" + "k");
        const std::string c = r.call;
        EXPECT_EQ(rig.take(), (Lines{"2:start", "1:" + c, "2:" + c, "3:" + c, "1:data k", "1:end"}))
            << r.command;
        EXPECT_EQ(rig.table.currentReceiver, 1);
        EXPECT_EQ(rig.table.currentTree, 0);
    }
}

TEST(EscapeBuiltIns, TheAddInReportByteForByte) {
    Rig rig;
    auto add = [&](const char* id, const char* version, bool on) -> FakePlugin& {
        FakePlugin& p = rig.add(id, {});
        p.version = version;
        p.enabled = on;
        return p;
    };
    add("TERM", "1.0.70", true);
    add("SLAVE", "1.0.21", false);
    add("BROKEN", "9", true).failing.insert("PlugInID");
    add("MSG", "1.0.3", true);
    rig.start();
    EXPECT_FALSE(rig.table.addInQuerySeen);
    rig.path.receiveChunk("\x1fzeladdin\x1f");
    EXPECT_TRUE(rig.table.addInQuerySeen);
    // Each text is its own SendTermData call; a switched-off plug-in has an
    // empty field, one that cannot give its identity is left out.
    EXPECT_EQ(rig.services.sent,
              (Lines{"\x1fZEL CLIENT 1.2.196\x1f", "\x1fZEL ADDIN TERM 1 1.0.70\x1f",
                     "\x1fZEL ADDIN SLAVE  1.0.21\x1f", "\x1fZEL ADDIN MSG 1 1.0.3\x1f"}));
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:end"}));
}

// The session's receive timer ticks every second: CheckTimer on every
// plug-in, switched on or not, and a partial match given up at the first
// tick more than a second after its last byte.
TEST(EscapeTimer, AStalePartialMatchIsGivenUpBetweenOneAndTwoSecondsLater) {
    SessionRig rig;
    rig.add("TERM", cursorPatterns());
    rig.add("OTHER", {}).enabled = false;
    rig.start();
    rig.clock.advance(300);
    rig.chunk("\x1b[1");
    rig.take();
    EXPECT_EQ(rig.path().partialTimeout(), 1);
    rig.clock.advance(700); // the tick at 1 s: 0.7 s after the last byte
    EXPECT_EQ(rig.take(), (Lines{"1:check", "2:check"}));
    rig.clock.advance(1000); // 1.7 s after the last byte
    EXPECT_EQ(rig.take(), (Lines{"1:data \x1b[1", "1:check", "2:check"}));
    EXPECT_EQ(rig.path().partialTimeout(), 0);
    EXPECT_EQ(rig.path().heldBytes(), "");
    // The bytes matched again start afresh: a later sequence still works.
    rig.chunk("\x1b[H");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:esc 2 []", "1:end"}));
}

// Inside a chunk the time-out is not applied; CheckTimer still runs. The
// first tick after the chunk gives the stale bytes up.
TEST(EscapeTimer, InsideAChunkTheTimeOutWaits) {
    SessionRig rig;
    rig.add("TERM", cursorPatterns());
    rig.start();
    rig.chunk("\x1b[1");
    (*rig.core)->setReceiving(true);
    rig.clock.advance(3000);
    (*rig.core)->setReceiving(false);
    EXPECT_EQ(rig.take(),
              (Lines{"1:start", "1:end", "1:start", "1:check", "1:check", "1:check", "1:end"}));
    EXPECT_EQ(rig.path().heldBytes(), "\x1b[1");
    rig.clock.advance(1000);
    EXPECT_EQ(rig.take(), (Lines{"1:data \x1b[1", "1:check"}));
}

TEST(EscapeFaults, AReceiverErrorDuringAFlushLosesNoHeldByte) {
    Rig rig;
    rig.add("TERM", cursorPatterns()).failing.insert("ReceiveData");
    rig.start();
    rig.path.receiveChunk("\x1b[12;x\x1b[2;3H");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:data \x1b[12;x", "1:esc 1 [,2,3]", "1:end"}));
}

// An error the receive path drops and goes on from leaves one line per
// routine and cause, not one per escape or byte that meets it again.
TEST(EscapeFaults, ADroppedErrorIsRecordedOnceNotOncePerEscape) {
    Rig rig;
    rig.add("TERM", {{"<ESC>[{N};{X}m"}, {"<27>[{N};{N}H"}});
    rig.start();
    rig.services.onRecognised = [](std::string_view) {
        throw ZelError(5, "the note of a stale escape failed", "test");
    };
    rig.services.now = 1000;
    // Held whole by the open {X}; matched again at the time-out, where each
    // of the three escapes fails.
    rig.path.receiveChunk("\x1b[1;\x1b[2;3H\x1b[4;5H\x1b[6;7H\x1b[8;");
    rig.services.now += 1500;
    // Recorded once per process: forgotten first, whatever ran before.
    zel::forgetSwallowedErrorOnce("ReceivePath.flushStalePartialMatch",
                                  {5, "the note of a stale escape failed"});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(rig.path.flushStalePartialMatch());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.services.recognised.size(), 3u);
    const std::string line =
        "ReceivePath.flushStalePartialMatch: error 5: the note of a stale escape failed\n";
    EXPECT_EQ(err, line);
    EXPECT_EQ(rig.path.heldBytes(), "");
}

TEST(EscapeFaults, BeyondTheHeldCapTheBytesAreGivenUpAsInAMismatch) {
    Journal journal;
    PluginTable table;
    FakeServices svc;
    ReceivePath path(table, svc, 8);
    auto p = makeObject<FakePlugin>(journal, 1, "TERM",
                                    std::vector<Pattern>{{"<1>{X}<2>"}, {"<ESC>[H"}});
    table.add(ZelPtr<IClientMain>(p.get()));
    p->get_ClientReceive(table.at(1).receiver.put());
    path.BuildEscTrees();
    path.ResetEscMatch(true);
    const std::string in = "\x01"
                           "abcdefghijk\x1b[H\x01"
                           "ab\x02";
    path.receiveChunk(in);
    EXPECT_EQ(p->received, "\x01"
                           "abcdefghijk");
    EXPECT_EQ(journal.lines.back(), "1:end");
    EXPECT_EQ(journal.lines[journal.lines.size() - 2], "1:esc 1 [,ab]");
}

TEST(EscapeFaults, WithoutPluginsBytesGoNowhereAndNothingBreaks) {
    SessionRig rig;
    rig.start();
    rig.chunk("\x1fzeladdin\x1f\x1b[Hxyz\x1f"
              "zel");
    EXPECT_EQ(rig.core->sent, Lines{"\x1fZEL CLIENT " + clientVersionText() + "\x1f"});
    rig.clock.advance(3000); // the held "<31>zel" is given up to no one
    EXPECT_EQ(rig.path().heldBytes(), "");
}

TEST(EscapeTrees, DestroyMakesEveryByteAMismatchUntilAForcedReset) {
    Rig rig;
    rig.add("TERM", cursorPatterns());
    rig.start();
    rig.path.receiveChunk("\x1b[");
    rig.path.DestroyEscTrees();
    EXPECT_EQ(rig.path.heldBytes(), "\x1b["); // held bytes stay
    rig.path.BuildEscTrees();
    rig.path.receiveChunk("H");
    // The held bytes are handed on and matched again: the first goes, and
    // the rest start afresh from the rebuilt tree.
    rig.path.ResetEscMatch(true);
    rig.path.receiveChunk("\x1b[H");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:end", "1:start", "1:data \x1b[H", "1:end", "1:start",
                                 "1:esc 2 []", "1:end"}));
}

TEST(EscapeTrees, ResetDropsHeldBytesAndGivesTheStreamBack) {
    Rig rig;
    rig.add("TERM", cursorPatterns());
    rig.add("SLAVE", {{"<ESC>[5i", 0, 2}, {"<ESC>[4i", 1, 3}});
    rig.start();
    rig.path.receiveChunk("\x1b[5i\x1b[");
    EXPECT_EQ(rig.table.currentReceiver, 2);
    rig.path.resetStream();
    EXPECT_EQ(rig.table.currentReceiver, 1);
    EXPECT_EQ(rig.table.currentTree, 0);
    EXPECT_EQ(rig.path.heldBytes(), "");
    rig.take();
    rig.path.receiveChunk("\x1b[H");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:esc 2 []", "1:end"}));
}

// Sixty kilobytes of attribute prefixes, held as one {X} run, and the
// query behind them: the time-out settles them in one pass, with work in
// proportion to the bytes rather than to the bytes times the runs.
TEST(EscapeHostile, ATimeOutOverALongStaleRunIsLinearWork) {
    Rig rig;
    rig.add("TERM", {{"<ESC>[{N};{X}m"}});
    rig.start();
    std::string stream;
    while (stream.size() < 60000)
        stream += "\x1b[1;";
    const size_t prefixes = stream.size();
    stream += "\x1fzeladdin\x1f";
    rig.services.now = 1000;
    rig.path.receiveChunk(stream);
    ASSERT_EQ(rig.path.heldBytes().size(), stream.size());
    const uint64_t before = rig.path.matcher().steps();
    rig.services.now = 2500;
    EXPECT_TRUE(rig.path.flushStalePartialMatch());
    EXPECT_LE(rig.path.matcher().steps() - before, 4 * stream.size());
    EXPECT_EQ(rig.plugin(1).received.size(), prefixes);
    EXPECT_FALSE(rig.services.sent.empty());
    EXPECT_EQ(rig.path.heldBytes(), "");
}

} // namespace

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

TEST(EscapeTerminalPatterns, TheTerminalsSequencesWithTheirArguments) {
    struct Row {
        std::string stream;
        Lines calls;
    };
    const Row rows[] = {
        {"\x1b[5;10H", {"1:esc 2 [,5,10]"}},
        {"\x1b[0;0f", {"1:esc 11 [,0,0]"}},
        {"\x1b[0;1;33m", {"1:esc 31 [,0,1;33]"}},
        {"\x1b[1;m", {"1:esc 31 [,1,]"}},
        {"\x1b[7m", {"1:esc 30 [,7]"}},
        {"\x1b[3g\x1b[2J\x1b[0K", {"1:esc 18 []", "1:esc 26 []", "1:esc 20 []"}},
        {"\x1b[12;\"abc\"p", {"1:esc 29 [,12,abc]"}},
        {"\x1b\x08L1\r", {"1:esc 33 []"}},
        {"\x1b\x08L1 user\n", {"1:esc 34 [,user]"}},
        {"\x1b\x08SIZE 80,25\r", {"1:esc 35 [,80,25]"}},
        {"\x1b\x08NS\x08", {"1:esc 36 []"}},
        {"\x1b\x08"
         "FKEY F1;LIST\r",
         {"1:esc 38 [,F1,LIST]"}},
        {"\x1fHELPBOX 2 HIDE\x1f", {"1:esc 40 [,2]"}},
        {"\x1fHELPBOX 2 4,5,30,6 Line\xfeNext\x1f", {"1:esc 39 [,2,4,5,30,6,Line\xfeNext]"}},
        {"\x1fKB http://a/b,Help, more\x1f", {"1:esc 41 [,http://a/b,Help, more]"}},
        {"\x1fKB Clear\x1f", {"1:esc 42 []"}},
        {"\x1fREMOTE [calc.exe] \"Calculator\"\x1f", {"1:esc 43 [,calc.exe,Calculator]"}},
        {"\x1fREMOTE CLEAR\x1f", {"1:esc 44 []"}},
        // not a terminal sequence: handed on byte by byte
        {"\x1b[5i", {"1:data \x1b[5i"}},
    };
    for (const Row& r : rows) {
        Rig rig;
        std::vector<Pattern> term;
        for (const char* p : kTerminalPatterns)
            term.push_back({p});
        rig.add("TERM", term);
        rig.start();
        rig.path.receiveChunk(r.stream);
        Lines got = rig.take();
        EXPECT_EQ(Lines(got.begin() + 1, got.end() - 1), r.calls) << r.stream;
    }
}

TEST(EscapeTimer, BytesHeldAtATimeOutGoInThatFlushAndLaterBytesWaitAFreshSecond) {
    SessionRig rig;
    rig.add("TERM", {{"<27>[{X}<31>"}});
    rig.start();
    rig.clock.advance(1000);
    rig.chunk("\x1b[ab\x1b[c");
    rig.clock.advance(1500); // the tick at 2 s: 1 s after, not more
    rig.chunk("\x1b[d");     // the {X} run takes these too
    rig.take();
    // Everything held when the time-out fires is settled by it: the run
    // that begins again at the second ESC is made of the same stale bytes.
    rig.clock.advance(1500); // ticks at 3 s and 4 s
    EXPECT_EQ(rig.take(), (Lines{"1:check", "1:data \x1b[ab\x1b[c\x1b[d", "1:check"}));
    EXPECT_EQ(rig.path().heldBytes(), "");
    EXPECT_EQ(rig.path().partialTimeout(), 0);
    // Bytes that come after it wait as usual, one to two seconds.
    rig.chunk("\x1b[e");
    rig.clock.advance(1000);
    EXPECT_EQ(rig.path().heldBytes(), "\x1b[e");
    rig.clock.advance(1000);
    EXPECT_EQ(rig.path().heldBytes(), "");
    EXPECT_EQ(rig.plugin(1).received, "\x1b[ab\x1b[c\x1b[d\x1b[e");
}

// Hostile streams: runs that never end, at the time-out and at the bound on
// held bytes. Each row: the patterns of plug-in 1 (the built-in commands
// are there too), the bound, the stream as one chunk, the time-outs that
// follow it, and what plug-in 1 then has received, recognised and answered.
TEST(EscapeHostile, TableOfStreams) {
    struct Row {
        const char* name;
        std::vector<Pattern> patterns;
        size_t cap;
        std::string stream;
        int timeOuts;
        Lines calls;   // without the chunk's start and end
        bool answered; // the add-in report went out
    };
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const std::string query = "\x1fzeladdin\x1f";
    const std::vector<Pattern> attr = {{"<ESC>[{N};{X}m"}, {"<27>[{N};{N}H"}};
    const Row rows[] = {
        {"20 unterminated prefixes and a query: one time-out",
         attr,
         EscMatcher::kDefaultHeldCap,
         times("\x1b[1;", 20) + query,
         1,
         {"1:data " + times("\x1b[1;", 20)},
         true},
        {"the same without a time-out: all of it still held",
         attr,
         EscMatcher::kDefaultHeldCap,
         times("\x1b[1;", 20) + query,
         0,
         {},
         false},
        {"KB prefixes and a query: one time-out",
         {{"<31>KB {X},{X}<31>"}},
         EscMatcher::kDefaultHeldCap,
         times("\x1fKB ", 7) + query,
         1,
         {"1:data " + times("\x1fKB ", 7)},
         true},
        {"stale bytes that complete a pattern when matched again",
         attr,
         EscMatcher::kDefaultHeldCap,
         "\x1b[1;\x1b[2;3H\x1b[4;",
         1,
         {"1:data \x1b[1;", "1:esc 2 [,2,3]", "1:data \x1b[4;"},
         false},
        {"at the bound the held run is data and the next byte starts afresh",
         {{"<1>{X}<2>"}, {"<ESC>[H"}},
         8,
         "\x01"
         "ab\x1b[Hcdefg\x1b[H",
         0,
         {"1:data \x01"
          "ab\x1b[Hcdefg",
          "1:esc 2 []"},
         false},
        {"a query right after the bound is answered",
         attr,
         16,
         times("\x1b[1;", 4) + query,
         0,
         {"1:data " + times("\x1b[1;", 4)},
         true},
        {"a run past the bound twice over",
         {{"<1>{X}<2>"}},
         4,
         "\x01"
         "abcdefgh\x01"
         "x\x02",
         0,
         {"1:data \x01"
          "abcdefgh",
          "1:esc 1 [,x]"},
         false},
    };
    for (const Row& r : rows) {
        Rig rig(r.cap);
        rig.add("TERM", r.patterns);
        rig.start();
        rig.services.now = 1000;
        rig.path.receiveChunk(r.stream);
        for (int i = 0; i < r.timeOuts; ++i) {
            rig.services.now += 1500;
            EXPECT_TRUE(rig.path.flushStalePartialMatch()) << r.name;
        }
        Lines got;
        for (const std::string& l : rig.take())
            if (l != "1:start" && l != "1:end")
                got.push_back(l);
        EXPECT_EQ(got, r.calls) << r.name;
        EXPECT_EQ(!rig.services.sent.empty(), r.answered) << r.name;
        if (r.timeOuts > 0) {
            EXPECT_EQ(rig.path.heldBytes(), "") << r.name;
        }
    }
}

// Megabytes of an attribute prefix whose {X} run never ends, then the
// add-in query: the bound on held bytes hands each held run on as data, so
// every byte is matched about once and the query is answered at once.
TEST(EscapeHostile, WorkAtTheBoundIsLinearInTheBytesReceived) {
    Rig rig;
    rig.add("TERM", {{"<ESC>[{N};{X}m"}});
    rig.start();
    const std::string unit = "\x1b[1;";
    const std::string block = [&] {
        std::string b;
        while (b.size() < 4096)
            b += unit;
        return b;
    }();
    const size_t total = 4u << 20;
    size_t fed = 0;
    for (; fed < total; fed += block.size()) {
        rig.path.receiveChunk(block);
        // Checked as it goes, so that quadratic work shows at once.
        ASSERT_LE(rig.path.matcher().steps(), fed + block.size() + fed / 1024 + 16);
    }
    rig.path.receiveChunk("\x1fzeladdin\x1f");
    EXPECT_LE(rig.path.matcher().steps(), fed + 11 + fed / 1024 + 16);
    EXPECT_EQ(rig.plugin(1).received.size(), fed);
    EXPECT_FALSE(rig.services.sent.empty());
    EXPECT_EQ(rig.path.heldBytes(), "");
}

} // namespace

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

TEST(EscapeReentry, BytesFedFromInsideAPluginCallWaitTheirTurn) {
    Rig rig;
    FakePlugin& term = rig.add("TERM", cursorPatterns());
    term.onData = [&](uint8_t ch) {
        if (ch == 'r')
            for (char c : std::string("\x1b[H"))
                rig.path.ReceiveTermData(static_cast<uint8_t>(c), false);
    };
    rig.start();
    rig.path.receiveChunk("\x1b[;r b");
    EXPECT_EQ(rig.take(), (Lines{"1:start", "1:data \x1b[;r", "1:esc 2 []", "1:data  b", "1:end"}));
}

TEST(EscapeReentry, ATimerTickInsideAnActionNeitherFlushesNorDoublesBytes) {
    SessionRig rig;
    FakePlugin& term = rig.add("TERM", cursorPatterns());
    term.onEsc = [&] {
        rig.clock.advance(1500); // the receive timer ticks inside the action
        rig.path().FlushEscBuffer();
    };
    rig.start();
    for (char c : std::string("\x1b[Hz"))
        (*rig.core)->receiveTermData(static_cast<uint8_t>(c));
    EXPECT_EQ(rig.take(), (Lines{"1:esc 2 []", "1:check", "1:data z"}));
}

} // namespace

namespace {

using namespace escfake;
using Lines = std::vector<std::string>;

TEST(EscapeReentry, APluginThatEndsTheSessionInsideACallGetsNoFurtherCalls) {
    struct Row {
        const char* name;
        int plugin;       // whose call ends the session
        std::string call; // journal text of that call; "data" for a delivery
        std::string stream;
        Lines calls;
    };
    const Row rows[] = {
        // the rest of the chunk and the bytes held for matching again are dropped
        {"in an action",
         2,
         "esc 1 []",
         "a\x1b"
         "q\x1b[H b",
         {"1:start", "1:data a", "2:esc 1 []"}},
        {"in a delivery", 1, "data", "\x1b[;x", {"1:start", "1:data \x1b"}},
        {"in a built-in",
         1,
         "login",
         "\x1fzellogin\x1f"
         "b",
         {"1:start", "1:login"}},
    };
    for (const Row& r : rows) {
        Rig rig;
        rig.add("TERM", cursorPatterns());
        rig.add("P", {{"<ESC>q"}});
        FakePlugin& closer = rig.plugin(r.plugin);
        closer.onNote = [&](const std::string& what) {
            if (what == r.call)
                rig.path.stop();
        };
        if (r.call == "data")
            closer.onData = [&](uint8_t) { rig.path.stop(); };
        rig.start();
        rig.path.receiveChunk(r.stream);
        EXPECT_EQ(rig.take(), r.calls) << r.name;
        EXPECT_TRUE(rig.path.stopped());
        rig.path.flushStalePartialMatch();
        rig.path.receiveChunk("xyz");
        EXPECT_EQ(rig.take(), Lines{}) << r.name;
    }
}

} // namespace

namespace {

using namespace escfake;

TEST(EscapeReceiving, TheFlagIsStoredFirstAndTheReceiversErrorGoesBack) {
    Rig rig;
    FakePlugin& term = rig.add("TERM", {});
    term.failing = {"start", "end"};
    bool seenInStart = false, seenInEnd = true;
    term.onNote = [&](const std::string& what) {
        if (what == "start")
            seenInStart = rig.path.Receiving();
        if (what == "end")
            seenInEnd = rig.path.Receiving();
    };
    rig.start();
    EXPECT_EQ(rig.path.setReceiving(true), kFail);
    EXPECT_TRUE(rig.path.Receiving());
    EXPECT_TRUE(seenInStart);
    EXPECT_EQ(rig.path.setReceiving(false), kFail);
    EXPECT_FALSE(rig.path.Receiving());
    EXPECT_FALSE(seenInEnd); // cleared before ReceiveEnd, so a nested chunk may start
}

} // namespace
