// Host bytes through the program's session (escape trees, matcher, built-in
// commands, the receive timer's one-second tick) into the messages plug-in,
// beside a terminal: a recording one, or the real terminal window where the
// test looks at what is drawn. One manual clock drives the receive timer,
// the poll, the tone and the window's frame timer.
#include "messages/tests/MsgTestSupport.h"
#include "terminal/clsTerminal.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/WindowHarness.h"
#include "testsupport/CoreSession.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/ThroughCore.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using Commands = std::vector<std::string>;

namespace {

using FakeTerminal = zeltest::RecordingTerminal;

// The program's session with `terminal` as plug-in 1 and the messages
// plug-in, switched on, as plug-in 2, on the desk's clock.
class Host {
public:
    Host(msgtest::Desk& desk, zel::IClientMain* terminal, bool messagesOn = true) : desk_(desk) {
        messages = zel::makeObject<zel::msg::clsMsg>(desk.services());
        zel::IClientParent* p = parent.get();
        messages->SetClientParent(&p);
        messages->put_Enabled(zel::toVBool(messagesOn));
        core_ = std::make_unique<zeltest::CoreSession>(
            desk.clock, std::vector<zel::ZelPtr<zel::IClientMain>>{
                            zeltest::adopted(terminal), zeltest::adopted(messages.get())});
    }
    // The session ends first, as the program ends: OnClose, then DestroyClass.
    ~Host() {
        core_.reset();
        messages->DestroyClass();
    }
    void chunk(const std::string& bytes) { core_->chunk(bytes); }
    // Runs the clock until nothing is held any more (the partial-match
    // time-out gives bytes up one to two seconds after the last one).
    void untilNothingHeld() {
        for (int i = 0; i < 3 && !core_->heldBytes().empty(); ++i)
            desk_.clock.advance(1000);
        EXPECT_TRUE(core_->heldBytes().empty());
    }
    std::string_view held() { return core_->heldBytes(); }
    zel::msg::frmMsg* popup() { return messages->popupIfAny(); }
    zel::msg::frmInstantMsg* instant() { return messages->instantIfAny(); }

    zel::ZelPtr<zeltest::RecordingParent> parent = zel::makeObject<zeltest::RecordingParent>();
    zel::ZelPtr<zel::msg::clsMsg> messages;

private:
    msgtest::Desk& desk_;
    std::unique_ptr<zeltest::CoreSession> core_;
};

const std::string kInstant = "\r\n10:15:32 13 DEC 2004\aMessage from user JOE\r\nCall me\r\n";

class ThroughCore : public testing::Test {
protected:
    msgtest::Desk desk;
    zel::ZelPtr<FakeTerminal> terminal = zel::makeObject<FakeTerminal>();
    Host host{desk, terminal.get()};
};

TEST_F(ThroughCore, AddMessageGivesAPopUpRowAndNothingOnTheScreen) {
    host.chunk("before\x1fMA 17|10:15|JOE|Hi\x1f"
               "after");
    EXPECT_EQ(terminal->received, "beforeafter");
    ASSERT_NE(host.popup(), nullptr);
    EXPECT_EQ(msgtest::rowTexts(*host.popup(), 0), (Commands{"10:15", "JOE", "Hi"}));
    EXPECT_TRUE(host.popup()->isVisible());
    EXPECT_EQ(desk.tones.size(), 1u);
}

TEST_F(ThroughCore, ClearWithAndWithoutAnId) {
    host.chunk("\x1fMA 17|a|b|c\x1f\x1fMA 18|a|b|c\x1f\x1fMC 17\x1f");
    ASSERT_EQ(host.popup()->rowCount(), 1);
    EXPECT_EQ(host.popup()->messageId(0), "18");
    host.chunk("\x1fMC\x1f");
    EXPECT_EQ(host.popup()->rowCount(), 0);
    EXPECT_FALSE(host.popup()->isVisible());
    EXPECT_EQ(terminal->received, "");
}

TEST_F(ThroughCore, InstantMessageGivesItsPopUpTextAndNoneOfItsBytesReachTheScreen) {
    host.chunk("before" + kInstant + "after");
    EXPECT_EQ(terminal->received, "beforeafter");
    ASSERT_NE(host.instant(), nullptr);
    // The sender keeps the blank that followed "from user".
    EXPECT_EQ(host.instant()->text(), "\r\n----> 10:15:32  JOE <-----\r\nCall me");
    EXPECT_TRUE(host.instant()->isVisible());
}

// An "f" before "from user" ends the run there: no instant message, and
// every byte reaches the screen once the held ones are given up.
TEST_F(ThroughCore, IntroductionWithAnEffIsNoInstantMessage) {
    const std::string bytes = "\r\n10:15:32 13 DEC 2004\aA friend from user JOE\r\nHi\r\n";
    host.chunk(bytes);
    host.untilNothingHeld();
    EXPECT_EQ(terminal->received, bytes);
    EXPECT_EQ(host.instant(), nullptr);
}

// Longer than the matcher holds: the bytes go to the screen as data, whole
// and in order, and no pop-up is made.
TEST_F(ThroughCore, InstantMessageLongerThanTheMatcherHoldsReachesTheScreenWhole) {
    std::string line;
    for (int i = 0; line.size() <= zel::EscMatcher::kDefaultHeldCap; ++i)
        line += std::to_string(i) + ' ';
    const std::string bytes =
        "\r\n10:15:32 13 DEC 2004\aMessage from user JOE\r\n" + line + "\r\nnext";
    host.chunk(bytes.substr(0, 40000));
    host.chunk(bytes.substr(40000));
    host.untilNothingHeld();
    EXPECT_EQ(terminal->received.size(), bytes.size());
    EXPECT_TRUE(terminal->received == bytes);
    EXPECT_EQ(host.instant(), nullptr);
}

TEST_F(ThroughCore, SwitchedOffItsBytesAreScreenData) {
    msgtest::Desk otherDesk;
    auto screen = zel::makeObject<FakeTerminal>();
    Host off(otherDesk, screen.get(), false);
    off.chunk("\x1fMA 17|a|b|c\x1f");
    off.untilNothingHeld(); // the last byte may start a built-in command
    EXPECT_EQ(screen->received, "\x1fMA 17|a|b|c\x1f");
    EXPECT_EQ(off.popup(), nullptr);
}

// Log-in and checking through the host's built-in commands and "MON"; the
// receive timer's CheckTimer sends the poll.
TEST_F(ThroughCore, LogInAndCheckingStartThePollLogOutStopsIt) {
    host.chunk("\x1fzellogin\x1f\x1fMON\x1f");
    desk.clock.advance(1000);
    EXPECT_EQ(host.parent->commands, Commands{"MSG"});
    desk.clock.advance(61000);
    EXPECT_EQ(host.parent->commands, (Commands{"MSG", "MSG"}));
    host.chunk("\x1fzellogoff\x1f");
    desk.clock.advance(180000);
    EXPECT_EQ(host.parent->commands.size(), 2u);
    host.chunk("\x1fzellogin\x1f\x1fzelcmdon\x1f");
    desk.clock.advance(1000);
    EXPECT_EQ(host.parent->commands.size(), 3u);
    host.chunk("\x1fzelcmdoff\x1f");
    desk.clock.advance(180000);
    EXPECT_EQ(host.parent->commands.size(), 3u);
    EXPECT_EQ(terminal->received, "");
}

TEST_F(ThroughCore, LogOutLogInBrowserAndDoubleClick) {
    host.chunk("\x1fzellogin\x1f\x1fMA 16|a|b|c\x1f\x1fzellogoff\x1f\x1fzellogin\x1f");
    host.chunk("\x1fMDIS\x1f\x1fMA 17|10:15|JOE|Hi\x1f");
    ASSERT_NE(host.popup(), nullptr);
    EXPECT_EQ(host.popup()->rowCount(), 1);
    msgtest::doubleClickFirstRow(*host.popup());
    EXPECT_EQ(host.parent->commands, Commands{"MSG MR 17"});
    EXPECT_EQ(desk.browser->calls, (Commands{"close", "ShowWindow"}));
}

// ---------------------------------------------------- the real terminal window

// The terminal plug-in with its real window on the desk's clock, sized and
// quiet as the window harness makes it.
class RealTerminal {
public:
    explicit RealTerminal(zeltest::ManualClock& clock) {
        term_ = zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory(
            [&clock] { return std::make_unique<frmTerm>(clock); }));
        zel::IClientParent* p = parent_.get();
        term_->SetClientParent(&p);
        term_->InitializeClass();
        term_->OnConnection();
        window().setWindowState(Qt::WindowNoState);
        window().resize(800, 600);
        window().TurnOnOffCursor(false);
        window().CursorOff();
        window().flushDrawing();
    }
    ~RealTerminal() { term_->DestroyClass(); }
    frmTerm& window() { return *static_cast<frmTerm*>(term_->CurrentWindow()); }
    zel::term::clsTerminal* plugin() { return term_.get(); }
    QImage surface() { return window().surface().copy(QRect(QPoint(0, 0), window().size())); }

private:
    zel::ZelPtr<zeltest::RecordingParent> parent_ = zel::makeObject<zeltest::RecordingParent>();
    zel::ZelPtr<zel::term::clsTerminal> term_;
};

struct HeldTail {
    const char* name;
    const char* tail; // what the instant-message pattern holds at the chunk's end
};

// With the messages plug-in on, the start of the instant-message pattern at
// the end of a chunk is held; the receive timer gives it up, the bytes come
// outside any chunk, and the window's frame timer draws them. The image
// drawn then is the one a terminal without the plug-in draws for the same
// bytes at once.
TEST(ThroughCoreWindow, HeldLineEndReachesTheScreenAndIsDrawnAfterTheFlush) {
    const HeldTail cases[] = {
        {"CR LF on the last row scrolls", "\r\n"},
        {"CR LF and digits", "\r\n12"},
        {"CR LF and a time", "\r\n10:15:3"},
    };
    std::string screenful = "<ESC>[44m";
    for (int row = 1; row <= 25; ++row)
        screenful += "<ESC>[" + std::to_string(row) + ";1Hrow " + std::to_string(row);
    for (const auto& c : cases) {
        msgtest::Desk desk;
        RealTerminal terminal(desk.clock);
        Host host(desk, terminal.plugin());
        host.chunk(streamBytes(screenful) + "last" + c.tail);
        desk.clock.advance(frmTerm::kFrameMs + 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(host.held(), c.tail) << c.name;
        const uint64_t flushesBefore = terminal.window().flushCount();

        WindowHarness reference;
        reference.feed(screenful + "last" + c.tail);
        EXPECT_NE(terminal.surface(), reference.surface()) << c.name << ": held, not drawn yet";

        host.untilNothingHeld();
        // The flush tick, then one frame: nothing else draws.
        desk.clock.advance(frmTerm::kFrameMs + 1);
        QCoreApplication::processEvents();
        EXPECT_GT(terminal.window().flushCount(), flushesBefore) << c.name;
        EXPECT_EQ(terminal.window().Screen().CursorY(), reference.screen().CursorY()) << c.name;
        EXPECT_EQ(terminal.window().Screen().CursorX(), reference.screen().CursorX()) << c.name;
        EXPECT_TRUE(terminal.surface() == reference.surface()) << c.name;
    }
}

} // namespace
