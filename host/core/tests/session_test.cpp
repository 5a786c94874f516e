// The session core with real recording plug-in libraries loaded through the
// real loader: start-up and shutdown order, loading rules, the Plugin menu,
// call-backs that end the program.
#include "host/core/Session.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using zeltest::contains;
using Lines = std::vector<std::string>;

class SessionTest : public testing::Test {
protected:
    void start(const std::string& ini, const std::string& script = "",
               const std::string& profile = "Sales") {
        rec.writeScript(script);
        if (!ini.empty())
            rec.writeIni(ini);
        session = plugins.session(clock);
        session->setView(&view);
        session->start(profile, rec.iniFile());
    }
    Lines journal() const { return rec.lines(); }
    // The journal from the first line containing `from` on.
    Lines journalFrom(const std::string& from) const {
        Lines all = rec.lines();
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const std::string& l) { return contains(l, from); });
        return Lines(it, all.end());
    }

    zeltest::RecFolder rec;
    zeltest::ManualClock clock;
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view{zeltest::RecordingView::kAll & ~zeltest::RecordingView::kMessage};
    std::unique_ptr<zel::Session> session;
};

// ConnectType 4 attempts no connection.
const char* kThreePlugins = "[AddIn]\n"
                            "1=zeltestrec.clsRecorder\n"
                            "2=zeltestrec.clsRecorder:2\n"
                            "[AddIn-Sales]\n"
                            "1=zeltestrec.clsRecorder:1\n"
                            "[Sales]\n"
                            "ConnectType=4\n";

TEST_F(SessionTest, StartUpTimerAndExitCallEveryPlugInInTheOneOrder) {
    // Failing members at start-up and in the timer are passed over.
    start(kThreePlugins, "1 fail SetClientParent\n2 fail InitializeClass\n1 fail CheckTimer\n");
    EXPECT_EQ(
        journal(),
        (Lines{"1 Created clsRecorder", "1 get_ClientReceive", "2 Created clsRecorder",
               "2 get_ClientReceive", "2 put_Enabled 0", "3 Created clsRecorder",
               "3 get_ClientReceive", "3 put_Enabled -1", "1 SetClientParent", "1 InitializeClass",
               "2 SetClientParent", "2 InitializeClass", "3 SetClientParent", "3 InitializeClass",
               // the tree build: plug-in 2 is switched off
               "1 get_ClientEscTree", "1 get_Enabled", "1 get_EscTreeCount", "2 get_ClientEscTree",
               "2 get_Enabled", "3 get_ClientEscTree", "3 get_Enabled", "3 get_EscTreeCount"}));
    EXPECT_EQ(view.events,
              (Lines{"status Reading INI Information...", "status Creating Main Terminal Window...",
                     "status Loading Addin zeltestrec.clsRecorder...",
                     "status Loading Addin zeltestrec.clsRecorder:2...",
                     "status Loading Addin zeltestrec.clsRecorder:1...",
                     "status Creating EscString Tree...", "addTray", "logging 0",
                     "status Opening Connection..."}));
    EXPECT_EQ(session->connectionProfile(), "Sales");
    EXPECT_EQ(session->plugins().count(), 3);
    EXPECT_EQ(session->plugins().currentReceiver, 1);

    rec.clearJournal();
    view.events.clear();
    clock.advance(999);
    EXPECT_TRUE(journal().empty());
    clock.advance(1001); // two ticks
    EXPECT_EQ(journal(), (Lines{"1 CheckTimer", "2 CheckTimer", "3 CheckTimer", "1 CheckTimer",
                                "2 CheckTimer", "3 CheckTimer"}));

    rec.clearJournal();
    session->shutdown();
    EXPECT_EQ(journal(),
              (Lines{"1 OnClose", "2 OnClose", "3 OnClose", "1 DestroyClass", "2 DestroyClass",
                     "3 DestroyClass", "1 Destroyed", "2 Destroyed", "3 Destroyed"}));
    EXPECT_EQ(view.events, (Lines{"status Closing Connection", "removeTray", "ended"}));
    EXPECT_TRUE(session->unloaded());

    // Neither a second request nor the timers reach the plug-ins again.
    session->shutdown();
    clock.advance(5000);
    EXPECT_EQ(journal().size(), 9u);
}

TEST_F(SessionTest, EntriesThatCannotBeCreatedTakeNoIndex) {
    start("[AddIn]\n"
          "1=zeltestrec.clsRecorder\n"
          "2=zelnosuchlib.clsRecorder\n"
          "3=zeltestrec/x\x1b.clsRecorder\n"
          "4=zeltestbadabi.clsAny\n"
          "5=zeltestrec.clsNoReceive\n"
          "6=zeltestrec.clsRecorder\n"
          "7=zeltestrec.clsRecorder\n"
          "9=zeltestrec.clsRecorder\n",
          // instance 2 is the object without IClientReceive
          "3 fail get_ClientReceive\n");
    const zel::PluginTable& t = session->plugins();
    ASSERT_EQ(t.count(), 3);
    EXPECT_TRUE(t.at(1).receiver);
    EXPECT_FALSE(t.at(2).receiver); // a failing ClientReceive keeps its index
    EXPECT_TRUE(t.at(3).receiver);
    const Lines parents =
        rec.linesWithout([](const std::string& l) { return !contains(l, "SetClientParent"); });
    EXPECT_EQ(parents, (Lines{"1 SetClientParent", "3 SetClientParent", "4 SetClientParent"}));
    EXPECT_TRUE(contains(journal()[2], "2 Created clsNoReceive"));
    EXPECT_EQ(journal()[3], "2 Destroyed");
    // Every entry up to the gap was shown, the failing ones included; from
    // then on the status line names each one that was not loaded, with why,
    // as standard error does.
    EXPECT_TRUE(view.hasPrefix("status Loading Addin zeltestbadabi.clsAny...\n"));
    const std::string dir = zeltest::binDir();
    EXPECT_EQ(
        session->statusText(),
        "Opening Connection...\n"
        "plug-in zelnosuchlib.clsRecorder not loaded: " +
            dir +
            "/zelnosuchlib.so: no such library\n"
            "plug-in zeltestrec/x<27>.clsRecorder not loaded: \"zeltestrec/x<27>.clsRecorder\" is "
            "not a plug-in name of the form library.Class\n"
            "plug-in zeltestbadabi.clsAny not loaded: " +
            dir +
            "/zeltestbadabi.so: plug-in ABI tag \"zelcltsupt/0;gcc-cxx11abi=1\" does not match \"" +
            ZEL_ABI_TAG_STRING +
            "\"\n"
            "plug-in zeltestrec.clsNoReceive not loaded: zeltestrec.clsNoReceive: the object "
            "has no IClientReceive interface");
}

TEST_F(SessionTest, OnlyTheFlagsOneAndTwoSwitchAtLoading) {
    start("[AddIn]\n"
          "1=zeltestrec.clsRecorder:1\n"
          "2=zeltestrec.clsRecorder:2\n"
          "3=zeltestrec.clsRecorder:01\n"
          "4=zeltestrec.clsRecorder:yes\n"
          "5=zeltestrec.clsRecorder:\n"
          "6=zeltestrec.clsRecorder:2:1\n");
    EXPECT_EQ(session->plugins().count(), 6);
    const Lines puts =
        rec.linesWithout([](const std::string& l) { return !contains(l, "put_Enabled"); });
    EXPECT_EQ(puts, (Lines{"1 put_Enabled -1", "2 put_Enabled 0"}));
}

TEST_F(SessionTest, TheTablesHoldAHundredPlugIns) {
    std::string ini = "[AddIn]\n";
    for (int i = 1; i <= 101; ++i)
        ini += std::to_string(i) + "=zeltestrec.clsRecorder\n";
    start(ini);
    EXPECT_EQ(session->plugins().count(), 100);
    const Lines created =
        rec.linesWithout([](const std::string& l) { return !contains(l, "Created"); });
    EXPECT_EQ(created.size(), 100u);
}

TEST_F(SessionTest, AMissingOrBrokenTermIniNeverStopsStartUp) {
    struct Row {
        const char* name;
        const char* ini; // empty: no file at all; "/": a folder in its place
        int plugins;
        // Without a file, or with one that cannot be read, every key is
        // empty and nothing is attempted; a file without the profile's
        // section gives the defaults: TCP to 127.0.0.1:23. Both are told.
        bool attempted;
    };
    const Row rows[] = {
        {"no file", "", 0, false},
        {"a folder", "/", 0, false},
        {"no sections", "just junk\n==\n", 0, true},
        {"junk and duplicates",
         "garbage line\n[Other\n[AddIn]\nnot a key\n1=zeltestrec.clsRecorder\n"
         "1=zelnosuchlib.clsX\n=empty name\n2\n[AddIn]\n",
         1, true},
    };
    const std::string noTermIni =
        "No term.ini in " + rec.dir() + " (or it cannot be read): no connection";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(rec.iniFile());
        view.events.clear();
        const bool folder = std::string(r.ini) == "/";
        if (folder)
            std::filesystem::create_directory(rec.iniFile());
        start(folder ? "" : r.ini);
        EXPECT_EQ(session->plugins().count(), r.plugins);
        EXPECT_EQ(session->statusText(), "Opening Connection...");
        testing::internal::CaptureStderr();
        clock.advance(10);
        const std::string errors = testing::internal::GetCapturedStderr();
        // Nothing attempted, nothing under way.
        EXPECT_EQ(session->connecting(), r.attempted);
        EXPECT_FALSE(session->isConnected());
        EXPECT_EQ(session->connection().transport() != nullptr, r.attempted);
        if (r.attempted) {
            EXPECT_EQ(session->statusText(),
                      "Connecting to remote host...\nprofile \"Sales\" is not in " + rec.iniFile() +
                          "; using the defaults (127.0.0.1:23)");
        } else {
            EXPECT_EQ(session->statusText(), noTermIni);
            EXPECT_TRUE(contains(errors, "zelclient: " + noTermIni + "\n")) << errors;
        }
        session.reset(); // shutdown from the destructor
        EXPECT_EQ(view.events.back(), "ended");
        if (folder)
            std::filesystem::remove(rec.iniFile());
    }
}

// A profile that term.ini does not hold is tried with the defaults, and the
// user is told on the status line and standard error; a section of that
// name, empty or in other letters, is the profile.
TEST_F(SessionTest, AProfileThatTermIniDoesNotHoldIsNamed) {
    const std::string unknown =
        "profile \"Sales\" is not in " + rec.iniFile() + "; using the defaults (127.0.0.1:23)";
    const struct {
        const char* ini;
        bool named;
    } rows[] = {
        {"[AddIn]\n[Default]\nPort=4000\n", true},
        {"[Sales]\n", false},
        {"[sALES]\nConnectType=1\n", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ini);
        start(r.ini);
        testing::internal::CaptureStderr();
        clock.advance(10);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(session->connection().transport(), nullptr);
        EXPECT_EQ(errors, r.named ? "zelclient: " + unknown + "\n" : "");
        EXPECT_EQ(session->statusText(),
                  "Connecting to remote host..." + (r.named ? "\n" + unknown : ""));
        session.reset();
    }
}

// The folders looked at are named with the notice.
TEST_F(SessionTest, WithoutTermIniTheFoldersSearchedAreNamed) {
    session = plugins.session(clock);
    session->setView(&view);
    session->setTermIniSearched({"/opt/bin", "/home/u/.config/corvane"});
    session->start("Default", "/home/u/.config/corvane/term.ini");
    testing::internal::CaptureStderr();
    clock.advance(10);
    const std::string text = "No term.ini in /home/u/.config/corvane (or it cannot be read): no "
                             "connection; folders searched: /opt/bin, /home/u/.config/corvane";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zelclient: " + text + "\n");
    EXPECT_EQ(session->statusText(), text);
    EXPECT_EQ(session->connection().transport(), nullptr);
}

TEST_F(SessionTest, ACloseConnectionCallBackEndsTheProgramInsideTheCall) {
    start(kThreePlugins, "2 on CheckTimer#1 CloseConnection\n");
    rec.clearJournal();
    clock.advance(1000);
    // The caller gets OnClose twice (its call, then the shutdown's close
    // step) and DestroyClass before its call returns; the plug-in after it
    // gets no CheckTimer once the plug-ins are destroyed; the releases come
    // after the call has returned.
    EXPECT_EQ(journal(),
              (Lines{"1 CheckTimer", "2 CheckTimer", "2 > CloseConnection", "1 OnClose",
                     "2 OnClose", "3 OnClose", "1 OnClose", "2 OnClose", "3 OnClose",
                     "1 DestroyClass", "2 DestroyClass", "3 DestroyClass", "2 < CloseConnection 0",
                     "1 Destroyed", "2 Destroyed", "3 Destroyed"}));
    EXPECT_EQ(view.events.back(), "ended");
    EXPECT_TRUE(session->unloaded());
}

// A plug-in that ends the program from inside its OnClose: the plug-ins after
// it still get their OnClose in load order, and the end comes after that,
// however the close began. When the close step did not itself belong to the
// program's end, that end closes once more (every plug-in then hears OnClose
// twice, as for any plug-in's CloseConnection).
struct OnCloseRequestRow {
    const char* name;
    const char* script;
    void (*close)(zel::Session&, zeltest::ManualClock&);
    int closeRounds; // rounds of OnClose to all three before DestroyClass
};

void PrintTo(const OnCloseRequestRow& r, std::ostream* os) {
    *os << r.name;
}

class OnCloseRequest : public SessionTest, public testing::WithParamInterface<OnCloseRequestRow> {};

TEST_P(OnCloseRequest, WaitsUntilEveryPlugInHadItsOnClose) {
    const OnCloseRequestRow& r = GetParam();
    start(kThreePlugins, r.script);
    rec.clearJournal();
    r.close(*session, clock);
    clock.advance(0); // releases that wait for the event loop
    Lines expected;
    for (int round = 0; round < r.closeRounds; ++round)
        expected.insert(expected.end(), {"1 OnClose", "2 OnClose", "3 OnClose"});
    expected.insert(expected.end(), {"1 DestroyClass", "2 DestroyClass", "3 DestroyClass"});
    const Lines calls = rec.linesWithout([](const std::string& l) {
        return !contains(l, " OnClose") && !contains(l, " DestroyClass");
    });
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(journal().back(), "3 Destroyed");
    EXPECT_TRUE(session->unloaded());
    EXPECT_EQ(std::count_if(view.events.begin(), view.events.end(),
                            [](const std::string& e) { return contains(e, "disconnected"); }),
              0)
        << "the program ends: no Disconnected dialog";
}

INSTANTIATE_TEST_SUITE_P(
    SessionTest, OnCloseRequest,
    testing::Values(
        OnCloseRequestRow{"LostConnectionFirstAsks", "1 on OnClose#1 CloseConnection\n",
                          [](zel::Session& s, zeltest::ManualClock&) { s.closeConnection(2); }, 2},
        OnCloseRequestRow{"LostConnectionEveryoneAsks", "* on OnClose CloseConnection\n",
                          [](zel::Session& s, zeltest::ManualClock&) { s.closeConnection(2); }, 2},
        OnCloseRequestRow{"PlugInsCloseConnectionSecondAsksAgain",
                          "3 on CheckTimer#1 CloseConnection\n2 on OnClose#1 CloseConnection\n",
                          [](zel::Session&, zeltest::ManualClock& c) { c.advance(1000); }, 2},
        OnCloseRequestRow{"ExitEveryoneAsks", "* on OnClose CloseConnection\n",
                          [](zel::Session& s, zeltest::ManualClock&) { s.shutdown(); }, 1}),
    [](const testing::TestParamInfo<OnCloseRequestRow>& info) { return info.param.name; });

TEST_F(SessionTest, ACallBackDuringStartUpEndsItThere) {
    start(kThreePlugins, "1 on InitializeClass CloseConnection\n");
    const Lines j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "2 InitializeClass"), 0);
    EXPECT_EQ(std::count(j.begin(), j.end(), "3 DestroyClass"), 1);
    EXPECT_EQ(std::find(view.events.begin(), view.events.end(), "addTray"), view.events.end());
    clock.advance(0); // the releases, once back in the event loop
    EXPECT_EQ(journal().back(), "3 Destroyed");
    EXPECT_EQ(view.events.back(), "ended");
}

TEST_F(SessionTest, ParentAnswersWithTheProfileAndTheIniPath) {
    start(kThreePlugins, "1 on InitializeClass ConnectionName\n1 on InitializeClass IniFile\n"
                         "1 on InitializeClass SendBreak\n");
    const Lines answers =
        rec.linesWithout([](const std::string& l) { return !contains(l, "1 < "); });
    EXPECT_EQ(answers, (Lines{"1 < ConnectionName 0 Sales", "1 < IniFile 0 " + rec.iniFile(),
                              "1 < SendBreak 0"}));
}

TEST_F(SessionTest, AParentKeptPastTheEndReachesNothing) {
    start(kThreePlugins);
    zel::ZelPtr<zel::IClientParent> kept(session->clientParent());
    ASSERT_TRUE(kept);
    session->shutdown();
    session.reset();
    std::string name = "x";
    EXPECT_EQ(kept->CloseConnection(), zel::kOk);
    EXPECT_EQ(kept->SendCommand("INIT"), zel::kOk);
    EXPECT_EQ(kept->get_ConnectionName(&name), zel::kOk);
    EXPECT_EQ(name, "");
}

TEST_F(SessionTest, PluginMenuListsSwitchablePlugInsAndSwitchesThem) {
    start(kThreePlugins, "1 switchable 0\n"
                         "2 desc Local Workstation Printing\n"
                         "3 desc Message Display\n3 id MSG\n3 ignore-enabled-writes\n");
    // Plug-in 2 was switched off by its ":2"; plug-in 3 ignores writes and stays on.
    auto items = session->pluginMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].index, 2);
    EXPECT_EQ(items[0].caption, "Local Workstation Printing");
    EXPECT_FALSE(items[0].checked);
    EXPECT_EQ(items[1].index, 3);
    EXPECT_TRUE(items[1].checked);

    rec.clearJournal();
    view.events.clear();
    EXPECT_TRUE(session->switchPlugin(2, false));
    // Between the switch and the new check mark, the trees are built anew.
    EXPECT_EQ(journal(), (Lines{"2 put_Enabled -1", "1 get_ClientEscTree", "1 get_Enabled",
                                "1 get_EscTreeCount", "2 get_ClientEscTree", "2 get_Enabled",
                                "2 get_EscTreeCount", "3 get_ClientEscTree", "3 get_Enabled",
                                "3 get_EscTreeCount", "2 get_Enabled"}));
    EXPECT_EQ(view.events, (Lines{"status Creating EscString Tree..."}));

    // A plug-in that ignores the switch keeps the check mark it reports;
    // after the add-in query the switch is reported.
    session->plugins().addInQuerySeen = true;
    rec.clearJournal();
    EXPECT_TRUE(session->switchPlugin(3, true));
    EXPECT_EQ(journal(),
              (Lines{"3 put_Enabled 0", "1 get_ClientEscTree", "1 get_Enabled",
                     "1 get_EscTreeCount", "2 get_ClientEscTree", "2 get_Enabled",
                     "2 get_EscTreeCount", "3 get_ClientEscTree", "3 get_Enabled",
                     "3 get_EscTreeCount", "3 get_Enabled", "3 get_Enabled", "3 PlugInID"}));
}

TEST_F(SessionTest, PluginMenuIsEmptyWhenNoPlugInCanBeSwitched) {
    start(kThreePlugins, "* switchable 0\n");
    EXPECT_TRUE(session->pluginMenuItems().empty());
}

TEST_F(SessionTest, ResetGivesTheStreamBackToTheFirstPlugIn) {
    start(kThreePlugins);
    session->plugins().currentReceiver = 3;
    session->plugins().currentTree = 3;
    session->reset();
    EXPECT_EQ(session->plugins().currentReceiver, 1);
    EXPECT_EQ(session->plugins().currentTree, 0);
}

// Mended: one plug-in's failing OnConnection keeps neither the later
// plug-ins uninformed nor the status window up.
TEST_F(SessionTest, AFailingOnConnectionStopsNothing) {
    start(kThreePlugins, "2 fail OnConnection\n");
    rec.clearJournal();
    view.events.clear();
    session->connectionResult(1, "");
    EXPECT_EQ(journal(), (Lines{"1 OnConnection", "2 OnConnection", "3 OnConnection"}));
    EXPECT_EQ(view.events, (Lines{"status Connected", "hide"}));
}

TEST_F(SessionTest, ASuccessfulConnectionTellsEveryPlugInThenHidesTheWindow) {
    start(kThreePlugins);
    rec.clearJournal();
    view.events.clear();
    session->connectionResult(1, "");
    EXPECT_EQ(journal(), (Lines{"1 OnConnection", "2 OnConnection", "3 OnConnection"}));
    EXPECT_EQ(view.events, (Lines{"status Connected", "hide"}));
}

TEST_F(SessionTest, ReceivingBracketsTheChunkOnTheCurrentReceiver) {
    start(kThreePlugins);
    rec.clearJournal();
    session->setReceiving(true);
    EXPECT_TRUE(session->receiving());
    session->receiveTermData(65);
    session->receiveTermData(0);
    session->setReceiving(false);
    EXPECT_EQ(journal(), (Lines{"1 ReceiveStart", "1 ReceiveData 65", "1 ReceiveEnd"}));
}

} // namespace
