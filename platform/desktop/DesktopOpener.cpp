#include "platform/desktop/DesktopOpener.h"

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zel {

namespace {

// A descriptor that becomes readable when the process ends (Linux 5.3 on);
// -1 where the system has none.
int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool systemHasProcessDescriptors() {
    static const bool has = [] {
        const int fd = openProcessDescriptor(::getpid());
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }();
    return has;
}

// Starts program with args as a child in a session of its own, standard
// input from /dev/null, every signal at its default and none blocked.
// Returns the child's id, or -1 with the error number in `error`.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& args, int& error) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    error = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool isLocalPath(const std::string& target) {
    return !target.empty() && target[0] == '/';
}

} // namespace

// One followed child: its id, its process descriptor and the notifier that
// watches it on the event loop.
struct ProcessOpener::Follow {
    pid_t pid = -1;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ProgramFailed failed;

    ~Follow() {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
        // An opener that goes away while the child runs leaves it running;
        // one that has ended meanwhile is reaped now.
        if (pid > 0)
            ::waitpid(pid, nullptr, WNOHANG);
    }
};

ProcessOpener::ProcessOpener() = default;

ProcessOpener::~ProcessOpener() {
    reapUnfollowed();
}

std::string ProcessOpener::startDetached(const std::string& program,
                                         const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
    QProcess process;
    process.setProgram(
        QString::fromLocal8Bit(program.data(), static_cast<qsizetype>(program.size())));
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return {};
    std::string why = process.errorString().toStdString();
    return why.empty() ? "the program could not be started" : why;
}

std::string ProcessOpener::startFollowed(const std::string& program,
                                         const std::vector<std::string>& args,
                                         ProgramFailed failed) {
    // Following needs the thread's event loop and the system's process
    // descriptors; without them the program is started as before.
    if (!QAbstractEventDispatcher::instance() || !systemHasProcessDescriptors())
        return startDetached(program, args);
    int error = 0;
    const pid_t pid = spawnChild(program, args, error);
    if (pid < 0)
        return program + ": " + std::strerror(error);
    auto follow = std::make_unique<Follow>();
    follow->pid = pid;
    follow->failed = std::move(failed);
    follow->fd = openProcessDescriptor(pid);
    if (follow->fd < 0) {
        // Out of descriptors: the program runs, unfollowed; it is reaped
        // once it has ended and this opener looks again.
        follow->pid = -1;
        unfollowed_.push_back(pid);
        return {};
    }
    Follow* raw = follow.get();
    follow->notifier = std::make_unique<QSocketNotifier>(follow->fd, QSocketNotifier::Read);
    QObject::connect(follow->notifier.get(), &QSocketNotifier::activated, follow->notifier.get(),
                     [this, raw] { ended(raw); });
    follows_.push_back(std::move(follow));
    return {};
}

void ProcessOpener::ended(Follow* follow) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(follow->pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return; // not ended after all
    ProgramFailure how;
    bool bad = false;
    if (got == follow->pid) {
        if (WIFEXITED(status)) {
            how.status = WEXITSTATUS(status);
            bad = how.status != 0;
        } else if (WIFSIGNALED(status)) {
            how.signal = WTERMSIG(status);
            bad = true;
        }
    } // else reaped elsewhere: its status is unknown and trusted
    follow->pid = -1;
    ProgramFailed failed = std::move(follow->failed);
    // The notifier is deleted from inside its own signal, which Qt allows;
    // nothing of the follow is used after this.
    follows_.remove_if([follow](const std::unique_ptr<Follow>& f) { return f.get() == follow; });
    reapUnfollowed();
    if (bad && failed)
        failed(how);
}

void ProcessOpener::reapUnfollowed() {
    unfollowed_.erase(std::remove_if(unfollowed_.begin(), unfollowed_.end(),
                                     [](int pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                      unfollowed_.end());
}

std::string openerFailure(const std::string& target, const ProgramFailure& how) {
    std::string why;
    if (how.signal != 0) {
        why = "it was ended by signal " + std::to_string(how.signal);
    } else {
        // The opener's documented exit statuses.
        switch (how.status) {
        case 1:
            why = "it did not accept the request";
            break;
        case 2:
            why = "the file does not exist";
            break;
        case 3:
            why = "no program to open it was found";
            break;
        case 4:
            why = "the program chosen to open it failed";
            break;
        default:
            why = "it failed";
            break;
        }
        why += " (exit status " + std::to_string(how.status) + ")";
    }
    std::string text =
        std::string(kDocumentOpener) + " could not open " + target + ": " + why + ".";
    if (isLocalPath(target) && how.status != 2)
        text += " The file is kept there; it can be opened from its folder.";
    return text;
}

std::string openDocument(IDesktopOpener& opener, const std::string& target,
                         std::function<void(const std::string&)> failed) {
    return opener.startFollowed(kDocumentOpener, {target},
                                [target, failed = std::move(failed)](const ProgramFailure& how) {
                                    if (failed)
                                        failed(openerFailure(target, how));
                                });
}

} // namespace zel
