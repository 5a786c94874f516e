// A private X server for tests whose fault lives in a real X server: Xvfb
// on a display number it picks itself (-displayfd, so tests running at the
// same time never meet), optionally with its own openbox as window manager.
// Both are children of the test and end with it: the destructor stops them,
// and they are told to die with their parent should the test crash.
#pragma once

#include <string>
#include <sys/types.h>

namespace zeltest {

class PrivateXServer {
public:
    enum class WindowManager { None, Openbox };

    explicit PrivateXServer(WindowManager wm);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // True once the server answers and, when asked for, the window manager
    // has taken the screen.
    bool ready() const { return ready_; }
    // Why it is not ready (a missing program, a start that failed).
    const std::string& why() const { return why_; }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    bool startServer();
    bool startWindowManager();
    void stop(pid_t& pid);

    pid_t server_ = -1;
    pid_t wm_ = -1;
    bool ready_ = false;
    std::string why_;
    std::string display_;
};

} // namespace zeltest
