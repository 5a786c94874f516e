/*
 * Starts Xvfb as a forked child that picks its own display and reports the number through a pipe,
 * then, when asked, forks openbox on that display and polls over X until it has taken the screen.
 * The constructor runs startServer and then startWindowManager, and sets ready_ only when every
 * requested step succeeded; otherwise why_ holds the reason. The destructor stops the window
 * manager before the server, each with SIGTERM, then SIGKILL if it has not exited after five
 * seconds.
 */
#include "testsupport/PrivateXServer.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zeltest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartLimit = std::chrono::seconds(15);

// Tries each PATH entry for an executable of that name; an unset PATH falls back to
// "/usr/bin:/bin". Because the loop runs while start <= size, a trailing empty entry is also
// tried: "a:" checks "a/prog" and then "/prog".
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// In the child, before exec: die with the test, keep the test's output clean.
void childSetUp() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // When open reused one of the standard slots (0 to 2), the descriptor is now a standard
        // stream, so closing it would undo that dup2.
        if (null > STDERR_FILENO)
            ::close(null);
    }
}

// Non-blocking: true only once the child has ended and has been reaped by this call.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// The window manager has taken the screen when the root window names its
// check window (set by openbox once it manages windows).
bool windowManagerRunning(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // With only_if_exists set, an atom that no client has created comes back as XCB_ATOM_NONE, so
    // no window manager has announced itself.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    bool running = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        // A single window id is a 32-bit value, four bytes long.
        running = prop && xcb_get_property_value_length(prop) == 4;
        std::free(prop);
    }
    std::free(atom);
    xcb_disconnect(c);
    return running;
}

} // namespace

PrivateXServer::PrivateXServer(WindowManager wm) {
    if (!startServer())
        return;
    if (wm == WindowManager::Openbox && !startWindowManager())
        return;
    ready_ = true;
}

PrivateXServer::~PrivateXServer() {
    stop(wm_);
    stop(server_);
}

// Xvfb chooses a free display itself and writes its number to the pipe once
// it accepts clients.
bool PrivateXServer::startServer() {
    if (!onPath("Xvfb")) {
        why_ = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, 0) != 0) {
        why_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = ::fork();
    if (server_ == 0) {
        childSetUp();
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed first, so read returns 0 if Xvfb exits without
    // writing.
    std::string number;
    const auto deadline = Clock::now() + kStartLimit;
    // Stops at a newline, at the deadline, at end of file or a read error, or when fork failed; a
    // poll timeout just loops again.
    while (server_ > 0 && number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[16];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (server_ < 0 || number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not start";
        return false;
    }
    // A pipe text of "7\n" gives ":7".
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool PrivateXServer::startWindowManager() {
    if (!onPath("openbox")) {
        why_ = "openbox is not installed";
        return false;
    }
    wm_ = ::fork();
    if (wm_ == 0) {
        childSetUp();
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        // A failed fork or an openbox that already exited ends the wait; -1 keeps stop() from
        // signalling it.
        if (wm_ < 0 || exited(wm_)) {
            wm_ = -1;
            break;
        }
        if (windowManagerRunning(display_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "openbox did not take the screen";
    return false;
}

void PrivateXServer::stop(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!exited(pid)) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Taken by reference and reset here, so a second stop on the same child does nothing.
    pid = -1;
}

} // namespace zeltest
