/*
 * Implements the scripted test driver: every driver function records its own name in calls_ and
 * then answers from script state (write and read steps, one-shot failures, wait counts) or from
 * its own bookkeeping of clients and PLCBs. Time for busy writes and read delays comes from
 * nowMs(), so a manual clock controls when scripted steps come due. A connection opened while
 * bridging is on gets a loopback TCP socket, and a file-access open can be routed to a second
 * driver. plan_dealloc_plcb and plan_close tear down both kinds, and the destructor closes any
 * socket left.
 */
#include "connections/tests/PlanDriverDouble.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zeltest {

// A set clock wins over real time, and the clock's seconds are rounded to milliseconds: 1.2345 s
// gives llround(1234.5) = 1235. With neither, time stays at 0, so a busy step or read delay of
// positive length never comes due.
int64_t PlanDriverDouble::nowMs() const {
    if (clock_)
        return static_cast<int64_t>(std::llround(clock_->seconds() * 1000.0));
    if (realTime_) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    return 0;
}

int16_t PlanDriverDouble::notScripted(const char* name) {
    calls_.push_back(name);
    return kNotScripted;
}

// closeBridge erases each socket it closes, so only sockets still open are closed here.
PlanDriverDouble::~PlanDriverDouble() {
    for (auto& [plcb, fd] : bridges_)
        ::close(fd);
}

int PlanDriverDouble::callCount(const std::string& name) const {
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
}

// A PLCB without a bridge is ignored; erasing the entry keeps the destructor from closing the
// descriptor a second time.
void PlanDriverDouble::closeBridge(int16_t plcb) {
    auto bridge = bridges_.find(plcb);
    if (bridge == bridges_.end())
        return;
    ::close(bridge->second);
    bridges_.erase(bridge);
}

// The layout is bytes 0–15 as patterns, 16–17 socket, 18 capabilities, 19 left zero, 20–29 the
// name truncated to 10 and NUL-padded (no NUL at 10 characters), then serial at 30–33 and version
// at 34–37, both least significant byte first. For example, serial 77 becomes 4D 00 00 00.
PlanDriverDouble::Record PlanDriverDouble::makeRecord(const std::string& name,
                                                      unsigned char capabilities, uint32_t serial,
                                                      uint32_t version) {
    Record r{};
    for (int i = 0; i < 6; ++i)
        r[static_cast<size_t>(i)] = static_cast<unsigned char>(0x10 + i); // immediate
    for (int i = 0; i < 4; ++i)
        r[static_cast<size_t>(6 + i)] = static_cast<unsigned char>(0xA0 + i); // network
    for (int i = 0; i < 6; ++i)
        r[static_cast<size_t>(10 + i)] = static_cast<unsigned char>(0xF0 + i); // node
    r[16] = 0x12;
    r[17] = 0xEF; // socket
    r[18] = capabilities;
    std::memcpy(r.data() + 20, name.data(), std::min<size_t>(name.size(), 10));
    for (int i = 0; i < 4; ++i) {
        r[static_cast<size_t>(30 + i)] = static_cast<unsigned char>(serial >> (8 * i));
        r[static_cast<size_t>(34 + i)] = static_cast<unsigned char>(version >> (8 * i));
    }
    return r;
}

void PlanDriverDouble::configureFromEnvironment() {
    realTime_ = true; // a program has no manual clock to hand over
    if (const char* port = std::getenv("PLANDOUBLE_PEER_PORT"))
        bridgeTo(static_cast<uint16_t>(std::atoi(port)));
    // Items are split on commas, and empty items are skipped. "ALPHA:3,BETA" adds ALPHA with
    // capabilities 3 and BETA with the default 1, each with serial 77. Because the loop runs while
    // at <= size, the last item is read even without a trailing comma.
    if (const char* servers = std::getenv("PLANDOUBLE_SERVERS")) {
        std::string list = servers;
        size_t at = 0;
        while (at <= list.size()) {
            const size_t comma = std::min(list.find(',', at), list.size());
            const std::string item = list.substr(at, comma - at);
            const size_t colon = item.find(':');
            if (!item.empty()) {
                const int caps =
                    colon == std::string::npos ? 1 : std::atoi(item.c_str() + colon + 1);
                addServer(makeRecord(item.substr(0, colon), static_cast<unsigned char>(caps), 77));
            }
            at = comma + 1;
        }
    }
    if (const char* code = std::getenv("PLANDOUBLE_OPEN_ERROR"))
        failOpen(static_cast<int16_t>(std::atoi(code)));
    // The busy step is queued before the refusals, so the first write waits out the busy time and
    // only then meets the -3 failures.
    if (const char* ms = std::getenv("PLANDOUBLE_BUSY_WRITE_MS"))
        busyFor(std::atoll(ms));
    if (const char* n = std::getenv("PLANDOUBLE_REFUSE_WRITES")) {
        for (int i = std::atoi(n); i > 0; --i)
            failWrite(-3);
    }
}

// A routed PLCB goes to the route server: it counts as a call here but adds nothing to written_.
// Otherwise only the bytes this call appended are sent to the bridge. A send error stops the loop,
// and the scripted result is returned either way.
int16_t PlanDriverDouble::plan_write(int16_t plcb, const char* text, int16_t length) {
    calls_.push_back("plan_write");
    ++writeCalls_;
    if (auto route = routes_.find(plcb); route != routes_.end())
        return routeServer_->plan_write(route->second, text, length);
    const size_t before = written_.size();
    const int16_t r = scriptedWrite(text, length);
    // What the driver took goes on to the bridged peer.
    auto bridge = bridges_.find(plcb);
    if (bridge != bridges_.end() && written_.size() > before) {
        const char* p = written_.data() + before;
        size_t left = written_.size() - before;
        while (left > 0) {
            const ssize_t n = ::send(bridge->second, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    return r;
}

// A busy step stamps its start on the first call and answers 0 until ms has passed; it is then
// popped, and the same call goes on to the next step. With busyFor(50) first seen at t=100, calls
// up to t=149 return 0. A take step appends at most the text but returns its scripted count, so
// takeBytes(20) with length 5 appends 5 and returns 20. A negative length appends nothing and is
// returned as it is.
int16_t PlanDriverDouble::scriptedWrite(const char* text, int16_t length) {
    while (!writes_.empty()) {
        WriteStep& step = writes_.front();
        if (step.kind == WriteStep::Busy) {
            if (step.since < 0)
                step.since = nowMs();
            if (nowMs() - step.since < step.ms)
                return 0;
            writes_.pop_front();
            continue;
        }
        const WriteStep done = step;
        writes_.pop_front();
        if (done.kind == WriteStep::Fail)
            return done.value;
        const int16_t taken = std::clamp<int16_t>(done.value, 0, std::max<int16_t>(length, 0));
        written_.append(text, static_cast<size_t>(taken));
        return done.value; // as scripted, even beyond the text
    }
    if (length > 0)
        written_.append(text, static_cast<size_t>(length));
    return length;
}

// Every call records its PLCB. The bridge is read only once the script is empty, without blocking,
// and both an error and a closed peer answer 0.
int16_t PlanDriverDouble::plan_read(int16_t plcb, char* buffer, int16_t size) {
    calls_.push_back("plan_read");
    ++readCalls_;
    readPlcbs_.push_back(plcb);
    if (auto route = routes_.find(plcb); route != routes_.end())
        return routeServer_->plan_read(route->second, buffer, size);
    if (reads_.empty()) {
        auto bridge = bridges_.find(plcb);
        if (bridge == bridges_.end() || size <= 0)
            return 0;
        const ssize_t n = ::recv(bridge->second, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
        return n > 0 ? static_cast<int16_t>(n) : 0;
    }
    // The delay counts from the first call that finds this step at the front, not from queueRead.
    if (readFrontSince_ < 0)
        readFrontSince_ = nowMs();
    ReadStep& step = reads_.front();
    if (nowMs() - readFrontSince_ < step.delayMs)
        return 0;
    if (step.error < 0) {
        const int16_t code = step.error;
        reads_.pop_front();
        readFrontSince_ = -1;
        return code;
    }
    // A piece is handed out over as many calls as size needs: "hello" read with size 3 gives
    // "hel", then "lo", and the second call pops it. A claim is returned on every call of its
    // piece. An empty piece pops at once and returns 0 or its claim.
    const size_t n =
        std::min(step.data.size() - step.handed, static_cast<size_t>(std::max<int16_t>(size, 0)));
    std::memcpy(buffer, step.data.data() + step.handed, n);
    const int16_t claim = step.claim;
    step.handed += n;
    if (step.handed == step.data.size()) {
        reads_.pop_front();
        readFrontSince_ = -1;
    }
    return claim >= 0 ? claim : static_cast<int16_t>(n);
}

// An unknown code gets a formatted text cut to the buffer. A known text is copied up to
// PLAN_ERROR_TEXT_SIZE and gets a NUL only when shorter. Both cases answer 0.
int16_t PlanDriverDouble::plan_error_message_win(int16_t code, char* buffer) {
    calls_.push_back("plan_error_message_win");
    auto text = errorTexts_.find(code);
    if (text == errorTexts_.end()) {
        std::snprintf(buffer, PLAN_ERROR_TEXT_SIZE, "Driver error %d.", code);
        return 0;
    }
    const size_t n = std::min<size_t>(text->second.size(), PLAN_ERROR_TEXT_SIZE);
    std::memcpy(buffer, text->second.data(), n);
    if (n < PLAN_ERROR_TEXT_SIZE)
        buffer[n] = '\0';
    return 0;
}

int16_t PlanDriverDouble::plan_delim() {
    calls_.push_back("plan_delim");
    // The cast through unsigned char keeps a high delimiter positive: '\xFE' answers 254, not -2.
    return static_cast<unsigned char>(delim_);
}

int32_t PlanDriverDouble::plan_version() {
    calls_.push_back("plan_version");
    return version_;
}

// A scripted failure is answered once and then cleared. The tag is recorded only when a client is
// handed out, and plan_term_mem never releases it, so the same tag answers kTagInUse afterwards.
// The lowest free number from 0 to 15 is chosen, and -21 is answered when all 16 are live.
int16_t PlanDriverDouble::plan_init_mem(int16_t plcbCount, int16_t, int16_t tag, int16_t, int16_t) {
    calls_.push_back("plan_init_mem");
    if (initMemFailure_ != 0)
        return std::exchange(initMemFailure_, int16_t{0});
    if (tagsTaken_.count(tag))
        return kTagInUse;
    for (int16_t c = 0; c < 16; ++c) {
        if (!liveClients_.count(c)) {
            liveClients_.insert(c);
            tagsTaken_.insert(tag);
            clientPlcbs_[c] = plcbCount;
            nextPlcb_[c] = 0;
            return c;
        }
    }
    return -21;
}

// Any client number is recorded and answered with 0, and PLCBs that client allocated stay live.
int16_t PlanDriverDouble::plan_term_mem(int16_t client, int16_t) {
    calls_.push_back("plan_term_mem");
    termed_.push_back(client);
    liveClients_.erase(client);
    return 0;
}

// A claimed answer takes precedence. Otherwise count is what plan_init_mem asked for, not how many
// are allocated, and client 2's first PLCB is 1 + 2 * 64 = 129; a client not live reports 0 and 0.
int16_t PlanDriverDouble::plan_get_client_info(int16_t client, int16_t* count, int16_t*,
                                               int16_t* first) {
    calls_.push_back("plan_get_client_info");
    auto claimed = claimedInfo_.find(client);
    if (claimed != claimedInfo_.end()) {
        *count = claimed->second.first;
        *first = claimed->second.second;
        return 0;
    }
    const bool live = liveClients_.count(client) > 0;
    *count = live ? clientPlcbs_[client] : 0;
    *first = live ? static_cast<int16_t>(kFirstPlcb + client * kPlcbsPerClient) : 0;
    return 0;
}

// The count asked for at plan_init_mem is not checked here: the lowest free of the client's 64
// slots is handed out, -30 is answered for a client not live, and -31 when all 64 are taken.
int16_t PlanDriverDouble::plan_alloc_plcb(int16_t client, int16_t, int16_t) {
    calls_.push_back("plan_alloc_plcb");
    if (allocFailure_ != 0)
        return std::exchange(allocFailure_, int16_t{0});
    if (!liveClients_.count(client))
        return -30;
    for (int16_t i = 0; i < kPlcbsPerClient; ++i) {
        const auto p = static_cast<int16_t>(kFirstPlcb + client * kPlcbsPerClient + i);
        if (!livePlcbs_.count(p)) {
            livePlcbs_.insert(p);
            return p;
        }
    }
    return -31;
}

// The bridge and any route are released too, and the route server's PLCB is deallocated with it;
// the answer is always 0.
int16_t PlanDriverDouble::plan_dealloc_plcb(int16_t plcb) {
    calls_.push_back("plan_dealloc_plcb");
    deallocated_.push_back(plcb);
    livePlcbs_.erase(plcb);
    closeBridge(plcb);
    if (auto route = routes_.find(plcb); route != routes_.end()) {
        routeServer_->plan_dealloc_plcb(route->second);
        routes_.erase(route);
    }
    return 0;
}

// Waits are spent before a scripted failure, and neither records the name. found_ is rebuilt on
// every lookup by exact match against the record's name bytes, and it is what plan_get_server
// indexes. A claimed count stays in force for every later lookup.
int16_t PlanDriverDouble::plan_find_servers(int16_t, const char* name, int16_t* count) {
    calls_.push_back("plan_find_servers");
    if (findWaits_ > 0) {
        --findWaits_;
        return 0;
    }
    if (findFailure_ != 0)
        return std::exchange(findFailure_, int16_t{0});
    namesLookedUp_.emplace_back(name);
    found_.clear();
    for (const Record& r : servers_) {
        const std::string n(reinterpret_cast<const char*>(r.data() + 20),
                            strnlen(reinterpret_cast<const char*>(r.data() + 20), 10));
        if (n == name)
            found_.push_back(r);
    }
    *count = claimedServerCount_ >= 0 ? claimedServerCount_ : static_cast<int16_t>(found_.size());
    return 1;
}

int16_t PlanDriverDouble::plan_get_server(int16_t, int16_t index, unsigned char* record38) {
    calls_.push_back("plan_get_server");
    if (index < 0 || static_cast<size_t>(index) >= found_.size()) {
        // A claimed count past the servers found: a record of noise.
        std::memset(record38, 0xA5, PLAN_SERVER_RECORD_SIZE);
        return -1;
    }
    std::memcpy(record38, found_[static_cast<size_t>(index)].data(), PLAN_SERVER_RECORD_SIZE);
    return 0;
}

int16_t PlanDriverDouble::plan_open(int16_t plcb, int16_t type, const unsigned char* record38,
                                    int16_t hostPort, int16_t localPort, plan_port_record* out) {
    // Waits and a scripted failure come before anything is recorded. After that the open is
    // recorded in opened_ even when routing or bridging then fails.
    calls_.push_back("plan_open");
    if (openWaits_ > 0) {
        --openWaits_;
        return 0;
    }
    if (openFailure_ != 0)
        return std::exchange(openFailure_, int16_t{0});
    Opened o{plcb, type, {}, hostPort, localPort};
    std::memcpy(o.record.data(), record38, PLAN_SERVER_RECORD_SIZE);
    opened_.push_back(o);
    out->port = openPort_;
    std::memcpy(out->name, "DBLPORT\0\0\0", PLAN_PORT_RECORD_NAME_SIZE);
    // A routed file-access open is never bridged. A negative answer from the connect callback is
    // returned and leaves no route.
    if (type == 11 && routeServer_ && routeConnect_) {
        const char* name = reinterpret_cast<const char*>(record38 + 20);
        const int16_t routed = routeConnect_(std::string(name, strnlen(name, 10)));
        if (routed < 0)
            return routed;
        routes_[plcb] = routed;
        return 1;
    }
    if (bridgePort_ != 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(bridgePort_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -40;
        }
        bridges_[plcb] = fd;
    }
    return 1;
}

// While the route server answers 0, the close is still going on, and the route is kept. On any
// other answer, the server's PLCB is deallocated and the route dropped before the local close
// result, 1 unless set, is returned.
int16_t PlanDriverDouble::plan_close(int16_t plcb) {
    calls_.push_back("plan_close");
    if (closeWaits_ > 0) {
        --closeWaits_;
        return 0;
    }
    if (auto route = routes_.find(plcb); route != routes_.end()) {
        const int16_t r = routeServer_->plan_close(route->second);
        if (r == 0)
            return 0;
        routeServer_->plan_dealloc_plcb(route->second);
        routes_.erase(route);
    }
    closed_.push_back(plcb);
    closeBridge(plcb);
    return closeResult_;
}

int16_t PlanDriverDouble::plan_break(int16_t plcb) {
    calls_.push_back("plan_break");
    breaks_.push_back(plcb);
    return 0;
}

int16_t PlanDriverDouble::plan_xoff(int16_t plcb, int16_t hold) {
    calls_.push_back("plan_xoff");
    xoffs_.emplace_back(plcb, hold);
    return 0;
}

int16_t PlanDriverDouble::plan_config(int16_t* driverType, int16_t*, int16_t*, int16_t*, int16_t*,
                                      char* name10, int16_t* packetRetry, int16_t* autoXoff,
                                      int16_t* pingRetry, unsigned char* node6,
                                      unsigned char* network4, unsigned char* socket2) {
    calls_.push_back("plan_config");
    *driverType = config_.driverType;
    // The name fills its 10 bytes, NUL-padded, without a NUL when it is 10
    // characters or longer.
    std::memset(name10, 0, PLAN_CONFIG_NAME_SIZE);
    // A name of 10 characters or more is cut to 10.
    std::memcpy(name10, config_.name.data(),
                std::min<size_t>(config_.name.size(), PLAN_CONFIG_NAME_SIZE));
    *packetRetry = config_.packetRetry;
    *autoXoff = config_.autoXoff;
    *pingRetry = config_.pingRetry;
    std::memcpy(node6, config_.node.data(), 6);
    std::memcpy(network4, config_.network.data(), 4);
    std::memcpy(socket2, config_.socket.data(), 2);
    return 0;
}

int32_t PlanDriverDouble::plan_extract(const char*, int32_t, int32_t*, int32_t*, int32_t*,
                                       int32_t*) {
    return notScripted("plan_extract");
}
int16_t PlanDriverDouble::plan_read_avail(int16_t) {
    return notScripted("plan_read_avail");
}
int16_t PlanDriverDouble::plan_write_avail(int16_t) {
    return notScripted("plan_write_avail");
}
int16_t PlanDriverDouble::plan_status(int16_t) {
    return notScripted("plan_status");
}
int16_t PlanDriverDouble::plan_error_code(int16_t) {
    return notScripted("plan_error_code");
}

} // namespace zeltest
