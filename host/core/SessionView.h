// What the session asks of its window side (the status window, the tray
// icon, the dialogs). The session core has no widgets; frmMain implements
// this, and tests give a recording fake.
#pragma once

#include "connections/ModemDetector.h"

#include <memory>
#include <string>

namespace zel {

namespace net {
class PlanFrm;
class PlanFrmView;
} // namespace net

class SessionView {
public:
    virtual ~SessionView() = default;
    // The status line's new text; shown and painted before the caller goes on.
    virtual void statusChanged(const std::string& text) = 0;
    virtual void showStatusWindow() = 0;
    virtual void hideStatusWindow() = 0;
    virtual void addTrayIcon() = 0;
    virtual void removeTrayIcon() = 0;
    // The check mark of File > Logging.
    virtual void setLoggingChecked(bool on) = 0;
    // The connection was closed with a reason that does not end the program:
    // show the "Disconnected" dialog with this text and hand the answer to
    // Session::disconnectedAnswered. Nothing by default (no dialog yet).
    virtual void showDisconnected(const std::string& text) { (void)text; }
    // A message for the user (a log that cannot be created or shown); the
    // session goes on without waiting for it to be read.
    virtual void showMessage(const std::string& text) { (void)text; }
    // The countdown window of the PicLan waits of `frm`, made on first use;
    // none by default (the waits run the same without a window).
    virtual net::PlanFrmView* picLanWindow(net::PlanFrm& frm) {
        (void)frm;
        return nullptr;
    }
    // The modem's port search asks for its window; none by default (the
    // search then cannot ask the user to choose).
    virtual std::unique_ptr<net::ModemDetectionView> createModemDetectionWindow() {
        return nullptr;
    }
    // The one shutdown has begun: a dialog still waiting for an answer
    // closes before anything is torn down.
    virtual void shutdownStarting() {}
    // The session is unloaded: the program leaves its event loop.
    virtual void programEnded() = 0;
};

} // namespace zel
