/*
 * Test fixtures that run a real CUPS daemon and fake print services on the loopback interface, so
 * spooler tests can reach a print service that answers, stalls, answers half, or holds a document.
 * PrivateCupsd builds a throwaway server root under /tmp, starts cupsd on a free port and drives
 * lpadmin, cupsaccept and cupsreject against it through runTool. PrinterListener stands in for a
 * network printer that the socket backend delivers raw jobs to. StallingServer, HalfAnswerServer
 * and DocumentHoldingServer each own a ServerThread, whose poll loop serves connections until stop
 * writes to the wake pipe. CupsClientEnvironment points libcups at a chosen server through
 * environment variables and puts them back on destruction. CupsSuite and SlowCupsSuite wire these
 * together and tear down the environment before the servers it names.
 */
#include "platform/spooler/tests/PrivateCupsd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace zeltest {

namespace {

// Tools are run by absolute path through execv, with no PATH search; unavailableReason checks that
// the first three are executable.
constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";
constexpr const char* kCupsReject = "/usr/sbin/cupsreject";
constexpr const char* kCupsAccept = "/usr/sbin/cupsaccept";

using Clock = std::chrono::steady_clock;

int loopbackSocket(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port the kernel gave a socket bound with port 0, converted from network byte order.
int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A loopback port that was free a moment ago.
int freePort() {
    // The socket is closed before returning, so the port is only likely to be free; start tries
    // again on a fresh port when cupsd cannot take it.
    int fd = loopbackSocket(0);
    if (fd < 0)
        return 0;
    int port = boundPort(fd);
    ::close(fd);
    return port;
}

// A listening loopback socket served by a thread of its own; a byte on
// the wake pipe rouses the thread's poll so that it sees it is ending.
struct ServerThread {
    // Each stays -1 until start opens it; the destructor closes only the descriptors that were
    // opened.
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> ending{false};
    std::thread thread;

    // Listens on a free port and runs serve on the thread; the port, or 0
    // when it cannot listen (and no thread runs).
    int start(std::function<void()> serve) {
        // If listen or pipe2 fails, listenFd may already be open; it stays for the destructor to
        // close, and no thread is started, so stop has nothing to join.
        listenFd = loopbackSocket(0);
        int wake[2];
        if (listenFd < 0 || ::listen(listenFd, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0)
            return 0;
        wakeRead = wake[0];
        wakeWrite = wake[1];
        // The thread starts only after the wake pipe exists, since serve loops poll wakeRead from
        // their first round.
        thread = std::thread(std::move(serve));
        return boundPort(listenFd);
    }
    // Ends the thread and waits for it.
    void stop() {
        // ending is set before the wake byte is written, so the woken thread sees it at the top of
        // its loop.
        ending = true;
        if (wakeWrite >= 0)
            (void)!::write(wakeWrite, "x", 1);
        if (thread.joinable())
            thread.join();
    }
    // stop runs before the descriptors close, so the serving thread never polls a closed or reused
    // descriptor.
    ~ServerThread() {
        stop();
        for (int fd : {listenFd, wakeRead, wakeWrite})
            if (fd >= 0)
                ::close(fd);
    }
};

// Whether anything accepts a TCP connection on the loopback port; start uses it to tell that cupsd
// is listening, without speaking IPP.
bool answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// False when the file cannot be opened or a write fails; the text is written as given, with no
// newline added.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Creates a directory owned by root and the given group. chmod follows mkdir because mkdir's mode
// is reduced by the umask. False when the directory already exists.
bool makeDir(const std::string& path, mode_t mode, gid_t group) {
    if (::mkdir(path.c_str(), mode) != 0)
        return false;
    return ::chown(path.c_str(), 0, group) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// execv's argument vector: pointers into the strings of args, ended by the null pointer execv
// requires. The pointers are valid only as long as args lives unchanged.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const auto& a : args)
        v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

} // namespace

// ------------------------------------------------------------ PrivateCupsd

std::string PrivateCupsd::unavailableReason() {
    // An empty answer means a private cupsd can be started; the suites store the answer as
    // skipReason and start nothing when it is not empty.
    if (::geteuid() != 0)
        return "not running as root, so no private cupsd can be started";
    for (const char* tool : {kCupsd, kLpadmin, kSocketBackend})
        if (::access(tool, X_OK) != 0)
            return std::string(tool) + " is missing (install cups and cups-client)";
    // cups-files.conf below names lp as User and Group, and the folders are given to group lp.
    if (!::getpwnam("lp") || !::getgrnam("lp"))
        return "user or group lp is missing";
    return {};
}

bool PrivateCupsd::start(std::string* error) {
    // Under /tmp, not $TMPDIR: the backends run as lp and must reach the spool.
    char tmpl[] = "/tmp/zelcupsdXXXXXX";
    if (!::mkdtemp(tmpl)) {
        *error = "cannot create the cupsd folder";
        return false;
    }
    // mkdtemp makes the folder 0700; the chmod that follows opens it so lp can pass through to the
    // spool.
    root_ = tmpl;
    ::chmod(root_.c_str(), 0755);
    gid_t lp = ::getgrnam("lp")->gr_gid;
    // Every folder is owned by root, with group lp except the log folder; the spool's temp folder
    // is sticky and group-writable (01770). The chain stops at the first folder that cannot be
    // made.
    bool dirs = makeDir(root_ + "/spool", 0710, lp) && makeDir(root_ + "/spool/tmp", 01770, lp) &&
                makeDir(root_ + "/cache", 0770, lp) && makeDir(root_ + "/state", 0755, lp) &&
                makeDir(root_ + "/log", 0755, 0) && makeDir(root_ + "/ppd", 0755, lp) &&
                makeDir(root_ + "/ssl", 0700, lp);
    if (!dirs) {
        *error = "cannot create the cupsd folders under " + root_;
        return false;
    }
    // Path settings go in cups-files.conf, passed with -s; listening and policy go in cupsd.conf,
    // passed with -c.
    std::ostringstream files;
    files << "User lp\nGroup lp\nSystemGroup root\n"
          << "ServerRoot " << root_ << "\nRequestRoot " << root_ << "/spool\n"
          << "TempDir " << root_ << "/spool/tmp\nCacheDir " << root_ << "/cache\n"
          << "StateDir " << root_ << "/state\n"
          << "AccessLog " << root_ << "/log/access_log\nErrorLog " << root_
          << "/log/error_log\nPageLog " << root_ << "/log/page_log\n";
    if (!writeFile(root_ + "/cups-files.conf", files.str())) {
        *error = "cannot write cups-files.conf";
        return false;
    }

    // Up to three tries, each on a fresh free port, since another process may take the port
    // between freePort and cupsd's bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freePort();
        std::ostringstream conf;
        conf << "Listen 127.0.0.1:" << port_ << "\n"
             << "LogLevel info\nBrowsing No\nWebInterface No\n"
             << "DefaultAuthType None\nDefaultPolicy open\n"
             << "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
             << "<Policy open>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        if (!writeFile(root_ + "/cupsd.conf", conf.str())) {
            *error = "cannot write cupsd.conf";
            return false;
        }
        // -f keeps cupsd in the foreground, so pid_ is the daemon itself and waitpid sees it exit.
        std::vector<std::string> args = {
            kCupsd, "-f", "-c", root_ + "/cupsd.conf", "-s", root_ + "/cups-files.conf"};
        std::string out = root_ + "/cupsd.out";
        pid_t pid = ::fork();
        // In the child, stdout and stderr go to cupsd.out, which logTail reads. The child has its
        // own copy of args, so argvOf's pointers hold until execv; 127 is the exit when execv
        // fails.
        if (pid == 0) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execv(kCupsd, argvOf(args).data());
            ::_exit(127);
        }
        if (pid < 0) {
            *error = "cannot start cupsd";
            return false;
        }
        pid_ = pid;
        // Polls every 50 ms for up to 15 s. Success is only a TCP connection on the port, not a
        // full answer.
        auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            int status = 0;
            // An exit reaps the child and clears pid_, so stop below does not signal a process id
            // that is gone.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break; // it ended: the port was taken, or the configuration is bad
            }
            if (answers(port_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Kills a cupsd that never answered in time; for one already reaped, pid_ is -1 and stop
        // does nothing. The next attempt rewrites cupsd.conf with a new port.
        stop();
    }
    *error = "cupsd did not start; its log:\n" + logTail();
    // Reached only after all three attempts fail; cupsd.out is opened with O_APPEND, so it holds
    // every attempt's output.
    return false;
}

bool PrivateCupsd::addRawQueue(const std::string& name, const std::string& uri, bool makeDefault,
                               std::string* error) {
    // -h points lpadmin at this private server instead of the system's; -E enables the queue and
    // has it accept jobs.
    std::string host = server();
    std::string output;
    // Without -m or -P the queue has no PPD: a raw queue.
    if (!runTool({kLpadmin, "-h", host, "-p", name, "-v", uri, "-E"}, &output)) {
        *error = "lpadmin -p failed: " + output;
        return false;
    }
    // The default is set by a second lpadmin call, once the queue exists.
    if (makeDefault && !runTool({kLpadmin, "-h", host, "-d", name}, &output)) {
        *error = "lpadmin -d failed: " + output;
        return false;
    }
    return true;
}

bool PrivateCupsd::addPpdQueue(const std::string& name, const std::string& uri,
                               const std::string& ppd, std::string* error) {
    std::string output;
    // -P gives the queue the PPD file at ppd, so it is not a raw queue.
    if (!runTool({kLpadmin, "-h", server(), "-p", name, "-v", uri, "-P", ppd, "-E"}, &output)) {
        *error = "lpadmin -p -P failed: " + output;
        return false;
    }
    return true;
}

bool PrivateCupsd::acceptJobs(const std::string& queue, bool accept, std::string* error) {
    std::string output;
    // argv[0] is the tool's full path, which runTool hands to execv and the error message names. A
    // reject carries a reason that the print service reports to clients.
    std::vector<std::string> argv = {accept ? kCupsAccept : kCupsReject, "-h", server()};
    if (!accept)
        argv.insert(argv.end(), {"-r", "the queue is not taking jobs"});
    argv.push_back(queue);
    if (runTool(argv, &output))
        return true;
    *error = argv[0] + " failed: " + output;
    return false;
}

std::string PrivateCupsd::server() const {
    // The host:port form that lpadmin -h and CUPS_SERVER take.
    return "127.0.0.1:" + std::to_string(port_);
}

std::string PrivateCupsd::logTail() const {
    std::ifstream in(root_ + "/log/error_log");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream out(root_ + "/cupsd.out");
    all.append((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    // Joins cupsd's error_log and then its console output, and keeps only the last 4000 bytes so
    // the end stays readable. A missing file adds nothing.
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

// Runs a tool with an argument vector (no shell), bounded in time.
bool PrivateCupsd::runTool(const std::vector<std::string>& argv, std::string* output) {
    // One pipe takes both stdout and stderr. O_CLOEXEC keeps the read end out of the tool, while
    // the dup2 copies on 1 and 2 do not carry the flag.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execv(argv[0].c_str(), argvOf(argv).data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Closing the parent's write end just above is what lets read see end of file once the tool
    // and its children have closed theirs.
    output->clear();
    // One 30 s deadline covers both reading the output and waiting for the exit.
    auto until = Clock::now() + std::chrono::seconds(30);
    char buf[512];
    while (Clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        // Polls of 200 ms let the deadline be checked while the tool is silent; a read of 0 means
        // every writer has closed the pipe.
        if (::poll(&p, 1, 200) > 0) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            output->append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    // The output has ended; the tool's exit follows at once, or it is stuck.
    int status = 0;
    // WNOHANG returns 0 while the tool still runs. A tool still running past the deadline is
    // killed and reaped, leaving no zombie, and the call fails.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            *output += "\n(timed out)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Succeeds only on a normal exit with status 0; an execv failure (127) or death by signal
    // fails.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// SIGTERM first, then SIGKILL after 5 s. pid_ is cleared afterwards, so a second call does
// nothing.
void PrivateCupsd::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        auto until = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
}

// stop comes first so cupsd no longer writes into root_ while it is removed; errors from
// remove_all are dropped through ec.
PrivateCupsd::~PrivateCupsd() {
    stop();
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

// --------------------------------------------------------- PrinterListener

PrinterListener::PrinterListener() {
    // port_ is set only when both binding and listening succeed.
    fd_ = loopbackSocket(0);
    if (fd_ >= 0 && ::listen(fd_, 4) == 0)
        port_ = boundPort(fd_);
}

PrinterListener::~PrinterListener() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The CUPS socket backend connects to this address and sends the job's bytes unchanged.
std::string PrinterListener::uri() const {
    // No SNMP queries of the "printer": the backend goes straight to the data.
    return "socket://127.0.0.1:" + std::to_string(port_) + "/?snmp=false";
}

// Waits up to timeout for a connection, then takes one connection. Returns its bytes only when the
// sender closed it; nullopt when nothing connected or the job did not end in time.
std::optional<std::string> PrinterListener::receiveJob(std::chrono::seconds timeout) {
    auto until = Clock::now() + timeout;
    // Milliseconds left until the deadline, clamped at 0 so poll is never handed a negative,
    // endless wait.
    auto msLeft = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        return static_cast<int>(std::max<long>(0, left.count()));
    };
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, msLeft()) <= 0)
        return std::nullopt;
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0)
        return std::nullopt;
    // A job that began near the end of the wait gets the whole time again to
    // arrive: it is never cut off and lost for having started late.
    until = Clock::now() + timeout;
    std::string data;
    char buf[65536];
    bool ended = false;
    while (!ended && msLeft() > 0) {
        pollfd c{conn, POLLIN, 0};
        if (::poll(&c, 1, msLeft()) <= 0)
            break;
        ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        // The sender's close and a receive error both mark the job as ended.
        if (n <= 0)
            ended = true;
        else
            data.append(buf, static_cast<size_t>(n));
    }
    ::close(conn);
    if (!ended)
        return std::nullopt;
    return data;
}

// ---------------------------------------------------------- StallingServer

namespace {

// Sends all of it; false when the peer has gone.
bool sendAll(int fd, const char* data, size_t size) {
    // send may write less than asked, so it loops. MSG_NOSIGNAL turns a write to a closed peer
    // into an error instead of a SIGPIPE that ends the test process.
    for (size_t done = 0; done < size;) {
        ssize_t w = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

} // namespace

// Until recover, each connection is kept open and read without an answer, so a client waits on a
// silent server. After recover, new connections are relayed to targetPort with each answer delayed
// by lateMs. Connections taken before recover stay silent.
struct StallingServer::Impl {
    // A client passed through to the real server; the server's answers
    // wait in `held` until they are due.
    struct Relay {
        int client = -1;
        int server = -1;
        // Each chunk from the server, with the time it may be passed on, in order of arrival.
        std::deque<std::pair<Clock::time_point, std::string>> held;
        bool serverGone = false;
    };

    int targetPort = 0;
    // Written on the test's thread and read on the server thread, hence atomic.
    std::atomic<bool> recovered{false};
    std::atomic<long long> lateMs{0};
    std::atomic<int> accepted{0};
    std::vector<int> silent; // read and ignored
    std::vector<Relay> relays;
    ServerThread server; // last: its thread ends before the rest goes

    void run();
    void acceptOne();
    // What the client sent goes on at once; false when the client has gone.
    bool fromClient(Relay& r);
    // What the server sent waits until it is due; false once it has gone.
    bool fromServer(Relay& r);
    // Sends the answers that are due; false when the relay is over.
    bool sendDue(Relay& r, Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;
};

StallingServer::StallingServer(int targetPort) : impl_(std::make_unique<Impl>()) {
    impl_->targetPort = targetPort;
    // The thread gets a raw Impl pointer; the destructor stops the thread before impl_ is freed,
    // so the thread never outlives the Impl.
    port_ = impl_->server.start([impl = impl_.get()] { impl->run(); });
}

// The thread is stopped first, so it no longer touches silent or relays while their descriptors
// are closed.
StallingServer::~StallingServer() {
    impl_->server.stop();
    for (int fd : impl_->silent)
        ::close(fd);
    for (const Impl::Relay& r : impl_->relays) {
        ::close(r.client);
        ::close(r.server);
    }
}

std::string StallingServer::server() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// lateMs is stored before recovered, so a connection accepted as recovered is relayed with the new
// delay.
void StallingServer::recover(std::chrono::milliseconds late) {
    impl_->lateMs = late.count();
    impl_->recovered = true;
}

int StallingServer::accepted() const {
    return impl_->accepted;
}

// Called only from run on the server thread, after the round's poll; accepted counts silent and
// relayed connections alike.
void StallingServer::Impl::acceptOne() {
    int c = ::accept4(server.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return;
    ++accepted;
    if (!recovered) {
        // Before recover the connection goes to silent, where run reads and drops whatever
        // arrives.
        silent.push_back(c);
        return;
    }
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(targetPort));
    // When the real server cannot be reached, the client is closed at once and sees a closed
    // connection instead of a wait.
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(c);
        if (s >= 0)
            ::close(s);
        return;
    }
    Relay r;
    r.client = c;
    r.server = s;
    relays.push_back(std::move(r));
}

bool StallingServer::Impl::fromClient(Relay& r) {
    char buf[65536];
    ssize_t n = ::recv(r.client, buf, sizeof buf, 0);
    // False on the client's close or error, or when the server does not take the bytes; either
    // ends the relay.
    return n > 0 && sendAll(r.server, buf, static_cast<size_t>(n));
}

bool StallingServer::Impl::fromServer(Relay& r) {
    char buf[65536];
    ssize_t n = ::recv(r.server, buf, sizeof buf, 0);
    if (n <= 0) {
        r.serverGone = true;
        return false;
    }
    // The delay is read for each chunk, so a later recover changes only the chunks that arrive
    // after it.
    r.held.emplace_back(Clock::now() + std::chrono::milliseconds(lateMs.load()),
                        std::string(buf, static_cast<size_t>(n)));
    return true;
}

bool StallingServer::Impl::sendDue(Relay& r, Clock::time_point now) {
    // Sends only chunks whose time has come, front first, so their order is kept.
    while (!r.held.empty() && r.held.front().first <= now) {
        const std::string& bytes = r.held.front().second;
        if (!sendAll(r.client, bytes.data(), bytes.size()))
            return false;
        r.held.pop_front();
    }
    // The server's close reaches the client after its last answer.
    return !(r.serverGone && r.held.empty());
}

// Polls wait at most 200 ms, less when a held chunk is due sooner. ceil keeps poll from waking
// just before the due time and spinning; a chunk due in 0.3 ms gives 1 ms.
int StallingServer::Impl::pollTimeoutMs(Clock::time_point now) const {
    auto wait = std::chrono::milliseconds(200);
    for (const Relay& r : relays)
        if (!r.held.empty())
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                      std::max(r.held.front().first - now, Clock::duration(0))));
    return static_cast<int>(wait.count());
}

void StallingServer::Impl::run() {
    while (!server.ending) {
        // Entries 0 and 1 are the listener and the wake pipe; the silent sockets follow, then two
        // entries per relay, client before server. The walks below use i in this same order.
        std::vector<pollfd> fds = {{server.listenFd, POLLIN, 0}, {server.wakeRead, POLLIN, 0}};
        for (int fd : silent)
            fds.push_back({fd, POLLIN, 0});
        // poll ignores a negative descriptor, which keeps each relay's pair of entries in place.
        for (const Relay& r : relays) {
            fds.push_back({r.client, POLLIN, 0});
            // A server that has gone is not polled again.
            fds.push_back({r.serverGone ? -1 : r.server, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), pollTimeoutMs(Clock::now()));
        // i starts past the listener and wake-pipe entries.
        size_t i = 2;
        for (auto it = silent.begin(); it != silent.end(); ++i) {
            char sink[4096];
            // A silent client that closed or failed is dropped; anything else it sent is thrown
            // away. i advances for every entry, erased or not, to stay aligned with fds.
            if ((fds[i].revents & (POLLIN | POLLHUP)) && ::recv(*it, sink, sizeof sink, 0) <= 0) {
                ::close(*it);
                it = silent.erase(it);
            } else {
                ++it;
            }
        }
        // One time for the whole round, so every relay judges its held chunks by the same clock.
        const auto now = Clock::now();
        for (auto it = relays.begin(); it != relays.end(); i += 2) {
            bool open = true;
            if (fds[i].revents & (POLLIN | POLLHUP))
                open = fromClient(*it);
            // The server is read only while the client is open; its answer is held, and a close
            // sets serverGone.
            if (open && (fds[i + 1].revents & (POLLIN | POLLHUP)))
                fromServer(*it);
            // sendDue ends the relay once the server has gone and nothing is held, closing the
            // client after its last answer.
            if (open)
                open = sendDue(*it, now);
            if (open) {
                ++it;
                continue;
            }
            ::close(it->client);
            ::close(it->server);
            it = relays.erase(it);
        }
        // Last: a new connection has no entry in this round's poll set.
        if (fds[0].revents & POLLIN)
            acceptOne();
    }
}

// -------------------------------------------------------- HalfAnswerServer

struct HalfAnswerServer::Impl {
    // Counted on the server thread and read from the test's thread.
    std::atomic<int> answered{0};
    ServerThread server;

    void run();
    void serve(int fd);
    // Reads one request whole; false when the client went first.
    bool readRequest(int fd);
};

HalfAnswerServer::HalfAnswerServer() : impl_(std::make_unique<Impl>()) {
    port_ = impl_->server.start([impl = impl_.get()] { impl->run(); });
}

HalfAnswerServer::~HalfAnswerServer() = default;

std::string HalfAnswerServer::server() const {
    return "127.0.0.1:" + std::to_string(port_);
}

int HalfAnswerServer::answered() const {
    return impl_->answered;
}

// Each connection is served to the end on this thread; a second client waits in the listen backlog
// meanwhile.
void HalfAnswerServer::Impl::run() {
    while (!server.ending) {
        pollfd fds[] = {{server.listenFd, POLLIN, 0}, {server.wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, 200) <= 0 || !(fds[0].revents & POLLIN))
            continue;
        int c = ::accept4(server.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        serve(c);
        ::close(c);
    }
}

// The body is judged whole by Content-Length or by the closing zero chunk, and its bytes are not
// kept. A silence of 5 s or a close fails the read.
bool HalfAnswerServer::Impl::readRequest(int fd) {
    std::string got;
    size_t bodyStart = std::string::npos;
    size_t length = 0;
    bool chunked = false;
    char buf[16384];
    for (;;) {
        if (bodyStart == std::string::npos &&
            (bodyStart = got.find("\r\n\r\n")) != std::string::npos) {
            bodyStart += 4;
            std::string head = got.substr(0, bodyStart);
            for (char& ch : head)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (size_t at = head.find("content-length:"); at != std::string::npos)
                length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            chunked = head.find("transfer-encoding: chunked") != std::string::npos;
            // A client that sent Expect waits for this interim answer before its body; 25 is the
            // interim answer's length.
            if (head.find("expect: 100-continue") != std::string::npos &&
                !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25))
                return false;
        }
        if (bodyStart != std::string::npos) {
            // Searching from bodyStart - 2 finds a zero chunk right after the header, whose
            // leading "\r\n" is then the header's own.
            if (chunked ? got.find("\r\n0\r\n\r\n", bodyStart - 2) != std::string::npos
                        : got.size() >= bodyStart + length)
                return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<size_t>(n));
    }
}

// A request the client abandoned gets no answer.
void HalfAnswerServer::Impl::serve(int fd) {
    if (!readRequest(fd))
        return;
    // An IPP answer of 64 bytes, of which its version and status come.
    static const char kHalf[] = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: application/ipp\r\n"
                                "Content-Length: 64\r\n"
                                "\r\n"
                                "\x02\x00\x00\x00";
    // answered counts only the answers that were sent in full as written.
    if (sendAll(fd, kHalf, sizeof kHalf - 1))
        ++answered;
    // Closed in order, after what the client sent was read: the client sees
    // the end of the answer, not a reset.
    ::shutdown(fd, SHUT_WR);
}

// --------------------------------------------------- CupsClientEnvironment

// --------------------------------------------------- DocumentHoldingServer

namespace {

// An HTTP request as a print client sends it: its body (chunks joined) and
// whether it came in chunks, as a document does.
struct IppRequest {
    // Only the body is kept; ippAnswer takes the request id from it.
    std::string body;
    bool chunked = false;
};

// The body of a chunked message from `from` on; false until its closing
// chunk is in.
bool joinChunks(const std::string& raw, size_t from, std::string& body) {
    // The body is rebuilt on each call, since the caller retries as bytes arrive. Example:
    // "3\r\nabc\r\n0\r\n\r\n" appends abc, then the zero chunk with two bytes after its size line
    // gives true.
    body.clear();
    for (size_t at = from;;) {
        const size_t lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return false;
        const size_t size = std::strtoul(raw.c_str() + at, nullptr, 16);
        const size_t data = lineEnd + 2;
        // The zero chunk ends the body once two more bytes follow its size line.
        if (size == 0)
            return raw.size() >= data + 2;
        if (raw.size() < data + size + 2)
            return false;
        body.append(raw, data, size);
        at = data + size + 2;
    }
}

// Reads one request whole, saying "100 Continue" where the client waits for
// it; false when the client went first or the server is ending.
bool readIppRequest(int fd, int wake, IppRequest& request) {
    std::string got;
    size_t bodyStart = std::string::npos;
    size_t length = 0;
    for (;;) {
        if (bodyStart == std::string::npos &&
            (bodyStart = got.find("\r\n\r\n")) != std::string::npos) {
            bodyStart += 4;
            std::string head = got.substr(0, bodyStart);
            for (char& ch : head)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (size_t at = head.find("content-length:"); at != std::string::npos)
                length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            request.chunked = head.find("transfer-encoding: chunked") != std::string::npos;
            if (head.find("expect: 100-continue") != std::string::npos &&
                !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25))
                return false;
        }
        if (bodyStart != std::string::npos) {
            // A chunked body is joined again from the start each time more bytes come in.
            if (request.chunked && joinChunks(got, bodyStart, request.body))
                return true;
            if (!request.chunked && got.size() >= bodyStart + length) {
                // The body is exactly length bytes from the end of the header.
                request.body = got.substr(bodyStart, length);
                return true;
            }
        }
        // The wake pipe is polled as well, so a stopping server is not held up by the 5 s wait;
        // any event other than data from the client ends the read.
        pollfd p[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(p, 2, 5000) <= 0 || !(p[0].revents & POLLIN))
            return false;
        char buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<size_t>(n));
    }
}

// One IPP attribute: a tag byte, then name and value, each preceded by its length as two
// big-endian bytes. Example: the name "job-id" (6 bytes) is written as 0x00 0x06 then job-id.
void addAttribute(std::string& to, char tag, const std::string& name, const std::string& value) {
    auto twoBytes = [&to](size_t n) {
        to += static_cast<char>(n >> 8);
        to += static_cast<char>(n & 0xff);
    };
    to += tag;
    twoBytes(name.size());
    to += name;
    twoBytes(value.size());
    to += value;
}

// A successful IPP answer to the request, naming job 7.
std::string ippAnswer(const IppRequest& request) {
    std::string ipp("\x02\x00\x00\x00", 4); // IPP 2.0, successful-ok
    // Bytes 4 to 7 of an IPP request are its request id, which the answer repeats; a body shorter
    // than 8 bytes gets id 0.
    ipp += request.body.size() >= 8 ? request.body.substr(4, 4) : std::string(4, '\0');
    ipp += '\x01'; // operation attributes
    addAttribute(ipp, '\x47', "attributes-charset", "utf-8");
    addAttribute(ipp, '\x48', "attributes-natural-language", "en");
    ipp += '\x02'; // job attributes
    // The value is 7 as four big-endian bytes.
    addAttribute(ipp, '\x21', "job-id", std::string("\x00\x00\x00\x07", 4));
    ipp += '\x03'; // end of attributes
    // Content-Length is the exact IPP size, so the client reads the whole answer and the
    // connection can carry the next request.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(ipp.size()) + "\r\n\r\n" + ipp;
}

} // namespace

struct DocumentHoldingServer::Impl {
    // Empty means the answer to a document is held until the client or the server goes.
    std::optional<std::chrono::milliseconds> answerAfter;
    // mutex guards documents, which the server thread writes and tests read; taken wakes
    // waitForDocuments.
    std::mutex mutex;
    std::condition_variable taken;
    int documents = 0;
    ServerThread server; // last: its thread ends before the rest goes

    void run();
    void serve(int fd);
    // Holds the answer for its time; false when the client or the server
    // went meanwhile.
    bool hold(int fd);
};

DocumentHoldingServer::DocumentHoldingServer(std::optional<std::chrono::milliseconds> answerAfter)
    : impl_(std::make_unique<Impl>()) {
    impl_->answerAfter = answerAfter;
    port_ = impl_->server.start([impl = impl_.get()] { impl->run(); });
}

DocumentHoldingServer::~DocumentHoldingServer() = default;

std::string DocumentHoldingServer::server() const {
    return "127.0.0.1:" + std::to_string(port_);
}

int DocumentHoldingServer::documents() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->documents;
}

// Waits up to 20 s; false when fewer than n documents came in that time. The predicate also covers
// documents counted before the call.
bool DocumentHoldingServer::waitForDocuments(int n) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->taken.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return impl_->documents >= n; });
}

void DocumentHoldingServer::Impl::run() {
    while (!server.ending) {
        pollfd fds[] = {{server.listenFd, POLLIN, 0}, {server.wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, 200) <= 0 || !(fds[0].revents & POLLIN))
            continue;
        int c = ::accept4(server.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        serve(c);
        ::close(c);
    }
}

// Requests on one connection are answered in turn. Only a chunked request counts as a document and
// has its answer held; others are answered at once.
void DocumentHoldingServer::Impl::serve(int fd) {
    IppRequest request;
    while (!server.ending && readIppRequest(fd, server.wakeRead, request)) {
        if (request.chunked) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++documents;
            }
            // Notified after the lock is released, so the waiter can take the mutex at once.
            taken.notify_all();
            if (!hold(fd))
                return;
        }
        const std::string answer = ippAnswer(request);
        if (!sendAll(fd, answer.data(), answer.size()))
            return;
    }
}

bool DocumentHoldingServer::Impl::hold(int fd) {
    // time_point::max means no due time, so only the client's going or the server's ending stops
    // the hold.
    const auto due = answerAfter ? Clock::now() + *answerAfter : Clock::time_point::max();
    for (;;) {
        const auto now = Clock::now();
        if (now >= due)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
        // POLLRDHUP reports the client shutting its side; any event on either descriptor ends the
        // hold as a failure.
        pollfd p[] = {{fd, POLLRDHUP, 0}, {server.wakeRead, POLLIN, 0}};
        // At most 200 ms per poll, so ending is seen; the extra 1 ms keeps the last wait from
        // ending just short of due. Example: 50 ms left gives a 51 ms poll.
        const int ms = static_cast<int>(std::min<long long>(left.count() + 1, 200));
        if (::poll(p, 2, ms) > 0 && (p[0].revents || p[1].revents))
            return false;
        if (server.ending)
            return false;
    }
}

// Each set records the old value first, so the destructor can restore it. LPDEST and PRINTER are
// removed so that neither names a destination of its own.
CupsClientEnvironment::CupsClientEnvironment(const std::string& server) {
    set("CUPS_SERVER", server.c_str());
    set("LPDEST", nullptr);
    set("PRINTER", nullptr);
    // No ~/.cups/lpoptions and no system client.conf or lpoptions.
    set("HOME", folder_.path().c_str());
    set("CUPS_SERVERROOT", folder_.path().c_str());
    set("CUPS_ENCRYPTION", "Never");
}

CupsClientEnvironment::~CupsClientEnvironment() {
    // Restored in reverse order, so a name set twice gets back the value it had before the first
    // set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void CupsClientEnvironment::set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string, since the pointer getenv returns may not survive
    // setenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// On failure, skipReason or setupError is set and env stays null. Both queues deliver to the same
// listener, and defaultQueue is the server's default.
void CupsSuite::start(const std::string& defaultQueue, const std::string& otherQueue) {
    skipReason = PrivateCupsd::unavailableReason();
    if (!skipReason.empty())
        return;
    cupsd = std::make_unique<PrivateCupsd>();
    listener = std::make_unique<PrinterListener>();
    std::string error;
    if (!cupsd->start(&error) || !cupsd->addRawQueue(defaultQueue, listener->uri(), true, &error) ||
        !cupsd->addRawQueue(otherQueue, listener->uri(), false, &error)) {
        setupError = error;
        return;
    }
    // The environment is set last, once the server is known to hold both queues.
    env = std::make_unique<CupsClientEnvironment>(cupsd->server());
}

// env goes first, so the variables are back before the server they name stops; cupsd goes before
// the listener its queues point at.
void CupsSuite::stop() {
    env.reset();
    cupsd.reset();
    listener.reset();
}

// As CupsSuite, but clients talk to a StallingServer in front of cupsd, so every answer arrives
// late; lpadmin still talks to cupsd directly.
void SlowCupsSuite::start(std::chrono::milliseconds late) {
    skipReason = PrivateCupsd::unavailableReason();
    if (!skipReason.empty())
        return;
    cupsd = std::make_unique<PrivateCupsd>();
    office = std::make_unique<PrinterListener>();
    other = std::make_unique<PrinterListener>();
    std::string error;
    if (!cupsd->start(&error) || !cupsd->addRawQueue("zeloffice", office->uri(), true, &error) ||
        !cupsd->addRawQueue("zelother", other->uri(), false, &error)) {
        setupError = error;
        return;
    }
    // cupsd->port() is the real server's port, which the relay forwards to.
    relay = std::make_unique<StallingServer>(cupsd->port());
    // recover is called before any client connects, so no connection is kept silent.
    relay->recover(late);
    env = std::make_unique<CupsClientEnvironment>(relay->server());
}

// env goes first, then the relay before the cupsd it forwards to, then the printers the queues
// deliver to.
void SlowCupsSuite::stop() {
    env.reset();
    relay.reset();
    cupsd.reset();
    office.reset();
    other.reset();
}

} // namespace zeltest
