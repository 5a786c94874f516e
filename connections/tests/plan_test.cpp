// The PicLan client object against the driver double on the manual clock:
// handles and tags, server look-ups and their codes, opening with its
// capability check and raw record, the checks of connection numbers, the
// waits as yields (and BusyFlg holding other work back), the long window,
// configuration, version and error texts, and what the driver returns
// clamped.
#include "connections/Plan.h"
#include "connections/tests/PlanDriverDouble.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zel::net;
using zeltest::ManualClock;
using zeltest::PlanDriverDouble;

namespace {

// result stays empty until ConnOpen's callback runs, which can be inside the call or only after
// the clock has moved; port is the second value that callback passes.
struct Opened {
    std::optional<int16_t> result;
    int16_t port = 0;
};

// Members are built in declaration order, so clock and driver exist before lib takes them, and lib
// before plan takes it; reordering them would hand unbuilt objects to the constructors.
class PlanTest : public ::testing::Test {
protected:
    // The double's delays (openWaits, closeWaits, busyFor) then count on the same manual clock
    // that the library yields on, so advancing clock moves both.
    PlanTest() { driver.setClock(&clock); }

    // ConnOpen as the host calls it; the result as far as it has come (it
    // goes on filling in as the clock moves).
    const Opened& open(const std::string& name, int16_t Tp = 2) {
        // Cleared first so that an earlier open's result cannot show through; the returned
        // reference keeps filling in as later clock steps run the callback.
        opened_ = Opened{};
        // Host port -1 and local port 99 are passed through unchanged;
        // ConnOpenOpensTheOneServerWithItsRawRecord checks that they reach plan_open as given.
        plan.ConnOpen(handle(), name, Tp, -1, 99, [this](int16_t r, int16_t port) {
            opened_.result = r;
            opened_.port = port;
        });
        return opened_;
    }
    int16_t handle() {
        // The handle is allocated on first use and then reused, so every open in one test shares
        // one client; its number is also what DeallocHandle is later given.
        if (!handle_)
            handle_ = plan.AllocHandle(1);
        return *handle_;
    }
    int16_t openOne(const std::string& name = "HOST") {
        // A capability byte of 1 is accepted for the default type 2 and refused for type 11 (see
        // the look-up cases), so this server can be opened.
        driver.addServer(PlanDriverDouble::makeRecord(name, 1));
        const Opened& o = open(name);
        // The double has no waits set here, so the open must finish inside the call; -999 marks
        // the case where it did not.
        EXPECT_TRUE(o.result);
        return o.result.value_or(-999);
    }

    ManualClock clock;
    PlanDriverDouble driver;
    PlanLib lib{driver, clock};
    Plan plan{lib};
    std::optional<int16_t> handle_;
    Opened opened_;
};

// Each refusal costs one plan_init_mem call: two refused tags plus the accepted one make 3. The
// handle number is 0, its index in the list, not the tag. The 16 plan_get_client_info calls are
// the client table read once, one call per client.
TEST_F(PlanTest, AllocHandleTriesTheNextTagWhileTheDriverSaysTheTagIsInUse) {
    driver.takeTag(PlanLib::kFirstTag);
    driver.takeTag(PlanLib::kFirstTag + 1);
    const int16_t h = plan.AllocHandle(1);
    EXPECT_EQ(h, 0);
    // Two refusals, then the client; then the 16 clients' information.
    EXPECT_EQ(driver.callCount("plan_init_mem"), 3);
    EXPECT_EQ(driver.callCount("plan_get_client_info"), 16);
}

// 256 calls means every tag from kFirstTag to kLastTag was tried once. When all are refused, the
// last refusal code is returned as it stands and no client information is read.
TEST_F(PlanTest, AllocHandleGivesTheDriversCodeWhenEveryTagIsTaken) {
    for (int tag = PlanLib::kFirstTag; tag <= PlanLib::kLastTag; ++tag)
        driver.takeTag(static_cast<int16_t>(tag));
    EXPECT_EQ(plan.AllocHandle(1), PlanDriverDouble::kTagInUse);
    EXPECT_EQ(driver.callCount("plan_init_mem"), 256);
    EXPECT_EQ(driver.callCount("plan_get_client_info"), 0);
}

// 15 handles succeed; the sixteenth obtains a client from the driver before failing, so that
// client (number 15) must be returned to the driver.
TEST_F(PlanTest, FifteenHandlesAtMostAndTheSixteenthClientGoesBack) {
    // The double has 16 clients: 15 handles fill the list.
    for (int i = 0; i < 15; ++i)
        EXPECT_GE(plan.AllocHandle(1), 0);
    // try/catch instead of EXPECT_THROW so that the error's number can be checked as well as its
    // type.
    try {
        plan.AllocHandle(1);
        FAIL() << "the sixteenth handle must raise the subscript error";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.number(), zel::kErrSubscript);
    }
    EXPECT_EQ(driver.termedClients(), std::vector<int16_t>{15});
    EXPECT_EQ(driver.liveClients().size(), 15u);
}

// The PLCB count is checked before any tag is tried, so the driver is never called.
TEST_F(PlanTest, AllocHandleOfMoreThan1023PlcbsIsAnOverflow) {
    EXPECT_THROW(plan.AllocHandle(1024), zel::ZelError);
    EXPECT_EQ(driver.callCount("plan_init_mem"), 0);
}

TEST_F(PlanTest, ClientsTableReadsOnFirstUseAndChecksItsIndex) {
    // Client 3 then reports a count of 12 with its first PLCB at 300.
    driver.claimClientInfo(3, 12, 300);
    EXPECT_EQ(plan.ClientsCnt(3), 12);
    EXPECT_EQ(plan.ClientsStart(3), 300);
    EXPECT_EQ(driver.callCount("plan_get_client_info"), 16); // once, not per member
    // Indices outside 0..15 throw rather than returning 0, unlike the 1-based server fields
    // further down.
    for (int16_t bad : {int16_t{-1}, int16_t{16}}) {
        EXPECT_THROW(plan.ClientsCnt(bad), zel::ZelError) << bad;
        EXPECT_THROW(plan.ClientsStart(bad), zel::ZelError) << bad;
    }
}

TEST_F(PlanTest, ClientInformationFromTheDriverIsClamped) {
    // Negative counts and first PLCBs are none.
    driver.claimClientInfo(2, -5, -7);
    EXPECT_EQ(plan.ClientsCnt(2), 0);
    EXPECT_EQ(plan.ClientsStart(2), 0);
    // A range running past the 16-bit numbers ends at the last one: the
    // handle's connections are still found in it.
    driver.claimClientInfo(0, 32767, 32000);
    const int16_t h = plan.AllocHandle(1);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(plan.ClientsStart(0), 32000);
}

// ---- Server look-up and ConnOpen -------------------------------------------

struct LookupCase {
    const char* what;
    // Each pair is a server's name and its capability byte.
    std::vector<std::pair<const char*, unsigned char>> servers;
    // The connection type asked of ConnOpen, checked against the capability byte.
    int16_t Tp;
    int16_t expected;
};

// Every case ends in a look-up code before any plan_open, with the look-up's temporary PLCB and
// client handed back.
TEST_F(PlanTest, ConnOpenChecksTheServersFoundAndTheirCapabilities) {
    const LookupCase cases[] = {
        {"no server of the name", {{"OTHER", 1}}, 2, kPlanServerNotFound},
        {"two servers of the name", {{"HOST", 1}, {"HOST", 3}}, 2, kPlanInvalidServerName},
        {"file access only", {{"HOST", 2}}, 2, kPlanNoCapability},
        {"raw only, asked for file access", {{"HOST", 1}}, 11, kPlanNoCapability},
        {"an unknown type never matches", {{"HOST", 255}}, 5, kPlanNoCapability},
    };
    for (const LookupCase& c : cases) {
        // A fresh double, library and object per case, so servers from one case do not carry into
        // the next.
        PlanDriverDouble d;
        PlanLib l(d, clock);
        Plan p(l);
        for (auto [name, caps] : c.servers)
            d.addServer(PlanDriverDouble::makeRecord(name, caps));
        std::optional<int16_t> result;
        // The result is read straight after the call: none of these cases waits, so the callback
        // has already run.
        p.ConnOpen(p.AllocHandle(1), "HOST", c.Tp, -1, 99, [&](int16_t r, int16_t) { result = r; });
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(d.callCount("plan_open"), 0) << c.what;
        // The temporary PLCB and client are back; only the handle's client
        // is left.
        EXPECT_EQ(d.livePlcbs().size(), 0u) << c.what;
        EXPECT_EQ(d.liveClients().size(), 1u) << c.what;
        // Every look-up code is one of the library's own, and its text carries the 9-character
        // "[PLAN KX]" prefix (see ErrorTexts).
        EXPECT_EQ(p.ErrorStr(c.expected).substr(0, 9), "[PLAN KX]") << c.what;
    }
}

TEST_F(PlanTest, ConnOpenOpensTheOneServerWithItsRawRecord) {
    // Capability 3, serial 123456 and version 0x02010009, the same argument order that
    // ServerFieldsAndTheirIndexChecks reads back.
    const auto record = PlanDriverDouble::makeRecord("HOST", 3, 123456, 0x02010009);
    driver.addServer(record);
    driver.setOpenPort(777);
    const Opened& o = open("HOST");
    ASSERT_TRUE(o.result);
    EXPECT_GE(*o.result, 0);
    EXPECT_EQ(o.port, 777);
    ASSERT_EQ(driver.opened().size(), 1u);
    const auto& opened = driver.opened().front();
    // The connection number the callback reports is the PLCB number that plan_open was given.
    EXPECT_EQ(opened.plcb, *o.result);
    EXPECT_EQ(opened.type, 2);
    EXPECT_EQ(opened.hostPort, -1);
    EXPECT_EQ(opened.localPort, 99);
    // The record went through the client's form and back unchanged.
    EXPECT_EQ(opened.record, record);
    EXPECT_EQ(driver.namesLookedUp(), std::vector<std::string>{"HOST"});
}

TEST_F(PlanTest, ConnOpenFailureReleasesItsPlcbAndGivesTheDriversCode) {
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 1));
    // The next plan_open returns -42.
    driver.failOpen(-42);
    const Opened& o = open("HOST");
    EXPECT_EQ(o.result, -42);
    EXPECT_TRUE(driver.livePlcbs().empty());
    // Connection 0 stays in the list even though no open succeeded, matching
    // ConnectionZeroIsAlwaysAccepted.
    EXPECT_EQ(plan.openConnections(), std::vector<int16_t>{0});
}

TEST_F(PlanTest, ANegativeHandleNeedsFileAccessWhichHasNotStarted) {
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 1));
    std::optional<int16_t> result;
    // Handle -1 is refused with kPlanInvalidSetup before any look-up begins.
    plan.ConnOpen(-1, "HOST", 2, -1, 99, [&](int16_t r, int16_t) { result = r; });
    EXPECT_EQ(result, kPlanInvalidSetup);
}

TEST_F(PlanTest, OnlyALookupClientActuallyObtainedIsReleased) {
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 1));
    const int16_t h = handle();
    // The handle is taken first, so only the look-up's own client fails here.
    driver.failInitMem(-55); // the temporary client cannot be had
    std::optional<int16_t> result;
    plan.ConnOpen(h, "HOST", 2, -1, 99, [&](int16_t r, int16_t) { result = r; });
    EXPECT_EQ(result, -55);
    // No client was obtained, so nothing is terminated, and lookupClient returns to its empty
    // value of -1.
    EXPECT_TRUE(driver.termedClients().empty());
    EXPECT_EQ(lib.lookupClient, -1);

    // The client came but its PLCB did not: the client goes back, once.
    driver.failAllocPlcb(-56);
    plan.ConnOpen(h, "HOST", 2, -1, 99, [&](int16_t r, int16_t) { result = r; });
    EXPECT_EQ(result, -56);
    EXPECT_EQ(driver.termedClients().size(), 1u);
    EXPECT_EQ(lib.lookupClient, -1);
}

TEST_F(PlanTest, ServerFieldsAndTheirIndexChecks) {
    // Version 0x01020304 and serial 0 for the first server; version 0x0A000001 and serial 99 for
    // the second.
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 3, 0, 0x01020304));
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 1, 99, 0x0A000001));
    std::optional<int16_t> n;
    plan.GetServers("HOST", [&](int16_t r) { n = r; });
    ASSERT_EQ(n, 2);
    // Server indices start at 1, not 0.
    EXPECT_EQ(plan.ServersName(1), "HOST");
    EXPECT_EQ(plan.ServersCap(1), 3);
    EXPECT_EQ(plan.ServersImm(1), "101112131415");
    EXPECT_EQ(plan.ServersNet(1), "A0A1A2A3");
    EXPECT_EQ(plan.ServersNode(1), "F0F1F2F3F4F5");
    EXPECT_EQ(plan.ServersSocket(1), "12EF");
    EXPECT_EQ(plan.ServersVer(1), "1.2.3.4");
    EXPECT_EQ(plan.ServersSn(1), 0); // serial 0 is kept as empty
    EXPECT_EQ(plan.ServersSn(2), 99);
    EXPECT_EQ(plan.ServersVer(2), "10.0.0.1");
    // Out-of-range indices give an empty text or 0 rather than throwing.
    for (int16_t bad : {int16_t{0}, int16_t{3}, int16_t{-1}}) {
        EXPECT_EQ(plan.ServersName(bad), "") << bad;
        EXPECT_EQ(plan.ServersSn(bad), 0) << bad;
        EXPECT_EQ(plan.ServersCap(bad), 0) << bad;
    }
    // A failed look-up leaves no servers.
    driver.failFindServers(-9);
    plan.GetServers("HOST", [&](int16_t r) { n = r; });
    EXPECT_EQ(n, -9);
    EXPECT_EQ(plan.serverCount(), 0);
    EXPECT_EQ(plan.ServersName(1), "");
}

TEST_F(PlanTest, AServerCountFromTheDriverIsClampedAndRecordsAreTakenAt38Bytes) {
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 1));
    driver.claimServerCount(32767);
    std::optional<int16_t> n;
    plan.GetServers("HOST", [&](int16_t r) { n = r; });
    // A claimed count of 32767 is cut to kMaxServers, and exactly that many plan_get_server calls
    // follow.
    EXPECT_EQ(n, PlanLib::kMaxServers);
    EXPECT_EQ(driver.callCount("plan_get_server"), PlanLib::kMaxServers);
    EXPECT_EQ(plan.ServersName(1), "HOST");
    // The records the driver did not have are its noise, read as 38 bytes:
    // the name of ten 0xA5 bytes has no NUL and stops at ten.
    EXPECT_EQ(plan.ServersName(2), std::string(10, '\xA5'));
}

TEST(PlanRecord, RawRecordRoundTrip) {
    PlanDriverDouble::Record raw{};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(i * 7 + 1);
    raw[19] = 0;
    raw[25] = 0; // the name ends at its NUL; the rest of the field is padding
    for (size_t i = 26; i < 30; ++i)
        raw[i] = 0;
    const PlanServer s = planServerFromRaw(raw);
    // The name ends at raw[25]: the five nonzero bytes before it, with the zero at raw[19] just
    // ahead of them.
    EXPECT_EQ(s.name.size(), 5u);
    EXPECT_EQ(planServerToRaw(s), raw);
}

TEST(PlanRecord, VersionTexts) {
    EXPECT_EQ(planVersionText(0x01020304), "1.2.3.4");
    // 0xFF00FE01 exceeds int32_t's maximum, hence the casts; the bytes are written from most to
    // least significant, each in decimal.
    EXPECT_EQ(planVersionText(static_cast<int32_t>(0xFF00FE01)), "255.0.254.1");
    EXPECT_EQ(planVersionValue("1.2.3.4"), 0x01020304);
    EXPECT_EQ(planVersionValue("255.0.254.1"), static_cast<int32_t>(0xFF00FE01));
}

TEST(PlanRecord, DriverTypeNames) {
    const std::pair<int16_t, const char*> cases[] = {
        {0, "No Driver Loaded"},
        {6, "Win32"},
        {9, "DEC 21140 PCI"},
        {10, "Undefined Driver tp = 0xA"},
        {12, "Undefined Driver tp = 0xC"},
        {-1, "Undefined Driver tp = 0xFFFF"},
    };
    for (auto [type, name] : cases)
        EXPECT_EQ(planDriverTypeName(type), name) << type;
}

// ---- Connection numbers -----------------------------------------------------

TEST_F(PlanTest, AConnectionNumberNeverOpenedIsABadHandle) {
    // The read must leave its buffer untouched when the handle is refused.
    std::string s = "unchanged";
    EXPECT_EQ(plan.ConnRead(7, s), kPlanBadHandle);
    EXPECT_EQ(s, "unchanged");
    EXPECT_EQ(plan.ConnWrite(7, "x"), kPlanBadHandle);
    std::optional<int16_t> r;
    plan.ConnWriteBlock(7, "x", [&](int16_t v, size_t) { r = v; });
    EXPECT_EQ(r, kPlanBadHandle);
    r.reset();
    plan.ConnClose(7, [&](int16_t v) { r = v; });
    EXPECT_EQ(r, kPlanBadHandle);
    // These three return nothing; the empty driver call list below is their only check.
    plan.ConnBreak(7);
    plan.ConnXoff(7);
    plan.ConnXon(7);
    // None of them reached the driver.
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_EQ(plan.ErrorStr(kPlanBadHandle), "[PLAN KX] Bad KX handle.");
}

TEST_F(PlanTest, ConnectionZeroIsAlwaysAccepted) {
    std::string s;
    // Connection 0 is accepted without any open, and the read goes to PLCB 0.
    driver.queueRead("abc");
    EXPECT_EQ(plan.ConnRead(0, s), 3);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(driver.readPlcbs(), std::vector<int16_t>{0});
}

TEST_F(PlanTest, ConnReadTakesAtMostTheBufferWhateverTheDriverClaims) {
    const int16_t p = openOne();
    // The double hands out 10 bytes but claims 4000; the result is cut to PLAN_READ_SIZE, and the
    // rest of the buffer comes back as zero bytes.
    driver.queueRead(std::string(10, 'z'), 0, 4000);
    std::string s;
    EXPECT_EQ(plan.ConnRead(p, s), PLAN_READ_SIZE);
    ASSERT_EQ(s.size(), static_cast<size_t>(PLAN_READ_SIZE));
    EXPECT_EQ(s.substr(0, 10), std::string(10, 'z'));
    EXPECT_EQ(s.substr(10), std::string(PLAN_READ_SIZE - 10, '\0'));
    // Nothing and errors leave s empty.
    driver.queueReadError(-5);
    EXPECT_EQ(plan.ConnRead(p, s), -5);
    EXPECT_EQ(s, "");
}

TEST_F(PlanTest, ClosedConnectionsAreBadHandles) {
    const int16_t p = openOne();
    std::optional<int16_t> r;
    plan.ConnClose(p, [&](int16_t v) { r = v; });
    // A close that succeeds reports 1 and passes the connection to plan_close.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(driver.closed(), std::vector<int16_t>{p});
    std::string s;
    EXPECT_EQ(plan.ConnRead(p, s), kPlanBadHandle);
}

TEST_F(PlanTest, DeallocHandleClosesTheConnectionsInItsRangeWithoutTheDriver) {
    const int16_t p = openOne();
    // The handle's connection is forgotten without any plan_close call.
    plan.DeallocHandle(handle());
    std::string s;
    EXPECT_EQ(plan.ConnRead(p, s), kPlanBadHandle);
    EXPECT_TRUE(driver.closed().empty());
    // The look-up's temporary client went first; then the handle's.
    ASSERT_EQ(driver.termedClients().size(), 2u);
    // Two terminations: the look-up's temporary client during openOne, then the handle's own
    // client here.
    EXPECT_EQ(driver.termedClients().back(), handle());
    // Negative handles and handles never allocated do nothing.
    plan.DeallocHandle(-1);
    plan.DeallocHandle(9);
    EXPECT_EQ(driver.termedClients().size(), 2u);
}

TEST_F(PlanTest, BreakAndFlowReachTheDriverForAnOpenConnection) {
    const int16_t p = openOne();
    plan.ConnBreak(p);
    plan.ConnXoff(p);
    plan.ConnXon(p);
    EXPECT_EQ(driver.breaks(), std::vector<int16_t>{p});
    // Xoff holds the flow with 1 and Xon releases it with 0; the break reaches the driver once.
    const std::vector<std::pair<int16_t, int16_t>> flow{{p, 1}, {p, 0}};
    EXPECT_EQ(driver.flowHolds(), flow);
}

TEST_F(PlanTest, DroppingTheObjectReleasesEveryHandle) {
    PlanDriverDouble d;
    {
        PlanLib l(d, clock);
        Plan p(l);
        p.AllocHandle(1);
        p.AllocHandle(1);
        EXPECT_EQ(d.liveClients().size(), 2u);
    }
    EXPECT_TRUE(d.liveClients().empty());
}

// ---- Waits: yields, BusyFlg, the long window ---------------------------------

TEST_F(PlanTest, WaitsYieldToTheEventLoopAndCountTheirYields) {
    driver.addServer(PlanDriverDouble::makeRecord("HOST", 1));
    // Three waiting find calls and two waiting open calls give 3 + 2 = 5 yields. The first yield
    // is already counted when ConnOpen returns, and each call is made once more than it waits:
    // find 4 times, open 3 times.
    driver.findServersWaits(3);
    driver.openWaits(2);
    const Opened& o = open("HOST");
    EXPECT_FALSE(o.result); // nothing blocks: the call returned
    EXPECT_EQ(lib.yields(), 1);
    clock.advance(PlanLib::kYieldMs * 10);
    ASSERT_TRUE(o.result);
    EXPECT_GE(*o.result, 0);
    EXPECT_EQ(lib.yields(), 5);
    EXPECT_EQ(driver.callCount("plan_find_servers"), 4);
    EXPECT_EQ(driver.callCount("plan_open"), 3);

    std::optional<int16_t> closed;
    // Four waiting close calls take the yield count from 5 to 9, and the close reports 1 once the
    // driver lets it finish.
    driver.closeWaits(4);
    plan.ConnClose(*o.result, [&](int16_t r) { closed = r; });
    EXPECT_FALSE(closed);
    clock.advance(PlanLib::kYieldMs * 10);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(lib.yields(), 9);
}

TEST_F(PlanTest, BusyFlgHoldsOtherDriverWorkBackWhileAWaitRuns) {
    // The same scenario is run with the flag off and on; each pass builds its own double, so
    // counts start from zero.
    for (int16_t busy : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(busy);
        PlanDriverDouble d;
        d.setClock(&clock);
        PlanLib l(d, clock);
        Plan p(l);
        d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
        d.addServer(PlanDriverDouble::makeRecord("OTHER", 1));
        std::optional<int16_t> first;
        p.ConnOpen(p.AllocHandle(1), "HOST", 2, -1, 99, [&](int16_t r, int16_t) { first = r; });
        ASSERT_TRUE(first);
        p.BusyFlg(busy);
        // A second open waits on the driver; meanwhile the first
        // connection is read and broken.
        d.openWaits(3);
        std::optional<int16_t> second;
        p.ConnOpen(p.AllocHandle(1), "OTHER", 2, -1, 99, [&](int16_t r, int16_t) { second = r; });
        EXPECT_FALSE(second);
        d.queueRead("data");
        std::string s = "old";
        const int16_t n = p.ConnRead(*first, s);
        p.ConnBreak(*first);
        // With the flag set, the read returns 0 without calling the driver and clears s, and the
        // break is held back until the open's wait ends.
        if (busy) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(s, "");
            EXPECT_EQ(d.callCount("plan_read"), 0);
            EXPECT_TRUE(d.breaks().empty());
        } else {
            EXPECT_EQ(n, 4);
            EXPECT_EQ(s, "data");
            EXPECT_EQ(d.breaks().size(), 1u);
        }
        clock.advance(PlanLib::kYieldMs * 5);
        ASSERT_TRUE(second);
        // The held break goes once the wait has ended.
        EXPECT_EQ(d.breaks(), std::vector<int16_t>{*first});
        // Only the second open's three waits yield; the held read and break add no yields.
        EXPECT_EQ(l.yields(), 3);
    }
}

TEST_F(PlanTest, WaitsEndAtTheLongWindowAndZeroMeansTwoMinutes) {
    struct Case {
        int longTimeout;
        int64_t expectedMs;
    };
    // A long window of 0 waits 120 000 ms; 5 waits 5 000 ms.
    for (Case c : {Case{0, 120'000}, Case{5, 5'000}}) {
        SCOPED_TRACE(c.longTimeout);
        ManualClock clk;
        PlanDriverDouble d;
        PlanLib l(d, clk);
        Plan p(l);
        p.LongTimeout(c.longTimeout);
        d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
        d.openWaits(1'000'000);
        std::optional<int16_t> result;
        p.ConnOpen(p.AllocHandle(1), "HOST", 2, -1, 99, [&](int16_t r, int16_t) { result = r; });
        // 100 ms before the window ends there is no result; 100 ms after it, the result is
        // kPlanCommandTimeout.
        clk.advance(c.expectedMs - 100);
        EXPECT_FALSE(result) << "a long window of 0 must not end the wait at once";
        clk.advance(200);
        EXPECT_EQ(result, kPlanCommandTimeout);
        // The PLCB of the open that never came goes back.
        EXPECT_TRUE(d.livePlcbs().empty());
    }
}

TEST_F(PlanTest, ACloseThatNeverEndsTimesOutAndForgetsTheConnection) {
    const int16_t p = openOne();
    driver.closeWaits(1'000'000);
    std::optional<int16_t> r;
    plan.ConnClose(p, [&](int16_t v) { r = v; });
    // The close has waited past the default window. It still reports a timeout, yet the connection
    // is forgotten: a later read is a bad handle.
    clock.advance(PlanLib::kDefaultLongWindowSeconds * 1000 + 100);
    EXPECT_EQ(r, kPlanCommandTimeout);
    std::string s;
    EXPECT_EQ(plan.ConnRead(p, s), kPlanBadHandle);
}

TEST_F(PlanTest, ObjectDroppedDuringALookupReleasesItsTemporaryPlcbAndClient) {
    PlanDriverDouble d;
    d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
    d.findServersWaits(1'000'000);
    // The library outlives p, so its lookupClient can be checked after p is destroyed.
    PlanLib l(d, clock);
    bool called = false;
    {
        Plan p(l);
        p.ConnOpen(p.AllocHandle(1), "HOST", 2, -1, 99, [&](int16_t, int16_t) { called = true; });
        clock.advance(100);
    }
    // Once p is gone the pending wait does not reach the callback, even as the clock runs on.
    clock.advance(100);
    EXPECT_FALSE(called);
    EXPECT_TRUE(d.livePlcbs().empty());
    EXPECT_TRUE(d.liveClients().empty());
    EXPECT_EQ(l.lookupClient, -1);
}

// A block write waits with the shared windows as they stand: with both at
// 0 it ends with -104 once the clock's second has changed without
// progress (the two minutes for 0 belong to finding, opening and closing
// only); a long window that is set is waited out.
TEST_F(PlanTest, ConnWriteBlockWaitsWithTheWindowsAsTheyStand) {
    struct Case {
        int longTimeout;
        int64_t endsAtMs; // from the call
        int16_t result;
        std::string written;
    };
    // With windows of 0 the wait times out at 1 050 ms: the clock's second turns at 1 000, and the
    // next 50 ms step without progress ends it. With 120 s the driver frees up at 60 000 ms,
    // inside the window, and all 5 bytes are taken.
    for (Case c : {Case{0, 1'050, kPlanCommandTimeout, ""}, Case{120, 60'000, 5, "hello"}}) {
        SCOPED_TRACE(c.longTimeout);
        ManualClock clk;
        PlanDriverDouble d;
        d.setClock(&clk);
        PlanLib l(d, clk);
        Plan p(l);
        p.LongTimeout(c.longTimeout);
        d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
        std::optional<int16_t> pno;
        p.ConnOpen(p.AllocHandle(1), "HOST", 2, -1, 99, [&](int16_t r, int16_t) { pno = r; });
        ASSERT_TRUE(pno && *pno >= 0);
        // Counted from the clock's start: the open above did not move the clock.
        d.busyFor(60'000); // a minute without taking anything
        std::optional<int16_t> r;
        size_t taken = 99;
        p.ConnWriteBlock(*pno, "hello", [&](int16_t v, size_t t) {
            r = v;
            taken = t;
        });
        // One millisecond before the expected end there is still no result; one millisecond later
        // there is.
        clk.advance(c.endsAtMs - 1);
        EXPECT_FALSE(r);
        clk.advance(1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(taken, c.written.size());
        EXPECT_EQ(d.written(), c.written);
    }
}

// ---- Configuration and texts ---------------------------------------------------

TEST_F(PlanTest, ConfigurationIsReadOnceAndShownAsTexts) {
    // Type 12 has no name and is printed as hexadecimal.
    driver.config().driverType = 12;
    driver.config().name = "ABCDEFGHIJKLMN"; // fills its 10 bytes without a NUL
    driver.setVersion(0x01020304);
    EXPECT_EQ(plan.ConfigDriverTp(), "Undefined Driver tp = 0xC");
    EXPECT_EQ(plan.ConfigName(), "ABCDEFGHIJ");
    EXPECT_EQ(plan.ConfigVersion(), "1.2.3.4");
    EXPECT_EQ(plan.ConfigNode(), "001A2B3C4D5E");
    EXPECT_EQ(plan.ConfigNet(), "C0A80001");
    EXPECT_EQ(plan.ConfigSocket(), "869F");
    EXPECT_EQ(plan.ConfigTimeout(), 3);
    EXPECT_EQ(plan.ConfigXOFFTime(), 5);
    EXPECT_EQ(plan.ConfigPingTime(), 7);
    // All nine getters are served by a single plan_config call.
    EXPECT_EQ(driver.callCount("plan_config"), 1);
}

TEST_F(PlanTest, ErrorTexts) {
    const std::pair<int16_t, const char*> own[] = {
        {-100, "[PLAN KX] Invalid PicLan PL_INIT setup."},
        {-101, "[PLAN KX] Invalid server name."},
        {-102, "[PLAN KX] Server not found."},
        {-103, "[PLAN KX] Server does not have the required capabilities."},
        {-104, "[PLAN KX] Command timeout."},
        {-105, "[PLAN KX] Invalid command response."},
        {-106, "[PLAN KX] Negative command response."},
        {-107, "[PLAN KX] Bad KX handle."},
    };
    // Codes -100 to -107 have fixed texts and never reach plan_error_message_win.
    for (auto [code, text] : own)
        EXPECT_EQ(plan.ErrorStr(code), text) << code;
    EXPECT_EQ(driver.callCount("plan_error_message_win"), 0);

    // The driver's text is cut at its first NUL.
    driver.setErrorText(-3, std::string("Line down\0junk", 14));
    EXPECT_EQ(plan.ErrorStr(-3), "Line down");
    // A text that fills the buffer without its NUL stops at the buffer.
    driver.setErrorText(-4, std::string(500, 'e'));
    EXPECT_EQ(plan.ErrorStr(-4), std::string(PLAN_ERROR_TEXT_SIZE, 'e'));
    // -99 and -108, which have no text in the double, come back as "Driver error" followed by the
    // code; -108 lies just outside the library's own range.
    EXPECT_EQ(plan.ErrorStr(-99), "Driver error -99.");
    EXPECT_EQ(plan.ErrorStr(-108), "Driver error -108.");
}

} // namespace
