// The detection window driven by the real port search, against simulated
// modems on pseudo-terminal pairs, checked through its widgets: what shows
// while searching, the choice with the ports found and the first selected,
// Ok only with a selection, and the window's buttons and close box ending
// the search. The probes' one-second waits run on the manual clock.
#include "connections/ModemDetector.h"
#include "connections/tests/ModemRig.h"
#include "host/ui/frmAutoDetectModem.h"
#include "platform/serial/CommPorts.h"
#include "testsupport/TextFits.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using modemtest::ModemRig;
using modemtest::waitUntil;
using zel::frmAutoDetectModem;
using zel::net::ModemDetector;
using zel::sim::SimModem;

namespace {

// What findModem's callback last reported; done stays false until the callback runs, and port
// counts only when found is true.
struct Outcome {
    bool done = false;
    bool found = false;
    int port = 0;
};

// Holds the simulated ports and clock, the detector under test, the detection window it drives,
// and the search's outcome.
struct DetectRig {
    ModemRig rig;
    std::unique_ptr<ModemDetector> detector;
    frmAutoDetectModem* window = nullptr;
    Outcome outcome;

    // The window is read from the view before std::move hands the view to the detector. The device
    // lookup copies ini because the detector may call it after start returns.
    void start() {
        const std::string ini = rig.writeIni();
        auto view = zel::makeModemDetectionWindow(nullptr);
        window = zel::detectionWindowOf(view.get());
        detector = std::make_unique<ModemDetector>(
            rig.clock, [ini](int port) { return zel::serial::commPortDevice(ini, port); },
            rig.options, std::move(view));
        // The callback is the only place outcome is set; it also sets done to true.
        detector->findModem([this](bool found, int port) { outcome = {true, found, port}; });
    }
    // Probes until the search asks or ends.
    void search(const SimModem* m) {
        // At most 40 rounds, stopping once the search reports or Ok shows the choice. Each round
        // advances by the wait's time left, for example 1000 ms, and by at least 1 while a wait is
        // active, so the clock always moves.
        for (int i = 0; i < 40 && !outcome.done && !cmdOkShown(); ++i) {
            rig.settle(m);
            const zel::net::ModemWait& w = detector->wait();
            rig.clock.advance(w.active() ? std::max(w.msLeft(), 1) : 0);
        }
        // One more settle lets the last replies and widget changes come through after the loop
        // stops.
        rig.settle(m);
    }
    // A shown Ok marks the choice stage; false before start, when window is still null.
    bool cmdOkShown() const { return window && !window->cmdOk->isHidden(); }
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int i = 0; i < window->Combo1->count(); ++i)
            out.push_back(window->Combo1->itemText(i).toStdString());
        return out;
    }
};

// The simulated modem answers the AT probe with OK.
void answering(SimModem& m) {
    m.answer("AT", "\r\nOK\r\n");
}

} // namespace

// Two answering modems on ports 2 and 7. The list holds ten entries while searching, and after
// advance(0) the first probe names COM10. Only the two ports that answered make up the choice, in
// port order, so index 1 picks port 7.
TEST(frmAutoDetectModem, ShowsTheSearchThenTheChoice) {
    DetectRig d;
    SimModem a, b;
    answering(a);
    answering(b);
    d.rig.mapPort(2, a);
    d.rig.mapPort(7, b);
    d.start();
    ASSERT_NE(d.window, nullptr);
    EXPECT_EQ(d.window->windowTitle(), "Auto Detect Modem");
    EXPECT_TRUE(d.window->isVisible());
    EXPECT_TRUE(d.window->cmdOk->isHidden());
    EXPECT_TRUE(d.window->cmdCancel->isHidden());
    EXPECT_TRUE(d.window->Combo1->isHidden());
    EXPECT_TRUE(d.window->Label1->isHidden());
    EXPECT_EQ(d.items().size(), 10u);
    d.rig.clock.advance(0);
    EXPECT_EQ(d.window->lblStatus->text(), "Looking for Modem on COM10...");
    EXPECT_EQ(zeltest::textThatDoesNotFit(d.window), std::vector<std::string>{});

    d.search(&b);
    ASSERT_TRUE(d.cmdOkShown());
    EXPECT_FALSE(d.outcome.done);
    EXPECT_EQ(d.window->lblStatus->text(), zel::net::kMoreThanOneModemText);
    EXPECT_EQ(d.items(), (std::vector<std::string>{"COM2", "COM7"}));
    EXPECT_EQ(d.window->Combo1->currentIndex(), 0);
    EXPECT_EQ(d.window->Label1->text(), "Comm Port:");
    EXPECT_EQ(d.window->cmdOk->text(), "&Ok");
    EXPECT_EQ(d.window->cmdCancel->text(), "&Cancel");
    EXPECT_TRUE(d.window->cmdOk->isEnabled());
    // The three-line prompt, the list and the buttons fit the window.
    EXPECT_EQ(zeltest::textThatDoesNotFit(d.window), std::vector<std::string>{});

    d.window->Combo1->setCurrentIndex(1);
    QTest::mouseClick(d.window->cmdOk, Qt::LeftButton);
    EXPECT_TRUE(d.outcome.done);
    EXPECT_TRUE(d.outcome.found);
    EXPECT_EQ(d.outcome.port, 7);
    EXPECT_FALSE(d.window->isVisible());
}

// With no modem mapped, the choice comes up with an empty list and only Cancel works. Even a
// programmatic click() on the disabled Ok reports nothing.
TEST(frmAutoDetectModem, EmptyListLeavesOnlyCancel) {
    DetectRig d;
    d.start();
    d.search(nullptr);
    ASSERT_TRUE(d.cmdOkShown());
    EXPECT_TRUE(d.items().empty());
    EXPECT_FALSE(d.window->cmdOk->isEnabled());
    // Ok without an entry does nothing, even when clicked by other means.
    d.window->cmdOk->click();
    EXPECT_FALSE(d.outcome.done);
    QTest::mouseClick(d.window->cmdCancel, Qt::LeftButton);
    EXPECT_TRUE(d.outcome.done);
    EXPECT_FALSE(d.outcome.found);
}

TEST(frmAutoDetectModem, OkFollowsTheSelection) {
    DetectRig d;
    SimModem a, b;
    answering(a);
    answering(b);
    d.rig.mapPort(1, a);
    d.rig.mapPort(3, b);
    d.start();
    d.search(&a);
    ASSERT_TRUE(d.cmdOkShown());
    // Clearing the selection disables Ok, and selecting again enables it.
    d.window->Combo1->setCurrentIndex(-1);
    EXPECT_FALSE(d.window->cmdOk->isEnabled());
    d.window->Combo1->setCurrentIndex(0);
    EXPECT_TRUE(d.window->cmdOk->isEnabled());
    QTest::keyClick(d.window, Qt::Key_Escape); // closing without a choice
    EXPECT_TRUE(d.outcome.done);
    EXPECT_FALSE(d.outcome.found);
}

// The silent modem on port 10 is probed first and holds a wait. Closing the window ends the search
// with no modem, with the clock still at 0, and port 1 never receives a command.
TEST(frmAutoDetectModem, ClosingTheWindowStopsTheProbe) {
    DetectRig d;
    SimModem silent, later;
    answering(later);
    d.rig.mapPort(10, silent);
    d.rig.mapPort(1, later);
    d.start();
    d.rig.clock.advance(0);
    d.rig.settle(&silent);
    ASSERT_TRUE(d.detector->wait().active());
    d.window->close();
    d.rig.clock.advance(0);
    d.rig.settle(&silent);
    EXPECT_TRUE(d.outcome.done);
    EXPECT_FALSE(d.outcome.found);
    EXPECT_EQ(d.rig.clock.nowMs(), 0);
    EXPECT_TRUE(later.commands().empty());
}
