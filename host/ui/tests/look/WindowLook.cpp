// A test plug-in that reads the real program's own windows, as the user
// sees them: the status window's status line, whether that window is on
// screen, and the Disconnected dialog's text. At OnConnection, OnClose and
// each CheckTimer (every second) it appends to the journal named by
// ZEL_RECPLUGIN_JOURNAL whatever changed since it last looked, in this
// order:
//
//   look window shown|hidden   the status window (minimised is hidden)
//   look dialog TEXT           the Disconnected dialog on screen ("-" once
//                              none is)
//   look status TEXT           the status window's status line
//
// In TEXT a line break is written as "|" and every other character below 32
// (or 127 to 159) as "\x" and two hex digits, so a test sees any control
// character that reached a label.
#include "plugin-interfaces/plugin_entry.h"
#include "testsupport/QuietPlugin.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void journal(const std::string& what) {
    if (const char* path = std::getenv("ZEL_RECPLUGIN_JOURNAL"); path && *path)
        std::ofstream(path, std::ios::app) << "look " << what << "\n";
}

std::string shown(const QString& text) {
    std::string out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n') {
            out += '|';
        } else if (u < 32 || (u >= 127 && u < 160)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(u));
            out += hex;
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}

QWidget* topLevel(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (std::strcmp(w->metaObject()->className(), className) == 0)
            return w;
    return nullptr;
}

QString statusLine(QWidget* window) {
    auto* label = window ? window->findChild<QLabel*>(QStringLiteral("lblStatus")) : nullptr;
    return label ? label->text() : QString();
}

class WindowLook : public zeltest::QuietPlugin {
public:
    WindowLook() : QuietPlugin("LOOK", "Looks at the windows") {}

    Status OnConnection() noexcept override { return look(); }
    Status OnClose() noexcept override { return look(); }
    Status CheckTimer() noexcept override { return look(); }

private:
    // The status line last: once a test sees it, what else changed in the
    // same look is in the journal already.
    Status look() {
        QWidget* main = topLevel("zel::frmMain");
        tell("window", main && main->isVisible() && !main->isMinimized() ? "shown" : "hidden",
             window_);
        QWidget* dialog = topLevel("zel::frmDisconnect");
        tell("dialog", dialog && dialog->isVisible() ? shown(statusLine(dialog)) : "-", dialog_);
        tell("status", main ? shown(statusLine(main)) : "-", status_);
        return zel::kOk;
    }
    static void tell(const char* what, const std::string& now, std::string& last) {
        if (now != last)
            journal(std::string(what) + " " + now);
        last = now;
    }

    std::string status_, window_, dialog_;
};

} // namespace

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (className && std::strcmp(className, "clsWindowLook") == 0)
        return zel::createAs<WindowLook>(iid, out);
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
