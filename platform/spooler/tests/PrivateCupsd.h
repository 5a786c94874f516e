// Test peers for the print spooler's contract tests: a private cupsd on a
// loopback port of its own, a TCP listener that plays the printer behind a
// socket:// queue, and a client environment that reaches only that cupsd.
#pragma once

#include "testsupport/TempFolder.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeltest {

// A cupsd started as root from a private root-owned folder with its own
// configuration, spool, state and logs, listening on 127.0.0.1 only.
class PrivateCupsd {
public:
    PrivateCupsd() = default;
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Why the contract tests cannot run here; empty when they can.
    static std::string unavailableReason();

    // Writes the configuration, starts cupsd and waits until it answers.
    bool start(std::string* error);
    // Adds a raw queue (no PPD) whose device is uri; optionally the default.
    bool addRawQueue(const std::string& name, const std::string& uri, bool makeDefault,
                     std::string* error);
    // Adds a queue described by a PPD file (its paper sizes and margins).
    bool addPpdQueue(const std::string& name, const std::string& uri, const std::string& ppd,
                     std::string* error);
    // "127.0.0.1:<port>", the value for the client's server override.
    std::string server() const;
    int port() const { return port_; }
    // Stops or starts a queue's accepting of jobs (cupsreject, cupsaccept).
    bool acceptJobs(const std::string& queue, bool accept, std::string* error);
    // The tail of cupsd's error log, for failure messages.
    std::string logTail() const;

private:
    bool runTool(const std::vector<std::string>& argv, std::string* output);
    void stop();

    std::string root_;
    int port_ = 0;
    int pid_ = -1;
};

// Accepts one connection at a time on 127.0.0.1 and collects what a printer
// would receive, up to the sender's end of data.
class PrinterListener {
public:
    PrinterListener();
    ~PrinterListener();
    PrinterListener(const PrinterListener&) = delete;
    PrinterListener& operator=(const PrinterListener&) = delete;

    int port() const { return port_; }
    std::string uri() const;
    // The bytes of the next job, or nothing when none begins within the
    // timeout (or, once begun, does not end within the timeout again).
    std::optional<std::string> receiveJob(std::chrono::seconds timeout);

private:
    int fd_ = -1;
    int port_ = 0;
};

// A print server that stops answering and later recovers. While stalled,
// it accepts every connection and never answers (what reaches it is read
// and thrown away); after recover(), new connections are passed through,
// both ways, to the real server on targetPort, each answer held back for
// `late` after the real server gave it (a slow server answers every
// request so late). Connections taken while stalled stay silent. Runs on a
// thread of its own.
class StallingServer {
public:
    explicit StallingServer(int targetPort = 0);
    ~StallingServer();
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the value for the client's server setting.
    std::string server() const;
    void recover(std::chrono::milliseconds late = std::chrono::milliseconds(0));
    // Connections accepted so far.
    int accepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A print server that closes the connection half-way through each answer:
// it reads a request, sends the head of an answer and the first bytes of
// its body, and closes. Runs on a thread of its own.
class HalfAnswerServer {
public:
    HalfAnswerServer();
    ~HalfAnswerServer();
    HalfAnswerServer(const HalfAnswerServer&) = delete;
    HalfAnswerServer& operator=(const HalfAnswerServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the value for the client's server setting.
    std::string server() const;
    // Requests answered half-way so far.
    int answered() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A print server that takes a job's whole document and holds its answer
// to it: it answers a job's creation at once, reads the document to its
// end and answers for it only `answerAfter` later (never without one, until
// the client goes). Runs on a thread of its own, one connection at a time.
class DocumentHoldingServer {
public:
    explicit DocumentHoldingServer(std::optional<std::chrono::milliseconds> answerAfter);
    ~DocumentHoldingServer();
    DocumentHoldingServer(const DocumentHoldingServer&) = delete;
    DocumentHoldingServer& operator=(const DocumentHoldingServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the value for the client's server setting.
    std::string server() const;
    // Documents read to their end so far.
    int documents() const;
    // n documents have been read to their end (waiting at most 20 s).
    bool waitForDocuments(int n) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// Points libcups at the private cupsd and keeps LPDEST, PRINTER, the user's
// lpoptions and the system's client.conf out of the way; restores on exit.
class CupsClientEnvironment {
public:
    explicit CupsClientEnvironment(const std::string& server);
    ~CupsClientEnvironment();
    CupsClientEnvironment(const CupsClientEnvironment&) = delete;
    CupsClientEnvironment& operator=(const CupsClientEnvironment&) = delete;

private:
    void set(const char* name, const char* value);
    zeltest::TempFolder folder_{"zelcupsclient", "/tmp"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One private cupsd for a whole test suite: a default raw queue and a second
// named one, both printing to one listener, with libcups pointed at it.
// libcups reads its server and configuration folder once per thread, so the
// suite starts it before the first use. skipReason is set where no cupsd can
// run here (not root, no cupsd); setupError where starting it failed.
struct CupsSuite {
    void start(const std::string& defaultQueue, const std::string& otherQueue);
    void stop();

    std::string skipReason;
    std::string setupError;
    std::unique_ptr<PrivateCupsd> cupsd;
    std::unique_ptr<PrinterListener> listener;
    std::unique_ptr<CupsClientEnvironment> env;
};

// A print service that answers every request late: a private cupsd with a
// default raw queue "zeloffice" and a second one "zelother", each printing
// to a listener of its own, behind a relay that holds each answer back for
// `late`; libcups of this process (and of the programs it starts) is
// pointed at the relay. A suite starts it before the first use of libcups.
struct SlowCupsSuite {
    void start(std::chrono::milliseconds late);
    void stop();

    std::string skipReason;
    std::string setupError;
    std::unique_ptr<PrivateCupsd> cupsd;
    std::unique_ptr<PrinterListener> office; // the default queue's printer
    std::unique_ptr<PrinterListener> other;
    std::unique_ptr<StallingServer> relay;
    std::unique_ptr<CupsClientEnvironment> env;
};

} // namespace zeltest
