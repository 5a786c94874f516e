// The messages plug-in object: identity, its pattern table, the poll on a
// manual clock, and what each message escape does to the windows.
#include "messages/tests/MsgTestSupport.h"
#include "plugin-interfaces/ErrorBoundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using msgtest::Desk;
using zel::msg::clsMsg;
using Commands = std::vector<std::string>;

namespace {

// Fixture for the plug-in: a clsMsg built on the desk's services and a recording parent that is
// handed over as a pointer to a pointer. SetUp gives the parent before InitializeClass, and
// TearDown calls DestroyClass so every test ends with the windows removed.
class MsgPlugin : public testing::Test {
protected:
    void SetUp() override {
        zel::IClientParent* p = parent.get();
        ASSERT_EQ(plugin->SetClientParent(&p), zel::kOk);
        plugin->InitializeClass();
    }
    void TearDown() override { plugin->DestroyClass(); }

    // Runs pattern `index` with the captured texts (element 0 is added).
    zel::Status process(int16_t index, std::vector<std::string> captured = {}) {
        // Slot 0 holds an empty text and the captured texts follow it, so captured[0] arrives as
        // args[1].
        zel::EscArgs args{""};
        args.insert(args.end(), captured.begin(), captured.end());
        int32_t result = -1;
        const zel::Status s = plugin->EscTreeProcess(index, &args, &result);
        // Every pattern must leave the result at 0, whether the call succeeds or fails.
        EXPECT_EQ(result, 0) << "the plug-in never takes the stream";
        return s;
    }
    // The host's one-second tick, n times.
    void ticks(int n) {
        // Each tick moves the desk's time one second before CheckTimer, so the plug-in always sees
        // time pass between checks.
        for (int i = 0; i < n; ++i) {
            desk.seconds(1);
            plugin->CheckTimer();
        }
    }
    void switchOnAndLogIn() {
        plugin->put_Enabled(zel::kTrue);
        plugin->OnLogin();
    }
    // Only commands that are exactly "MSG" count, so "MSG MR 17" and other commands are left out
    // of the poll count.
    int polls() const {
        int n = 0;
        for (const auto& c : parent->commands)
            n += c == "MSG";
        return n;
    }

    Desk desk;
    zel::ZelPtr<zeltest::RecordingParent> parent = zel::makeObject<zeltest::RecordingParent>();
    zel::ZelPtr<clsMsg> plugin = zel::makeObject<clsMsg>(desk.services());
};

TEST_F(MsgPlugin, IdentityAndStartsSwitchedOff) {
    std::string id, desc, version;
    zel::VBool enabled = zel::kTrue, switchable = zel::kFalse;
    plugin->PlugInID(&id);
    plugin->PlugInDesc(&desc);
    plugin->PlugInVersion(&version);
    plugin->get_Enabled(&enabled);
    plugin->CanEnableDisable(&switchable);
    EXPECT_EQ(id, "MSG");
    EXPECT_EQ(desc, "Message Display");
    EXPECT_EQ(enabled, zel::kFalse);
    EXPECT_EQ(switchable, zel::kTrue);
    EXPECT_EQ(version, ZEL_TEST_PROJECT_VERSION);
}

// The table is numbered from 1, and each entry must also have create flag 0.
TEST_F(MsgPlugin, TenPatternsInTheCommonTree) {
    int16_t count = 0;
    plugin->get_EscTreeCount(&count);
    ASSERT_EQ(count, 10);
    const std::vector<std::pair<std::string, std::string>> table = {
        {"<31>MA {x}<31>", "Add Message"},
        {"<31>MC<31>", "Message Clear"},
        {"<31>MC {x}<31>", "Message Clear"},
        {"<31>MOFF<31>", "TurnOff Message Checking"},
        {"<31>MON<31>", "Turn On Message Checking"},
        {"<31>MDIS<31>", "Display Message Screen"},
        {"<31>MFOLD {x}<31>", "Message Folders"},
        {"<31>MLST {x}<31>", "Message List for folder"},
        {"<31>MDET {x}<31>", "Message Detail"},
        {"<13><10>{n}:{n}:{n} {n} {A} {n}<7>{x}from user{x}<13><10>{x}<13><10>", "Instant Message"},
    };
    for (int16_t i = 1; i <= count; ++i) {
        std::string pattern, desc;
        int32_t flag = -1;
        plugin->get_EscTreeString(i, &pattern);
        plugin->get_EscTreeDesc(i, &desc);
        plugin->get_EscTreeCreateFlag(i, &flag);
        EXPECT_EQ(pattern, table[static_cast<size_t>(i - 1)].first) << i;
        EXPECT_EQ(desc, table[static_cast<size_t>(i - 1)].second) << i;
        EXPECT_EQ(flag, 0) << i;
    }
}

// Indexes 0 to 100 exist (0 and the unfilled ones empty, doing nothing);
// any other is an error result, never a read outside the table.
TEST_F(MsgPlugin, IndexesOutsideTheTableAreErrors) {
    // Indexes 0, 11 and 100 lie in the table but are empty. Reading one gives an empty text, which
    // overwrites "x", and processing one succeeds without doing anything.
    for (int16_t i : {int16_t(0), int16_t(11), int16_t(100)}) {
        std::string text = "x";
        EXPECT_EQ(plugin->get_EscTreeString(i, &text), zel::kOk) << i;
        EXPECT_EQ(text, "") << i;
        EXPECT_EQ(process(i, {"17|a|b|c"}), zel::kOk) << i;
    }
    // Values just outside 0 to 100, and the two ends of int16_t, must fail for the string, the
    // description and the process call alike.
    for (int16_t i : {int16_t(-1), int16_t(101), int16_t(INT16_MAX), int16_t(INT16_MIN)}) {
        std::string text;
        EXPECT_TRUE(zel::failed(plugin->get_EscTreeString(i, &text))) << i;
        EXPECT_TRUE(zel::failed(plugin->get_EscTreeDesc(i, &text))) << i;
        EXPECT_TRUE(zel::failed(process(i, {"17|a|b|c"}))) << i;
    }
    // None of these calls made the pop-up.
    EXPECT_EQ(plugin->popupIfAny(), nullptr);
}

// A host that sends the same bad records over and over: every failing call
// is an error result, and each routine records each cause once on
// standard error, not once per call. The plug-in here has no host
// services and drives the real browser: "MDET x|y|z" is a record it cannot
// read (type mismatch), "MDIS" makes it send a command it has no one to
// send through, and so does the poll.
TEST(MsgPluginErrors, EachRoutineRecordsEachCauseOnce) {
    // The desk's services, but with the production browser, so MDIS and MDET reach real code that
    // has no parent to send through.
    Desk desk;
    zel::msg::MsgServices services = desk.services();
    services.makeBrowser = zel::msg::productionServices().makeBrowser;
    auto plugin = zel::makeObject<clsMsg>(services);
    plugin->put_Enabled(zel::kTrue);
    plugin->OnLogin();
    auto escape = [&](int16_t index, const std::string& record) {
        zel::EscArgs args = {"", record};
        int32_t result = 0;
        return plugin->EscTreeProcess(index, &args, &result);
    };
    // Each cause is recorded once per process: forgotten first, whatever
    // ran before.
    const char* const kNotSet = "Object variable or With block variable not set";
    // Each cause is forgotten before capture begins, so an earlier test in the same process cannot
    // have used up the single line.
    zel::forgetSwallowedErrorOnce("zelcltmsg: clsMsg.EscTreeProcess failed", {13, "Type mismatch"});
    zel::forgetSwallowedErrorOnce("zelcltmsg: clsMsg.EscTreeProcess failed", {91, kNotSet});
    zel::forgetSwallowedErrorOnce("zelcltmsg: clsMsg.CheckTimer failed", {91, kNotSet});
    testing::internal::CaptureStderr();
    // MON (index 5) turns checking on, so every CheckTimer below tries the poll and fails.
    EXPECT_EQ(escape(5, ""), zel::kOk); // MON
    // 500 rounds of the three failing calls, with a second passing in each round so the poll is
    // due again.
    for (int i = 0; i < 500; ++i) {
        EXPECT_TRUE(zel::failed(escape(9, "x|y|z"))) << i;
        EXPECT_TRUE(zel::failed(escape(6, ""))) << i;
        desk.seconds(1);
        EXPECT_TRUE(zel::failed(plugin->CheckTimer())) << i;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Counts a text only when a newline follows it, so it must be a whole line on standard error.
    const auto lines = [&](const std::string& line) {
        int n = 0;
        for (size_t at = err.find(line + "\n"); at != std::string::npos;
             at = err.find(line + "\n", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lines("zelcltmsg: clsMsg.EscTreeProcess failed: error 13: Type mismatch"), 1) << err;
    EXPECT_EQ(lines(std::string("zelcltmsg: clsMsg.EscTreeProcess failed: error 91: ") + kNotSet),
              1)
        << err;
    EXPECT_EQ(lines(std::string("zelcltmsg: clsMsg.CheckTimer failed: error 91: ") + kNotSet), 1)
        << err;
    // No line of the library's beyond these (the offscreen platform adds
    // remarks of its own).
    int recorded = 0;
    // Every line from the library starts with "zelcltmsg: ". A total of 3 means the three causes
    // above are the only lines it wrote.
    for (size_t at = err.find("zelcltmsg: "); at != std::string::npos;
         at = err.find("zelcltmsg: ", at + 1))
        ++recorded;
    EXPECT_EQ(recorded, 3) << err;
    plugin->DestroyClass();
}

// A host that lists the same messages with dates no sort key can hold,
// list after list, into the shown browser: the sort counts those cells as
// in order and records the cause once, not once per list.
TEST(MsgPluginErrors, ListsWithOverflowingDatesRecordTheCauseOnce) {
    // A real browser and a recording parent, so the lists are shown and sorted.
    Desk desk;
    zel::msg::MsgServices services = desk.services();
    services.makeBrowser = zel::msg::productionServices().makeBrowser;
    auto parent = zel::makeObject<zeltest::RecordingParent>();
    auto plugin = zel::makeObject<clsMsg>(services);
    zel::IClientParent* p = parent.get();
    ASSERT_EQ(plugin->SetClientParent(&p), zel::kOk);
    // Entries: 6 "MDIS", 8 "MLST".
    auto escape = [&](int16_t index, const std::string& record) {
        zel::EscArgs args = {"", record};
        int32_t result = 0;
        return plugin->EscTreeProcess(index, &args, &result);
    };
    const char* const kSource = "zelcltmsg: MListView.ShellSortItems: compare";
    zel::forgetSwallowedErrorOnce(kSource, {6, "Overflow"});
    testing::internal::CaptureStderr();
    // MDIS (index 6) shows the browser before any list arrives.
    EXPECT_EQ(escape(6, ""), zel::kOk);
    // 5000 lists, each of START, two rows whose 22-digit dates overflow the sort key, one ordinary
    // date and END. Each escape must still succeed.
    for (int list = 0; list < 5000; ++list) {
        for (const char* record :
             {"START", "1|1000000000000000000000|ann|hi|1", "2|2000000000000000000000|bob|yo|2",
              "3|1/3/2005|cy|old|3", "END"})
            ASSERT_EQ(escape(8, record), zel::kOk) << list << " " << record;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    int recorded = 0;
    for (size_t at = err.find("zelcltmsg: "); at != std::string::npos;
         at = err.find("zelcltmsg: ", at + 1))
        ++recorded;
    // One library line in all, namely the sort's overflow, however many lists were sorted.
    EXPECT_EQ(recorded, 1) << err.substr(0, 2000);
    EXPECT_NE(err.find(std::string(kSource) + ": error 6: Overflow\n"), std::string::npos)
        << err.substr(0, 2000);
    ASSERT_EQ(plugin->DestroyClass(), zel::kOk);
}

// ---------------------------------------------------------------- the poll

TEST_F(MsgPlugin, PollAtTheFirstTickThenOnceAMinute) {
    // Switched on, logged in and checking, but no poll is sent before the first tick.
    switchOnAndLogIn();
    process(5); // MON
    EXPECT_EQ(polls(), 0) << "nothing before the tick";
    ticks(1);
    EXPECT_EQ(polls(), 1);
    // The poll went at tick 1. Sixty ticks later only 60 seconds have passed, which is not yet
    // more than a minute. At 61 seconds the next poll goes, and 122 more ticks poll at 61 and 122
    // seconds after it, making 4.
    ticks(60); // a minute after the poll: not yet more than a minute
    EXPECT_EQ(polls(), 1);
    ticks(1);
    EXPECT_EQ(polls(), 2);
    ticks(122); // at 61 and 122 seconds after that one
    EXPECT_EQ(polls(), 4);
}

// One row of the gate table: the name is printed when the row fails, and each flag says whether
// that condition is set up.
struct GateCase {
    const char* name;
    bool enabled, loggedIn, checking;
};

TEST_F(MsgPlugin, PollNeedsSwitchedOnLoggedInAndChecking) {
    const GateCase cases[] = {
        {"all three", true, true, true},      {"switched off", false, true, true},
        {"not logged in", true, false, true}, {"not checking", true, true, false},
        {"none", false, false, false},
    };
    for (const auto& c : cases) {
        // A new plug-in for each case, sharing the fixture's parent. The commands are cleared
        // after setup, so only what the three ticks send is counted.
        auto p = zel::makeObject<clsMsg>(desk.services());
        zel::IClientParent* raw = parent.get();
        p->SetClientParent(&raw);
        p->put_Enabled(zel::toVBool(c.enabled));
        if (c.loggedIn)
            p->OnLogin();
        if (c.checking)
            p->OnCommandAccepted();
        parent->commands.clear();
        for (int i = 0; i < 3; ++i) {
            desk.seconds(1);
            p->CheckTimer();
        }
        // With all three conditions, three ticks give a single poll, the one at the first tick.
        // Any missing condition gives none.
        EXPECT_EQ(polls(), c.enabled && c.loggedIn && c.checking ? 1 : 0) << c.name;
        p->DestroyClass();
    }
}

struct StopCase {
    const char* name;
    std::function<void(clsMsg&)> stop;
};

// Each way of stopping is checked on the same plug-in. Every round logs in and sets checking
// again, waits 61 ticks, stops, and then must send nothing for 180 ticks.
TEST_F(MsgPlugin, PollStopsAndResumesOnlyWithChecking) {
    const StopCase cases[] = {
        {"MOFF",
         [](clsMsg& p) {
             zel::EscArgs a{""};
             int32_t r;
             p.EscTreeProcess(4, &a, &r);
         }},
        {"command hold", [](clsMsg& p) { p.OnCommandHold(); }},
        {"close", [](clsMsg& p) { p.OnClose(); }},
        {"log-out", [](clsMsg& p) { p.OnLogOut(); }},
    };
    switchOnAndLogIn();
    for (const auto& c : cases) {
        plugin->OnLogin();
        plugin->OnCommandAccepted();
        ticks(61);
        const int before = polls();
        c.stop(*plugin.get());
        ticks(180);
        EXPECT_EQ(polls(), before) << c.name;
        // Checking on again: logged in still (unless logged out), the poll
        // goes at the next tick.
        process(5);
        ticks(1);
        EXPECT_EQ(polls(), before + (std::string(c.name) == "log-out" ? 0 : 1)) << c.name;
    }
}

// MON before logging in sends nothing. OnLogin itself does not poll either, and the first tick
// after it does.
TEST_F(MsgPlugin, CheckingBeforeLogInPollsAtTheFirstTickAfterIt) {
    plugin->put_Enabled(zel::kTrue);
    process(5);
    ticks(5);
    EXPECT_EQ(polls(), 0);
    plugin->OnLogin();
    EXPECT_EQ(polls(), 0);
    ticks(1);
    EXPECT_EQ(polls(), 1);
}

// A poll the host could not take is tried again at the next tick.
class FailingOnceParent final : public zel::ZelObject<zel::IClientParent> {
public:
    zel::Status SendString(const std::string&) noexcept override { return zel::kOk; }
    zel::Status SendByte(uint8_t) noexcept override { return zel::kOk; }
    zel::Status CloseConnection() noexcept override { return zel::kOk; }
    zel::Status SendBreak() noexcept override { return zel::kOk; }
    zel::Status WriteLog(const std::string&) noexcept override { return zel::kOk; }
    zel::Status get_ConnectionName(std::string*) noexcept override { return zel::kOk; }
    zel::Status get_IniFile(std::string*) noexcept override { return zel::kOk; }
    // The first command fails and every later one succeeds.
    zel::Status SendCommand(const std::string& c) noexcept override {
        tried.push_back(c);
        return tried.size() == 1 ? zel::kFail : zel::kOk;
    }
    Commands tried;
};

TEST_F(MsgPlugin, AFailedPollIsTriedAgainAtTheNextTick) {
    auto failing = zel::makeObject<FailingOnceParent>();
    zel::IClientParent* raw = failing.get();
    plugin->SetClientParent(&raw);
    switchOnAndLogIn();
    plugin->OnCommandAccepted();
    desk.seconds(1);
    // The first tick's poll fails and CheckTimer reports the failure. The next tick tries again
    // and succeeds, and the third tick falls within the minute, so exactly two "MSG" were tried.
    EXPECT_TRUE(zel::failed(plugin->CheckTimer()));
    desk.seconds(1);
    EXPECT_EQ(plugin->CheckTimer(), zel::kOk);
    desk.seconds(1);
    plugin->CheckTimer();
    EXPECT_EQ(failing->tried, (Commands{"MSG", "MSG"}));
}

// --------------------------------------------------------------- escapes

TEST_F(MsgPlugin, MessagesGoToThePopUpUnlessTheBrowserIsActive) {
    // MA (index 1) makes the pop-up with one row.
    EXPECT_EQ(process(1, {"17|10:15|JOE|Hi"}), zel::kOk);
    ASSERT_NE(plugin->popupIfAny(), nullptr);
    EXPECT_EQ(plugin->popupIfAny()->rowCount(), 1);
    // While the browser is active, the next message adds no row and its arrival adds no tone, so
    // only the first message's tone is recorded.
    desk.browser->active = true;
    desk.seconds(3);
    process(1, {"18|10:16|ANN|Dropped"});
    EXPECT_EQ(plugin->popupIfAny()->rowCount(), 1);
    EXPECT_EQ(desk.tones.size(), 1u);
}

// MC with an id (index 3) removes just row 17 and leaves the window shown. MC without one (index
// 2) empties the list and hides the window.
TEST_F(MsgPlugin, ClearWithAnIdRemovesThatRowWithoutClearsAll) {
    process(1, {"17|a|b|c"});
    process(1, {"18|a|b|c"});
    process(3, {"17"});
    zel::msg::frmMsg* w = plugin->popupIfAny();
    ASSERT_EQ(w->rowCount(), 1);
    EXPECT_EQ(w->messageId(0), "18");
    EXPECT_TRUE(w->isVisible());
    process(2);
    EXPECT_EQ(w->rowCount(), 0);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MsgPlugin, CheckingSwitchesTheListWithoutShowingIt) {
    // MOFF on a plug-in with no pop-up yet makes one but does not show it.
    process(4); // MOFF: the pop-up is made, hidden, its list disabled
    ASSERT_NE(plugin->popupIfAny(), nullptr);
    EXPECT_FALSE(plugin->popupIfAny()->isVisible());
    EXPECT_FALSE(plugin->popupIfAny()->lvMsg().isEnabled());
    EXPECT_FALSE(plugin->checking());
    process(5);
    EXPECT_TRUE(plugin->popupIfAny()->lvMsg().isEnabled());
    EXPECT_TRUE(plugin->checking());
    // A command hold turns checking off and disables the list in the same way MOFF does.
    plugin->OnCommandHold();
    EXPECT_FALSE(plugin->popupIfAny()->lvMsg().isEnabled());
}

TEST_F(MsgPlugin, BrowserEscapesReachTheBrowserWithTheirRecord) {
    // Indexes 6 to 9 go to the browser in order, each with its record, and the browser is given
    // the plug-in's parent.
    process(6);
    process(7, {"Inbox|1"});
    process(8, {"START"});
    process(9, {"1|4"});
    ASSERT_NE(desk.browser, nullptr);
    EXPECT_EQ(desk.browser->calls,
              (Commands{"ShowWindow", "Folder Inbox|1", "List START", "Detail 1|4"}));
    EXPECT_EQ(desk.browser->parent, parent.get());
}

TEST_F(MsgPlugin, EscapesWithoutTheirArgumentAreErrors) {
    // These patterns need a captured text. Without one each fails, and no window is made.
    for (int16_t i : {int16_t(1), int16_t(7), int16_t(8), int16_t(9), int16_t(10)})
        EXPECT_TRUE(zel::failed(process(i))) << i;
    EXPECT_EQ(plugin->popupIfAny(), nullptr);
    EXPECT_EQ(plugin->instantIfAny(), nullptr);
}

TEST_F(MsgPlugin, InstantRecordTakesTimeSenderAndLine) {
    // The window text is built from the first three time fields, the eighth text (sender) and the
    // ninth (the line). The sender's leading space gives the two spaces after the time.
    process(10, {"10", "15", "32", "13", "DEC", "2004", "Message ", " JOE", "Call me"});
    ASSERT_NE(plugin->instantIfAny(), nullptr);
    EXPECT_EQ(plugin->instantIfAny()->text(), "\r\n----> 10:15:32  JOE <-----\r\nCall me");
    // Eight texts: a bounds error before the window is touched.
    process(10, {"10", "15", "33", "13", "DEC", "2004", "Message ", " ANN"});
    EXPECT_EQ(plugin->instantIfAny()->text(), "\r\n----> 10:15:32  JOE <-----\r\nCall me");
}

TEST_F(MsgPlugin, CloseAndLogOutCloseTheWindowsTheNextMessageMakesNewOnes) {
    // Both OnClose and OnLogOut are checked. Each must delete both windows, send "close" to the
    // browser and take its parent away. The OnClose at the end of a round leaves no windows behind
    // for the next one.
    for (auto close : {&clsMsg::OnClose, &clsMsg::OnLogOut}) {
        process(1, {"17|a|b|c"});
        process(10, {"1", "2", "3", "4", "X", "5", "", "S", "T"});
        QPointer<zel::msg::frmMsg> old(plugin->popupIfAny());
        QPointer<zel::msg::frmInstantMsg> oldInstant(plugin->instantIfAny());
        (plugin.get()->*close)();
        EXPECT_TRUE(old.isNull());
        EXPECT_TRUE(oldInstant.isNull());
        EXPECT_EQ(desk.browser->calls.back(), "close");
        EXPECT_EQ(desk.browser->parent, nullptr);
        process(1, {"17|a|b|c"});
        EXPECT_EQ(plugin->popupIfAny()->rowCount(), 1);
        plugin->OnClose();
    }
}

// After a log-out and a new log-in the pop-up made for the next message and
// the browser still reach the host.
TEST_F(MsgPlugin, LogOutLogInBrowserAndDoubleClickReachTheHost) {
    // Log out with a pop-up open, log in again, then MDIS. The pop-up made for message 17 after
    // that is new, and its double-click must send exactly "MSG MR 17" to the parent.
    process(1, {"16|a|b|c"});
    plugin->OnLogOut();
    plugin->OnLogin();
    process(6);
    process(1, {"17|10:15|JOE|Hi"});
    msgtest::doubleClickFirstRow(*plugin->popupIfAny());
    EXPECT_EQ(parent->commands, Commands{"MSG MR 17"});
    EXPECT_EQ(desk.browser->parent, parent.get());
}

// A pop-up the user closed is never given the next message. A new window is made and shown, and it
// stays the plug-in's pop-up after the deferred deletes have run.
TEST_F(MsgPlugin, APopUpClosedByTheUserIsNeverUsedAgain) {
    process(1, {"17|a|b|c"});
    zel::msg::frmMsg* closed = plugin->popupIfAny();
    closed->close();
    process(1, {"17|a|b|c"}); // the closed window went with its rows
    zel::msg::frmMsg* fresh = plugin->popupIfAny();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, closed);
    EXPECT_EQ(fresh->rowCount(), 1);
    EXPECT_TRUE(fresh->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(plugin->popupIfAny(), fresh);
}

TEST_F(MsgPlugin, DestroyClassDeletesTheWindowsAndDropsTheParent) {
    process(1, {"17|a|b|c"});
    QPointer<zel::msg::frmMsg> w(plugin->popupIfAny());
    // DestroyClass deletes the pop-up and drops the parent. CheckTimer still succeeds two minutes
    // later and sends nothing.
    plugin->DestroyClass();
    EXPECT_TRUE(w.isNull());
    desk.seconds(120);
    EXPECT_EQ(plugin->CheckTimer(), zel::kOk);
    EXPECT_TRUE(parent->commands.empty());
}

} // namespace
