// The modem transport against the simulated modem: initialisation,
// dialling and the connection's bytes as a table of scenarios (the bytes
// the modem receives, the status lines, the outcome, the host's bytes that
// reach the receive path), then the hang-up, closing during a wait, and the
// receiving-flag rule. The waits run on the manual clock.
#include "connections/tests/ModemRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <ostream>
#include <termios.h>
#include <unistd.h>

using modemtest::ModemRig;
using modemtest::waitUntil;
using zel::sim::SimModem;
using Step = zel::net::ModemTransport::Step;
using Lines = std::vector<std::string>;

namespace {

// Builds a modem profile for one port and phone number; connectType 3 is the type the other tests
// name as the modem transport, and the port is narrowed to int16_t, which holds every port used
// here.
zel::ConnectionProfileData profile(int port, const std::string& phone = "5551234") {
    zel::ConnectionProfileData p;
    p.commPort = static_cast<int16_t>(port);
    p.commPhone = phone;
    p.commSetting = "9600,n,8,1";
    p.connectType = 3;
    return p;
}

// Both initialisation commands as the modem receives them, each ended by CR; the second goes out
// only after an OK to the first, so rows whose first answer is not OK expect just "AT Z\r".
const std::string kInit = "AT Z\rAT X4 V1 E1 S7=60\r";
const std::string kOk = "\r\nOK\r\n";

// One row of the table: the simulated modem's echo setting and answers keyed by command prefix,
// then everything the test checks after the attempt ends; the outcome is the owner's last event.
struct Scenario {
    const char* name;
    bool echo;
    std::vector<std::pair<std::string, SimModem::Answer>> script;
    std::string sentToModem; // every byte the modem received
    Lines statuses;          // the status lines, in order
    std::string outcome;     // "connected" or "failed <text>"
    std::string host;        // host bytes that reached the receive path
    std::string later = {};  // host bytes sent after the connection stands
};

// A failing case names its scenario rather than its bytes.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// An answer given as a single chunk; the split rows below pass several chunks in the same form.
SimModem::Answer say(std::string text) {
    return {{std::move(text)}, 0, 20};
}

// The two status lines that every row passing both initialisation commands shows before its first
// dialling line.
const Lines kInitStatus = {"Status: Initializing Modem", "Status: Modem Initialized"};

// Takes the first list by value so callers can append to a shared constant such as kInitStatus
// without changing it.
Lines plus(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class ModemScenario : public testing::TestWithParam<Scenario> {};

TEST_P(ModemScenario, BytesStatusAndOutcome) {
    const Scenario& s = GetParam();
    ModemRig rig;
    SimModem modem;
    ASSERT_TRUE(modem.ok());
    modem.setEcho(s.echo);
    for (const auto& [prefix, answer] : s.script)
        modem.answer(prefix, answer);
    // The port number here must match the one given to profile below, or the attempt finds no
    // device.
    rig.mapPort(2, modem);
    auto t = rig.make(rig.owner);
    t->open(profile(2));
    // Runs the clock and event loop until the attempt reports its outcome; the ASSERT below stops
    // the row if it never did.
    rig.runToEnd(*t, &modem);

    ASSERT_TRUE(rig.owner.ended()) << s.name;
    EXPECT_EQ(rig.owner.events.back(), s.outcome) << s.name;
    EXPECT_EQ(rig.owner.statuses(), s.statuses) << s.name;
    // Bytes the host sends only after the connection stands; the wait ends once the receive path
    // holds at least as many bytes as expected, and settle then delivers any remainder before the
    // comparison.
    if (!s.later.empty()) {
        modem.sendToClient(s.later);
        waitUntil([&] { return rig.owner.host.size() >= s.host.size(); });
        rig.settle(&modem);
    }
    // received() holds every byte the modem got, echo or not, so a row checks every command, the
    // phone number and every redial.
    EXPECT_EQ(modem.received(), s.sentToModem) << s.name;
    EXPECT_EQ(rig.owner.host, s.host) << s.name;
    // Failures are reported once.
    EXPECT_EQ(std::count_if(rig.owner.events.begin(), rig.owner.events.end(),
                            [](const std::string& e) { return e.rfind("failed", 0) == 0; }),
              s.outcome == "connected" ? 0 : 1)
        << s.name;
}

// Each scenario's name becomes its test name, so names must stay unique and be valid identifiers.
// Rows with several dial answers consume one per ATDT in order, which is how RingThenConnect
// connects on the second dial after "Ring Received." became the second status prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, ModemScenario,
    testing::Values(
        Scenario{"OkOkConnect",
                 false,
                 {{"AT Z", say(kOk)}, {"AT X4", say(kOk)}, {"ATDT", say("\r\nCONNECT\r\n")}},
                 kInit + "ATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3..."}),
                 "connected",
                 "login: ",
                 "login: "},
        Scenario{"InitError",
                 true,
                 {{"AT Z", say("\r\nERROR\r\n")}},
                 "AT Z\r",
                 {"Status: Initializing Modem"},
                 "failed Status: Init Modem Error",
                 ""},
        Scenario{"Silence",
                 true,
                 {},
                 "AT Z\r",
                 {"Status: Initializing Modem"},
                 "failed Uknown modem response: ",
                 ""},
        Scenario{"RingAnswersInit",
                 true,
                 {{"AT Z", say("\r\nRING\r\n")}},
                 "AT Z\r",
                 {"Status: Initializing Modem"},
                 "failed Uknown modem response: RING",
                 ""},
        Scenario{"SecondInitError",
                 true,
                 {{"AT Z", say(kOk)}, {"AT X4", say("\r\nERROR\r\n")}},
                 kInit,
                 {"Status: Initializing Modem"},
                 "failed Status: Init Modem Error",
                 ""},
        Scenario{"SecondInitSilent",
                 true,
                 {{"AT Z", say(kOk)}},
                 kInit,
                 {"Status: Initializing Modem"},
                 "failed Uknown modem response",
                 ""},
        Scenario{"BusyThenSilenceTwice",
                 true,
                 {{"AT Z", say(kOk)}, {"AT X4", say(kOk)}, {"ATDT", say("\r\nBUSY\r\n")}},
                 kInit + "ATDT 5551234\rATDT 5551234\rATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3...", "Busy. Dialing 2 of 3...",
                                    "Busy. Dialing 3 of 3..."}),
                 "failed Busy.",
                 ""},
        Scenario{"NoDialtone",
                 true,
                 {{"AT Z", say(kOk)},
                  {"AT X4", say(kOk)},
                  {"ATDT", say("\r\nNO DIALTONE\r\n")},
                  {"ATDT", say("\r\nNO DIALTONE\r\n")},
                  {"ATDT", say("\r\nNO DIAL TONE\r\n")}},
                 kInit + "ATDT 5551234\rATDT 5551234\rATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3...", "No Dial Tone. Dialing 2 of 3...",
                                    "No Dial Tone. Dialing 3 of 3..."}),
                 "failed No Dial Tone.",
                 ""},
        Scenario{"NoAnswerAtAll",
                 true,
                 {{"AT Z", say(kOk)}, {"AT X4", say(kOk)}},
                 kInit + "ATDT 5551234\rATDT 5551234\rATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3...", "Status: Dialing 2 of 3...",
                                    "Status: Dialing 3 of 3..."}),
                 "failed Status:",
                 ""},
        Scenario{
            "RingThenConnect",
            true,
            {{"AT Z", say(kOk)},
             {"AT X4", say(kOk)},
             {"ATDT", say("\r\nRING\r\n")},
             {"ATDT", say("\r\nCONNECT 9600\r\n")}},
            kInit + "ATDT 5551234\rATDT 5551234\r",
            plus(kInitStatus, {"Status: Dialing 1 of 3...", "Ring Received. Dialing 2 of 3..."}),
            "connected",
            ""},
        Scenario{"EchoedAndSplitAnswers",
                 true,
                 {{"AT Z", {{"\r\nO", "K\r\n"}, 0, 30}},
                  {"AT X4", {{"\r", "\n", "o", "k", "\r\n"}, 0, 15}},
                  {"ATDT", {{"\r\nCON", "NECT 2400\r\n"}, 10, 30}}},
                 kInit + "ATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3..."}),
                 "connected",
                 ""},
        Scenario{"ConnectWithHostDataInTheSameRead",
                 true,
                 {{"AT Z", say(kOk)},
                  {"AT X4", say(kOk)},
                  {"ATDT", say("\r\nCONNECT 28800/V42BIS\r\nWelcome\r\n")}},
                 kInit + "ATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3..."}),
                 "connected",
                 "Welcome\r\n"},
        Scenario{"ConnectLineEndsInALaterRead",
                 true,
                 {{"AT Z", say(kOk)},
                  {"AT X4", say(kOk)},
                  {"ATDT", {{"\r\nCONNECT 28800", "/V42BIS\r", "\nWelcome"}, 0, 40}}},
                 kInit + "ATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3..."}),
                 "connected",
                 "Welcome"},
        Scenario{"HostDataInALaterRead",
                 false,
                 {{"AT Z", say(kOk)},
                  {"AT X4", say(kOk)},
                  {"ATDT", say("\r\nCONNECT 28800/V42BIS\r\n")}},
                 kInit + "ATDT 5551234\r",
                 plus(kInitStatus, {"Status: Dialing 1 of 3..."}),
                 "connected",
                 "\r\nPassword: ",
                 "\r\nPassword: "}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// COM5 is never mapped, so the attempt behaves like a modem that ignores AT Z: it fails after the
// 5000 ms initialisation wait on the manual clock, with nothing after the colon.
TEST(ModemTransport, PortWithoutDeviceIsAnUnansweredInitialisation) {
    ModemRig rig; // COM5 maps to no device
    auto t = rig.make(rig.owner);
    t->open(profile(5));
    rig.runToEnd(*t, nullptr);
    ASSERT_EQ(rig.owner.events.back(), "failed Uknown modem response: ");
    EXPECT_EQ(rig.clock.nowMs(), 5000);
}

// A wait begun late in a second still gives the modem its whole interval.
TEST(ModemTransport, AWaitLastsItsWholeIntervalWhereverItBegins) {
    // Starting offsets across the first second, up to its last millisecond; the elapsed time is
    // 5000 for each, so the wait is measured from its own start and not rounded to a second
    // boundary.
    for (int64_t startMs : {0, 1, 500, 999}) {
        SCOPED_TRACE(startMs);
        ModemRig rig;
        rig.clock.advance(startMs);
        auto t = rig.make(rig.owner);
        t->open(profile(5));
        rig.runToEnd(*t, nullptr);
        ASSERT_EQ(rig.owner.events.back(), "failed Uknown modem response: ");
        EXPECT_EQ(rig.clock.nowMs() - startMs, 5000);
    }
}

// The simulated modem never waits inside a write: what the line does not
// take at once goes out when it has room, in order, while the event loop
// runs on.
TEST(SimModemLine, MoreThanTheLineHoldsArrivesWholeAndInOrder) {
    SimModem modem;
    ASSERT_TRUE(modem.ok());
    // The device end of the pseudo-terminal, opened non-blocking so the read loop below returns
    // instead of stalling when nothing is waiting.
    const int fd = ::open(modem.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Raw mode keeps the terminal from translating, echoing or buffering bytes by line, so what is
    // read equals what was sent.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    // Comma-separated counting numbers up to just over one mebibyte (1 << 20 bytes): a lost,
    // doubled or reordered piece changes the text.
    std::string sent;
    for (int i = 0; sent.size() < (1u << 20); ++i)
        sent += std::to_string(i) + ',';
    // Both sends return at once; "end" must arrive after the whole megabyte, not beside it.
    modem.sendToClient(sent);
    modem.sendToClient("end");
    // Right after the sends most of the data is still queued inside the simulated modem.
    EXPECT_FALSE(modem.idle()) << "a pseudo-terminal holds far less than a megabyte";
    std::string got;
    char buf[65536];
    EXPECT_TRUE(waitUntil([&] {
        // Drains everything available; read returns -1 on a non-blocking descriptor once the
        // terminal is empty, which ends the inner loop until the next check.
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        // Three more bytes than sent: the "end" marker.
        return got.size() >= sent.size() + 3;
    }));
    EXPECT_TRUE(got == sent + "end") << got.size() << " bytes";
    // After all bytes were read the simulated modem has nothing left queued.
    EXPECT_TRUE(modem.idle());
    ::close(fd);
}

// A phone number with line ends inside must not become several commands.
TEST(ModemTransport, PhoneNumberLineEndsAreNotSent) {
    ModemRig rig;
    SimModem modem;
    modem.answer("AT Z", kOk);
    modem.answer("AT X4", kOk);
    modem.answer("ATDT", "\r\nCONNECT\r\n");
    rig.mapPort(1, modem);
    auto t = rig.make(rig.owner);
    // The embedded ATH stays in the dial string as plain text once CR and LF are removed, as the
    // expected "ATDT 555ATH1234" shows.
    t->open(profile(1, "555\r\nATH\r\n1234"));
    rig.runToEnd(*t, &modem);
    EXPECT_EQ(rig.owner.events.back(), "connected");
    EXPECT_EQ(modem.commands(), (Lines{"AT Z", "AT X4 V1 E1 S7=60", "ATDT 555ATH1234"}));
}

namespace {

// A connected transport on COM1.
struct Connected {
    // Holds the rig, the modem and the transport together so the transport can be checked in its
    // connected state.
    ModemRig rig;
    SimModem modem;
    std::shared_ptr<zel::net::ModemTransport> t;
    Connected() {
        modem.setEcho(false);
        modem.answer("AT Z", kOk);
        modem.answer("AT X4", kOk);
        modem.answer("ATDT", "\r\nCONNECT\r\n");
        rig.mapPort(1, modem);
        // Lets the simulated modem see the DTR drop that the transport makes through the test's
        // line layer.
        rig.layer.onDtrOff = [this] { modem.dtrDropped(); };
        t = rig.make(rig.owner);
        t->open(profile(1));
        rig.runToEnd(*t, &modem);
    }
};

} // namespace

TEST(ModemTransport, DataAndBreakReachTheLineOnceConnected) {
    Connected c;
    ASSERT_EQ(c.t->step(), Step::connected);
    c.t->sendData("LOGTO SALES\r");
    waitUntil([&] { return c.modem.hostReceived() == "LOGTO SALES\r"; });
    EXPECT_EQ(c.modem.hostReceived(), "LOGTO SALES\r");
    // Clears the calls recorded while connecting, so only the break's two calls remain.
    c.rig.layer.calls.clear();
    c.t->sendBreak();
    c.rig.clock.advance(250);
    // The break is raised and lowered 250 ms apart on the manual clock, which still reads 0 after
    // connecting.
    EXPECT_EQ(c.rig.layer.calls, (Lines{"break on at 0", "break off at 250"}));
}

TEST(ModemTransport, NothingGoesToTheLineBeforeTheConnection) {
    ModemRig rig;
    SimModem modem;
    modem.answer("AT Z", kOk);
    modem.answer("AT X4", kOk);
    rig.mapPort(1, modem);
    auto t = rig.make(rig.owner);
    t->open(profile(1));
    rig.settle(&modem);
    t->sendData("early");
    t->sendBreak();
    rig.settle(&modem);
    // The data and break sent early reach neither the modem nor the line layer; only the raised
    // RTS from opening is recorded.
    EXPECT_EQ(modem.received(), kInit + "ATDT 5551234\r");
    EXPECT_EQ(rig.layer.calls, (Lines{"rts on at 0"}));
}

TEST(ModemTransport, HangUpHoldsDtrLowForASecond) {
    Connected c;
    ASSERT_EQ(c.t->step(), Step::connected);
    c.rig.clock.advance(3000);
    c.rig.layer.calls.clear();
    c.t->close();
    // The hang-up reports its status before DTR drops.
    EXPECT_EQ(c.rig.owner.events.back(), "status Disconnecting from modem...");
    EXPECT_EQ(c.rig.layer.calls, (Lines{"dtr off at 3000"}));
    // DTR stays low for a full 1000 ms: at 999 ms the port is still open, at 1000 ms it is closed.
    c.rig.clock.advance(999);
    EXPECT_TRUE(c.rig.port->line().isOpen());
    c.rig.clock.advance(1);
    EXPECT_FALSE(c.rig.port->line().isOpen());
}

TEST(ModemTransport, NextAttemptWaitsForTheHangUp) {
    Connected c;
    c.t->close();
    c.rig.settle(&c.modem);
    const size_t commandsBefore = c.modem.commands().size();
    c.modem.answer("AT Z", kOk);
    modemtest::RecordingOwner second;
    // A second attempt on the same port while the first one's hang-up still holds it.
    auto t2 = c.rig.make(second);
    t2->open(profile(1));
    c.rig.settle(&c.modem);
    EXPECT_EQ(c.modem.commands().size(), commandsBefore);
    // It sends nothing and stays in waitingForPort until the first attempt lets the port go.
    EXPECT_EQ(t2->step(), Step::waitingForPort);
    // One second later the hang-up ends and the second attempt's reset reaches the modem.
    c.rig.clock.advance(1000);
    waitUntil([&] { return c.modem.commands().size() > commandsBefore; });
    ASSERT_GT(c.modem.commands().size(), commandsBefore)
        << testing::PrintToString(c.modem.received());
    EXPECT_EQ(c.modem.commands()[commandsBefore], "AT Z");
}

TEST(ModemTransport, ClosingDuringADialWaitCancelsIt) {
    ModemRig rig;
    SimModem modem;
    modem.answer("AT Z", kOk);
    modem.answer("AT X4", kOk);
    rig.mapPort(1, modem);
    auto t = rig.make(rig.owner);
    t->open(profile(1));
    rig.settle(&modem);
    ASSERT_EQ(t->step(), Step::dialling);
    ASSERT_NE(t->runningWait(), nullptr);
    t->close();
    EXPECT_EQ(t->runningWait(), nullptr);
    const size_t events = rig.owner.events.size();
    // 180000 ms covers three dialling waits of 60 seconds each, so any redial or failure report
    // the cancelled wait could still cause would have happened.
    rig.clock.advance(180000);
    rig.settle(&modem);
    EXPECT_EQ(rig.owner.events.size(), events); // no further dialling, no report
    // AT Z, AT X4 and the single ATDT: no redial after close.
    EXPECT_EQ(modem.commands().size(), 3u);
    EXPECT_FALSE(rig.port->line().isOpen());
}

TEST(ModemTransport, ALostCarrierEndsNothingByItself) {
    Connected c;
    // The modem drops the carrier; the transport neither reports nor leaves the connected step.
    c.modem.hangUp();
    c.rig.settle(nullptr);
    EXPECT_EQ(c.rig.owner.events.back(), "connected");
    EXPECT_EQ(c.t->step(), Step::connected);
}

// A plug-in that lets events run inside ReceiveData: bytes that come
// meanwhile wait for the running chunk to end, and none overtakes another.
TEST(ModemTransport, ReceivingFlagKeepsTheOrder) {
    Connected c;
    ASSERT_EQ(c.t->step(), Step::connected);
    bool once = false;
    // On the first byte only, the handler makes the modem send more and runs the event loop for up
    // to two seconds until those bytes wait on the line or the owner already got a second byte.
    c.rig.owner.onByte = [&](uint8_t) {
        if (once)
            return;
        once = true;
        c.modem.sendToClient("CD");
        waitUntil(
            [&] { return c.rig.port->line().inputWaiting() > 0 || c.rig.owner.host.size() > 1; },
            2000);
    };
    c.modem.sendToClient("AB");
    waitUntil([&] { return c.rig.owner.host.size() >= 4; });
    // The later bytes arrive after the first chunk is done, so the host text stays in sending
    // order.
    EXPECT_EQ(c.rig.owner.host, "ABCD");
}
