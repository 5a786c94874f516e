// The PicLan client object: driver handles (clients), raw connections to
// PicLan servers (open, read, write, break, flow, close), the servers of a
// name, the driver's clients and configuration, error texts, and the
// settings that govern waiting.
//
// PlanLib holds what every Plan object of the program shares: the driver,
// the clock, the waits of blocking writes and reply reads (PlanFrm), the
// settings BusyFlg, ShortTimeout, LongTimeout and TimeOut, and the
// temporary client used to look servers up.
//
// Waiting. The driver's finding of servers, opening and closing answer 0
// while they are not done; the caller asks again after a yield. A yield is
// one step of a state machine on the clock: control goes back to the event
// loop for kYieldMs and the call is made again. Nothing ever spins a nested
// event loop. The members that wait (ConnOpen, ConnClose, GetServers and
// ConnWriteBlock) therefore report their result through a completion
// callback; their first step runs inside the call, so a driver that answers
// at once completes them before they return. Plan's waits run one at a
// time, in the order asked. Finding servers, opening and closing end at the
// long window with -104; for them a long window of 0 (the host never sets
// one) means two minutes. A block write waits with the windows as they are
// (PlanFrm): with both at 0 it ends with -104 as soon as the clock's second
// has changed without the driver taking anything, and the tries its caller
// asks for are the only further patience.
//
// BusyFlg: while it is non-zero and a wait is under way, no other PicLan
// work touches the driver: reads and single writes answer 0 (nothing came,
// nothing taken), and breaks, flow changes, handle releases and further
// waits are held until the waits have ended, in order. The event loop keeps
// running meanwhile.
//
// File access: PlanLib also holds the one file-access state of the process
// (PlanFileIO) on a link of its own to the driver. The link's finding,
// opening and closing of server connections are waits like the others, in
// the same order and under the same BusyFlg rule; its writes and reply
// reads use the shared windows as they stand when each starts.
//
// Everything the driver returns is untrusted: counts, client information,
// server records, texts and the configuration are clamped to their fixed
// sizes, and every table has a bound.
#pragma once

#include "connections/PlanDriver.h"
#include "connections/PlanDynArray.h"
#include "connections/PlanFileIO.h"
#include "connections/PlanFrm.h"
#include "shared/Clock.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::net {

// The client's own codes, with their texts (Plan::ErrorStr).
constexpr int16_t kPlanInvalidSetup = -100;
constexpr int16_t kPlanInvalidServerName = -101;
constexpr int16_t kPlanServerNotFound = -102;
constexpr int16_t kPlanNoCapability = -103;
constexpr int16_t kPlanCommandTimeout = -104;
constexpr int16_t kPlanInvalidResponse = -105;
constexpr int16_t kPlanNegativeResponse = -106;
constexpr int16_t kPlanBadHandle = -107;

// One server found by name, as the client keeps it.
struct PlanServer {
    std::string immediate; // 12 hexadecimal digits
    std::string network;   // 8
    std::string node;      // 12
    std::string socket;    // 4
    int16_t capabilities = 0;
    std::string name;    // up to 10 characters
    std::string serial;  // decimal; empty when the driver gives 0
    std::string version; // four numbers joined by "."
};

using PlanRawServer = std::array<unsigned char, PLAN_SERVER_RECORD_SIZE>;

// The driver's 38-byte record and back.
PlanServer planServerFromRaw(const PlanRawServer& raw);
PlanRawServer planServerToRaw(const PlanServer& server);
// The four bytes of a version, most significant first, joined by ".".
std::string planVersionText(int32_t version);
// Each dotted part added to 256 times the value so far.
int32_t planVersionValue(const std::string& text);
// The name of a driver type number from plan_config.
std::string planDriverTypeName(int16_t type);
// Upper-case hexadecimal, two digits a byte, in the bytes' order.
std::string planHex(const unsigned char* bytes, size_t n);

class PlanLib;

// File access's connections on the driver, through PlanLib's waits.
class PlanLibFileLink : public plan::PlanWaitLink {
public:
    explicit PlanLibFileLink(PlanLib& lib);
    int16_t initMem(int16_t hostCount, int16_t bufferCount) override;
    void termMem(int16_t client, int16_t code) override;
    // Looks the one server of the name up on a PLCB of the file-access
    // client, then opens a file-access connection to it from that client.
    void openServer(int16_t client, const std::string& svr, Done done) override;
    void closeServer(int16_t plcb) override;
    void writeBlock(int16_t plcb, std::string text, Done done) override;
    void readReply(int16_t plcb, const std::string& buf, ReplyDone done) override;

private:
    void openFoundServer(int16_t client, const PlanRawServer& raw, Done done);
    // The shared windows as they stand now.
    void takeWindows();

    PlanLib& lib_;
};

class PlanLib {
public:
    // What a yield gives back to the event loop before the driver is asked
    // again.
    static constexpr int kYieldMs = 10;
    // The bound of a wait when the long window is 0.
    static constexpr int kDefaultLongWindowSeconds = 120;
    // Servers read from one look-up at most.
    static constexpr int16_t kMaxServers = 1024;
    // The first and last tag plan_init_mem is tried with.
    static constexpr int16_t kFirstTag = 28416;
    static constexpr int16_t kLastTag = 28671;

    // view: the countdown window of the blocking writes, or null.
    PlanLib(PlanDriver& driver, Clock& clock, PlanFrmView* view = nullptr);
    ~PlanLib();
    PlanLib(const PlanLib&) = delete;
    PlanLib& operator=(const PlanLib&) = delete;

    PlanDriver& driver() { return driver_; }
    Clock& clock() { return clock_; }
    PlanFrm& frm() { return frm_; }
    // The process's file access, and its busy indication (the screen's
    // pointer hook is set by the program, or by a test).
    plan::PlanFileIO& fileIO() { return *fileIO_; }
    plan::PlanBusy& busy() { return busy_; }

    // The client-memory step: plan_init_mem with the first tag not in use.
    int16_t initMem(int16_t plcbs, int16_t buffers);
    // Gives the windows their file-access defaults where they are still 0
    // (ShortTimeout 20 seconds, TimeOut 40, LongTimeout 2 minutes), on the
    // first start of file access only.
    void fileAccessDefaults();

    // The shared settings; windows in whole seconds.
    int16_t BusyFlg = 0;
    int ShortTimeout = 0;
    int LongTimeout = 0;
    int TimeOut = 0;
    // The long window of finding servers, opening and closing (and of file
    // access): LongTimeout, two minutes for 0.
    int longWindow() const;

    // Yields taken so far by all waits (the count of driver calls that
    // answered "not done yet").
    int64_t yields() const { return yields_; }
    // A wait is under way or queued.
    bool waiting() const { return current_ != nullptr || !queue_.empty(); }
    // BusyFlg is set and a wait is under way: nothing else reaches the
    // driver.
    bool busyHeld() const { return BusyFlg != 0 && waiting(); }

    // One wait: begin runs once when the wait starts and may end it at once
    // with a code; attempt is then called at once and after every yield
    // while it answers nothing; end gets the result, or -104 at the long
    // window. owner identifies the Plan that asked, so that its waits go
    // with it.
    struct Wait {
        const void* owner = nullptr;
        std::function<std::optional<int16_t>()> begin;
        std::function<std::optional<int16_t>()> attempt;
        std::function<void(int16_t)> end;
        // Called instead of end when the wait is dropped (its object went).
        std::function<void()> abandon;
    };
    // Runs the wait now when none is under way, else after the others.
    void run(Wait wait);
    // Runs the wait next, before the queued ones (the second half of a
    // member, so that nothing slips in between).
    void runNext(Wait wait);
    // Runs fn now, or after the waits while busyHeld().
    void whenFree(const void* owner, std::function<void()> fn);
    // Drops every wait of owner without calling back (abandon runs).
    void cancel(const void* owner);

    // The temporary client for looking servers up, shared by every object:
    // -1 while unset.
    int16_t lookupClient = -1;

private:
    void startNext();
    void step();
    void finish(int16_t r);

    PlanDriver& driver_;
    Clock& clock_;
    PlanFrm frm_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<Wait> current_;
    std::deque<Wait> queue_;
    double started_ = 0;
    int64_t yields_ = 0;
    bool stepping_ = false;
    bool fileDefaultsGiven_ = false;
    plan::PlanBusy busy_;
    PlanLibFileLink fileLink_{*this};
    // Last, so that it goes first: its end still closes through the link.
    std::unique_ptr<plan::PlanFileIO> fileIO_;
};

class Plan {
public:
    // A member's result once its wait has ended.
    using Done = std::function<void(int16_t result)>;
    // ConnWriteBlock's: the result and how many bytes the driver took.
    using WriteDone = PlanFrm::WriteDone;
    // ConnOpen's: the connection number or a code, and the port the driver
    // reported (ConnPort).
    using OpenDone = std::function<void(int16_t result, int16_t ConnPort)>;

    // Handles listed at once at most (indices 1 to 15).
    static constexpr size_t kMaxHandles = 15;
    // Open connections listed at once at most.
    static constexpr size_t kMaxConnections = 1024;
    static constexpr int kClients = 16;

    explicit Plan(PlanLib& lib);
    // Releases every handle it allocated; its waits end without a call back.
    ~Plan();
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    // Handles and clients.
    int16_t AllocHandle(int16_t plcbs);
    void DeallocHandle(int16_t handle);
    void GetClients();
    // Idx 0 to 15; any other raises the subscript error.
    int16_t ClientsCnt(int16_t Idx);
    int16_t ClientsStart(int16_t Idx);

    // Connections.
    void ConnOpen(int16_t handle, const std::string& name, int16_t Tp, int16_t HostPort,
                  int16_t LocalPort, OpenDone done);
    int16_t ConnRead(int16_t PNo, std::string& s);
    int16_t ConnWrite(int16_t PNo, const std::string& s);
    // The block write with the shared windows; `tries` as PL_WriteBlock
    // takes them (one by default).
    void ConnWriteBlock(int16_t PNo, std::string s, WriteDone done, WriteTries tries = {});
    void ConnBreak(int16_t PNo);
    void ConnXoff(int16_t PNo);
    void ConnXon(int16_t PNo);
    void ConnClose(int16_t PNo, Done done);

    // Servers.
    void GetServers(const std::string& name, Done done);
    int16_t serverCount() const { return serverCount_; }
    int16_t ServersCap(int16_t Idx) const;
    std::string ServersImm(int16_t Idx) const;
    std::string ServersName(int16_t Idx) const;
    std::string ServersNet(int16_t Idx) const;
    std::string ServersNode(int16_t Idx) const;
    int32_t ServersSn(int16_t Idx) const;
    std::string ServersSocket(int16_t Idx) const;
    std::string ServersVer(int16_t Idx) const;

    // Configuration, read from the driver at the first of these.
    std::string ConfigDriverTp();
    std::string ConfigName();
    std::string ConfigNet();
    std::string ConfigNode();
    int16_t ConfigPingTime();
    std::string ConfigSocket();
    int16_t ConfigTimeout();
    std::string ConfigVersion();
    int16_t ConfigXOFFTime();

    std::string ErrorStr(int16_t x);

    // File access and remote calls. Each member reports through its
    // callback once the host's reply is complete (outputs are empty on an
    // error). The object's first FileOpen starts file access, ending any in
    // progress; before it every other member gives -107.
    using TextDone = plan::PlanFileIO::TextDone;
    using ArrayDone = plan::PlanFileIO::ArrayDone;
    using RpcDone = plan::PlanFileIO::RpcDone;
    void FileOpen(std::string svr, std::string acct, std::string File, Done done);
    void FileClose(int16_t FNo, Done done);
    void ItemRead(int16_t FNo, const std::string& ID, TextDone done);
    void ItemReadA(int16_t FNo, const std::string& ID, ArrayDone done);
    void ItemReadu(int16_t FNo, const std::string& ID, TextDone done);
    void ItemReadv(int16_t FNo, const std::string& ID, int16_t attr, TextDone done);
    void ItemReadvu(int16_t FNo, const std::string& ID, int16_t attr, TextDone done);
    void ItemWrite(int16_t FNo, const std::string& ID, const std::string& d, Done done);
    void ItemWriteA(int16_t FNo, const std::string& ID, const plan::StrArray& d, Done done);
    void ItemWriteu(int16_t FNo, const std::string& ID, const std::string& d, Done done);
    void ItemWritev(int16_t FNo, const std::string& ID, int16_t attr, const std::string& d,
                    Done done);
    void ItemWritevu(int16_t FNo, const std::string& ID, int16_t attr, const std::string& d,
                     Done done);
    void ItemRelease(int16_t FNo, const std::string& ID, Done done);
    void ItemReleaseAll(int16_t FNo, Done done);
    void ItemDelete(int16_t FNo, const std::string& ID, Done done);
    void SelectOpen(int16_t FNo, Done done);
    void ItemReadNext(int16_t SNo, int16_t cnt, TextDone done);
    void SelectClose(int16_t SNo, Done done);
    void RPC(int16_t FNo, const std::string& Cmd, const std::string& p1, const std::string& d,
             RpcDone done);
    bool startedFileAccess() const { return fileClient_.startedFileAccess(); }

    // Text functions on Pick data.
    int32_t Count(const std::string& s, const std::string& c) const { return plan::Count(s, c); }
    int32_t DCount(const std::string& s, const std::string& c) const { return plan::DCount(s, c); }
    std::string DynExtract(const std::string& s, int32_t a1, int32_t a2, int32_t a3) const {
        return plan::DynExtract(s, a1, a2, a3);
    }
    std::string DynDelete(const std::string& s, int32_t a1, int32_t a2, int32_t a3) const {
        return plan::DynDelete(s, a1, a2, a3);
    }
    std::string DynReplace(const std::string& s, const std::string& a, int32_t a1, int32_t a2,
                           int32_t a3) const {
        return plan::DynReplace(s, a, a1, a2, a3);
    }
    std::string ConvAMtoCRLF(const std::string& s) const { return plan::ConvAMtoCRLF(s); }
    std::string ConvCRLFtoAM(const std::string& s, std::string& Residual) const {
        return plan::ConvCRLFtoAM(s, Residual);
    }
    std::string ConvBinToHex(const std::string& s) const { return plan::ConvBinToHex(s); }
    std::string ConvHexToBin(const std::string& s, std::string& Residual) const {
        return plan::ConvHexToBin(s, Residual);
    }
    std::string ConvBinToPick(const std::string& s) const { return plan::ConvBinToPick(s); }
    std::optional<std::string> ConvPickToBin(const std::string& s, std::string& Residual) const {
        return plan::ConvPickToBin(s, Residual);
    }
    std::string ConvStrip(const std::string& s) const { return plan::ConvStrip(s); }
    std::optional<std::string> ConvDateToPick(double d) const { return plan::ConvDateToPick(d); }
    std::optional<double> ConvPickToDate(const std::string& s) const {
        return plan::ConvPickToDate(s);
    }
    void StrArrayAMtoCRLF(plan::StrArray& d) const { plan::StrArrayAMtoCRLF(d); }
    void StrArrayBinToHex(plan::StrArray& d) const { plan::StrArrayBinToHex(d); }
    void StrArrayBinToPick(plan::StrArray& d) const { plan::StrArrayBinToPick(d); }
    void StrArrayStrip(plan::StrArray& d) const { plan::StrArrayStrip(d); }
    void StrArrayCRLFtoAM(plan::StrArray& d, std::string& Residual) const {
        plan::StrArrayCRLFtoAM(d, Residual);
    }
    void StrArrayHexToBin(plan::StrArray& d, std::string& Residual) const {
        plan::StrArrayHexToBin(d, Residual);
    }
    bool StrArrayPickToBin(plan::StrArray& d, std::string& Residual) const {
        return plan::StrArrayPickToBin(d, Residual);
    }
    size_t StrArrayLen(const plan::StrArray& d) const { return plan::StrArrayLen(d); }
    void StrArrayGet(plan::StrArray& s, plan::StrArray& d, int64_t l) const {
        plan::StrArrayGet(s, d, l);
    }

    // Settings. BusyFlg and the windows are shared by every object.
    void BusyFlg(int16_t val) { lib_.BusyFlg = val; }
    void HostCnt(int16_t val) {
        hostCnt_ = val;
        fileClient_.setHostCnt(val);
    }
    int16_t hostCnt() const { return hostCnt_; }
    void ShortTimeout(int seconds) { lib_.ShortTimeout = seconds; }
    void LongTimeout(int seconds) { lib_.LongTimeout = seconds; }
    void TimeOut(int seconds) { lib_.TimeOut = seconds; }

    PlanLib& lib() { return lib_; }
    // The open-connection list from index 1 (-1: closed), for tests.
    const std::vector<int16_t>& openConnections() const { return open_; }

private:
    struct HandleRange {
        int16_t first = 0;
        int16_t last = -1;
    };
    struct Client {
        int16_t first = 0;
        int16_t count = 0;
    };
    struct Config {
        std::string version, network, node, socket, driverType, name;
        int16_t packetRetry = 0, autoXoff = 0, pingRetry = 0;
    };
    // The server look-up: fills servers and calls done with the count or
    // a code.
    void findServers(const std::string& name, std::vector<PlanServer>& servers, Done done,
                     bool next);
    void openFound(int16_t handle, int16_t Tp, int16_t HostPort, int16_t LocalPort, int16_t n,
                   OpenDone done);
    int16_t CheckConn(int16_t PNo) const;
    void addOpen(int16_t p);
    void readClients();
    void LoadConfig();
    const PlanServer* server(int16_t Idx) const;

    PlanLib& lib_;
    int16_t hostCnt_ = 1;
    std::vector<int16_t> handles_{0};
    std::array<HandleRange, 16> ranges_{};
    std::vector<int16_t> open_{0};
    std::array<Client, kClients> clients_{};
    bool clientsLoaded_ = false;
    std::optional<Config> config_;
    std::vector<PlanServer> servers_;
    std::vector<PlanServer> lookup_; // the servers ConnOpen finds
    int16_t serverCount_ = 0;
    // Set while the object lives; waits hold a weak reference to it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, so that the object's file access ends after its handles went.
    plan::PlanFileClient fileClient_;
};

} // namespace zel::net
