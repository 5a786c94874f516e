// Connection control end to end: the session with recording plug-ins, the
// real Qt clock and event loop, over loopback to zelsimhost.
#include "LoopbackPeer.h"
#include "PluginLoader.h"
#include "RecJournal.h"
#include "Session.h"
#include "SimHostProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

using loopback::waitUntil;
using Lines = std::vector<std::string>;

namespace {

// Reads the folder that PluginLoader searches for plug-ins from ZEL_BIN_DIR, or uses the current
// folder when the variable is unset.
std::string binDir() {
    const char* d = std::getenv("ZEL_BIN_DIR");
    return d ? d : ".";
}

// Stands in for the status window and the Disconnected dialog.
class View : public zel::SessionView {
public:
    // Only the latest status text is kept, which is enough for checks such as "Opening
    // Connection...".
    void statusChanged(const std::string& text) override { status = text; }
    void showStatusWindow() override { events.push_back("show"); }
    void hideStatusWindow() override { events.push_back("hide"); }
    void addTrayIcon() override {}
    void removeTrayIcon() override {}
    void setLoggingChecked(bool) override {}
    // Each dialog is stored as "dialog " plus its text, so tests can compare the exact message;
    // dialogAt restarts at every dialog.
    void showDisconnected(const std::string& text) override {
        events.push_back("dialog " + text);
        dialogAt.start();
    }
    void programEnded() override { events.push_back("ended"); }
    bool has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // rfind with position 0 acts as a prefix test, so any dialog counts, whatever its text.
    bool dialogShown() const {
        return std::any_of(events.begin(), events.end(),
                           [](const std::string& e) { return e.rfind("dialog ", 0) == 0; });
    }
    Lines events;
    std::string status;
    QElapsedTimer dialogAt;
};

class ConnectionTest : public testing::Test {
protected:
    // The script and profile are written before the session starts, because start reads the ini
    // file and the profile section "Demo". A new clock is made on each call, and plug-ins are
    // created by id through the loader.
    void start(const std::string& profileKeys, const std::string& script = "") {
        rec.writeScript(script);
        writeProfile(profileKeys);
        clock = zel::makeQtSessionClock();
        session = std::make_unique<zel::Session>(
            *clock, [this](const std::string& id) { return loader.createPlugin(id); });
        session->setView(&view);
        session->start("Demo", rec.iniFile());
    }
    void writeProfile(const std::string& profileKeys) {
        // The whole ini file is rewritten each time, so keys from an earlier profile do not
        // survive. The recorder is listed twice, so journal lines carry the plug-in numbers 1 and
        // 2.
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n[Demo]\n" +
                     profileKeys);
    }
    bool journalHas(const std::string& line) const {
        Lines l = rec.lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // The journal lines of plug-in n.
    Lines received(int n) const {
        // Joins the decimal byte of each "n ReceiveData <byte>" line into one string, e.g. "1
        // ReceiveData 87" adds 'W'. The trailing space in the prefix keeps plug-in 1 from matching
        // lines of plug-in 12.
        std::string data;
        for (const std::string& l : rec.lines()) {
            std::string prefix = std::to_string(n) + " ReceiveData ";
            if (l.rfind(prefix, 0) == 0)
                data.push_back(static_cast<char>(std::stoi(l.substr(prefix.size()))));
        }
        // The result is always a one-element vector, {""} when nothing arrived. This lets it
        // compare with Lines{"Welcome\r\n"} and makes received(1)[0] safe in failure messages.
        return {data};
    }

    zeltest::RecFolder rec;
    zel::PluginLoader loader{binDir()};
    View view;
    std::unique_ptr<zel::SessionClock> clock;
    std::unique_ptr<zel::Session> session;
};

TEST_F(ConnectionTest, ConnectDeliverAndAHostThatCloses) {
    // The pause keeps the negotiation in a chunk of its own: data in the
    // same chunk would be read as further option codes.
    SimHostProcess host(
        "send \\xff\\xfd\\x18\npause 300\nexpect hello\nsend Welcome\\r\\n\nexpect \\x1c\n"
        "pause 100\nclose\n",
        1);
    ASSERT_TRUE(host.started());
    start("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\nConnectType=1\n",
          "1 on OnConnection SendString hello\n1 on ReceiveEnd#2 SendBreak\n");

    // A "hide" event marks the status window going away once the connection is up.
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    EXPECT_TRUE(session->isConnected());
    EXPECT_TRUE(journalHas("1 OnConnection"));
    EXPECT_TRUE(journalHas("2 OnConnection"));
    EXPECT_EQ(session->connection().profile().port, host.port());

    // The host's text reaches the first plug-in; the host closes; one
    // second later the plug-ins hear of it and the dialog shows the text.
    ASSERT_TRUE(waitUntil([&] { return view.dialogShown(); }, 8000))
        << "the host received: " << host.recorded() << ", plug-in 1 received: " << received(1)[0];
    // Only the host's text arrives; the negotiation bytes sent before it never reach plug-in 1.
    EXPECT_EQ(received(1), Lines{"Welcome\r\n"});
    EXPECT_TRUE(journalHas("1 OnClose"));
    EXPECT_TRUE(journalHas("2 OnClose"));
    EXPECT_EQ(view.events.back(), "dialog Connection closed by the remote computer.");
    EXPECT_FALSE(session->isConnected());
    EXPECT_FALSE(session->connecting());
    // The plug-in's text at connection, the refusal, the break.
    EXPECT_EQ(host.recorded(), std::string("hello\xff\xfc\x18\x1c", 9));
}

TEST_F(ConnectionTest, TheCloseComesAboutOneSecondAfterTheLoss) {
    // The host closes 100 ms after the connection, so the loss comes almost at once.
    SimHostProcess host("pause 100\nclose\n", 1);
    ASSERT_TRUE(host.started());
    start("Port=" + std::to_string(host.port()) + "\n");
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    ASSERT_TRUE(waitUntil([&] { return !session->isConnected(); }, 5000));
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    // Right after isConnected turns false, the plug-ins have not yet been told of the close.
    EXPECT_FALSE(journalHas("1 OnClose"));
    ASSERT_TRUE(waitUntil([&] { return view.dialogShown(); }, 5000));
    // The dialog may come no sooner than 900 ms after the loss; the upper bound of 4000 ms allows
    // for a slow machine.
    EXPECT_GE(sinceLoss.elapsed(), 900);
    EXPECT_LE(sinceLoss.elapsed(), 4000);
}

TEST_F(ConnectionTest, RefusedThenReconnectReadsTheEditedPort) {
    SimHostProcess host("send ready\n", 1);
    ASSERT_TRUE(host.started());
    // An unused port makes the first attempt fail with a refusal.
    start("IP=127.0.0.1\nPort=" + std::to_string(loopback::unusedPort()) + "\n");
    ASSERT_TRUE(waitUntil([&] { return view.dialogShown(); }, 5000));
    EXPECT_EQ(view.events.back(), "dialog 10061 - Connection refused.");
    EXPECT_FALSE(journalHas("1 OnConnection"));

    writeProfile("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    // The events are cleared so that front() is the first thing the retry does.
    view.events.clear();
    // Answer 2 starts a new attempt: the status window shows again and the profile is read anew,
    // so the port written just above is used.
    session->disconnectedAnswered(2);
    EXPECT_EQ(view.events.front(), "show");
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    EXPECT_EQ(session->connection().profile().port, host.port());
    ASSERT_TRUE(waitUntil([&] { return received(1) == Lines{"ready"}; }, 5000));
}

// Mended: a failure known at once leaves no socket behind that would end
// the program at the next attempt; Reconnect simply connects again.
TEST_F(ConnectionTest, ReconnectAfterAnImmediateFailureConnects) {
    SimHostProcess host("send ready\n", 1);
    ASSERT_TRUE(host.started());
    // An empty IP fails at once with error 10049. The checks below show that no attempt stays
    // pending and that the later reconnect does not end the program.
    start("IP=\nPort=" + std::to_string(host.port()) + "\n");
    ASSERT_TRUE(waitUntil([&] { return view.dialogShown(); }, 5000));
    EXPECT_EQ(view.events.back(),
              "dialog Connection Error: (10049) Cannot assign requested address.");
    EXPECT_FALSE(session->connecting());

    writeProfile("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    session->disconnectedAnswered(2);
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    EXPECT_FALSE(session->shuttingDown());
}

// Mended: Port takes every port a host can listen on; a value outside
// 1..65535 or not a number keeps the port of the last attempt.
TEST_F(ConnectionTest, PortRange) {
    // ConnectType=4 makes no attempt, so the profile can be reread freely. Each bad value comes
    // after the valid " 40000 ", which is trimmed, so every rejection leaves 40000 in place.
    start("ConnectType=4\n");
    auto portAfter = [&](const std::string& value) {
        writeProfile("Port=" + value + "\n");
        session->connection().readProfile();
        return session->connection().profile().port;
    };
    EXPECT_EQ(portAfter("23"), 23);
    EXPECT_EQ(portAfter("65535"), 65535);
    EXPECT_EQ(portAfter(" 40000 "), 40000);
    EXPECT_EQ(portAfter("0"), 40000);
    EXPECT_EQ(portAfter("65536"), 40000);
    EXPECT_EQ(portAfter("telnet"), 40000);
    EXPECT_EQ(portAfter(""), 40000);
    EXPECT_EQ(portAfter("-5"), 40000);
}

TEST_F(ConnectionTest, ProfileDefaults) {
    start("ConnectType=4\n");
    // The ini now holds an empty Demo section, so every field below falls back to its default.
    rec.writeIni("[Demo]\n");
    session->connection().readProfile();
    const zel::ConnectionProfileData& p = session->connection().profile();
    EXPECT_EQ(p.ip, "127.0.0.1");
    EXPECT_EQ(p.port, 23);
    EXPECT_EQ(p.picLanPort, -1);
    EXPECT_EQ(p.commPort, 1);
    EXPECT_EQ(p.commSetting, "9600,n,8,1");
    EXPECT_EQ(p.connectType, 1);
    EXPECT_EQ(p.sendBuffer, 250);
}

TEST_F(ConnectionTest, ConnectTypeFourAttemptsNothing) {
    loopback::Listener l;
    start("IP=127.0.0.1\nPort=" + std::to_string(l.port) + "\nConnectType=4\n");
    loopback::spin(300);
    // accept returns -1 when no client connected within its short wait.
    EXPECT_EQ(l.accept(10), -1);
    EXPECT_TRUE(session->connecting());
    EXPECT_EQ(view.status, "Opening Connection...");
    EXPECT_FALSE(view.dialogShown());
}

TEST_F(ConnectionTest, ClosingThePluginWayEndsWithoutADialog) {
    SimHostProcess host("send x\n", 1);
    ASSERT_TRUE(host.started());
    // Plug-in 1 closes the connection at its first ReceiveEnd, after "x" arrives. The program then
    // ends without any dialog.
    start("Port=" + std::to_string(host.port()) + "\n", "1 on ReceiveEnd#1 CloseConnection\n");
    ASSERT_TRUE(waitUntil([&] { return view.has("ended"); }, 5000));
    EXPECT_FALSE(view.dialogShown());
    // Spinning 1500 ms outlasts the roughly one-second close delay, so a late timer would show up
    // here.
    loopback::spin(1500); // no close timer fires afterwards
    EXPECT_FALSE(view.dialogShown());
}

} // namespace
