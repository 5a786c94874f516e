// The search for the modem (ConnectType 3 with CommPort 0) against
// simulated modems on pseudo-terminal pairs: none, one and two answering
// ports, a port another program holds, the user's choice in the window,
// and a window closed while a probe waits. The window is a recording view.
#include "connections/tests/ModemRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using modemtest::ModemRig;
using zel::net::ModemDetectionListener;
using zel::net::ModemDetectionView;
using zel::sim::SimModem;
using Lines = std::vector<std::string>;

namespace {

struct ViewLog {
    Lines calls;
    ModemDetectionListener* listener = nullptr;
    bool alive = false;
};

class RecordingDetectionView : public ModemDetectionView {
public:
    explicit RecordingDetectionView(std::shared_ptr<ViewLog> log) : log_(std::move(log)) {
        log_->alive = true;
    }
    ~RecordingDetectionView() override {
        log_->alive = false;
        log_->listener = nullptr;
        log_->calls.push_back("unload");
    }
    void setListener(ModemDetectionListener* l) override { log_->listener = l; }
    void setPorts(const std::vector<std::string>& names) override {
        log_->calls.push_back("ports " + std::to_string(names.size()));
    }
    void removePort(int index) override {
        log_->calls.push_back("remove " + std::to_string(index));
    }
    void selectPort(int index) override {
        log_->calls.push_back("select " + std::to_string(index));
    }
    void setStatusText(const std::string& text) override {
        log_->calls.push_back("status " + text);
    }
    void setChoiceVisible(bool v) override {
        log_->calls.push_back(v ? "choice shown" : "choice hidden");
    }
    void showSearching() override { log_->calls.push_back("show"); }
    void showChoice() override { log_->calls.push_back("ask"); }
    void hideWindow() override { log_->calls.push_back("hide"); }

private:
    std::shared_ptr<ViewLog> log_;
};

zel::ConnectionProfileData searchProfile() {
    zel::ConnectionProfileData p;
    p.commPort = 0;
    p.commPhone = "5551234";
    p.commSetting = "9600,n,8,1";
    p.connectType = 3;
    return p;
}

const char* kNotFound = "failed Unable to find Modem.  It may not be turned,\r\n or it may "
                        "currently be in use by another program.";

// A modem that answers the probe and then refuses initialisation, so that
// an attempt that found it ends quickly.
void answering(SimModem& m) {
    m.answer("AT Z", "\r\nERROR\r\n");
    m.answer("AT", "\r\nOK\r\n");
}

struct SearchRig {
    ModemRig rig;
    std::shared_ptr<ViewLog> view = std::make_shared<ViewLog>();
    SearchRig() {
        rig.makeView = [v = view] { return std::make_unique<RecordingDetectionView>(v); };
    }
    bool has(const std::string& call) const {
        return std::find(view->calls.begin(), view->calls.end(), call) != view->calls.end();
    }
    // Runs the search until it asks the user or the attempt ends.
    void run(zel::net::ModemTransport& t, const SimModem* m) {
        for (int i = 0; i < 40 && !rig.owner.ended() && !has("ask"); ++i) {
            rig.settle(m);
            if (rig.owner.ended() || has("ask"))
                break;
            const zel::net::ModemWait* w = t.runningWait();
            rig.clock.advance(w ? std::max(w->msLeft(), 1) : 1);
        }
        rig.settle(m);
    }
};

} // namespace

TEST(ModemDetect, NoAnsweringPortAsksWithAnEmptyList) {
    SearchRig s;
    SimModem silent; // answers nothing
    s.rig.mapPort(4, silent);
    auto t = s.rig.make(s.rig.owner);
    t->open(searchProfile());
    s.run(*t, &silent);
    ASSERT_TRUE(s.has("ask"));
    EXPECT_TRUE(t->detector()->ports().empty());
    EXPECT_EQ(s.view->calls.back(), "ask");
    EXPECT_TRUE(s.has("status " + std::string(zel::net::kMoreThanOneModemText)));
    EXPECT_EQ(silent.commands(), Lines{"AT"});
    // Every port was probed, COM10 first, for one whole second each.
    EXPECT_EQ(s.view->calls[3], "status Looking for Modem on COM10...");
    EXPECT_EQ(s.rig.clock.nowMs(), 10000);
    // Nothing to choose: Cancel ends the attempt.
    s.view->listener->detectionCancel();
    EXPECT_EQ(s.rig.owner.events.back(), kNotFound);
    EXPECT_FALSE(s.view->alive);
}

TEST(ModemDetect, OneAnsweringPortIsUsedWithoutAsking) {
    SearchRig s;
    SimModem modem;
    answering(modem);
    s.rig.mapPort(3, modem);
    auto t = s.rig.make(s.rig.owner);
    t->open(searchProfile());
    s.run(*t, &modem);
    s.rig.runToEnd(*t, &modem);
    EXPECT_FALSE(s.has("ask"));
    EXPECT_EQ(t->portNumber(), 3);
    EXPECT_EQ(modem.commands(), (Lines{"AT", "AT Z"}));
    EXPECT_EQ(s.rig.owner.events.back(), "failed Status: Init Modem Error");
    EXPECT_FALSE(s.view->alive);
    // COM10 down to COM4 could not be opened: one second each.
    EXPECT_EQ(s.rig.layer.calls.front(), "rts on at 7000");
}

TEST(ModemDetect, TwoAnsweringPortsLetTheUserChoose) {
    SearchRig s;
    SimModem a, b;
    answering(a);
    answering(b);
    s.rig.mapPort(2, a);
    s.rig.mapPort(7, b);
    auto t = s.rig.make(s.rig.owner);
    t->open(searchProfile());
    s.run(*t, &b);
    ASSERT_TRUE(s.has("ask"));
    EXPECT_EQ(t->detector()->ports(), (std::vector<int>{2, 7}));
    EXPECT_TRUE(s.has("select 0"));
    // Ok with the second entry: COM7.
    s.view->listener->detectionOk(1);
    s.rig.runToEnd(*t, &b);
    EXPECT_EQ(t->portNumber(), 7);
    EXPECT_EQ(b.commands(), (Lines{"AT", "AT Z"}));
    EXPECT_EQ(a.commands(), Lines{"AT"});
    EXPECT_FALSE(s.view->alive);
}

TEST(ModemDetect, APortInUseIsNotFound) {
    SearchRig s;
    SimModem held, free;
    answering(held);
    answering(free);
    s.rig.mapPort(3, held);
    s.rig.mapPort(4, free);
    // Another program's lock file on COM3's device.
    std::string name = held.device().substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    std::ofstream(s.rig.dir.file("LCK.." + name)) << "    " << ::getpid() << "\n";
    auto t = s.rig.make(s.rig.owner);
    t->open(searchProfile());
    s.run(*t, &free);
    s.rig.runToEnd(*t, &free);
    EXPECT_EQ(t->portNumber(), 4);
    EXPECT_TRUE(held.commands().empty());
}

TEST(ModemDetect, ClosingTheWindowStopsTheRunningProbe) {
    SearchRig s;
    SimModem silent, answeringLater;
    answering(answeringLater);
    s.rig.mapPort(10, silent);
    s.rig.mapPort(1, answeringLater);
    auto t = s.rig.make(s.rig.owner);
    t->open(searchProfile());
    s.rig.clock.advance(0); // the first probe starts from the event loop
    s.rig.settle(&silent);
    ASSERT_NE(t->runningWait(), nullptr);
    ASSERT_EQ(silent.commands(), Lines{"AT"});
    s.view->listener->detectionClosed();
    s.rig.clock.advance(0); // the ports not probed yet, each from the event loop
    s.rig.settle(&silent);
    ASSERT_FALSE(s.rig.owner.events.empty());
    EXPECT_EQ(s.rig.owner.events.back(), kNotFound);
    EXPECT_EQ(s.rig.clock.nowMs(), 0); // no probe waited out its second
    EXPECT_TRUE(answeringLater.commands().empty());
    EXPECT_FALSE(s.view->alive);
}

TEST(ModemDetect, ClosingTheConnectionDuringTheSearchClosesTheWindow) {
    SearchRig s;
    SimModem silent;
    s.rig.mapPort(10, silent);
    auto t = s.rig.make(s.rig.owner);
    t->open(searchProfile());
    s.rig.clock.advance(0);
    s.rig.settle(&silent);
    ASSERT_NE(t->runningWait(), nullptr);
    ASSERT_TRUE(s.view->alive);
    t->cancelWaits();
    EXPECT_FALSE(s.view->alive);
    EXPECT_EQ(t->runningWait(), nullptr);
    const size_t events = s.rig.owner.events.size();
    s.rig.clock.advance(20000);
    EXPECT_EQ(s.rig.owner.events.size(), events);
}
