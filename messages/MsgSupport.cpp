#include "messages/MsgSupport.h"

#include "messages/frmMsgSum.h"
#include "shared/ZelError.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <exception>

namespace zel::msg {

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZelError& e) {
        return e.source() + ": error " + std::to_string(e.number()) + ", " + e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void trace(const std::string& line) {
    std::fprintf(stderr, "zelcltmsg: %s\n", line.c_str());
    std::fflush(stderr);
}

QScreen* primaryScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

} // namespace

bool resumeAfterError(const char* source, const char* step, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        trace(std::string(source) + "." + step + " ignored " + describe(std::current_exception()));
        return false;
    }
}

Status guarded(const char* member, const std::function<void()>& fn) noexcept {
    try {
        fn();
        return kOk;
    } catch (...) {
        try {
            trace(std::string("clsMsg.") + member +
                  " failed: " + describe(std::current_exception()));
        } catch (...) {
            std::fputs("zelcltmsg: a call failed and could not be described\n", stderr);
        }
        return kFail;
    }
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
