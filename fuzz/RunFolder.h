// A private folder for one run of a fuzz target: made with mkdtemp under
// $TMPDIR (else /tmp) and removed, with everything in it, however the run
// ends. libFuzzer ends a run that finds a fault (a crash, an abort, a
// sanitizer report, a time-out, running out of memory) and one it is told
// to stop with _Exit, which runs no exit handler, and nothing at all runs
// in a process that is killed; so a watcher process, started when the
// folder is made, waits for the run's end (the end of a pipe only the run
// holds open) and removes the folder then. The watcher is no child of the
// run and in a session of its own, so that what ends the run with its
// children or its process group (a test driver's time-out, Ctrl+C) leaves
// the watcher. A normal exit removes the folder at once as well.
//
// Call makeRunFolder from LLVMFuzzerInitialize: libFuzzer calls it before
// it starts any thread, so the fork copies one thread only.
#pragma once

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace zelfuzz {

namespace detail {

// The path lives in plain storage, so that the exit handler never reads a
// string already destroyed.
inline char gRunFolder[PATH_MAX];

inline void removeRunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(gRunFolder, ec);
}

// The watcher: it waits for the pipe's end, removes the folder and leaves
// without the run's exit handlers. No signal meant for the run (its
// terminal's, its process group's) ends it before: it is born in a session
// of its own (see makeRunFolder) and ignores the rest.
[[noreturn]] inline void watch(int readEnd) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(sig, SIG_IGN);
    if (int quiet = ::open("/dev/null", O_RDWR); quiet >= 0) {
        for (int fd : {0, 1, 2})
            ::dup2(quiet, fd);
        ::close(quiet);
    }
    char byte;
    while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    removeRunFolder();
    ::_exit(0);
}

} // namespace detail

// Makes the run's folder named stem-XXXXXX and returns its path; aborts
// when it cannot be made or watched.
inline const char* makeRunFolder(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    const int n =
        std::snprintf(detail::gRunFolder, sizeof detail::gRunFolder, "%s/%s-XXXXXX", base, stem);
    if (n < 0 || static_cast<size_t>(n) >= sizeof detail::gRunFolder ||
        !::mkdtemp(detail::gRunFolder)) {
        std::fprintf(stderr, "the run's folder cannot be made under %s: %s\n", base,
                     std::strerror(errno));
        std::abort();
    }
    // Close-on-exec: a process the run starts must not keep the pipe open.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        detail::removeRunFolder();
        std::abort();
    }
    // Forked twice: the watcher's parent leaves at once, so the watcher
    // is no child of the run. That parent leaves the run's session first,
    // so the watcher is outside the run's process group from its first
    // instruction: a kill of the group right after this returns cannot
    // reach it before it could leave on its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[1]);
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher == 0)
            detail::watch(ends[0]);
        ::_exit(watcher < 0 ? 1 : 0);
    }
    ::close(ends[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        detail::removeRunFolder();
        std::abort();
    }
    // The write end stays open for the run's life.
    std::atexit(detail::removeRunFolder);
    return detail::gRunFolder;
}

} // namespace zelfuzz
