// A PicLan driver for tests: a PlanDriver whose writes and reads follow a
// script. It is also built as the shared library libplandouble.so, which
// exports every driver function under the driver's own names and forwards
// them to one instance (plandouble_instance()).
//
// Writes follow a list of steps, each used once: take a number of bytes
// (the count returned as it is, so a count larger than the text can be
// tried), be busy for a time on the clock (0 at every call until it has
// passed), or fail with a code. With no step left, every write takes the
// whole text. Reads hand out scripted pieces, each available once its
// delay has passed since it came to the front of the script, at most the
// asked size per call; a piece may claim a larger count than it holds, or
// be an error code.
#pragma once

#include "connections/PlanDriver.h"
#include "shared/Clock.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zeltest {

class PlanDriverDouble : public zel::net::PlanDriver {
public:
    static constexpr char kDefaultDelim = '\n';
    static constexpr char kAttributeMark = '\xFE';

    // Without a clock, time stands at 0.
    void setClock(const zel::Clock* clock) { clock_ = clock; }

    // Write script.
    void takeBytes(int16_t count) { writes_.push_back({WriteStep::Take, count, 0}); }
    void busyFor(int64_t ms) { writes_.push_back({WriteStep::Busy, 0, ms}); }
    void failWrite(int16_t code) { writes_.push_back({WriteStep::Fail, code, 0}); }
    // What the driver returns to the next writes, in order: a count taken,
    // or a negative error code.
    void answerWrites(const std::vector<int16_t>& returns) {
        for (int16_t r : returns) {
            if (r < 0)
                failWrite(r);
            else
                takeBytes(r);
        }
    }
    // Everything the driver took, in order, and how often it was asked.
    const std::string& written() const { return written_; }
    void reserveWritten(size_t bytes) { written_.reserve(bytes); }
    int writeCalls() const { return writeCalls_; }

    // Read script.
    void queueRead(const std::string& data, int64_t delayMs = 0, int16_t claim = -1) {
        reads_.push_back({data, delayMs, claim, 0, 0});
    }
    void queueReadError(int16_t code, int64_t delayMs = 0) {
        reads_.push_back({{}, delayMs, -1, code, 0});
    }
    int readCalls() const { return readCalls_; }
    size_t readsLeft() const { return reads_.size(); }

    void setDelim(char c) { delim_ = c; }
    char delim() const { return delim_; }
    // A reply as a host sends it: the line, an attribute mark and the data
    // when there is data, and the delimiter.
    std::string reply(const std::string& line, const std::string& data = {}) const {
        return data.empty() ? line + delim_ : line + kAttributeMark + data + delim_;
    }

    // The names of the functions called, in order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // How often a function was called.
    int callCount(const std::string& name) const;

    // Clients: a tag taken by someone else answers -20; a failure makes the
    // next plan_init_mem answer that code. Clients are numbered from 0 and
    // client c's PLCBs start at kFirstPlcb + c * kPlcbsPerClient.
    static constexpr int16_t kTagInUse = -20;
    static constexpr int16_t kFirstPlcb = 1;
    static constexpr int16_t kPlcbsPerClient = 64;
    void takeTag(int16_t tag) { tagsTaken_.insert(tag); }
    void failInitMem(int16_t code) { initMemFailure_ = code; }
    // What plan_get_client_info reports for a client, in place of the truth.
    void claimClientInfo(int16_t client, int16_t count, int16_t first) {
        claimedInfo_[client] = {count, first};
    }
    // Clients handed out and not released, and the releases, in order.
    const std::set<int16_t>& liveClients() const { return liveClients_; }
    const std::vector<int16_t>& termedClients() const { return termed_; }
    void failAllocPlcb(int16_t code) { allocFailure_ = code; }
    const std::set<int16_t>& livePlcbs() const { return livePlcbs_; }
    const std::vector<int16_t>& deallocatedPlcbs() const { return deallocated_; }

    // Servers: the raw 38-byte record as plan_get_server gives it.
    using Record = std::array<unsigned char, PLAN_SERVER_RECORD_SIZE>;
    static Record makeRecord(const std::string& name, unsigned char capabilities,
                             uint32_t serial = 0, uint32_t version = 0x01000000);
    void addServer(const Record& record) { servers_.push_back(record); }
    // plan_find_servers answers 0 this many times before its result, or
    // fails with a code; its count may be claimed larger than the truth.
    void findServersWaits(int times) { findWaits_ = times; }
    void failFindServers(int16_t code) { findFailure_ = code; }
    void claimServerCount(int16_t count) { claimedServerCount_ = count; }
    const std::vector<std::string>& namesLookedUp() const { return namesLookedUp_; }

    // Opens: answers 0 this many times, then the result; the port reported.
    void openWaits(int times) { openWaits_ = times; }
    void failOpen(int16_t code) { openFailure_ = code; }
    void setOpenPort(int16_t port) { openPort_ = port; }
    struct Opened {
        int16_t plcb;
        int16_t type;
        Record record;
        int16_t hostPort;
        int16_t localPort;
    };
    const std::vector<Opened>& opened() const { return opened_; }
    void closeWaits(int times) { closeWaits_ = times; }
    void setCloseResult(int16_t r) { closeResult_ = r; }
    const std::vector<int16_t>& closed() const { return closed_; }
    const std::vector<int16_t>& breaks() const { return breaks_; }
    // plan_xoff calls as {plcb, hold}.
    const std::vector<std::pair<int16_t, int16_t>>& flowHolds() const { return xoffs_; }
    // Connections plan_read and plan_write were asked about, in order.
    const std::vector<int16_t>& readPlcbs() const { return readPlcbs_; }

    // Error texts: a code's text. A text of 200 characters or more fills
    // the 200-byte buffer without a NUL, as a careless driver would.
    void setErrorText(int16_t code, const std::string& text) { errorTexts_[code] = text; }

    // Configuration: the values plan_config gives.
    struct Config {
        int16_t driverType = 6;
        std::string name = "PLANDBL";
        int16_t packetRetry = 3;
        int16_t autoXoff = 5;
        int16_t pingRetry = 7;
        std::array<unsigned char, 6> node{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::array<unsigned char, 4> network{0xC0, 0xA8, 0x00, 0x01};
        std::array<unsigned char, 2> socket{0x86, 0x9F};
    };
    Config& config() { return config_; }
    void setVersion(int32_t v) { version_ = v; }

    // Bridges every connection opened from now on to 127.0.0.1:port: the
    // bytes the driver takes are sent there, the peer's bytes are read
    // (once the read script is empty). 0 ends the bridging.
    void bridgeTo(uint16_t port) { bridgePort_ = port; }
    // Routes every file-access connection (type 11) opened from now on to
    // another driver standing for the host's server process: connect gets
    // the server's name and answers that driver's PLCB or a code; reads,
    // writes and closes of the connection then go to that driver. Null
    // ends the routing.
    using FileAccessConnect = std::function<int16_t(const std::string& name)>;
    void routeFileAccess(zel::net::PlanDriver* server, FileAccessConnect connect) {
        routeServer_ = server;
        routeConnect_ = std::move(connect);
    }
    // Set up from the environment, for the library loaded by a program:
    // PLANDOUBLE_PEER_PORT, PLANDOUBLE_SERVERS ("NAME:caps,..."),
    // PLANDOUBLE_OPEN_ERROR (a code), PLANDOUBLE_REFUSE_WRITES (a count of
    // writes failing with -3 before the rest succeed), PLANDOUBLE_BUSY_WRITE_MS
    // (the first write waits that long).
    void configureFromEnvironment();
    ~PlanDriverDouble() override;

    int16_t plan_init_mem(int16_t, int16_t, int16_t, int16_t, int16_t) override;
    int16_t plan_term_mem(int16_t, int16_t) override;
    int16_t plan_get_client_info(int16_t, int16_t*, int16_t*, int16_t*) override;
    int16_t plan_alloc_plcb(int16_t, int16_t, int16_t) override;
    int16_t plan_dealloc_plcb(int16_t) override;
    int16_t plan_find_servers(int16_t, const char*, int16_t*) override;
    int16_t plan_get_server(int16_t, int16_t, unsigned char*) override;
    int16_t plan_open(int16_t, int16_t, const unsigned char*, int16_t, int16_t,
                      plan_port_record*) override;
    int16_t plan_close(int16_t) override;
    int16_t plan_read(int16_t plcb, char* buffer, int16_t size) override;
    int16_t plan_write(int16_t plcb, const char* text, int16_t length) override;
    int16_t plan_break(int16_t) override;
    int16_t plan_xoff(int16_t, int16_t) override;
    int16_t plan_error_message_win(int16_t code, char* buffer) override;
    int16_t plan_config(int16_t*, int16_t*, int16_t*, int16_t*, int16_t*, char*, int16_t*, int16_t*,
                        int16_t*, unsigned char*, unsigned char*, unsigned char*) override;
    int32_t plan_version() override;
    int32_t plan_extract(const char*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) override;
    int16_t plan_delim() override;
    int16_t plan_read_avail(int16_t) override;
    int16_t plan_write_avail(int16_t) override;
    int16_t plan_status(int16_t) override;
    int16_t plan_error_code(int16_t) override;

    // What the driver functions this double has no script for answer
    // (plan_extract, plan_read_avail, plan_write_avail, plan_status and
    // plan_error_code): not available. Each call is still recorded.
    static constexpr int16_t kNotScripted = -1;

private:
    struct WriteStep {
        enum Kind { Take, Busy, Fail } kind;
        int16_t value;
        int64_t ms;
        int64_t since = -1; // when a busy period began
    };
    struct ReadStep {
        std::string data;
        int64_t delayMs;
        int16_t claim; // a count to report in place of the true one
        int16_t error;
        size_t handed = 0; // how much of data has been read
    };
    int64_t nowMs() const;
    int16_t scriptedWrite(const char* text, int16_t length);
    int16_t notScripted(const char* name);

    int16_t clientFor(int16_t plcb) const;
    void closeBridge(int16_t plcb);

    std::set<int16_t> tagsTaken_;
    int16_t initMemFailure_ = 0;
    std::map<int16_t, std::pair<int16_t, int16_t>> claimedInfo_;
    std::map<int16_t, int16_t> clientPlcbs_; // client -> PLCBs it asked for
    std::map<int16_t, int16_t> nextPlcb_;    // client -> PLCBs allocated
    std::set<int16_t> liveClients_;
    std::vector<int16_t> termed_;
    int16_t allocFailure_ = 0;
    std::set<int16_t> livePlcbs_;
    std::vector<int16_t> deallocated_;
    std::vector<Record> servers_;
    std::vector<Record> found_;
    int findWaits_ = 0;
    int16_t findFailure_ = 0;
    int16_t claimedServerCount_ = -1;
    std::vector<std::string> namesLookedUp_;
    int openWaits_ = 0;
    int16_t openFailure_ = 0;
    int16_t openPort_ = 4242;
    std::vector<Opened> opened_;
    int closeWaits_ = 0;
    int16_t closeResult_ = 1;
    std::vector<int16_t> closed_;
    std::vector<int16_t> breaks_;
    std::vector<std::pair<int16_t, int16_t>> xoffs_;
    std::vector<int16_t> readPlcbs_;
    std::map<int16_t, std::string> errorTexts_;
    Config config_;
    int32_t version_ = 0x01020304;
    uint16_t bridgePort_ = 0;
    std::map<int16_t, int> bridges_; // PLCB -> socket
    zel::net::PlanDriver* routeServer_ = nullptr;
    FileAccessConnect routeConnect_;
    std::map<int16_t, int16_t> routes_; // PLCB -> the routed driver's PLCB

    const zel::Clock* clock_ = nullptr;
    bool realTime_ = false;
    std::deque<WriteStep> writes_;
    std::deque<ReadStep> reads_;
    int64_t readFrontSince_ = -1;
    std::string written_;
    int writeCalls_ = 0;
    int readCalls_ = 0;
    char delim_ = kDefaultDelim;
    std::vector<std::string> calls_;
};

} // namespace zeltest

// The instance the shared library's functions forward to.
extern "C" zeltest::PlanDriverDouble* plandouble_instance();
