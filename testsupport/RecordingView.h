// The session's window side as a recorder, for tests of the session core:
// every call becomes a line in `events` ("status Opening Connection...",
// "show", "hide", "addTray", "removeTray", "logging 1", "disconnected
// <text>", "message <text>", "ended"), for the kinds the test asks for.
#pragma once

#include "host/core/SessionView.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zeltest {

class RecordingView : public zel::SessionView {
public:
    // What is recorded; the last status text is kept in any case.
    enum Kind : unsigned {
        kStatus = 1,        // "status <text>"
        kWindow = 2,        // "show", "hide" (the status window)
        kTray = 4,          // "addTray", "removeTray"
        kLogging = 8,       // "logging 1", "logging 0" (the File menu's check mark)
        kDisconnected = 16, // "disconnected <text>" (the Disconnected dialog)
        kMessage = 32,      // "message <text>"
        kEnded = 64,        // "ended"
        kAll = 127,
    };
    explicit RecordingView(unsigned kinds = kAll) : kinds_(kinds) {}

    void statusChanged(const std::string& text) override {
        status = text;
        record(kStatus, "status " + text);
    }
    void showStatusWindow() override { record(kWindow, "show"); }
    void hideStatusWindow() override { record(kWindow, "hide"); }
    void addTrayIcon() override { record(kTray, "addTray"); }
    void removeTrayIcon() override { record(kTray, "removeTray"); }
    void setLoggingChecked(bool on) override {
        record(kLogging, std::string("logging ") + (on ? "1" : "0"));
    }
    void showDisconnected(const std::string& text) override {
        record(kDisconnected, "disconnected " + text);
    }
    void showMessage(const std::string& text) override { record(kMessage, "message " + text); }
    void programEnded() override { record(kEnded, "ended"); }

    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // An event that starts with `prefix`.
    bool hasPrefix(const std::string& prefix) const {
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    bool disconnectedShown() const { return hasPrefix("disconnected "); }

    std::vector<std::string> events;
    std::string status;

private:
    void record(unsigned kind, std::string event) {
        if (kinds_ & kind)
            events.push_back(std::move(event));
    }
    unsigned kinds_;
};

} // namespace zeltest
