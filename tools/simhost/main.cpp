// zelsimhost: a simulated database host for trying and testing zelclient.
// It listens on 127.0.0.1, plays a script of host output to each client
// that connects (one at a time) and appends every byte it receives to a
// record file. See SimScript.h for the script commands, or run --help.
#include "tools/simhost/SimScript.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Printed on stdout for --help, and on stderr with exit code 2 when --script is missing.
const char* kHelp = R"(usage: zelsimhost --script FILE [--port N] [--port-file FILE]
                  [--record FILE] [--sessions N]

Listens on 127.0.0.1 (port N, or one the system chooses when N is 0 or
not given), plays the script to each client that connects, one client at
a time, and appends every byte received to the record file.

  --port-file FILE  write the port listened on to FILE once listening
  --record FILE     where received bytes go (emptied at start)
  --sessions N      exit after N sessions (default: run until killed)

Script, one command per line ('#' starts a comment line):
  send TEXT     send TEXT in one write; escapes \e \r \n \t \0 \s (space)
                \\ \xHH (hex byte) \dNNN (decimal byte)
  pause MS      wait MS milliseconds (still recording)
  expect TEXT   wait until this session's received bytes contain TEXT
  timeout MS    expect gives up after MS (default 10000)
  close         close the connection
  reset         close the connection with a reset
  drain         wait until the client closes
  echo on|off   send back what the client sends (not its Telnet option
                answers) from here on; off at the start of each session
After the last command the connection stays open until the client closes.
)";

using Clock = std::chrono::steady_clock;

// port 0 lets the system choose the port; sessions 0 means no limit.
struct Options {
    int port = 0;
    std::string portFile;
    std::string scriptFile;
    std::string recordFile;
    int sessions = 0;
};

// Stays -1 without --record, and record() then does nothing. One descriptor serves every session
// in turn.
int recordFd = -1;

void record(const char* data, size_t n) {
    if (recordFd < 0)
        return;
    // write may take only part of the buffer, so the loop goes on until all of it is written; on
    // an error or a zero-length write the rest is dropped.
    while (n > 0) {
        ssize_t w = ::write(recordFd, data, n);
        if (w <= 0)
            return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

// State of one connection. received holds only this session's bytes, for expect, while the record
// file collects every session. echoPending gathers bytes to echo that are read while a send is in
// progress.
struct Session {
    int fd = -1;
    std::string received;
    bool open = true;
    bool echo = false;
    zel::simhost::TelnetData typed; // what is echoed
    std::string echoPending;

    // Reads what arrives until the deadline; false once the client has closed.
    bool pumpUntil(Clock::time_point deadline) {
        // Returns true when the deadline passes with the connection still open. A poll that times
        // out or is interrupted goes back to recompute the time left.
        while (open) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return true;
            pollfd p{fd, POLLIN, 0};
            int rc = ::poll(&p, 1, static_cast<int>(left.count()));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                continue;
            readOnce();
            // Bytes read here are echoed at once when echo is on.
            flushEcho();
        }
        return false;
    }

    // Sends back what was read while echoing, and what arrives meanwhile.
    void flushEcho() {
        // Loops because sendAll can read more client bytes into echoPending while it sends;
        // swapping first takes the current batch so those later bytes are neither lost nor sent
        // twice.
        while (open && !echoPending.empty()) {
            std::string out;
            out.swap(echoPending);
            sendAll(out);
        }
    }

    void readOnce() {
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 means the client closed its side; an error also ends the session.
        if (n <= 0) {
            open = false;
            return;
        }
        record(buf, static_cast<size_t>(n));
        received.append(buf, static_cast<size_t>(n));
        // The option answers are read as one stream, echoing or not.
        const std::string data = typed.take(std::string(buf, static_cast<size_t>(n)));
        if (echo)
            echoPending += data;
    }

    // Waits for the socket to be writable or readable, so bytes the client sends during a long
    // send are still recorded and queued for echo.
    void sendAll(const std::string& bytes) {
        size_t done = 0;
        while (open && done < bytes.size()) {
            pollfd p{fd, POLLOUT | POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            if (p.revents & POLLIN)
                readOnce(); // keep taking the client's bytes while sending
            if (p.revents & (POLLOUT | POLLERR | POLLHUP)) {
                // MSG_NOSIGNAL turns a send to a closed peer into an error return, which ends the
                // session. POLLERR and POLLHUP also lead to a send, so such errors surface here.
                ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    open = false;
                if (n > 0)
                    done += static_cast<size_t>(n);
            }
        }
    }
};

// Plays the script to one connection. expectTimeout and the Session are local, so each session
// starts with the 10000 ms timeout and with echo off.
void play(int fd, const std::vector<zel::simhost::Step>& steps) {
    Session s;
    s.fd = fd;
    int expectTimeout = 10000;
    for (const zel::simhost::Step& step : steps) {
        if (!s.open)
            break;
        switch (step.kind) {
        case zel::simhost::Step::Send:
            s.sendAll(step.bytes);
            break;
        case zel::simhost::Step::Pause:
            s.pumpUntil(Clock::now() + std::chrono::milliseconds(step.ms));
            break;
        case zel::simhost::Step::Timeout:
            expectTimeout = step.ms;
            break;
        case zel::simhost::Step::Expect: {
            auto deadline = Clock::now() + std::chrono::milliseconds(expectTimeout);
            // Waits in 20 ms slices and checks again after each one, so it ends soon after the
            // bytes arrive. The search covers everything received in this session, so bytes that
            // arrived before this step also count, even when they came in several reads.
            while (s.open && s.received.find(step.bytes) == std::string::npos &&
                   Clock::now() < deadline)
                s.pumpUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
            // A client that ends the session before sending them is no
            // error: the session is over.
            if (s.open && s.received.find(step.bytes) == std::string::npos)
                std::cerr << "zelsimhost: expected bytes did not come\n";
            break;
        }
        case zel::simhost::Step::Reset: {
            // Linger on with a zero timeout makes the close below send a reset instead of an
            // orderly close.
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            s.open = false;
            break;
        }
        case zel::simhost::Step::Close:
            s.open = false;
            break;
        case zel::simhost::Step::Drain:
            // Pumps in one-second slices, recording everything, until the client closes.
            while (s.open)
                s.pumpUntil(Clock::now() + std::chrono::seconds(1));
            break;
        case zel::simhost::Step::Echo:
            s.echo = step.ms != 0;
            break;
        }
        // Runs after every step, so bytes read during a send, pause or expect are echoed before
        // the next step.
        s.flushEcho();
        // Close and reset return here, so no further step is played.
        if (step.kind == zel::simhost::Step::Close || step.kind == zel::simhost::Step::Reset) {
            ::close(fd);
            return;
        }
    }
    // After the last step the connection stays open and recording continues until the client
    // closes.
    while (s.open)
        s.pumpUntil(Clock::now() + std::chrono::seconds(1));
    ::close(fd);
}

// std::stoi throws on a bad --port or --sessions value, and main turns that into exit code 2.
// Returns false only when no script was given.
bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each call consumes the next argument by advancing i.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            std::exit(0);
        } else if (a == "--port") {
            o.port = std::stoi(value());
        } else if (a == "--port-file") {
            o.portFile = value();
        } else if (a == "--script") {
            o.scriptFile = value();
        } else if (a == "--record") {
            o.recordFile = value();
        } else if (a == "--sessions") {
            o.sessions = std::stoi(value());
        } else {
            throw std::runtime_error("unknown option " + a);
        }
    }
    return !o.scriptFile.empty();
}

} // namespace

int main(int argc, char** argv) {
    // Ignored so that a write to a closed peer returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    std::vector<zel::simhost::Step> steps;
    try {
        if (!parseArgs(argc, argv, o)) {
            std::cerr << kHelp;
            return 2;
        }
        // Read in binary so the bytes reach parseScript unchanged, including CR before line ends.
        std::ifstream in(o.scriptFile, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + o.scriptFile);
        std::stringstream text;
        text << in.rdbuf();
        steps = zel::simhost::parseScript(text.str());
    } catch (const std::exception& e) {
        std::cerr << "zelsimhost: " << e.what() << "\n";
        return 2;
    }
    if (!o.recordFile.empty()) {
        // O_TRUNC empties the record at start; O_APPEND keeps writes at the end; 0600 limits it to
        // the owner.
        recordFd =
            ::open(o.recordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (recordFd < 0) {
            std::cerr << "zelsimhost: cannot write " << o.recordFile << "\n";
            return 2;
        }
    }
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Lets a fixed --port be bound again right after an earlier run's connections close.
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(o.port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The backlog lets further clients connect and wait while one session is played; they are
    // accepted only after play returns.
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(lfd, 8) != 0) {
        std::cerr << "zelsimhost: cannot listen on 127.0.0.1:" << o.port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    socklen_t len = sizeof sa;
    // Reads back the port the system chose when --port was 0.
    getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin_port);
    if (!o.portFile.empty()) {
        // Written whole under another name first, so a reader never sees half of it.
        std::string tmp = o.portFile + ".tmp";
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the rename.
        std::ofstream(tmp) << port << "\n";
        std::rename(tmp.c_str(), o.portFile.c_str());
    }
    // endl flushes, so the banner appears at once even when stdout is a pipe.
    std::cout << "zelsimhost listening on 127.0.0.1:" << port << std::endl;
    // With sessions 0 the loop never ends by count; otherwise the process exits after N sessions,
    // played one after another on this thread.
    for (int done = 0; o.sessions == 0 || done < o.sessions; ++done) {
        int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            // Any other accept error ends the loop, and the process exits with 0.
            break;
        }
        play(fd, steps);
    }
    ::close(lfd);
    return 0;
}
