// The plug-in object as the host drives it: the pattern table, the window
// stack, the kept screen size, log-on and the window callbacks.
#include "terminal/tests/TermHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace termtest {
namespace {

// ------------------------------------------------------------ pattern table

TEST(PatternTable, FortyFourPatternsInTheCommonTree) {
    TermHarness h;
    int16_t count = 0;
    ASSERT_EQ(h.Term().get_EscTreeCount(&count), zel::kOk);
    EXPECT_EQ(count, 44);
    // Indices 0 through 100 are all accepted here, well past the 44 patterns, and every one
    // reports a create flag of 0.
    for (int16_t i = 0; i <= 100; ++i) {
        int32_t flag = -1;
        ASSERT_EQ(h.Term().get_EscTreeCreateFlag(i, &flag), zel::kOk);
        EXPECT_EQ(flag, 0) << i;
    }
}

TEST(PatternTable, EntriesAndEdges) {
    TermHarness h;
    struct Row {
        int16_t index;
        const char* pattern;
        const char* desc;
    };
    // Index 0 and indices 45 to 100 read back as empty strings rather than failing, so the
    // accepted range is 0 to 100 while only 1 to 44 hold patterns.
    const Row rows[] = {
        {0, "", ""},
        {1, "<ESC>[H", "Home"},
        {2, "<27>[{N};{N}H", "@(,)"},
        {18, "<ESC>[3g", "ClearAllTabs"},
        {31, "<ESC>[{N};{X}m", "Set Attribute"},
        {35, "<27><8>SIZE {N},{N}<term>", "Size Screen"},
        {43, "<31>REMOTE [{X}] \"{X}\"<31>", "Remote Add"},
        {44, "<31>REMOTE CLEAR<31>", "remote Clear"},
        {45, "", ""},
        {100, "", ""},
    };
    for (const Row& r : rows) {
        std::string pattern, desc;
        ASSERT_EQ(h.Term().get_EscTreeString(r.index, &pattern), zel::kOk);
        ASSERT_EQ(h.Term().get_EscTreeDesc(r.index, &desc), zel::kOk);
        EXPECT_EQ(pattern, r.pattern) << r.index;
        EXPECT_EQ(desc, r.desc) << r.index;
    }
    std::string s;
    // Out of range on either side, 101 above and -1 below, is an error rather than an empty
    // string.
    EXPECT_TRUE(zel::failed(h.Term().get_EscTreeString(101, &s)));
    EXPECT_TRUE(zel::failed(h.Term().get_EscTreeDesc(-1, &s)));
}

// Every pattern, also the log-on, new-screen and help-box commands, gives 0.
TEST(PatternTable, ProcessAlwaysReturnsZero) {
    TermHarness h;
    // The return code is not checked here, only the result value; the same argument list goes to
    // every pattern, including those that open screens or change log-on.
    for (int16_t i = 1; i <= 44; ++i) {
        zel::EscArgs args{"", "1", "1", "1", "1", "1", "x"};
        int32_t result = -1;
        h.Term().EscTreeProcess(i, &args, &result);
        EXPECT_EQ(result, 0) << i;
    }
}

TEST(PatternTable, ProcessTakesHostArguments) {
    TermHarness h;
    // Pattern 2 takes row then column: row 12 and column 5 leave the cursor at "4,11", because
    // Cursor prints the zero-based column first and the row second.
    zel::EscArgs args{"", "12", "5"};
    int32_t result = -1;
    EXPECT_EQ(h.Term().EscTreeProcess(2, &args, &result), zel::kOk);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(h.Cursor(), "4,11");
    // Too few arguments for the pattern: an error, nothing moves.
    zel::EscArgs shortArgs{""};
    // With only the leading empty argument the pattern's two numbers are missing, so the call
    // fails and the cursor stays where the previous call left it.
    EXPECT_TRUE(zel::failed(h.Term().EscTreeProcess(2, &shortArgs, &result)));
    EXPECT_EQ(h.Cursor(), "4,11");
    // An index past the table fails even with a full argument list.
    EXPECT_TRUE(zel::failed(h.Term().EscTreeProcess(101, &args, &result)));
}

TEST(PluginIdentity, Members) {
    TermHarness h;
    std::string s;
    zel::VBool b = 0;
    h.Term().PlugInDesc(&s);
    EXPECT_EQ(s, "Terminal Window");
    h.Term().PlugInID(&s);
    EXPECT_EQ(s, "TERM");
    h.Term().PlugInVersion(&s);
    // Only the shape of the version is checked: three parts separated by two dots.
    EXPECT_EQ(std::count(s.begin(), s.end(), '.'), 2) << s;
    // Disabling is ignored: Enabled still reads true afterwards, and CanEnableDisable reports that
    // it cannot be switched.
    h.Term().put_Enabled(zel::kFalse);
    h.Term().get_Enabled(&b);
    EXPECT_EQ(b, zel::kTrue);
    h.Term().CanEnableDisable(&b);
    EXPECT_EQ(b, zel::kFalse);
    zel::ZelPtr<zel::IClientReceive> r;
    ASSERT_EQ(h.Term().get_ClientReceive(r.put()), zel::kOk);
    // The receive interface handed out is the plug-in object itself, compared as an IClientReceive
    // pointer.
    EXPECT_EQ(static_cast<void*>(r.get()), static_cast<zel::IClientReceive*>(&h.Term()));
}

// ------------------------------------------------------------ life cycle

TEST(LifeCycle, InitialiseAndConnect) {
    TermHarness h;
    // Building the harness creates one window, at stack index 0.
    EXPECT_EQ(h.Term().StackIndex(), 0);
    EXPECT_EQ(h.WindowsCreated(), 1);
    auto& w = h.Window();
    EXPECT_TRUE(w.Loaded());
    EXPECT_TRUE(w.Shown());
    EXPECT_TRUE(w.IsTerminalOpen());
    // The first window opens maximized, with the Default profile and the parent's ini file, and
    // calls back into the plug-in object.
    EXPECT_EQ(w.GetWindowState(), zel::term::kWindowMaximized);
    EXPECT_EQ(w.ConnectionProfile(), "Default");
    EXPECT_EQ(w.IniFile(), h.Parent().iniFile);
    EXPECT_EQ(w.Callback(), static_cast<zel::term::ITerminalCallBack*>(&h.Term()));
    EXPECT_EQ(h.Screen().CharsPerLine(), 80);
    EXPECT_EQ(h.Screen().LinesPerPage(), 25);
    // OnClose closes the terminal but leaves the window loaded.
    h.Term().OnClose();
    EXPECT_FALSE(w.IsTerminalOpen());
    EXPECT_TRUE(w.Loaded());
}

// ------------------------------------------------------------ window stack

TEST(WindowStack, CloseScreenWithOnlyFirstWindowDoesNothing) {
    TermHarness h;
    // CloseScreen with only the first window leaves both the stack and the text already written
    // untouched.
    h.Feed(Bytes("AB<ESC><8>CS<13>"));
    EXPECT_EQ(h.Term().StackIndex(), 0);
    EXPECT_TRUE(h.Window().Loaded());
    EXPECT_EQ(h.Row(0), "AB");
}

TEST(WindowStack, NewScreenThenCloseScreen) {
    TermHarness h;
    h.Feed(Bytes("first"));
    auto& first = h.Window();
    // NewScreen stacks a second window; the window below stops blinking its cursor and the new one
    // takes the blink and is activated.
    h.Feed(Bytes("<ESC><8>NS<13>second"));
    EXPECT_EQ(h.Term().StackIndex(), 1);
    auto& second = h.Window();
    EXPECT_NE(&first, &second);
    EXPECT_FALSE(first.CursorBlinking());
    EXPECT_TRUE(second.Shown());
    EXPECT_TRUE(second.IsTerminalOpen());
    EXPECT_TRUE(second.CursorBlinking());
    EXPECT_GE(second.Activations(), 1);
    // Bytes go to the window on top only.
    EXPECT_EQ(h.Row(0), "second");
    // The first window's buffer still holds its own text while the top window receives bytes.
    EXPECT_EQ(first.Screen().CharAt(0, 0), 'f');

    // CloseScreen also ends on byte 10; the following bytes continue on the first window right
    // after "first", so its cursor was kept while covered.
    h.Feed(Bytes("<ESC><8>CS<10>more"));
    EXPECT_EQ(h.Term().StackIndex(), 0);
    EXPECT_EQ(&h.Window(), &first);
    EXPECT_TRUE(first.CursorBlinking());
    EXPECT_EQ(h.Row(0), "firstmore");
    // Closing an extra screen does not end the session.
    EXPECT_EQ(h.Parent().closeConnections, 0);
}

TEST(WindowStack, NewScreenTakesStateOfWindowBelow) {
    TermHarness h;
    // Setting the first window to normal before NewScreen shows the new window copies the state of
    // the one below rather than opening maximized.
    h.Window().SetWindowState(zel::term::kWindowNormal);
    h.Feed(Bytes("<ESC><8>NS<8>"));
    EXPECT_EQ(h.Window().GetWindowState(), zel::term::kWindowNormal);
}

TEST(WindowStack, AtMost101Windows) {
    TermHarness h;
    std::string stream;
    // 105 NewScreen commands give only 101 windows, stack index 100; the four extra requests
    // create nothing.
    for (int i = 0; i < 105; ++i)
        stream += Bytes("<ESC><8>NS<13>");
    h.Feed(stream);
    EXPECT_EQ(h.Term().StackIndex(), 100);
    EXPECT_EQ(h.WindowsCreated(), 101);
    h.Feed(Bytes("top"));
    EXPECT_EQ(h.Row(0), "top");
    // Closing the top window frees one place, so the next NewScreen is accepted again.
    h.Feed(Bytes("<ESC><8>CS<13>"));
    EXPECT_EQ(h.Term().StackIndex(), 99);
    h.Feed(Bytes("<ESC><8>NS<13>"));
    EXPECT_EQ(h.Term().StackIndex(), 100);
}

TEST(WindowStack, UserClosingWindows) {
    TermHarness h;
    h.Feed(Bytes("<ESC><8>NS<13>"));
    // An extra screen closed by the user: the session goes on, and the
    // closed screen stays current until the host closes it.
    h.Window().Unload();
    EXPECT_EQ(h.Parent().closeConnections, 0);
    // Bytes sent while the unloaded screen is current are accepted and the index stays 1.
    h.Feed(Bytes("abc"));
    EXPECT_EQ(h.Term().StackIndex(), 1);
    h.Feed(Bytes("<ESC><8>CS<13>"));
    EXPECT_EQ(h.Term().StackIndex(), 0);
    // The first window closed by the user ends the session.
    h.Window().Unload();
    EXPECT_EQ(h.Parent().closeConnections, 1);
}

TEST(WindowStack, FirstWindowClosedUnderAnExtraScreenEndsTheSessionWhenBackOnTop) {
    TermHarness h;
    // Two NewScreen commands leave the first window two places below the top.
    h.Feed(Bytes("<ESC><8>NS<13><ESC><8>NS<13>"));
    // The user closes the first window: nothing happens while it is not
    // on top, but the close is not forgotten.
    h.WindowAt(0).Unload();
    EXPECT_EQ(h.Parent().closeConnections, 0);
    // The first CloseScreen uncovers only the middle screen, so the pending close of the first
    // window still waits.
    h.Feed(Bytes("<ESC><8>CS<13>"));
    EXPECT_EQ(h.Parent().closeConnections, 0) << "an extra screen is still on top";
    // The second CloseScreen brings the first window back on top, and its remembered close now
    // reaches the host.
    h.Feed(Bytes("<ESC><8>CS<13>"));
    EXPECT_EQ(h.Term().StackIndex(), 0);
    EXPECT_EQ(h.Parent().closeConnections, 1);
    // A further CloseScreen, with only the first window, does nothing more.
    h.Feed(Bytes("<ESC><8>CS<13>"));
    EXPECT_EQ(h.Parent().closeConnections, 1);
}

TEST(WindowStack, DestroyClassUnloadsWindowsWithoutReachingHost) {
    TermHarness h;
    h.Feed(Bytes("<ESC><8>NS<13>"));
    auto& first = h.WindowAt(0);
    auto& second = h.WindowAt(1);
    // DestroyClass unloads every window and resets the index to 0 without telling the host to
    // close the connection.
    h.Term().DestroyClass();
    EXPECT_FALSE(first.Loaded());
    EXPECT_FALSE(second.Loaded());
    EXPECT_EQ(h.Term().StackIndex(), 0);
    EXPECT_EQ(h.Parent().closeConnections, 0);
}

// ------------------------------------------------------------ screen size

TEST(ScreenSizeCommand, ChangesCurrentAndIsKeptForNewScreens) {
    TermHarness h;
    h.Feed(Bytes("<ESC><8>NS<13>"));
    auto& first = h.WindowAt(0);
    // SIZE gives columns then rows, resizes only the window on top, and is kept for the screens
    // opened afterwards.
    h.Feed(Bytes("<ESC><8>SIZE 132,30<10>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 132);
    EXPECT_EQ(h.Screen().LinesPerPage(), 30);
    EXPECT_EQ(first.Screen().CharsPerLine(), 80);
    EXPECT_EQ(h.Term().KeptColumns(), 132);
    EXPECT_EQ(h.Term().KeptRows(), 30);
    h.Feed(Bytes("<ESC><8>NS<13>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 132);
    EXPECT_EQ(h.Screen().LinesPerPage(), 30);
}

// No SIZE has been kept yet (KeptColumns reads 0 until one is accepted), so the new screen copies
// 80 by 25 from the window below.
TEST(ScreenSizeCommand, NewScreenBeforeAnySizeTakesSizeOfScreenBelow) {
    TermHarness h;
    h.Feed(Bytes("<ESC><8>NS<13>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 80);
    EXPECT_EQ(h.Screen().LinesPerPage(), 25);
}

TEST(ScreenSizeCommand, SizeKeepsBufferAndCursor) {
    TermHarness h;
    // Row 1 column 75 puts the cursor at column 74 row 0; six characters move it to column 80, one
    // past the last of 80 columns.
    h.Feed(Bytes("<ESC>[1;75Habcdef"));
    EXPECT_EQ(h.Cursor(), "80,0");
    // Widening to 132 leaves the cursor and the written text as they were.
    h.Feed(Bytes("<ESC><8>SIZE 132,25<13>"));
    EXPECT_EQ(h.Cursor(), "80,0");
    EXPECT_EQ(h.Row(0).substr(74), "abcdef");
    // Columns 81 to 132 of the buffer show as they are: blank.
    EXPECT_EQ(h.Screen().CharAt(100, 0), ' ');
}

TEST(ScreenSizeCommand, SizeBeyondBufferIsRefused) {
    TermHarness h;
    // 1024 columns, 1025 rows and 99999 columns are all refused, so 1023 by 1024 is the largest
    // size, and a refused size is not kept either.
    h.Feed(Bytes("<ESC><8>SIZE 1024,25<13><ESC><8>SIZE 80,1025<13><ESC><8>SIZE 99999,1<13>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 80);
    EXPECT_EQ(h.Screen().LinesPerPage(), 25);
    EXPECT_EQ(h.Term().KeptColumns(), 0);
    h.Feed(Bytes("<ESC><8>SIZE 1023,1024<13>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 1023);
    EXPECT_EQ(h.Screen().LinesPerPage(), 1024);
    // The last cell of the capacity, and a scroll over every row.
    h.Feed(Bytes("<ESC>[1024;1023HZ<ESC>[K<10>"));
    EXPECT_EQ(h.Screen().CharAt(1022, 1022), 'Z');
    EXPECT_EQ(h.Cursor(), "1023,1023");
}

// A screen of no rows or columns takes bytes and actions without harm, and
// a later size brings the buffer back into view.
TEST(ScreenSizeCommand, EmptySizeIsHarmless) {
    TermHarness h;
    // SIZE 0,0 is accepted, leaving a screen with no visible cells over a buffer that still holds
    // "keep".
    h.Feed(Bytes("keep<ESC><8>SIZE 0,0<13>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 0);
    // Text, cursor moves, every clear and an attribute change all run against the empty screen.
    h.Feed(Bytes("text<10><13><ESC>[5;5H<ESC>[K<ESC>[1K<ESC>[J<ESC>[1J<ESC>[2K<ESC>[3B<ESC>[31m"));
    // A new screen and its close also work while the kept size is 0 by 0.
    h.Feed(Bytes("<ESC><8>NS<13>more<ESC><8>CS<13>"));
    h.Feed(Bytes("<ESC><8>SIZE 80,25<13>"));
    EXPECT_EQ(h.Screen().CharsPerLine(), 80);
    EXPECT_EQ(h.Screen().LinesPerPage(), 25);
    // Rows that were out of view kept their text.
    h.Feed(Bytes("<ESC>[Hok"));
    // Writing "ok" over row 0 shows "okep": neither the text nor the clears sent at size 0 touched
    // the buffer.
    EXPECT_EQ(h.Row(0), "okep");
}

// ------------------------------------------------------------ log-on

TEST(LogOn, InitSentOncePerLogOn) {
    TermHarness h;
    // Log-on sends INIT to the host exactly once.
    h.Feed(Bytes("<ESC><8>L1<13>"));
    EXPECT_TRUE(h.Term().LoggedIn());
    EXPECT_EQ(h.Parent().commands, std::vector<std::string>{"INIT"});
    // A new screen while logged on: Logon(True) on it, no second INIT.
    h.Feed(Bytes("<ESC><8>NS<13>"));
    EXPECT_EQ(h.CommandCount("INIT"), 1);
    // Log-off sends no INIT, so the count stays at one.
    h.Feed(Bytes("<ESC><8>L0<10>"));
    EXPECT_FALSE(h.Term().LoggedIn());
    EXPECT_EQ(h.CommandCount("INIT"), 1);
    // The variant with a text, and the host's own log-in command.
    h.Feed(Bytes("<ESC><8>L1 user name<8>"));
    EXPECT_EQ(h.CommandCount("INIT"), 2);
    // The host's own log-out and log-in commands toggle the same state, and OnLogin sends INIT as
    // the command does.
    h.Term().OnLogOut();
    EXPECT_FALSE(h.Term().LoggedIn());
    h.Term().OnLogin();
    EXPECT_EQ(h.CommandCount("INIT"), 3);
    EXPECT_TRUE(h.Term().LoggedIn());
}

TEST(LogOn, LogOffRemovesHelpBoxesAndRemoteButKeepsKnowledgeBase) {
    TermHarness h;
    // Help box, knowledge-base and remote commands are each framed by byte 31.
    h.Feed(Bytes("<31>HELPBOX 3 1,2,10,4 Help<31><31>KB site,Site<31>"
                 "<31>REMOTE [prog arg] \"Prog\"<31>"));
    EXPECT_EQ(h.Window().HelpBoxCount(), 1);
    EXPECT_TRUE(h.Window().Remote().MenuEnabled());
    h.Feed(Bytes("<ESC><8>L0<13>"));
    EXPECT_EQ(h.Window().HelpBoxCount(), 0);
    EXPECT_FALSE(h.Window().Remote().MenuEnabled());
    // The knowledge base keeps its two entries, the fixed first entry and the one added, across
    // log-off.
    EXPECT_EQ(h.Window().KnowledgeBase().Entries().size(), 2u);
}

TEST(LogOn, NewScreenWhileLoggedOffCallsLogonFalse) {
    TermHarness h;
    // The REMOTE command arrives after a new screen opened while logged off, and no INIT is sent.
    h.Feed(Bytes("<ESC><8>NS<13><31>REMOTE [a] \"b\"<31>"));
    EXPECT_FALSE(h.Term().LoggedIn());
    EXPECT_EQ(h.CommandCount("INIT"), 0);
}

// ------------------------------------------------------------ window features

TEST(HelpBox, ShowReplaceHide) {
    TermHarness h;
    // Bytes 254 and 30 become CR LF; the first number after the box number
    // is the column and the second the row.
    h.Feed(Bytes("<31>HELPBOX 3 5,7,20,4 one<254>two<30>three<31>"));
    // HelpBox returns something testable as a boolean, empty when the place holds no box.
    const auto& box = h.Window().HelpBox(3);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "one\r\ntwo\r\nthree");
    EXPECT_EQ(box->left, 5);
    EXPECT_EQ(box->top, 7);
    EXPECT_EQ(box->width, 20);
    EXPECT_EQ(box->height, 4);
    // Showing the same box number again replaces its contents instead of adding a box.
    h.Feed(Bytes("<31>HELPBOX 3 1,1,5,2 again<31>"));
    EXPECT_EQ(h.Window().HelpBox(3)->text, "again");
    EXPECT_EQ(h.Window().HelpBoxCount(), 1);
    // Box number 51 lies outside the places, so the command is ignored.
    h.Feed(Bytes("<31>HELPBOX 51 1,1,5,2 none<31>"));
    EXPECT_EQ(h.Window().HelpBoxCount(), 1);
    h.Feed(Bytes("<31>HELPBOX 3 HIDE<31>"));
    EXPECT_EQ(h.Window().HelpBoxCount(), 0);
}

TEST(HelpBox, ClearsRemoveBoxes) {
    TermHarness h;
    h.Feed(Bytes("<31>HELPBOX 1 0,2,5,2 a<31><31>HELPBOX 2 0,10,5,2 b<31>"));
    // Clear to end of screen from row 5 removes boxes whose top row is 5 or more.
    h.Feed(Bytes("<ESC>[6;1H<ESC>[J"));
    EXPECT_TRUE(h.Window().HelpBox(1));
    EXPECT_FALSE(h.Window().HelpBox(2));
    // Clearing the whole screen removes every box whatever its row.
    h.Feed(Bytes("<ESC>[2J"));
    EXPECT_EQ(h.Window().HelpBoxCount(), 0);
}

// The change hook reports every place filled and emptied, whatever empties
// it, so that a view showing the places can never disagree with them.
TEST(HelpBox, ChangeHookFollowsThePlaces) {
    struct Case {
        const char* name;
        std::string bytes; // after boxes 1 (row 2) and 2 (row 10) were shown
        std::function<void(zel::term::HeadlessTerminalWindow&)> act;
        std::vector<std::pair<int, bool>> calls;
    };
    const std::vector<Case> cases = {
        {"hide", "<31>HELPBOX 2 HIDE<31>", nullptr, {{2, false}}},
        {"hide an empty place", "<31>HELPBOX 9 HIDE<31>", nullptr, {}},
        {"replace", "<31>HELPBOX 1 1,1,5,2 x<31>", nullptr, {{1, false}, {1, true}}},
        {"box 51", "<31>HELPBOX 51 1,1,5,2 x<31>", nullptr, {}},
        {"clear below row 10", "<ESC>[11;1H<ESC>[J", nullptr, {{2, false}}},
        {"clear all", "<ESC>[2J", nullptr, {{1, false}, {2, false}}},
        {"log-off", "<ESC><8>L0<13>", nullptr, {{1, false}, {2, false}}},
        {"terminal close", "", [](auto& w) { w.TerminalClose(); }, {{1, false}, {2, false}}},
        {"unload", "", [](auto& w) { w.Unload(); }, {{1, false}, {2, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the harness because destroying the harness unloads the window, which
        // still calls the hook.
        std::vector<std::pair<int, bool>> calls; // outlives the harness, which unloads
        TermHarness h;
        h.Window().SetHelpBoxHandler([&](int i, bool filled) { calls.emplace_back(i, filled); });
        h.Feed(Bytes("<31>HELPBOX 1 0,2,5,2 a<31><31>HELPBOX 2 0,10,5,2 b<31>"));
        EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
        calls.clear();
        // An empty byte string or a null action means that case has only the other step.
        if (!c.bytes.empty())
            h.Feed(Bytes(c.bytes));
        if (c.act)
            c.act(h.Window());
        EXPECT_EQ(calls, c.calls);
    }
}

// A box the user dragged keeps its place at the new row: the clears compare
// that row, and the move itself is no new box.
TEST(HelpBox, MovedBoxIsClearedWhereItNowIs) {
    // Declared before the harness for the same reason: its teardown unloads the window and calls
    // the hook.
    int calls = 0;
    TermHarness h;
    h.Window().SetHelpBoxHandler([&](int, bool) { ++calls; });
    h.Feed(Bytes("<31>HELPBOX 4 3,2,5,2 a<31>"));
    // MoveHelpBox takes the row before the column, the opposite order of the HELPBOX command.
    h.Window().MoveHelpBox(4, 20, 6);
    h.Window().MoveHelpBox(7, 1, 1); // an empty place stays empty
    h.Window().MoveHelpBox(51, 1, 1);
    // Only the first show reaches the hook; moves, including those of empty or invalid places,
    // report nothing.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(h.Window().HelpBox(4));
    EXPECT_EQ(h.Window().HelpBox(4)->top, 20);
    EXPECT_EQ(h.Window().HelpBox(4)->left, 6);
    EXPECT_FALSE(h.Window().HelpBox(7));
    // Row 11 is row index 10, and the moved box now has top row 20, so this clear removes it.
    h.Feed(Bytes("<ESC>[11;1H<ESC>[J")); // cursor on row 10
    EXPECT_FALSE(h.Window().HelpBox(4));
}

TEST(CloseDate, ZeroBeforeAnyCloseThenTheMomentOfTheLast) {
    zel::term::HeadlessTerminalWindow w;
    w.Load();
    EXPECT_EQ(w.CloseDate(), zel::term::HeadlessTerminalWindow::kZeroDate);
    // The injected clock captures now by reference, so later changes to now are what the next
    // close reads.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    auto now = when;
    w.SetWallClock([&] { return now; });
    // Opening the terminal leaves the close date at kZeroDate.
    w.TerminalOpen();
    EXPECT_EQ(w.CloseDate(), zel::term::HeadlessTerminalWindow::kZeroDate);
    w.TerminalClose();
    EXPECT_EQ(w.CloseDate(), when);
    now += std::chrono::hours(1);
    // Each close overwrites the date with the clock's current time.
    w.TerminalClose();
    EXPECT_EQ(w.CloseDate(), when + std::chrono::hours(1));
}

TEST(Menus, KnowledgeBaseAndRemote) {
    TermHarness h;
    // The text after KB is split at its first comma only: target "a", text "b,c", placed after the
    // fixed "All Categories" entry.
    h.Feed(Bytes("<31>KB a,b,c<31>"));
    const auto& kb = h.Window().KnowledgeBase().Entries();
    ASSERT_EQ(kb.size(), 2u);
    EXPECT_EQ(kb[0].text, "All Categories");
    EXPECT_EQ(kb[1].target, "a");
    EXPECT_EQ(kb[1].text, "b,c");
    // KB Clear drops the entries for x and y, so only the fixed entry and z remain.
    h.Feed(Bytes("<31>KB x,1<31><31>KB y,2<31><31>KB Clear<31><31>KB z,3<31>"));
    ASSERT_EQ(h.Window().KnowledgeBase().Entries().size(), 2u);
    EXPECT_EQ(h.Window().KnowledgeBase().Entries()[1].text, "3");

    // The remote target sits in brackets and its text in quotes; adding an entry enables the
    // remote menu.
    h.Feed(Bytes("<31>REMOTE [notepad file.txt] \"Edit file\"<31>"));
    const auto& rm = h.Window().Remote();
    ASSERT_EQ(rm.Entries().size(), 2u);
    EXPECT_EQ(rm.Entries()[1].target, "notepad file.txt");
    EXPECT_EQ(rm.Entries()[1].text, "Edit file");
    EXPECT_TRUE(rm.MenuEnabled());
    h.Feed(Bytes("<31>REMOTE CLEAR<31>"));
    EXPECT_FALSE(h.Window().Remote().MenuEnabled());
}

TEST(Menus, ListsAreBounded) {
    TermHarness h;
    std::string stream;
    // 300 additions stop growing the list at kMaxMenuEntries.
    for (int i = 0; i < 300; ++i)
        stream += Bytes("<31>KB u,t<31>");
    h.Feed(stream);
    EXPECT_EQ(h.Window().KnowledgeBase().Entries().size(), zel::term::kMaxMenuEntries);
}

TEST(Menus, LongEntriesAreCutWhenStored) {
    TermHarness h;
    // A 60 KiB run of characters, far past kMaxMenuText, to test the cut of each field.
    const std::string big(60 * 1024, 'x');
    h.Feed(Bytes("<31>KB http://") + big + Bytes(",Long address<31>"));
    h.Feed(Bytes("<31>KB http://a.example/,") + big + Bytes("<31>"));
    h.Feed(Bytes("<31>REMOTE [prog ") + big + Bytes("] \"Long command\"<31>"));
    h.Feed(Bytes("<31>REMOTE [prog] \"") + big + Bytes("\"<31>"));
    const auto& kb = h.Window().KnowledgeBase().Entries();
    ASSERT_EQ(kb.size(), 3u) << "the entries stay in the menu";
    EXPECT_EQ(kb[1].target, "http://" + big.substr(0, zel::term::kMaxMenuText - 7));
    EXPECT_TRUE(kb[1].targetCut);
    EXPECT_EQ(kb[1].text, "Long address");
    EXPECT_EQ(kb[2].target, "http://a.example/");
    EXPECT_FALSE(kb[2].targetCut);
    // Text is cut to kMaxMenuText as well; a short target alongside it stays whole and unflagged.
    EXPECT_EQ(kb[2].text, big.substr(0, zel::term::kMaxMenuText));
    const auto& rm = h.Window().Remote().Entries();
    ASSERT_EQ(rm.size(), 3u);
    EXPECT_EQ(rm[1].target.size(), zel::term::kMaxMenuText);
    EXPECT_TRUE(rm[1].targetCut);
    EXPECT_EQ(rm[2].target, "prog");
    EXPECT_FALSE(rm[2].targetCut);
    EXPECT_EQ(rm[2].text.size(), zel::term::kMaxMenuText);
    // Exactly at the bound nothing is cut.
    h.Feed(Bytes("<31>REMOTE CLEAR<31><31>REMOTE [") + std::string(zel::term::kMaxMenuText, 'p') +
           Bytes("] \"Fits\"<31>"));
    EXPECT_FALSE(h.Window().Remote().Entries()[1].targetCut);
}

// ------------------------------------------------------------ callbacks

TEST(CallBack, ForwardsToHost) {
    TermHarness h;
    zel::term::ITerminalCallBack& cb = h.Term();
    // Each callback is passed to the host unchanged: data to sent, commands to commands, and
    // breaks counted.
    cb.SendTermData("typed");
    cb.SendCommand("TERM PRINTER 1");
    cb.SendBreak();
    EXPECT_EQ(h.Parent().sent, std::vector<std::string>{"typed"});
    EXPECT_EQ(h.Parent().commands, std::vector<std::string>{"TERM PRINTER 1"});
    EXPECT_EQ(h.Parent().breaks, 1);
    // Function key 1 gives "*\r", key 0 gives an empty string, and key 49 throws ZelError.
    EXPECT_EQ(cb.FuncKey(1), "*\r");
    EXPECT_EQ(cb.FuncKey(0), "");
    EXPECT_THROW(cb.FuncKey(49), zel::ZelError);
}

} // namespace
} // namespace termtest
