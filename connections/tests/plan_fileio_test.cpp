// File access on a Pick host through the PicLan client: the commands and
// the tests of their replies as pure functions, then the members against a
// simulated Pick host behind the driver's interface, through the real
// PicLan waits on the manual clock: one connection per server, the tables,
// the command queue of a connection, replies split, stalled or too long,
// the busy pointer, and one object's start of file access ending another's.
//
// Dynamic arrays are written with ^ for the attribute mark, ] for the value
// mark and \ for the subvalue mark; the simulated host's delimiter is LF.
#include "connections/PlanCommand.h"
#include "connections/PlanDynArray.h"
#include "connections/PlanFileIO.h"
#include "connections/PlanFrm.h"
#include "connections/tests/SimPickServer.h"
#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zel::plan;
using zeltest::ManualClock;
using zeltest::SimPickServer;

namespace {

// Same mapping as the other tests, but with the plan namespace's mark constants, which the command
// builders also use.
std::string m(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '^')
            c = kAM;
        else if (c == ']')
            c = kVM;
        else if (c == '\\')
            c = kSVM;
    }
    return out;
}

// The simulated host's line delimiter. It is passed to the builders so that arguments containing
// it are refused.
constexpr char kDelim = '\n';

// ---- Commands and replies ----

TEST(PlanCommands, TextsOfTheCommands) {
    // Each command is a verb in value 1 and its arguments as subvalues of value 2; write data, RPC
    // parameters and the write head's body follow after attribute marks.
    struct Case {
        Command cmd;
        const char* text;
    } cases[] = {
        {cmdFileOpen("ACCT", "CUSTOMERS", kDelim), "PICK OPEN]ACCT\\CUSTOMERS"},
        {cmdFileClose("F1"), "PICK CLOSE]F1"},
        {cmdItem("PICK DELETE", "F1", "42", kDelim), "PICK DELETE]F1\\42"},
        {cmdItem("PICK READ", "F1", "42", kDelim), "PICK READ]F1\\42"},
        {cmdItemAttr("PICK READVU", "F1", "42", 7, kDelim), "PICK READVU]F1\\42\\7"},
        {cmdItemAttr("PICK READV", "F1", "42", -1, kDelim), "PICK READV]F1\\42\\-1"},
        {cmdReleaseAll("F1"), "PICK RELEASE ALL]F1"},
        {cmdWriteHead("PICK WRITE", "F1", "42", kDelim), "PICK WRITE]F1\\42^"},
        {cmdWritev("PICK WRITEV", "F1", "42", 3, m("a]b\\c"), kDelim),
         "PICK WRITEV]F1\\42\\3^a]b\\c"},
        {cmdSelectOpen("F1"), "PICK SELECT]F1"},
        {cmdSelectClose("S2"), "PICK CLOSE SELECT]S2"},
        {cmdReadNext("S2", 10), "PICK READNEXT]S2\\10"},
        {cmdRpc("SUB", m("p]1"), m("x^y"), kDelim), "PICK RPC]SUB^p]1^x^y"},
        {cmdItem("PICK READ", "F1", "", kDelim), "PICK READ]F1\\"},
    };
    // A built command carries code 0 and its full text with real marks.
    for (const Case& c : cases) {
        EXPECT_EQ(c.cmd.code, 0) << c.text;
        EXPECT_EQ(c.cmd.text, m(c.text));
    }
}

TEST(PlanCommands, ArgumentsThatWouldChangeTheStructureAreRefused) {
    const std::string am(1, kAM), vm(1, kVM), svm(1, kSVM), dl(1, kDelim);
    // Each argument carries a mark or the delimiter that would split or shift the command's
    // fields. Each must come back with kBadArgument and an empty text, so nothing can be sent.
    const Command refused[] = {
        cmdFileOpen("AC" + am, "F", kDelim),
        cmdFileOpen("AC", "F" + svm + "X", kDelim),
        cmdFileOpen("AC" + dl, "F", kDelim),
        cmdItem("PICK READ", "F1", "4" + vm + "2", kDelim),
        cmdItem("PICK DELETE", "F1", "4" + dl, kDelim),
        cmdItemAttr("PICK READV", "F1", svm, 1, kDelim),
        cmdWriteHead("PICK WRITE", "F1", "id" + am, kDelim),
        cmdWritev("PICK WRITEV", "F1", "id", 1, "a" + am + "b", kDelim),
        cmdWritev("PICK WRITEV", "F1", "id", 1, "a" + dl, kDelim),
        cmdRpc("S" + vm, "p", "d", kDelim),
        cmdRpc("S", "p" + am, "d", kDelim),
        cmdRpc("S", "p", "d" + dl, kDelim),
        cmdRpc("S", "p" + dl, "d", kDelim),
    };
    for (const Command& c : refused) {
        EXPECT_EQ(c.code, kBadArgument);
        EXPECT_EQ(c.text, "");
    }
    EXPECT_STREQ(planErrorText(kBadArgument), "[PLAN KX] Invalid command argument.");
    EXPECT_STREQ(planErrorText(kNegativeResponse), "[PLAN KX] Negative command response.");
    // A code the client does not own gives nullptr, which leaves the text to the driver.
    EXPECT_EQ(planErrorText(-108), nullptr);

    // What each kind allows: lower marks in values, every mark in data.
    EXPECT_TRUE(argumentAllowed(vm + svm, ArgKind::Value, kDelim));
    EXPECT_TRUE(argumentAllowed(am + vm + svm, ArgKind::Data, kDelim));
    // The delimiter is checked against the one passed in: 0x1F is refused in data when it is the
    // delimiter, and LF passes in a name when it is not.
    EXPECT_FALSE(argumentAllowed("x\x1F", ArgKind::Data, '\x1F'));
    EXPECT_TRUE(argumentAllowed("x\n", ArgKind::Name, '\x1F'));
}

// A reply succeeds when value 2's first subvalue is exactly "1". "X]11" and a line with no value 2
// both fail.
TEST(PlanCommands, ReplyTestsReadValueTwoOfTheReplyLine) {
    EXPECT_TRUE(replyOpened(m("PICK OPEN]1")));
    EXPECT_TRUE(replyOpened(m("X]1\\anything^more")));
    EXPECT_FALSE(replyOpened(m("PICK OPEN]0\\NO FILE")));
    EXPECT_FALSE(replyOpened(m("1"))); // value 1 is not it
    EXPECT_FALSE(replyOpened(m("X]11")));
    EXPECT_FALSE(replyOpened(""));

    struct ReadCase {
        const char* line;
        bool locking;
        int16_t result;
    } reads[] = {
        {"R]0\\NOT ON FILE", false, 1},
        {"R]0\\NOT ON FILE", true, 1},
        {"R]0\\LOCKED", true, 2},
        {"R]0\\LOCKED", false, 0},
        {"R]1", false, 0},
        {"R]LOCKED", true, 0}, // subvalue 1, not 2
        {"R]1\\not on file", false, 0},
    };
    // "NOT ON FILE" in subvalue 2 gives 1 in either mode. "LOCKED" there gives 2 only for a
    // locking read and 0 otherwise. The check is on subvalue 2, so "R]LOCKED" gives 0.
    for (const ReadCase& c : reads)
        EXPECT_EQ(replyReadResult(m(c.line), c.locking), c.result) << c.line;

    // A write reply counts as locked when LOCKED is the first subvalue. After a 1, LOCKED does not
    // count and the write succeeded.
    EXPECT_EQ(replyWriteResult(m("W]LOCKED")), 2);
    EXPECT_EQ(replyWriteResult(m("W]1\\LOCKED")), 0);
    // The end of a list needs the success 1 followed by EOF; a bare EOF in subvalue 1 is not the
    // end.
    EXPECT_TRUE(replyEndOfList(m("N]1\\EOF")));
    EXPECT_FALSE(replyEndOfList(m("N]EOF")));
}

// ---- Against the simulated host ----

// The client's connections on the simulated host: what a client object
// does with the driver for file access, the waits through PlanFrm.
class SimLink : public PlanWaitLink {
public:
    // Adapts the wait link to the simulated host's driver calls, so the file code runs its real
    // waits through frm against sim.
    SimLink(SimPickServer& sim, zel::net::PlanFrm& frm) : PlanWaitLink(sim, frm), sim_(sim) {}
    int16_t initMem(int16_t hosts, int16_t buffers) override {
        return sim_.plan_init_mem(hosts, buffers, 0, 0, 0);
    }
    void termMem(int16_t client, int16_t code) override { sim_.plan_term_mem(client, code); }
    void openServer(int16_t, const std::string& svr, Done done) override {
        // The connect result is handed back at once, so opens here never wait for the driver.
        done(sim_.connect(svr));
    }
    void closeServer(int16_t plcb) override {
        // plan_close is repeated while it answers 0, and only then is the PLCB freed.
        while (sim_.plan_close(plcb) == 0) {
        }
        sim_.plan_dealloc_plcb(plcb);
    }

private:
    SimPickServer& sim_;
};

// Counts the busy pointer's shows and restores. Tests compare the two to see that every wait shown
// was ended.
class Cursor : public PlanCursorHook {
public:
    void showWait() override { ++waits; }
    void restore() override { ++restores; }
    int waits = 0;
    int restores = 0;
};

template <class T> struct Slot {
    std::optional<T> value;
    bool has() const { return value.has_value(); }
};

class PlanFileTest : public ::testing::Test {
protected:
    // EMPTY has no items. The hook is set before any call so that every busy change is counted.
    PlanFileTest() {
        sim.addServer("ALPHA");
        sim.addFile("ALPHA", "SALES", "CUSTOMERS");
        sim.addFile("ALPHA", "SALES", "ORDERS");
        sim.addFile("ALPHA", "SALES", "EMPTY");
        sim.putItem("ALPHA", "SALES", "CUSTOMERS", "1", m("Smith^London"));
        sim.putItem("ALPHA", "SALES", "CUSTOMERS", "2", m("Jones^Paris]Lyon"));
        sim.putItem("ALPHA", "SALES", "CUSTOMERS", "3", "Brown");
        sim.putItem("ALPHA", "SALES", "ORDERS", "100", "order");
        busy.setHook(&cursor);
    }

    // Runs the event loop's timers until done() holds (the waits pause 50 ms
    // when the driver has nothing), at most a long while of clock time.
    template <class Pred> void runUntil(Pred done, int64_t maxMs = 10 * 60 * 1000) {
        // Steps of 50 ms match the waits' pause when the driver has nothing for them, so each step
        // gives them one more try.
        for (int64_t t = 0; !done() && t < maxMs; t += 50)
            clock.advance(50);
    }

    int16_t call(const std::function<void(PlanFileIO::Done)>& start) {
        std::optional<int16_t> result;
        start([&](int16_t r) { result = r; });
        runUntil([&] { return result.has_value(); });
        EXPECT_TRUE(result.has_value());
        return result.value_or(-9999);
    }
    using Text = std::pair<int16_t, std::optional<std::string>>;
    Text callText(const std::function<void(PlanFileIO::TextDone)>& start) {
        std::optional<Text> result;
        start([&](int16_t r, std::optional<std::string> d) { result = Text{r, d}; });
        runUntil([&] { return result.has_value(); });
        EXPECT_TRUE(result.has_value());
        return result.value_or(Text{-9999, std::nullopt});
    }
    int16_t open(PlanFileClient& who, const std::string& acct, const std::string& file,
                 const std::string& svr = "ALPHA") {
        return call([&](auto done) { who.FileOpen(svr, acct, file, done); });
    }

    // Declaration order is construction order: frm needs sim and clock, link needs sim and frm, io
    // needs link and busy, and a needs io. Destruction runs in reverse, so a ends before io.
    ManualClock clock;
    SimPickServer sim;
    zel::net::PlanFrm frm{sim, clock};
    SimLink link{sim, frm};
    Cursor cursor;
    PlanBusy busy;
    PlanFileIO io{link, busy};
    PlanFileClient a{io};
};

// Both files on ALPHA use host entry 1. The connection is closed only when the second file goes,
// after which the entry shows inUse 0 and PLCB -1.
TEST_F(PlanFileTest, TwoFilesOnOneServerShareOneConnectionUntilTheLastCloses) {
    const int16_t f1 = open(a, "SALES", "CUSTOMERS");
    const int16_t f2 = open(a, "SALES", "ORDERS");
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 2);
    EXPECT_EQ(sim.connectsMade(), 1);
    EXPECT_EQ(sim.openConnections(), 1);
    ASSERT_EQ(io.hosts().size(), 2u);
    EXPECT_EQ(io.files()[f1].host, io.files()[f2].host);

    EXPECT_EQ(call([&](auto done) { a.FileClose(f1, done); }), 0);
    EXPECT_EQ(sim.openConnections(), 1);
    EXPECT_EQ(call([&](auto done) { a.FileClose(f2, done); }), 0);
    EXPECT_EQ(sim.openConnections(), 0);
    EXPECT_EQ(io.hosts()[1].inUse, 0);
    EXPECT_EQ(io.hosts()[1].PLCB, -1);
    EXPECT_EQ(sim.openFiles(), 0u);
    // A closed file's number is free, so a second close is a bad handle.
    EXPECT_EQ(call([&](auto done) { a.FileClose(f1, done); }), kBadHandle);
}

TEST_F(PlanFileTest, TheRpcAccountOpensNoFileButReachesTheServer) {
    sim.addSubroutine("ALPHA", "TOTAL", [](std::string& p1, std::string& p2) {
        p1 = m("sum]") + p1;
        p2 = p2 + "!";
    });
    // The RPC account sends no command on open but does open the connection.
    const int16_t f = open(a, "RPC", "");
    EXPECT_GT(f, 0);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_EQ(sim.openConnections(), 1);

    std::optional<std::pair<int16_t, std::optional<PlanFileIO::RpcOut>>> got;
    a.RPC(f, "TOTAL", "7", m("x^y"), [&](int16_t r, auto out) { got.emplace(r, out); });
    runUntil([&] { return got.has_value(); });
    ASSERT_TRUE(got && got->second);
    EXPECT_EQ(got->first, 0);
    // The RPC command carries the subroutine, p1 and d as attributes. The host's answers come back
    // as p1 "sum]7" and d "x^y!".
    EXPECT_EQ(sim.commands().back(), m("PICK RPC]TOTAL^7^x^y"));
    EXPECT_EQ(got->second->p1, m("sum]7"));
    EXPECT_EQ(got->second->d, m("x^y!"));

    // Closing it sends nothing and ends the connection.
    EXPECT_EQ(call([&](auto done) { a.FileClose(f, done); }), 0);
    EXPECT_EQ(sim.commands().size(), 1u);
    EXPECT_EQ(sim.openConnections(), 0);
}

TEST_F(PlanFileTest, ReadsOfMissingAndLockedItems) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "1", done); }), Text(0, m("Smith^London")));
    // A missing item read whole answers (1, ""), while the attribute read below answers (1,
    // nullopt).
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "99", done); }), Text(1, ""));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadv(f, "2", 2, done); }), Text(0, m("Paris]Lyon")));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadv(f, "99", 2, done); }), Text(1, std::nullopt));

    // The item is locked by another user. Locking reads then get 2 with no data, locking writes
    // get 2, and the item keeps its old text.
    sim.lockByOther("ALPHA", "SALES", "CUSTOMERS", "2");
    EXPECT_EQ(callText([&](auto done) { a.ItemReadu(f, "2", done); }), Text(2, std::nullopt));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadvu(f, "2", 1, done); }), Text(2, std::nullopt));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadu(f, "99", done); }), Text(1, std::nullopt));
    EXPECT_EQ(call([&](auto done) { a.ItemWriteu(f, "2", "new", done); }), 2);
    EXPECT_EQ(call([&](auto done) { a.ItemWritevu(f, "2", 1, "new", done); }), 2);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "2"), m("Jones^Paris]Lyon"));

    // Our own lock: read, write keeping it, release.
    EXPECT_EQ(callText([&](auto done) { a.ItemReadu(f, "3", done); }), Text(0, "Brown"));
    EXPECT_TRUE(sim.locked("ALPHA", "SALES", "CUSTOMERS", "3"));
    EXPECT_EQ(call([&](auto done) { a.ItemWritevu(f, "3", 2, "Rome", done); }), 0);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "3"), m("Brown^Rome"));
    EXPECT_TRUE(sim.locked("ALPHA", "SALES", "CUSTOMERS", "3"));
    EXPECT_EQ(call([&](auto done) { a.ItemRelease(f, "3", done); }), 0);
    EXPECT_FALSE(sim.locked("ALPHA", "SALES", "CUSTOMERS", "3"));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadu(f, "1", done); }).first, 0);
    // Release all frees only the locks this connection holds; item 2's lock from another user
    // stays.
    EXPECT_EQ(call([&](auto done) { a.ItemReleaseAll(f, done); }), 0);
    EXPECT_FALSE(sim.locked("ALPHA", "SALES", "CUSTOMERS", "1"));
    EXPECT_TRUE(sim.locked("ALPHA", "SALES", "CUSTOMERS", "2")); // another's stays
}

TEST_F(PlanFileTest, WritesAndDelete) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    EXPECT_EQ(call([&](auto done) { a.ItemWrite(f, "7", m("New^Item"), done); }), 0);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "7"), m("New^Item"));
    // Writing attribute 4 of a two-attribute item leaves attribute 3 empty: "New^Item" becomes
    // "New^Item^^a]b".
    EXPECT_EQ(call([&](auto done) { a.ItemWritev(f, "7", 4, m("a]b"), done); }), 0);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "7"), m("New^Item^^a]b"));
    EXPECT_EQ(call([&](auto done) { a.ItemWriteu(f, "7", "u", done); }), 0);
    EXPECT_TRUE(sim.locked("ALPHA", "SALES", "CUSTOMERS", "7"));
    EXPECT_EQ(call([&](auto done) { a.ItemDelete(f, "7", done); }), 0);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "7"), "<none>");
}

TEST_F(PlanFileTest, RefusedArgumentsSendNothing) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    const size_t sent = sim.commands().size();
    const std::string dl(1, kDelim);
    // Every refused call answers kBadArgument before anything is written. An LF in data would
    // otherwise end the line early on this host.
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, m("1^2"), done); }).first, kBadArgument);
    EXPECT_EQ(call([&](auto done) { a.ItemWrite(f, "1", "x" + dl + "PICK DELETE", done); }),
              kBadArgument);
    EXPECT_EQ(call([&](auto done) { a.ItemWriteA(f, "1", {"ok", "x" + dl}, done); }), kBadArgument);
    EXPECT_EQ(call([&](auto done) { a.ItemWriteu(f, "1", "x" + dl, done); }), kBadArgument);
    EXPECT_EQ(call([&](auto done) { a.ItemWritev(f, "1", 1, m("a^b"), done); }), kBadArgument);
    EXPECT_EQ(call([&](auto done) { a.ItemDelete(f, m("1]2"), done); }), kBadArgument);
    EXPECT_EQ(call([&](auto done) { a.ItemRelease(f, m("1\\2"), done); }), kBadArgument);
    EXPECT_EQ(open(a, m("SALES^X"), "CUSTOMERS"), kBadArgument);
    EXPECT_EQ(open(a, "SALES", "CUST" + dl), kBadArgument);
    // Nothing was sent, the item is unchanged, and no wait was left showing.
    EXPECT_EQ(sim.commands().size(), sent);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "1"), m("Smith^London"));
    EXPECT_EQ(busy.depth(), 0);
}

// List numbers count from 1, and a closed number is the first one reused.
TEST_F(PlanFileTest, SelectListsToTheEndAndTheirTable) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    const int16_t s1 = call([&](auto done) { a.SelectOpen(f, done); });
    const int16_t s2 = call([&](auto done) { a.SelectOpen(f, done); });
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(call([&](auto done) { a.SelectClose(s1, done); }), 0);
    // The first free entry is taken again.
    EXPECT_EQ(call([&](auto done) { a.SelectOpen(f, done); }), 1);

    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s2, 2, done); }), Text(0, m("1^2")));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s2, 2, done); }), Text(0, "3"));
    // The third ReadNext hits the end and answers (3, ""). The list is dropped without a PICK
    // CLOSE SELECT, so its number is then a bad handle.
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s2, 2, done); }), Text(3, ""));
    // No "PICK CLOSE SELECT" for a list at its end, and its number is gone.
    EXPECT_NE(sim.commands().back().find("PICK READNEXT"), std::string::npos);
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s2, 2, done); }).first, kBadHandle);
    EXPECT_EQ(call([&](auto done) { a.SelectClose(s2, done); }), kBadHandle);

    // Closing the file closes its lists.
    EXPECT_EQ(call([&](auto done) { a.FileClose(f, done); }), 0);
    EXPECT_EQ(sim.openSelects(), 0u);
    EXPECT_EQ(io.selects()[1].inUse, 0);
}

TEST_F(PlanFileTest, AListWhoseCloseFailedGoesNowhereOnceItsFileIsClosed) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    const int16_t s = call([&](auto done) { a.SelectOpen(f, done); });
    // Closing the list times out, so it stays; the file's own close then
    // gets a reply and the file goes.
    sim.stallReplies(true);
    std::optional<int16_t> closed;
    a.FileClose(f, [&](int16_t r) { closed = r; });
    clock.advance(125 * 1000);
    sim.stallReplies(false);
    runUntil([&] { return closed.has_value(); });
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(io.selects()[s].inUse, 1);
    EXPECT_EQ(io.files()[f].inUse, 0);
    // The list's number now finds no file behind it, so both members report a bad handle.
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s, 1, done); }).first, kBadHandle);
    EXPECT_EQ(call([&](auto done) { a.SelectClose(s, done); }), kBadHandle);
    bool ended = false;
    // Ending file access still completes with the orphaned list entry present.
    io.PL_TermFileIO([&] { ended = true; });
    runUntil([&] { return ended; });
    EXPECT_TRUE(ended);
}

TEST_F(PlanFileTest, TheFileTableGrowsKeepingItsEntriesAndReusesFreeOnes) {
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS"), 1);
    EXPECT_EQ(open(a, "SALES", "ORDERS"), 2);
    EXPECT_EQ(open(a, "SALES", "EMPTY"), 3);
    // Three opens give four entries, because index 0 is never handed out. Closing 2 and reopening
    // reuses entry 2 without growing the table.
    ASSERT_EQ(io.files().size(), 4u); // index 0 is never used
    EXPECT_EQ(io.files()[1].fileName, "CUSTOMERS");
    EXPECT_EQ(io.files()[2].fileName, "ORDERS");
    EXPECT_EQ(call([&](auto done) { a.FileClose(2, done); }), 0);
    EXPECT_EQ(open(a, "SALES", "ORDERS"), 2);
    EXPECT_EQ(io.files().size(), 4u);
}

TEST_F(PlanFileTest, ServerLookupAndRefusedOpens) {
    // Two TWIN servers make the name ambiguous; PRINTER is added with 1 and lacks the capability
    // file access needs.
    sim.addServer("TWIN");
    sim.addServer("TWIN");
    sim.addServer("PRINTER", 1);
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS", "NOWHERE"), kServerNotFound);
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS", "TWIN"), kInvalidServerName);
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS", "PRINTER"), kServerCapabilities);
    // A negative reply closes the new connection, which no file uses.
    EXPECT_EQ(open(a, "SALES", "NO SUCH FILE"), kNegativeResponse);
    EXPECT_EQ(sim.openConnections(), 0);
    EXPECT_EQ(io.hosts()[1].inUse, 0);
    // On a connection in use it stays.
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // When a file already uses the connection, a refused open leaves the connection and that file
    // working.
    EXPECT_EQ(open(a, "SALES", "NO SUCH FILE"), kNegativeResponse);
    EXPECT_EQ(sim.openConnections(), 1);
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "3", done); }), Text(0, "Brown"));
    EXPECT_EQ(busy.depth(), 0);
    EXPECT_EQ(cursor.waits, cursor.restores);
}

// Numbers are checked against the object that started file access. Before any start, and for
// another object's file, every number is a bad handle.
TEST_F(PlanFileTest, NumbersAreCheckedBeforeAnythingIsSent) {
    // An object that has not started file access has no valid number.
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(1, "1", done); }).first, kBadHandle);
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    PlanFileClient other{io};
    EXPECT_EQ(call([&](auto done) { other.ItemDelete(f, "1", done); }), kBadHandle);
    const size_t sent = sim.commands().size();
    // 0, negatives, an unopened 2 and 32767 are all refused before anything is sent.
    for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(2), int16_t(32767)}) {
        EXPECT_EQ(callText([&](auto done) { a.ItemRead(bad, "1", done); }).first, kBadHandle);
        EXPECT_EQ(call([&](auto done) { a.SelectOpen(bad, done); }), kBadHandle);
        EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(bad, 1, done); }).first, kBadHandle);
    }
    EXPECT_EQ(sim.commands().size(), sent);
}

TEST_F(PlanFileTest, AFailedStartLeavesFileOpenWithTheInitCode) {
    // The start fails with -3. The open answers kNotInitialised, and the start's code is passed
    // back to the driver in one term call.
    sim.setInitResult(-3);
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS"), kNotInitialised);
    EXPECT_EQ(sim.termCalls(), 1); // the code handed back to the driver
    EXPECT_FALSE(io.client().has_value());
    // The object does not try again: its flag is set whatever the outcome.
    sim.setInitResult(0);
    // A later open does not call init again, so the object stays unable to open files.
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS"), kNotInitialised);
    EXPECT_EQ(sim.initCalls(), 1);
}

TEST_F(PlanFileTest, AnItemWrittenInThreePiecesArrivesAsOneItem) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // With seven-byte writes the head and each piece go out over several writes. The pieces are
    // joined as they are, so "first", "^second]" and "third" follow the head's attribute mark.
    sim.setWriteChunk(7); // the driver takes a few bytes at a time
    EXPECT_EQ(call([&](auto done) {
                  a.ItemWriteA(f, "9", StrArray{"first", m("^second]"), "third"}, done);
              }),
              0);
    EXPECT_EQ(sim.commands().back(), m("PICK WRITE]F1\\9^first^second]third"));
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "9"), m("first^second]third"));
}

TEST_F(PlanFileTest, AWriteStopsAtTheFirstFailingPiece) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    const size_t sent = sim.commands().size();
    // The first write already fails. The head alone is tried, -12 comes back, no command reaches
    // the host, the file stays open and the busy pointer is restored.
    sim.failWrites(-12);
    const int before = sim.writeCalls();
    EXPECT_EQ(call([&](auto done) {
                  a.ItemWriteA(f, "9", StrArray{"one", "two", "three"}, done);
              }),
              -12);
    EXPECT_EQ(sim.writeCalls(), before + 1); // the head only
    EXPECT_EQ(sim.commands().size(), sent);
    EXPECT_EQ(io.files()[f].inUse, 1);
    EXPECT_EQ(busy.depth(), 0);
    EXPECT_EQ(cursor.waits, cursor.restores);
}

TEST_F(PlanFileTest, AReplySplitAcrossReadsIsOneReply) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // With three-byte reads one reply line is gathered over several reads before it is tested.
    sim.setReadChunk(3);
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "2", done); }),
              Text(0, m("Jones^Paris]Lyon")));
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "1", done); }), Text(0, m("Smith^London")));
}

TEST_F(PlanFileTest, ALongItemIsReadWholeByTheStringFormsAndInPiecesByTheArrayForm) {
    // The item is 70000 bytes of lines ended by attribute marks, cut to exactly 70000.
    std::string big;
    for (int i = 0; big.size() < 70000; ++i)
        big += "line " + std::to_string(i) + kAM;
    big.resize(70000);
    sim.putItem("ALPHA", "SALES", "CUSTOMERS", "BIG", big);
    const int16_t f = open(a, "SALES", "CUSTOMERS");

    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "BIG", done); }), Text(0, big));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadu(f, "BIG", done); }), Text(0, big));

    std::optional<std::pair<int16_t, std::optional<StrArray>>> got;
    // The array form returns the item in at least two pieces that join back to it unchanged.
    a.ItemReadA(f, "BIG", [&](int16_t r, std::optional<StrArray> d) { got.emplace(r, d); });
    runUntil([&] { return got.has_value(); });
    ASSERT_TRUE(got && got->second);
    EXPECT_EQ(got->first, 0);
    EXPECT_GE(got->second->size(), 2u);
    EXPECT_EQ(StrArrayJoin(*got->second), big);

    // Written back from its pieces, it is the same item.
    EXPECT_EQ(call([&](auto done) { a.ItemWriteA(f, "BIG2", *got->second, done); }), 0);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "BIG2"), big);
}

TEST_F(PlanFileTest, OverlappingReadsWaitTheirTurnAndGetTheirOwnRecords) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    const size_t before = sim.commands().size();
    // While the first read waits for its reply, the second is held in the host's queue (queuedOn
    // gives 1). Only the first command is on the host.
    sim.stallReplies(true);
    std::optional<Text> first, second;
    a.ItemRead(f, "1", [&](int16_t r, auto d) { first = Text{r, d}; });
    a.ItemRead(f, "2", [&](int16_t r, auto d) { second = Text{r, d}; });
    clock.advance(5000);
    // The second command is not sent while the first waits for its reply.
    ASSERT_EQ(sim.commands().size(), before + 1);
    EXPECT_EQ(sim.commands().back(), m("PICK READ]F1\\1"));
    EXPECT_EQ(io.queuedOn(io.files()[f].host), 1u);
    EXPECT_FALSE(first || second);

    sim.stallReplies(false);
    runUntil([&] { return first && second; });
    EXPECT_EQ(first, Text(0, m("Smith^London")));
    EXPECT_EQ(second, Text(0, m("Jones^Paris]Lyon")));
    EXPECT_EQ(sim.commands().size(), before + 2);
    EXPECT_EQ(busy.depth(), 0);
}

TEST_F(PlanFileTest, TextAfterAReplyIsWhereTheNextReplyStarts) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // The server writes a second reply line straight after the first: it
    // comes in the same read, is kept, and answers the next command, whose
    // own reply then waits for the one after.
    sim.appendAfterNextReply(m("PICK READ]1^early") + kDelim);
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "3", done); }), Text(0, "Brown"));
    EXPECT_EQ(io.hosts()[1].buffer, m("PICK READ]1^early") + kDelim);
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "1", done); }), Text(0, "early"));
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "2", done); }), Text(0, m("Smith^London")));
}

TEST_F(PlanFileTest, ATimedOutReplyRestoresThePointerAndLeavesTheTables) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // With replies stalled the read ends in kCommandTimeout with no data. The busy depth drops
    // back to 0, and the file and host entries stay in use.
    sim.stallReplies(true);
    std::optional<Text> got;
    a.ItemRead(f, "1", [&](int16_t r, auto d) { got = Text{r, d}; });
    EXPECT_EQ(busy.depth(), 1);
    runUntil([&] { return got.has_value(); });
    EXPECT_EQ(got, Text(kCommandTimeout, std::nullopt));
    EXPECT_EQ(busy.depth(), 0);
    EXPECT_EQ(cursor.waits, cursor.restores);
    EXPECT_EQ(io.files()[f].inUse, 1);
    EXPECT_EQ(io.hosts()[1].inUse, 1);
}

TEST_F(PlanFileTest, AReplyBeyondTheBoundIsRefused) {
    sim.putItem("ALPHA", "SALES", "CUSTOMERS", "BIG", std::string(5000, 'x'));
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // A 1000-byte bound refuses the 5000-byte reply with kInvalidResponse; the file stays open.
    frm.setReplyLimit(1000);
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "BIG", done); }),
              Text(kInvalidResponse, std::nullopt));
    EXPECT_EQ(io.files()[f].inUse, 1);
}

TEST_F(PlanFileTest, OneBusyPointerForOverlappingCalls) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // The counts are reset after the open. Only the two overlapping reads are counted, and each
    // show must have a matching restore.
    cursor = Cursor{};
    std::optional<Text> r1, r2;
    a.ItemRead(f, "1", [&](int16_t r, auto d) { r1 = Text{r, d}; });
    a.ItemRead(f, "2", [&](int16_t r, auto d) { r2 = Text{r, d}; });
    runUntil([&] { return r1 && r2; });
    EXPECT_GE(cursor.waits, 1);
    EXPECT_EQ(cursor.waits, cursor.restores);
    EXPECT_EQ(busy.depth(), 0);
}

TEST_F(PlanFileTest, ASecondObjectStartingFileAccessClosesTheFirstObjectsFiles) {
    // a holds file 1 and list 1, whose host handle is S2.
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    EXPECT_EQ(call([&](auto done) { a.SelectOpen(f, done); }), 1);
    const std::string handle = io.files()[f].handle;
    {
        PlanFileClient b{io};
        // b's start closes a's list and file on the host and ends a's connection and client. It
        // then starts over: two inits, one term, two connects with one open, and b as owner.
        EXPECT_EQ(open(b, "SALES", "ORDERS"), 1);
        // a's list and file were closed on the server and its connection
        // ended; b has a connection of its own.
        const auto& sent = sim.commands();
        EXPECT_NE(std::find(sent.begin(), sent.end(), m("PICK CLOSE]") + handle), sent.end());
        EXPECT_NE(std::find(sent.begin(), sent.end(), m("PICK CLOSE SELECT]S2")), sent.end());
        EXPECT_EQ(sim.connectsMade(), 2);
        EXPECT_EQ(sim.openConnections(), 1);
        EXPECT_EQ(sim.initCalls(), 2);
        EXPECT_EQ(sim.termCalls(), 1);
        EXPECT_EQ(io.owner(), &b);
    }
    // b ended the file access it started.
    EXPECT_EQ(sim.termCalls(), 2);
    EXPECT_EQ(sim.openConnections(), 0);
    EXPECT_FALSE(io.client().has_value());
}

TEST_F(PlanFileTest, AnObjectEndingLeavesFileAccessStartedByAnother) {
    PlanFileClient b{io};
    {
        PlanFileClient first{io};
        open(first, "SALES", "CUSTOMERS");
        // b's open after first's makes b the owner, so first's end below leaves file access
        // running for b.
        EXPECT_EQ(open(b, "SALES", "ORDERS"), 1);
    }
    EXPECT_TRUE(io.client().has_value());
    EXPECT_EQ(callText([&](auto done) { b.ItemRead(1, "100", done); }), Text(0, "order"));
}

TEST_F(PlanFileTest, EndingFileAccessClosesListsFilesAndConnections) {
    // BETA gives a second connection, so the end must close lists, files and both connections.
    sim.addServer("BETA");
    sim.addFile("BETA", "ACC", "F");
    open(a, "SALES", "CUSTOMERS");
    open(a, "ACC", "F", "BETA");
    call([&](auto done) { a.SelectOpen(1, done); });
    EXPECT_EQ(sim.openConnections(), 2);
    bool ended = false;
    io.PL_TermFileIO([&] { ended = true; });
    runUntil([&] { return ended; });
    EXPECT_TRUE(ended);
    EXPECT_EQ(sim.openConnections(), 0);
    EXPECT_EQ(sim.openFiles(), 0u);
    EXPECT_EQ(sim.openSelects(), 0u);
    EXPECT_EQ(sim.termCalls(), 1);
    // Ending file access empties the file table. The object then finds no numbers and does not
    // start again, so its open gives kNotInitialised.
    EXPECT_TRUE(io.files().empty());
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(1, "1", done); }).first, kBadHandle);
    EXPECT_EQ(open(a, "SALES", "CUSTOMERS"), kNotInitialised);
    EXPECT_EQ(busy.depth(), 0);
}

} // namespace
