#include "messages/MsgSupport.h"

#include "messages/frmMsgSum.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace zel::msg {

namespace {

QScreen* primaryScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

} // namespace

bool resumeAfterError(const char* source, const char* step, const std::function<void()>& fn) {
    const std::string where = std::string("zelcltmsg: ") + source + "." + step;
    return zel::resumeAfterError(where.c_str(), fn);
}

// A host may send the same bad record thousands of times: each member
// records a cause once, as the library's other dropped errors are.
Status guarded(const char* member, const std::function<void()>& fn) noexcept {
    return zel::guarded(fn, [member](const CaughtError& e) {
        const std::string where = std::string("zelcltmsg: clsMsg.") + member + " failed";
        reportSwallowedErrorOnce(where.c_str(), e);
    });
}

MsgServices productionServices() {
    MsgServices s;
    s.clock = &qtClock();
    // The desktop has no tone of a given pitch: its bell stands for it.
    s.beeper = [](int, int) { QApplication::beep(); };
    s.workArea = []() -> std::optional<QRect> {
        if (QScreen* screen = primaryScreen())
            return screen->availableGeometry();
        return std::nullopt;
    };
    s.screenSize = [] {
        QScreen* screen = primaryScreen();
        return screen ? screen->geometry().size() : QSize();
    };
    s.makeBrowser = [](std::function<frmMsg*()> popup) -> std::unique_ptr<IMsgBrowser> {
        return std::make_unique<MsgBrowser>(std::move(popup));
    };
    return s;
}

MsgServices completed(MsgServices s) {
    MsgServices p = productionServices();
    if (!s.clock)
        s.clock = p.clock;
    if (!s.beeper)
        s.beeper = p.beeper;
    if (!s.workArea)
        s.workArea = p.workArea;
    if (!s.screenSize)
        s.screenSize = p.screenSize;
    if (!s.makeBrowser)
        s.makeBrowser = p.makeBrowser;
    return s;
}

} // namespace zel::msg
