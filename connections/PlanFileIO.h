// File access on Pick hosts through a server process, for the PicLan
// client: the state all client objects share (the file-access client, the
// host, file and select tables, one connection per server), the command
// queue of each host connection, the busy indication, and the members that
// open and close files, read, write, lock, release and delete items, walk
// select lists and call remote subroutines.
//
// Every command waits for its reply on the event loop, so no member returns
// its result from inside the call: each reports its result and outputs
// through a completion callback once its reply is complete. A call refused
// before anything is sent (a bad number, an argument that would change the
// command's structure) calls back inside the call.
//
// Replies on one connection are matched to commands by order, so each host
// connection runs one command at a time: a command asked for while an
// earlier one waits for its reply is queued behind it and sent only when
// that reply is complete. Text received after a reply is kept for the next
// reply on the same connection.
//
// A reply's data part arrives in pieces; the string forms join all of them
// (the array forms keep them). How long a reply may grow is bounded by the
// reply reader (PlanFrm).
//
// One thread; the tables are not guarded.
#pragma once

#include "connections/PlanCommand.h"
#include "connections/PlanConv.h"
#include "connections/PlanFrm.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::plan {

// What file access needs of the driver and of the client's connections.
class PlanFileLink {
public:
    using Done = std::function<void(int16_t result)>;
    using ReplyDone = std::function<void(const net::PlanReply& reply)>;

    virtual ~PlanFileLink() = default;

    // The file-access client: a client number (0 or more) or a negative code.
    virtual int16_t initMem(int16_t hostCount, int16_t bufferCount) = 0;
    virtual void termMem(int16_t client, int16_t code) = 0;
    // Finds the one server named svr, checks that it serves file access and
    // opens a connection to it: done gets its PLCB or a negative code
    // (-102 none, -101 several, -103 lacking the capability, driver codes).
    virtual void openServer(int16_t client, const std::string& svr, Done done) = 0;
    // Closes the connection and frees its PLCB.
    virtual void closeServer(int16_t plcb) = 0;
    virtual char delimiter() = 0;
    // Writes all of text (0 or more when the driver took it, else a code).
    virtual void writeBlock(int16_t plcb, std::string text, Done done) = 0;
    // Reads one reply, starting with the text kept after the last one.
    virtual void readReply(int16_t plcb, const std::string& buf, ReplyDone done) = 0;
};

// The waits of a file-access link on the PicLan waits: writes and reply
// reads through PlanFrm with the shared waiting windows, the delimiter
// from the driver. The rest is the client's.
class PlanWaitLink : public PlanFileLink {
public:
    PlanWaitLink(net::PlanDriver& driver, net::PlanFrm& frm) : driver_(driver), frm_(frm) {}
    void setWindows(int shortSeconds, int longSeconds) {
        short_ = shortSeconds;
        long_ = longSeconds;
    }
    char delimiter() override { return static_cast<char>(driver_.plan_delim()); }
    void writeBlock(int16_t plcb, std::string text, Done done) override;
    void readReply(int16_t plcb, const std::string& buf, ReplyDone done) override;

protected:
    net::PlanDriver& driver_;
    net::PlanFrm& frm_;
    int short_ = 20;
    int long_ = 120;
};

// The screen's mouse pointer while file access works.
class PlanCursorHook {
public:
    virtual ~PlanCursorHook() = default;
    virtual void showWait() = 0;
    virtual void restore() = 0;
};

// PL_BusyEnter and PL_BusyLeave, nested: the wait pointer is shown by the
// first enter and the saved pointer always put back by the last leave.
class PlanBusy {
public:
    void setHook(PlanCursorHook* hook) { hook_ = hook; }
    void PL_BusyEnter();
    void PL_BusyLeave();
    int depth() const { return depth_; }

private:
    PlanCursorHook* hook_ = nullptr;
    int depth_ = 0;
};

struct PlanHostEntry {
    int16_t inUse = 0;
    int16_t PLCB = -1;
    std::string server;
    std::string buffer; // text received after a reply, for the next one
};

struct PlanFileEntry {
    int16_t inUse = 0;
    int16_t host = -1;
    std::string account;
    std::string fileName;
    std::string handle;
};

struct PlanSelectEntry {
    int16_t inUse = 0;
    int16_t file = -1;
    std::string handle;
};

// The file-access state all client objects share, and its members.
class PlanFileIO {
public:
    using Done = std::function<void(int16_t result)>;
    using TextDone = std::function<void(int16_t result, std::optional<std::string> d)>;
    using ArrayDone = std::function<void(int16_t result, std::optional<StrArray> d)>;
    struct RpcOut {
        std::string p1;
        std::string d;
    };
    using RpcDone = std::function<void(int16_t result, std::optional<RpcOut> out)>;

    PlanFileIO(PlanFileLink& link, PlanBusy& busy);
    ~PlanFileIO();
    PlanFileIO(const PlanFileIO&) = delete;
    PlanFileIO& operator=(const PlanFileIO&) = delete;

    // Starts file access for the object owner (ending any in progress
    // first): done gets the file-access client or a negative code.
    void PL_InitFileIO(const void* owner, int16_t hostCount, Done done);
    // Ends file access: closes every select list and file, the connections
    // and the client. done (may be empty) runs when it has ended.
    void PL_TermFileIO(std::function<void()> done = {});
    // Ends file access when owner is the object that started it.
    void endFor(const void* owner);

    bool started() const { return client_.has_value() && !ending_; }
    const void* owner() const { return owner_; }
    std::optional<int16_t> client() const { return client_; }

    // The members, as the client objects forward them.
    // Opens a file; file access must have been started (else -100).
    void FileOpen(std::string svr, std::string acct, std::string File, Done done);
    void FileClose(int16_t FNo, Done done);
    void ItemRead(int16_t FNo, const std::string& ID, TextDone done);
    void ItemReadA(int16_t FNo, const std::string& ID, ArrayDone done);
    void ItemReadu(int16_t FNo, const std::string& ID, TextDone done);
    void ItemReadv(int16_t FNo, const std::string& ID, int16_t attr, TextDone done);
    void ItemReadvu(int16_t FNo, const std::string& ID, int16_t attr, TextDone done);
    void ItemWrite(int16_t FNo, const std::string& ID, const std::string& d, Done done);
    void ItemWriteA(int16_t FNo, const std::string& ID, const StrArray& d, Done done);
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

    // 0 when file access has started and the number's entry is in use,
    // else -107.
    int16_t CheckFile(int16_t FNo) const;
    int16_t CheckSelect(int16_t SNo) const;

    const std::vector<PlanHostEntry>& hosts() const { return hosts_; }
    const std::vector<PlanFileEntry>& files() const { return files_; }
    const std::vector<PlanSelectEntry>& selects() const { return selects_; }
    // Commands waiting behind the running one on a host's connection.
    size_t queuedOn(int16_t host) const;

private:
    struct Op;
    struct Queue;
    using ReplyDone = std::function<void(int16_t result, const net::PlanReply& reply)>;

    // PL_Command: queues texts (the delimiter is added) on the host's
    // connection; done gets 0 and the reply, or the first negative result.
    void command(int16_t host, bool lock, std::vector<std::string> texts, ReplyDone done);
    void runNext(const std::shared_ptr<Queue>& queue);
    void writeFrom(const std::shared_ptr<Queue>& queue, size_t index);
    void finishOp(const std::shared_ptr<Queue>& queue, int16_t result, const net::PlanReply& r);
    void closeHostIfUnused(int16_t host);
    void closeHost(int16_t host);

    void openOnHost(int16_t host, const std::string& acct, const std::string& File, Done done);
    void readCommon(int16_t FNo, std::string word, const std::string& ID,
                    std::optional<int16_t> attr, bool locking,
                    std::function<void(int16_t, const net::PlanReply&)> done);
    void simpleCommand(int16_t FNo, const Command& cmd, bool lockReply, Done done);
    void writeWhole(int16_t FNo, const std::string& word, const std::string& ID, const StrArray& d,
                    bool lockReply, Done done);
    void closeSelectsOf(int16_t FNo);
    int16_t CheckSelectEntry(const PlanSelectEntry& sel) const;
    void finishTerm();

    template <class Entry> static int16_t takeEntry(std::vector<Entry>& table);
    // PL_BusyEnter and PL_BusyLeave, counted, so that what is still held
    // when the state goes is given back.
    void enterBusy();
    void leaveBusy();

    PlanFileLink& link_;
    PlanBusy& busy_;
    std::optional<int16_t> client_;
    const void* owner_ = nullptr;
    bool ending_ = false;
    int pendingEnd_ = 0;
    int busyHeld_ = 0;
    std::vector<std::function<void()>> afterEnd_;
    int16_t hostCount_ = 0;
    int16_t bufferCount_ = 0;
    std::vector<PlanHostEntry> hosts_;
    std::vector<std::shared_ptr<Queue>> queues_; // beside hosts_
    std::vector<PlanFileEntry> files_;
    std::vector<PlanSelectEntry> selects_;
    std::shared_ptr<bool> alive_;
};

// The file-access members of one client object: the object's flag of having
// started file access (its first FileOpen starts it, ending any in
// progress, so a second object starting file access closes the files of
// the first) and its host count. The numbers are checked against the
// shared tables once the object has started file access; before, every
// member but FileOpen gives -107. An object that ends ends the file access
// it started, and leaves alone one started since by another object.
class PlanFileClient {
public:
    using Done = PlanFileIO::Done;
    using TextDone = PlanFileIO::TextDone;
    using ArrayDone = PlanFileIO::ArrayDone;
    using RpcDone = PlanFileIO::RpcDone;

    explicit PlanFileClient(PlanFileIO& io) : io_(io) {}
    ~PlanFileClient() { io_.endFor(this); }
    PlanFileClient(const PlanFileClient&) = delete;
    PlanFileClient& operator=(const PlanFileClient&) = delete;

    void setHostCnt(int16_t count) { hostCnt_ = count; }
    bool startedFileAccess() const { return started_; }

    void FileOpen(std::string svr, std::string acct, std::string File, Done done);
    void FileClose(int16_t FNo, Done done);
    void ItemRead(int16_t FNo, const std::string& ID, TextDone done);
    void ItemReadA(int16_t FNo, const std::string& ID, ArrayDone done);
    void ItemReadu(int16_t FNo, const std::string& ID, TextDone done);
    void ItemReadv(int16_t FNo, const std::string& ID, int16_t attr, TextDone done);
    void ItemReadvu(int16_t FNo, const std::string& ID, int16_t attr, TextDone done);
    void ItemWrite(int16_t FNo, const std::string& ID, const std::string& d, Done done);
    void ItemWriteA(int16_t FNo, const std::string& ID, const StrArray& d, Done done);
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

private:
    // Before the object has started file access every number is invalid.
    template <class D, class... Out> bool refusedBeforeStart(D& done, Out... out) {
        if (started_)
            return false;
        done(kBadHandle, out...);
        return true;
    }

    PlanFileIO& io_;
    bool started_ = false;
    int16_t hostCnt_ = 1;
};

} // namespace zel::plan
