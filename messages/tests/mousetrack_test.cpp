// Hover and leave notices: one per armed request, the hover only after the
// mouse rested for the hover time, with its buttons, keys and position.
#include "messages/cMouseTrack.h"
#include "testsupport/ManualClock.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zel::msg::cMouseTrack;

namespace {

// Fixture for the hover tests: a 100 by 100 widget whose mouse events drive a cMouseTrack on a
// manual clock, with each callback written into notices as text. The clock is declared before the
// tracker because members are built in declaration order and track{clock} must receive a clock
// that is already constructed.
struct Tracked {
    zeltest::ManualClock clock;
    QWidget widget;
    cMouseTrack track{clock};
    std::vector<std::string> notices;

    Tracked() {
        widget.resize(100, 100);
        track.AttachMouseTracking(&widget);
        // The callback's four numbers go into the notice as they arrive, so the first test's
        // expected "hover 4 2 11,21" can be checked against the buttons, keys and position of the
        // last move.
        track.MouseHover = [this](int b, int s, int x, int y) {
            notices.push_back("hover " + std::to_string(b) + " " + std::to_string(s) + " " +
                              std::to_string(x) + "," + std::to_string(y));
        };
        track.MouseLeave = [this] { notices.push_back("leave"); };
    }
    void move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
              Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // A plain move that changes no button: the held buttons and keys come from the arguments,
        // and the global position is the widget point mapped to the screen.
        QMouseEvent e(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, buttons, keys);
        QApplication::sendEvent(&widget, &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&widget, &e);
    }
};

} // namespace

TEST(cMouseTrack, HoverAfterRestingWithButtonsKeysAndPlace) {
    Tracked t;
    // Attached with the default argument, the tracker reports method 0.
    EXPECT_EQ(t.track.Method(), 0);
    t.move({5, 5}); // not armed: nothing
    t.clock.advance(1000);
    EXPECT_TRUE(t.notices.empty());
    t.track.StartMouseTracking();
    EXPECT_TRUE(t.track.Tracking());
    t.move({10, 20}, Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
    // One millisecond short of the hover time, then a move to another point: the second wait of
    // kHoverMs - 1 still gives no notice, so the move restarted the count.
    t.clock.advance(cMouseTrack::kHoverMs - 1);
    t.move({11, 21}, Qt::MiddleButton, Qt::ControlModifier); // moved: the time starts again
    t.clock.advance(cMouseTrack::kHoverMs - 1);
    EXPECT_TRUE(t.notices.empty());
    t.clock.advance(1);
    EXPECT_EQ(t.notices, std::vector<std::string>{"hover 4 2 11,21"});
    EXPECT_FALSE(t.track.Tracking());
    // The hover closed the request (Tracking is false), so neither more time nor a leave adds a
    // second notice.
    t.clock.advance(5000); // one notice per request
    t.leave();
    EXPECT_EQ(t.notices.size(), 1u);
}

// A leave while armed gives one "leave" notice and ends the request, so the time that follows
// produces no hover.
TEST(cMouseTrack, LeaveEndsTheRequest) {
    Tracked t;
    t.track.StartMouseTracking();
    t.move({10, 10});
    t.leave();
    t.clock.advance(1000);
    EXPECT_EQ(t.notices, std::vector<std::string>{"leave"});
    EXPECT_FALSE(t.track.Tracking());
}

// After a detach, moves, leaves and time give nothing even though a request was armed. Attaching
// again with method 2 makes Method() report 2.
TEST(cMouseTrack, DetachedOrForcedMethod) {
    Tracked t;
    t.track.StartMouseTracking();
    t.track.DetachMouseTracking();
    t.move({10, 10});
    t.leave();
    t.clock.advance(1000);
    EXPECT_TRUE(t.notices.empty());
    t.track.AttachMouseTracking(&t.widget, 2);
    EXPECT_EQ(t.track.Method(), 2);
}
