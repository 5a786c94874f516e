// File access through the client object: Plan against the driver double,
// whose file-access connections reach a simulated Pick host, through the
// real waits on the manual clock. What the host receives and answers, what
// the driver is asked (look-ups, opens, closes, clients), and how file
// access of one object meets the others and the shared waits.
//
// Dynamic arrays are written with ^ for the attribute mark, ] for the value
// mark and \ for the subvalue mark.
#include "connections/Plan.h"
#include "connections/PlanCommand.h"
#include "connections/tests/PlanDriverDouble.h"
#include "connections/tests/SimPickServer.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

using zel::net::Plan;
using zel::net::PlanLib;
using zeltest::ManualClock;
using zeltest::PlanDriverDouble;
using zeltest::SimPickServer;

namespace {

// Maps the Pick notation to the simulated host's mark bytes one character at a time in a copy.
// Other characters pass through, so m("Smith^London") differs from its literal only at the one
// mark.
std::string m(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '^')
            c = SimPickServer::kAM;
        else if (c == ']')
            c = SimPickServer::kVM;
        else if (c == '\\')
            c = SimPickServer::kSVM;
    }
    return out;
}

using Text = std::pair<int16_t, std::optional<std::string>>;

// The fixture wires one PlanLib to the driver double and the simulated host, with Plan a as the
// default object. Tests add further Plan objects on the same lib to show what the objects share.
class PlanFileAccessTest : public ::testing::Test {
protected:
    // The double needs the manual clock and a server record for ALPHA. Its file-access connections
    // are routed into sim.connect, and the simulated host gets the matching server, files and
    // items, so opens by name reach real item data.
    PlanFileAccessTest() {
        driver.setClock(&clock);
        driver.addServer(PlanDriverDouble::makeRecord("ALPHA", 2));
        driver.routeFileAccess(&sim, [this](const std::string& name) { return sim.connect(name); });
        sim.addServer("ALPHA");
        sim.addFile("ALPHA", "SALES", "CUSTOMERS");
        sim.addFile("ALPHA", "SALES", "ORDERS");
        sim.putItem("ALPHA", "SALES", "CUSTOMERS", "1", m("Smith^London"));
        sim.putItem("ALPHA", "SALES", "CUSTOMERS", "2", m("Jones^Paris]Lyon"));
        sim.putItem("ALPHA", "SALES", "ORDERS", "100", "order");
    }

    // Moves the clock a yield at a time until pred holds (at most a long
    // while of clock time).
    template <class Pred> void runUntil(Pred pred, int64_t maxMs = 10 * 60 * 1000) {
        // pred is checked before each step, so a condition that already holds advances nothing. A
        // condition that never holds stops after maxMs of clock time, and the caller's EXPECT then
        // reports it.
        for (int64_t t = 0; !pred() && t < maxMs; t += PlanLib::kYieldMs)
            clock.advance(PlanLib::kYieldMs);
    }
    // Starts the member with a callback that stores the code, then runs the clock until it
    // arrives. -9999 is returned only when the callback never ran, a code that no test expects.
    int16_t call(const std::function<void(Plan::Done)>& start) {
        std::optional<int16_t> result;
        start([&](int16_t r) { result = r; });
        runUntil([&] { return result.has_value(); });
        EXPECT_TRUE(result.has_value());
        return result.value_or(-9999);
    }
    // Works like call for members that answer with a code and optional text; the text stays
    // nullopt where the member gives none.
    Text callText(const std::function<void(Plan::TextDone)>& start) {
        std::optional<Text> result;
        start([&](int16_t r, std::optional<std::string> d) { result = Text{r, d}; });
        runUntil([&] { return result.has_value(); });
        EXPECT_TRUE(result.has_value());
        return result.value_or(Text{-9999, std::nullopt});
    }
    // Opens a file for the given object and waits for the code; the server defaults to ALPHA, the
    // one the fixture sets up.
    int16_t open(Plan& who, const std::string& acct, const std::string& file,
                 const std::string& svr = "ALPHA") {
        return call([&](auto done) { who.FileOpen(svr, acct, file, done); });
    }
    // Gives -1 while file access has no client. PLCB ranges computed from it are then meaningless,
    // so it is read only after an open.
    int16_t fileClient() { return lib.fileIO().client().value_or(-1); }

    ManualClock clock;
    PlanDriverDouble driver;
    SimPickServer sim;
    // The members are built in declaration order, so lib needs driver and clock declared before
    // it. They are destroyed in reverse, so a ends before lib and its end still finds the shared
    // part alive.
    PlanLib lib{driver, clock};
    Plan a{lib};
};

TEST_F(PlanFileAccessTest, FilesItemsSelectListsAndRemoteCallsEndToEnd) {
    // The subroutine prefixes p1 with a value and appends to p2. RPC(r, "TOTAL", "7", "x^y") must
    // therefore come back as p1 "sum]7" and d "x^y!".
    sim.addSubroutine("ALPHA", "TOTAL", [](std::string& p1, std::string& p2) {
        p1 = m("sum]") + p1;
        p2 += "!";
    });
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    ASSERT_EQ(f, 1);
    // One file-access connection of type 11, no host port, local port 0,
    // from the file-access client; the look-up's PLCB went back.
    ASSERT_EQ(driver.opened().size(), 1u);
    const auto& o = driver.opened().front();
    EXPECT_EQ(o.type, 11);
    EXPECT_EQ(o.hostPort, -1);
    EXPECT_EQ(o.localPort, 0);
    // The double hands out 64 PLCBs per client starting at kFirstPlcb. For client 1 the
    // file-access connection must lie in kFirstPlcb+64 up to kFirstPlcb+127.
    const int16_t first = PlanDriverDouble::kFirstPlcb + fileClient() * 64;
    EXPECT_GE(o.plcb, first);
    EXPECT_LT(o.plcb, first + 64);
    EXPECT_EQ(driver.livePlcbs().size(), 1u);
    EXPECT_EQ(driver.namesLookedUp(), std::vector<std::string>{"ALPHA"});
    EXPECT_EQ(sim.commands().back(), m("PICK OPEN]SALES\\CUSTOMERS"));

    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "1", done); }), Text(0, m("Smith^London")));
    // A missing item answers 1 with an empty text, not nullopt.
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(f, "9", done); }), Text(1, ""));
    EXPECT_EQ(call([&](auto done) { a.ItemWrite(f, "7", m("New^Rome"), done); }), 0);
    EXPECT_EQ(sim.item("ALPHA", "SALES", "CUSTOMERS", "7"), m("New^Rome"));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadv(f, "2", 2, done); }), Text(0, m("Paris]Lyon")));

    const int16_t s = call([&](auto done) { a.SelectOpen(f, done); });
    ASSERT_GT(s, 0);
    // ReadNext takes up to two ids per call as attributes: "1^2", then "7" (item 7 was just
    // written), then 3 at the end of the list.
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s, 2, done); }), Text(0, m("1^2")));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s, 2, done); }), Text(0, "7"));
    EXPECT_EQ(callText([&](auto done) { a.ItemReadNext(s, 2, done); }).first, 3);
    // A list that reached its end has lost its number, so closing it is a bad handle and not a
    // close on the host.
    EXPECT_EQ(call([&](auto done) { a.SelectClose(s, done); }), zel::plan::kBadHandle);

    // The RPC account with no file name opens no file on the host, but it still holds an entry on
    // ALPHA's connection.
    const int16_t r = open(a, "RPC", "");
    std::optional<std::pair<int16_t, std::optional<zel::plan::PlanFileIO::RpcOut>>> got;
    a.RPC(r, "TOTAL", "7", m("x^y"), [&](int16_t res, auto out) { got.emplace(res, out); });
    runUntil([&] { return got.has_value(); });
    ASSERT_TRUE(got && got->second);
    EXPECT_EQ(got->first, 0);
    EXPECT_EQ(got->second->p1, m("sum]7"));
    EXPECT_EQ(got->second->d, m("x^y!"));
    // The RPC account shares the server's one connection.
    EXPECT_EQ(driver.opened().size(), 1u);

    EXPECT_EQ(call([&](auto done) { a.FileClose(f, done); }), 0);
    EXPECT_EQ(call([&](auto done) { a.FileClose(r, done); }), 0);
    // The close of the connection outlives the FileClose reply. The test waits for the lib's waits
    // to drain before it checks the host and the driver.
    runUntil([&] { return !lib.waiting(); });
    EXPECT_EQ(sim.openConnections(), 0);
    EXPECT_EQ(driver.closed(), std::vector<int16_t>{o.plcb});
    EXPECT_TRUE(driver.livePlcbs().empty());
}

// The first start fills in TimeOut (40) and LongTimeout (120) but keeps the ShortTimeout of 5 set
// before it.
TEST_F(PlanFileAccessTest, TheFirstStartGivesTheWindowsTheirDefaultsWhereUnset) {
    lib.ShortTimeout = 5;
    open(a, "SALES", "CUSTOMERS");
    EXPECT_EQ(lib.ShortTimeout, 5);
    EXPECT_EQ(lib.TimeOut, 40);
    EXPECT_EQ(lib.LongTimeout, 120);
    // Only the first start: a window set to 0 later stays 0.
    lib.TimeOut = 0;
    Plan b{lib};
    open(b, "SALES", "ORDERS");
    EXPECT_EQ(lib.TimeOut, 0);
}

TEST_F(PlanFileAccessTest, TwoOverlappingReadsEachGetTheirOwnItem) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    // With three-byte reads both replies arrive in pieces, and each callback must still get its
    // own item.
    sim.setReadChunk(3); // replies arrive in small pieces
    std::optional<Text> one, two;
    a.ItemRead(f, "1", [&](int16_t r, auto d) { one = Text{r, d}; });
    a.ItemRead(f, "2", [&](int16_t r, auto d) { two = Text{r, d}; });
    runUntil([&] { return one && two; });
    EXPECT_EQ(one, Text(0, m("Smith^London")));
    EXPECT_EQ(two, Text(0, m("Jones^Paris]Lyon")));
}

TEST_F(PlanFileAccessTest, TwoOpensShareAConnectionThatIsStillBeingOpened) {
    // The driver holds the open for a while, so the second FileOpen finds the connection still
    // being opened and joins it. The result is one driver open, one connect, and files 1 and 2 on
    // the same host entry.
    driver.openWaits(5);
    std::optional<int16_t> f1, f2;
    a.FileOpen("ALPHA", "SALES", "CUSTOMERS", [&](int16_t r) { f1 = r; });
    a.FileOpen("ALPHA", "SALES", "ORDERS", [&](int16_t r) { f2 = r; });
    EXPECT_FALSE(f1 || f2); // the open is still waiting for the driver
    runUntil([&] { return f1 && f2; });
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 2);
    EXPECT_EQ(driver.opened().size(), 1u);
    EXPECT_EQ(sim.connectsMade(), 1);
    EXPECT_EQ(lib.fileIO().files()[1].host, lib.fileIO().files()[2].host);
    EXPECT_EQ(callText([&](auto done) { a.ItemRead(2, "100", done); }), Text(0, "order"));
}

TEST_F(PlanFileAccessTest, AFailedOpenFailsTheOpensWaitingForTheSameConnection) {
    driver.openWaits(5);
    // The open that both FileOpens wait on fails with -40. Both get that code, and no PLCB stays
    // allocated.
    driver.failOpen(-40);
    std::optional<int16_t> f1, f2;
    a.FileOpen("ALPHA", "SALES", "CUSTOMERS", [&](int16_t r) { f1 = r; });
    a.FileOpen("ALPHA", "SALES", "ORDERS", [&](int16_t r) { f2 = r; });
    runUntil([&] { return f1 && f2; });
    EXPECT_EQ(f1, -40);
    EXPECT_EQ(f2, -40);
    EXPECT_TRUE(driver.livePlcbs().empty());
    // The server's entry went with it: the next open tries again.
    EXPECT_EQ(open(a, "SALES", "ORDERS"), 1);
}

TEST_F(PlanFileAccessTest, OpenFailuresOfTheServerLookUp) {
    // Two records named TWIN make the name ambiguous. RAWONLY's record is built with 1 instead of
    // 2 and lacks the capability file access needs.
    driver.addServer(PlanDriverDouble::makeRecord("TWIN", 2));
    driver.addServer(PlanDriverDouble::makeRecord("TWIN", 2));
    driver.addServer(PlanDriverDouble::makeRecord("RAWONLY", 1));
    struct Case {
        const char* server;
        std::function<void()> arrange;
        int16_t result;
    } cases[] = {
        {"NOBODY", [] {}, zel::net::kPlanServerNotFound},
        {"TWIN", [] {}, zel::net::kPlanInvalidServerName},
        {"RAWONLY", [] {}, zel::net::kPlanNoCapability},
        {"ALPHA", [this] { driver.failFindServers(-12); }, -12},
        {"ALPHA", [this] { driver.failAllocPlcb(-31); }, -31},
    };
    // arrange runs before each open, so each driver failure applies to that case's look-up.
    // Afterwards nothing may stay allocated or opened, and host entry 1 is absent or free.
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(open(a, "SALES", "CUSTOMERS", c.server), c.result) << c.server;
        EXPECT_TRUE(driver.livePlcbs().empty()) << c.server;
        EXPECT_TRUE(driver.opened().empty()) << c.server;
        EXPECT_TRUE(lib.fileIO().hosts().size() <= 1 || !lib.fileIO().hosts()[1].inUse);
    }
}

TEST_F(PlanFileAccessTest, ASecondObjectStartingFileAccessClosesTheFirstObjectsFiles) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    ASSERT_EQ(f, 1);
    const int16_t firstClient = fileClient();
    // The file's host handle is kept to look for its PICK CLOSE once b has started.
    const std::string handle = lib.fileIO().files()[f].handle;
    Plan b{lib};
    // b's start closes a's file on the host, ends a's client with the driver, and gives b's file
    // number 1 again.
    EXPECT_EQ(open(b, "SALES", "ORDERS"), 1);
    EXPECT_NE(std::find(sim.commands().begin(), sim.commands().end(), m("PICK CLOSE]") + handle),
              sim.commands().end());
    EXPECT_NE(std::find(driver.termedClients().begin(), driver.termedClients().end(), firstClient),
              driver.termedClients().end());
    EXPECT_EQ(sim.openFiles(), 1u);
    // The shared table now holds b's file under the number a had.
    EXPECT_EQ(lib.fileIO().files()[1].fileName, "ORDERS");
}

TEST_F(PlanFileAccessTest, TheObjectThatStartedFileAccessEndsItWhenItGoes) {
    auto owner = std::make_unique<Plan>(lib);
    Plan other{lib};
    ASSERT_EQ(open(*owner, "SALES", "CUSTOMERS"), 1);
    const int16_t client = fileClient();
    const int16_t plcb = driver.opened().front().plcb;

    // An object that did not start it leaves it alone.
    { Plan bystander{lib}; }
    EXPECT_TRUE(lib.fileIO().started());

    owner.reset();
    // Ending file access is itself asynchronous. The clock runs until the client is cleared and
    // the lib's waits have drained.
    runUntil([&] { return !lib.fileIO().client() && !lib.waiting(); });
    EXPECT_FALSE(lib.fileIO().client());
    EXPECT_EQ(driver.termedClients().back(), client);
    EXPECT_EQ(driver.closed(), std::vector<int16_t>{plcb});
    EXPECT_EQ(sim.openFiles(), 0u);
    EXPECT_EQ(sim.openConnections(), 0);
    // Another object's members find no file any more.
    EXPECT_EQ(call([&](auto done) { other.FileClose(1, done); }), zel::plan::kBadHandle);
}

TEST_F(PlanFileAccessTest, AnObjectGoingWhileItsOpenWaitsEndsTheOpenAndTheConnection) {
    driver.openWaits(5);
    std::optional<int16_t> result;
    {
        // The object is destroyed while the driver still holds its open.
        Plan gone{lib};
        gone.FileOpen("ALPHA", "SALES", "CUSTOMERS", [&](int16_t r) { result = r; });
    }
    runUntil([&] { return !lib.waiting() && !lib.fileIO().client(); });
    // The open's callback still runs, with kNotInitialised. The connection the driver finished
    // opening is closed again and no command reaches the host.
    EXPECT_EQ(result, zel::plan::kNotInitialised);
    // The connection the driver opened after all is closed again.
    EXPECT_EQ(driver.opened().size(), 1u);
    EXPECT_EQ(driver.closed().size(), 1u);
    EXPECT_EQ(sim.openConnections(), 0);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_EQ(lib.busy().depth(), 0);
}

TEST_F(PlanFileAccessTest, TheSharedPartGoingWithFileAccessOpenGivesTheClientBack) {
    // The test owns a PlanLib of its own here so that it can destroy it before the close it
    // started has finished.
    auto own = std::make_unique<PlanLib>(driver, clock);
    auto user = std::make_unique<Plan>(*own);
    std::optional<int16_t> f;
    user->FileOpen("ALPHA", "SALES", "CUSTOMERS", [&](int16_t r) { f = r; });
    runUntil([&] { return f.has_value(); });
    ASSERT_EQ(f, 1);
    const int16_t client = own->fileIO().client().value_or(-1);
    // The object's end starts closing; the program ends before it is done.
    user.reset();
    own.reset();
    // The driver has the client back as soon as the lib is gone, without the clock moving.
    EXPECT_EQ(driver.liveClients().count(client), 0u);
    // Any wait still scheduled must not touch the destroyed lib or object.
    clock.advance(1000); // nothing is left to run
}

TEST_F(PlanFileAccessTest, ConnOpenWithANegativeHandleUsesTheFileAccessClient) {
    driver.addServer(PlanDriverDouble::makeRecord("RAW", 1));
    auto connOpen = [&](int16_t handle) {
        std::optional<int16_t> result;
        // Asks for a raw connection of type 2 with host port -1 and local port 0; -1 as the handle
        // means the file-access client.
        a.ConnOpen(handle, "RAW", 2, -1, 0, [&](int16_t r, int16_t) { result = r; });
        runUntil([&] { return result.has_value(); });
        return result.value_or(-9999);
    };
    // Not started: the setup is invalid, and nothing is allocated.
    EXPECT_EQ(connOpen(-1), zel::net::kPlanInvalidSetup);
    EXPECT_TRUE(driver.livePlcbs().empty());

    open(a, "SALES", "CUSTOMERS");
    const int16_t p = connOpen(-1);
    const int16_t first = PlanDriverDouble::kFirstPlcb + fileClient() * 64;
    EXPECT_GE(p, first);
    EXPECT_LT(p, first + 64);
    // The connection is recorded among a's open connections, with a PLCB in the file-access
    // client's range.
    EXPECT_EQ(a.openConnections().back(), p);

    // A failed start leaves the client unset: -100 again.
    Plan b{lib};
    // b's start closes a's access and then fails at the driver's memory set-up, so no client
    // remains for a negative handle.
    driver.failInitMem(-21);
    EXPECT_EQ(open(b, "SALES", "ORDERS"), zel::plan::kNotInitialised);
    EXPECT_EQ(connOpen(-1), zel::net::kPlanInvalidSetup);
}

TEST_F(PlanFileAccessTest, HostCountSizesTheFileAccessClient) {
    // HostCnt sets how many hosts the file-access client is created with; the driver reports 3
    // back for it.
    a.HostCnt(3);
    open(a, "SALES", "CUSTOMERS");
    int16_t count = 0, ignored = 0, first = 0;
    driver.plan_get_client_info(fileClient(), &count, &ignored, &first);
    EXPECT_EQ(count, 3);

    Plan big{lib};
    big.HostCnt(1024);
    // A host count of 1024 makes FileOpen throw right away instead of answering through the
    // callback.
    EXPECT_THROW(big.FileOpen("ALPHA", "SALES", "ORDERS", [](int16_t) {}), zel::ZelError);
}

TEST_F(PlanFileAccessTest, FileAccessWaitsBehindAnotherObjectsWaitWhileBusyFlgIsSet) {
    const int16_t f = open(a, "SALES", "CUSTOMERS");
    const size_t before = sim.commands().size();
    Plan b{lib};
    // With BusyFlg set on b, b's server look-up holds the shared wait. a's read is queued until
    // the look-up, delayed by the driver, has answered.
    b.BusyFlg(1);
    driver.findServersWaits(5);
    std::vector<std::string> order;
    b.GetServers("ALPHA", [&](int16_t) { order.push_back("servers"); });
    a.ItemRead(f, "1", [&](int16_t r, auto) { order.push_back("read " + std::to_string(r)); });
    EXPECT_EQ(sim.commands().size(), before); // held: nothing written yet
    runUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"servers", "read 0"}));
}

TEST_F(PlanFileAccessTest, ErrorTextsIncludeTheClientsOwnCodes) {
    driver.setErrorText(-5, "Driver says no.");
    struct Case {
        int16_t code;
        const char* text;
    } cases[] = {
        {zel::plan::kBadArgument, "[PLAN KX] Invalid command argument."},
        {zel::net::kPlanInvalidSetup, "[PLAN KX] Invalid PicLan PL_INIT setup."},
        {zel::net::kPlanBadHandle, "[PLAN KX] Bad KX handle."},
        {-5, "Driver says no."},
    };
    // The client's own negative codes get texts starting with "[PLAN KX]"; other codes such as -5
    // take the driver's text.
    for (const Case& c : cases)
        EXPECT_EQ(a.ErrorStr(c.code), c.text) << c.code;
}

TEST_F(PlanFileAccessTest, TextMembersAreTheTextFunctions) {
    const std::string s = m("a^b]c\\d^e");
    EXPECT_EQ(a.Count(s, m("^")), 2);
    EXPECT_EQ(a.DCount(s, m("^")), 3);
    EXPECT_EQ(a.DCount("", m("^")), 0);
    EXPECT_EQ(a.DynExtract(s, 2, 2, 2), "d");
    EXPECT_EQ(a.DynReplace(s, "X", 3, 0, 0), m("a^b]c\\d^X"));
    EXPECT_EQ(a.DynDelete(s, 1, 0, 0), m("b]c\\d^e"));
    EXPECT_EQ(a.ConvAMtoCRLF(m("x^y")), "x\r\ny");
    std::string residual;
    // With an odd count of digits the last digit "4" is kept in residual for the next call.
    EXPECT_EQ(a.ConvHexToBin("41424", residual), "AB");
    EXPECT_EQ(residual, "4");
    zel::plan::StrArray pieces{"ab", "c"};
    EXPECT_EQ(a.StrArrayLen(pieces), 3u);
}

} // namespace
