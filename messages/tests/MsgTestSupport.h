// Fakes for the messages tests: a manual clock for the poll and the tone's
// timer, a recording tone, a work area the test sets, a browser that
// records what reaches it, and a plug-in made with them; and the mouse
// events the tests give the windows.
#pragma once

#include "messages/MsgSupport.h"
#include "messages/clsMsg.h"
#include "messages/frmInstantMsg.h"
#include "messages/frmMsg.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingParent.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace msgtest {

using Tone = std::pair<int, int>;

class RecordingBrowser : public zel::msg::IMsgBrowser {
public:
    void setClientParent(zel::IClientParent* p) override { parent = p; }
    bool bActiveWindow() const override { return active; }
    void ShowWindow() override { calls.push_back("ShowWindow"); }
    void UpdateMessageFolder(const std::string& r) override { calls.push_back("Folder " + r); }
    void UpdateMessageList(const std::string& r) override { calls.push_back("List " + r); }
    void UpdateMessageDetail(const std::string& r) override { calls.push_back("Detail " + r); }
    void closeWindow() override { calls.push_back("close"); }

    bool active = false;
    zel::IClientParent* parent = nullptr;
    std::vector<std::string> calls;
};

// What the fakes record, shared by the services handed out.
struct Desk {
    zeltest::ManualClock clock;
    std::vector<Tone> tones;
    std::optional<QRect> workArea = QRect(0, 0, 1920, 1040); // a panel below
    QSize screen{1920, 1080};
    RecordingBrowser* browser = nullptr; // the plug-in's, once made

    zel::msg::MsgServices services() {
        zel::msg::MsgServices s;
        s.clock = &clock;
        s.beeper = [this](int hz, int ms) { tones.emplace_back(hz, ms); };
        s.workArea = [this] { return workArea; };
        s.screenSize = [this] { return screen; };
        s.makeBrowser = [this](std::function<zel::msg::frmMsg*()>) {
            auto b = std::make_unique<RecordingBrowser>();
            browser = b.get();
            return b;
        };
        return s;
    }
    // Moves the clock (firing the tone's timer on the way).
    void seconds(double s) { clock.advance(static_cast<int64_t>(s * 1000)); }
};

// A double-click on the list's first row, as the mouse gives it.
inline void doubleClickFirstRow(zel::msg::frmMsg& w) {
    QTreeWidget& list = w.lvMsg();
    const QRect r = list.visualItemRect(list.topLevelItem(0));
    QWidget* vp = list.viewport();
    QMouseEvent press(QEvent::MouseButtonPress, r.center(), vp->mapToGlobal(r.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, r.center(), vp->mapToGlobal(r.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, r.center(), vp->mapToGlobal(r.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &dbl);
}

// The texts of row r's three cells.
inline std::vector<std::string> rowTexts(zel::msg::frmMsg& w, int r) {
    std::vector<std::string> cells;
    for (int c = 0; c < 3; ++c)
        cells.push_back(w.lvMsg().topLevelItem(r)->text(c).toStdString());
    return cells;
}

// One notch of the mouse wheel over widget, down (dy -120) or up (120), as
// the window system delivers it: to the widget under the pointer, then on
// to its parents while none takes it. QTest has no wheel of its own; this
// is how it delivers its keys.
inline void wheelOver(QWidget& widget, int dy) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(&widget, &wheel);
}

} // namespace msgtest
