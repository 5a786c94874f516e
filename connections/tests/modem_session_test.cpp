// The modem inside the session: ConnectType 3 reaches the modem transport
// through connection control, the status line follows initialisation and
// dialling, and the one shutdown (Exit) stops a dialling wait or a port
// search before anything is torn down: the modem is hung up (DTR low,
// recorded by the line layer), the detection window goes, and no timer of
// the attempt fires afterwards. The session's timers and the modem's waits
// run on the manual clock.
#include "connections/tests/ModemRig.h"
#include "host/core/Session.h"
#include "testsupport/RecordingView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using modemtest::ModemRig;
using zel::sim::SimModem;
using Lines = std::vector<std::string>;

namespace {

// The window side, with a detection window that only says whether it
// still stands.
class ModemView : public zeltest::RecordingView {
public:
    explicit ModemView(std::shared_ptr<bool> windowUp)
        : RecordingView(kStatus | kDisconnected), windowUp_(std::move(windowUp)) {}
    std::unique_ptr<zel::net::ModemDetectionView> createModemDetectionWindow() override {
        struct Window : zel::net::ModemDetectionView {
            explicit Window(std::shared_ptr<bool> up) : up_(std::move(up)) { *up_ = true; }
            ~Window() override { *up_ = false; }
            void setListener(zel::net::ModemDetectionListener*) override {}
            void setPorts(const std::vector<std::string>&) override {}
            void removePort(int) override {}
            void selectPort(int) override {}
            void setStatusText(const std::string&) override {}
            void setChoiceVisible(bool) override {}
            void showSearching() override {}
            void showChoice() override {}
            void hideWindow() override {}
            std::shared_ptr<bool> up_;
        };
        return std::make_unique<Window>(windowUp_);
    }

private:
    std::shared_ptr<bool> windowUp_;
};

class ModemSession : public testing::Test {
protected:
    void start(int commPort) {
        std::ofstream(rig.dir.file("term.ini"))
            << "[Demo]\nConnectType=3\nCommPhone=5551234\nCommPort=" << commPort
            << "\n[CommPorts]\nCOM1=" << modem.device() << "\n";
        rig.watched.push_back(&modem);
        rig.layer.onDtrOff = [this] { modem.dtrDropped(); };
        session = std::make_unique<zel::Session>(rig.clock, nullptr);
        session->setView(&view);
        // The program's factory with the test's line layer and lock folder.
        session->connection().setTransportFactory(
            3, zel::net::modemTransportFactory(
                   rig.clock,
                   [this] {
                       return zel::net::ModemContext{
                           session->iniFile(),
                           [this] { return session->createModemDetectionWindow(); }};
                   },
                   rig.options));
        session->start("Demo", rig.dir.file("term.ini"));
        rig.clock.advance(zel::Session::kOpenConnectionMs);
    }
    zel::net::ModemTransport* modemTransport() const {
        return dynamic_cast<zel::net::ModemTransport*>(session->connection().transport());
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const std::string& e : view.events)
            if (e.rfind("status ", 0) == 0)
                out.push_back(e.substr(7));
        return out;
    }

    ModemRig rig;
    SimModem modem;
    std::shared_ptr<bool> windowUp = std::make_shared<bool>(false);
    ModemView view{windowUp};
    std::unique_ptr<zel::Session> session;
};

} // namespace

TEST_F(ModemSession, ExitDuringTheDialWaitHangsUpAndStopsTheWait) {
    modem.answer("AT Z", "\r\nOK\r\n");
    modem.answer("AT X4", "\r\nOK\r\n");
    start(1);
    rig.settle(&modem);
    ASSERT_NE(modemTransport(), nullptr);
    ASSERT_EQ(modemTransport()->step(), zel::net::ModemTransport::Step::dialling);
    rig.clock.advance(20000); // well into the 60-second wait
    const Lines before = statuses();
    ASSERT_GE(before.size(), 4u);
    EXPECT_EQ(Lines(before.end() - 4, before.end()),
              (Lines{"Opening Connection...", "Status: Initializing Modem",
                     "Status: Modem Initialized", "Status: Dialing 1 of 3..."}));
    session->shutdown();
    EXPECT_EQ(rig.layer.calls.back(), "dtr off at 20010");
    const Lines after = statuses();
    EXPECT_EQ(Lines(after.begin() + static_cast<long>(before.size()), after.end()),
              (Lines{"Closing Connection", "Disconnecting from modem..."}));
    const size_t events = view.events.size();
    rig.clock.advance(180000);
    rig.settle(&modem);
    EXPECT_EQ(view.events.size(), events); // no further dialling, no dialog
    EXPECT_EQ(modem.commands().size(), 3u);
}

TEST_F(ModemSession, ExitDuringThePortSearchClosesTheWindow) {
    start(0);
    rig.clock.advance(0);
    rig.settle(&modem);
    ASSERT_TRUE(*windowUp);
    session->shutdown();
    EXPECT_FALSE(*windowUp);
    rig.clock.advance(20000);
    EXPECT_FALSE(view.disconnectedShown());
    EXPECT_EQ(modem.commands(), Lines{}); // COM10 to COM2 map to nothing; COM1 not reached
}

TEST_F(ModemSession, AFailedInitialisationIsReportedOnce) {
    modem.answer("AT Z", "\r\nERROR\r\n");
    start(1);
    rig.settle(&modem);
    EXPECT_EQ(view.events.back(), "disconnected Status: Init Modem Error");
    EXPECT_EQ(std::count_if(view.events.begin(), view.events.end(),
                            [](const std::string& e) { return e.rfind("disconnected", 0) == 0; }),
              1);
    EXPECT_FALSE(session->connecting()); // Reconnect starts a new attempt
}
