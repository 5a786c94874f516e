// What the messages plug-in reaches outside itself, gathered so that tests
// can replace each piece: the clock of the poll and of the tone's throttle,
// the tone, the desktop's work area, and the message browser.
//
// Also the library's two error helpers: the boundary that turns an error
// into a Status at the plug-in contract, and the step runner for routines
// that ignore a failing step and go on with the next one (what it swallows
// goes to standard error, so it leaves a trace).
#pragma once

#include "plugin-interfaces/zelcltsupt.h"
#include "shared/Clock.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace zel::msg {

class frmMsg;

// Sounds a tone of hz for ms milliseconds; the production value rings the
// desktop's bell (it has no tone of its own pitch).
using Beeper = std::function<void(int hz, int ms)>;

// The message browser as the plug-in object drives it (MsgBrowser in
// frmMsgSum.h); a browser that does nothing stands in where there are no
// widgets to show one.
class IMsgBrowser {
public:
    virtual ~IMsgBrowser() = default;
    // The host's services for the commands the browser sends; null takes
    // them away.
    virtual void setClientParent(IClientParent* parent) = 0;
    // Whether the browser is the active window (a new message then goes to
    // the browser's list instead of the pop-up).
    virtual bool bActiveWindow() const = 0;
    virtual void ShowWindow() = 0;
    virtual void UpdateMessageFolder(const std::string& record) = 0;
    virtual void UpdateMessageList(const std::string& record) = 0;
    virtual void UpdateMessageDetail(const std::string& record) = 0;
    // Closes the browser's window; the object stays and may show it again.
    virtual void closeWindow() = 0;
};

class NullMsgBrowser : public IMsgBrowser {
public:
    void setClientParent(IClientParent*) override {}
    bool bActiveWindow() const override { return false; }
    void ShowWindow() override {}
    void UpdateMessageFolder(const std::string&) override {}
    void UpdateMessageList(const std::string&) override {}
    void UpdateMessageDetail(const std::string&) override {}
    void closeWindow() override {}
};

struct MsgServices {
    // The poll's monotonic time and the tone's two-second timer.
    Clock* clock = nullptr;
    Beeper beeper;
    // The desktop's work area in screen pixels; nothing when it cannot be
    // told (the pop-ups then use the whole screen).
    std::function<std::optional<QRect>()> workArea;
    // The whole screen in pixels.
    std::function<QSize()> screenSize;
    // Makes the browser; it reaches the message pop-up through the
    // function it is given (which creates the pop-up when needed).
    std::function<std::unique_ptr<IMsgBrowser>(std::function<frmMsg*()> popup)> makeBrowser;
};

// The real clock, the desktop bell, the primary screen's geometry and the
// message browser.
MsgServices productionServices();
// Fills in whatever a caller left empty from productionServices().
MsgServices completed(MsgServices services);

// The shared resume-after-error helper with the library, source and step
// named in what it records. Returns whether the step ran through.
bool resumeAfterError(const char* source, const char* step, const std::function<void()>& fn);

// The shared contract guard: an error becomes kFail and a line on standard
// error naming the member, the first time the member meets that cause.
Status guarded(const char* member, const std::function<void()>& fn) noexcept;

} // namespace zel::msg
