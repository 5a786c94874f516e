/*
 * Runs file, item, select-list and remote-call commands against Pick hosts through a PlanFileLink,
 * keeping tables of host connections, files and select lists whose slots are numbered from 1. Each
 * host connection has a queue that runs one op at a time. command() enqueues an op, runNext()
 * starts the front op, and writeFrom() writes its texts and reads one reply. finishOp() then hands
 * the result to the op's callback and starts the next op, or closes the connection once nothing is
 * queued and no file uses it. PL_InitFileIO must succeed before files open; PL_TermFileIO closes
 * every list, file and connection before running its continuations.
 */
#include "connections/PlanFileIO.h"

#include "connections/PlanDynArray.h"
#include "plugin-interfaces/ErrorBoundary.h"

#include <algorithm>

namespace zel::plan {

namespace {

// Source name passed to resumeAfterError with each user callback and continuation run from here.
constexpr const char* kSource = "PicLan file access";
// Files opened with this account send no open or close command. Their ops are empty and their
// entry has an empty handle; they only tie a file number to a connection for RPC calls.
const std::string kRpcAccount = "RPC";

// True when every piece passes the data check for this delimiter; an empty array passes.
bool dataAllowed(const StrArray& pieces, char delim) {
    return std::all_of(pieces.begin(), pieces.end(), [delim](const std::string& piece) {
        return argumentAllowed(piece, ArgKind::Data, delim);
    });
}

} // namespace

// One command: texts written in order (the last is the delimiter), then
// one reply read. An op without texts sends and reads nothing: it only
// keeps its place in the order.
struct PlanFileIO::Op {
    // Whether the op holds the busy indication from its start in runNext until finishOp.
    bool lock = false;
    std::vector<std::string> texts;
    ReplyDone done;
};

// The commands of one host connection, run one at a time.
struct PlanFileIO::Queue {
    explicit Queue(int16_t h) : host(h) {}
    // Index of this connection in both hosts_ and queues_.
    int16_t host;
    // Link handle, set once openServer reports success.
    int16_t PLCB = -1;
    bool connected = false; // false while the connection is being opened
    // Set while the front op is in progress; it keeps runNext from starting a second op.
    bool running = false;
    // Set when the connection was closed or failed to open; write results and replies that arrive
    // later for it are dropped.
    bool closed = false;
    // While running is set, the front op is the one in progress.
    std::deque<Op> ops;
};

// The byte count the link reports is dropped; done sees only the result.
void PlanWaitLink::writeBlock(int16_t plcb, std::string text, Done done) {
    // A command that is not sent whole fails: nothing sends its rest.
    frm_.PL_WriteBlock(plcb, std::move(text), short_, long_,
                       [done = std::move(done)](int16_t result, size_t) { done(result); });
}

void PlanWaitLink::readReply(int16_t plcb, const std::string& buf, ReplyDone done) {
    // The reply ends at the link's delimiter, passed as a one-character string.
    frm_.PLS_GetCmd(plcb, buf, std::string(1, delimiter()), short_, long_, std::move(done));
}

void PlanBusy::PL_BusyEnter() {
    // Only the outermost enter shows the wait indication; nested ones only count.
    if (depth_++ == 0 && hook_)
        hook_->showWait();
}

void PlanBusy::PL_BusyLeave() {
    // An unmatched leave is ignored, so depth never goes below 0.
    if (depth_ == 0)
        return;
    if (--depth_ == 0 && hook_)
        hook_->restore();
}

// Callbacks keep weak copies of alive_, which is how they detect that this object is gone.
PlanFileIO::PlanFileIO(PlanFileLink& link, PlanBusy& busy)
    : link_(link), busy_(busy), alive_(std::make_shared<bool>(true)) {}

PlanFileIO::~PlanFileIO() {
    // Resetting the flag first expires every weak copy held by pending callbacks, so any that
    // still fire return without touching this object.
    alive_.reset();
    // Calls still waiting never call back: their busy indication ends here.
    while (busyHeld_ > 0)
        leaveBusy();
}

void PlanFileIO::enterBusy() {
    // busyHeld_ counts only this object's holds, so the destructor can release exactly those.
    ++busyHeld_;
    busy_.PL_BusyEnter();
}

void PlanFileIO::leaveBusy() {
    --busyHeld_;
    busy_.PL_BusyLeave();
}

// Slot 0 is created once and never handed out, so handles start at 1 and the checks can reject 0.
// The first free slot is reused, else one is appended; with slot 1 in use and slot 2 free, 2 is
// returned. The slot is not marked here, so the caller must fill it before taking another.
template <class Entry> int16_t PlanFileIO::takeEntry(std::vector<Entry>& table) {
    if (table.empty())
        table.emplace_back();
    for (size_t i = 1; i < table.size(); ++i)
        if (!table[i].inUse)
            return static_cast<int16_t>(i);
    table.emplace_back();
    return static_cast<int16_t>(table.size() - 1);
}

// Ops waiting on a host, not counting the running one; 0 for an unknown or closed host.
size_t PlanFileIO::queuedOn(int16_t host) const {
    if (host < 0 || static_cast<size_t>(host) >= queues_.size() || !queues_[host])
        return 0;
    const Queue& q = *queues_[host];
    return q.ops.size() - (q.running ? 1 : 0);
}

// ---- Start and end ----

void PlanFileIO::PL_InitFileIO(const void* owner, int16_t hostCount, Done done) {
    // Clears every table and asks the link for memory. A client handle of 0 or more starts file
    // access, a negative code leaves it unstarted, and done gets the code either way.
    auto start = [this, owner, hostCount, done = std::move(done)] {
        hosts_.clear();
        queues_.clear();
        files_.clear();
        selects_.clear();
        // 32 buffers per host, clamped to the int16 range. For example, 4 hosts give 128, 2000
        // hosts would give 64000 and are cut to 32767, and a negative count gives 0.
        const int16_t buffers = static_cast<int16_t>(std::clamp(hostCount * 32, 0, 32767));
        const int16_t c = link_.initMem(hostCount, buffers);
        if (c >= 0) {
            client_ = c;
            owner_ = owner;
            hostCount_ = hostCount;
            bufferCount_ = buffers;
        } else {
            link_.termMem(c, 0);
        }
        done(c);
    };
    // Access that is already started is ended first, with the new start queued as its
    // continuation.
    if (client_)
        PL_TermFileIO(std::move(start));
    else
        start();
}

void PlanFileIO::endFor(const void* owner) {
    // Only the owner that started the current access can end it this way.
    if (client_ && owner_ == owner)
        PL_TermFileIO();
}

void PlanFileIO::PL_TermFileIO(std::function<void()> done) {
    if (!client_) {
        if (done)
            done();
        return;
    }
    // Continuations wait for finishTerm; a call made while ending only adds its continuation.
    if (done)
        afterEnd_.push_back(std::move(done));
    if (ending_)
        return;
    ending_ = true;
    // The count starts at 1 so finishTerm cannot run while the loops below are still queuing
    // closes; the step(0, {}) at the end removes that 1. With two closes queued the count reaches
    // 3, and finishTerm runs on whichever of the three steps comes last.
    pendingEnd_ = 1;
    std::weak_ptr<bool> alive = alive_;
    auto step = [this, alive](int16_t, const net::PlanReply&) {
        if (!alive.expired() && --pendingEnd_ == 0)
            finishTerm();
    };
    // Close every select list and file; what fails is passed over.
    for (const PlanSelectEntry& sel : selects_) {
        // A list whose file entry is gone has no connection to close it on.
        if (CheckSelectEntry(sel) != 0)
            continue;
        const int16_t host = files_[sel.file].host;
        resumeAfterError(kSource, [&] {
            ++pendingEnd_;
            command(host, true, {cmdSelectClose(sel.handle).text}, step);
        });
    }
    // The tables are cleared at once, so the close replies change no entry and later handle checks
    // fail with kBadHandle.
    selects_.clear();
    for (const PlanFileEntry& file : files_) {
        if (!file.inUse || file.account == kRpcAccount)
            continue;
        resumeAfterError(kSource, [&] {
            ++pendingEnd_;
            command(file.host, true, {cmdFileClose(file.handle).text}, step);
        });
    }
    files_.clear();
    // With files_ empty, an idle connected host closes here. The others close when their queue
    // drains in finishOp, or in finishTerm.
    for (size_t h = 0; h < hosts_.size(); ++h)
        closeHostIfUnused(static_cast<int16_t>(h));
    step(0, {});
}

void PlanFileIO::finishTerm() {
    // Hosts still open, including ones still connecting, are closed here, and their waiting ops
    // fail with kNotInitialised.
    for (size_t h = 0; h < hosts_.size(); ++h)
        if (hosts_[h].inUse)
            closeHost(static_cast<int16_t>(h));
    hosts_.clear();
    queues_.clear();
    link_.termMem(*client_, 0);
    client_.reset();
    owner_ = nullptr;
    ending_ = false;
    // ending_ is cleared and the continuations are moved out before they run. A continuation that
    // starts or ends file access again therefore works on fresh state and does not change the list
    // being iterated.
    std::vector<std::function<void()>> after;
    after.swap(afterEnd_);
    for (auto& fn : after)
        resumeAfterError(kSource, fn);
}

// ---- The command queue of a host connection ----

void PlanFileIO::command(int16_t host, bool lock, std::vector<std::string> texts, ReplyDone done) {
    // The host must have a queue; at() throws for an index past the table.
    const std::shared_ptr<Queue> q = queues_.at(static_cast<size_t>(host));
    // The delimiter ends a command. An op with nothing to send gets none and completes without
    // I/O.
    if (!texts.empty())
        texts.emplace_back(1, link_.delimiter());
    q->ops.push_back({lock, std::move(texts), std::move(done)});
    runNext(q);
}

void PlanFileIO::runNext(const std::shared_ptr<Queue>& q) {
    // Ops queued while the connection opens wait here until openServer's callback calls runNext.
    if (q->running || !q->connected || q->closed || q->ops.empty())
        return;
    q->running = true;
    if (q->ops.front().lock)
        enterBusy();
    if (q->ops.front().texts.empty()) {
        // An op with no texts completes at once with result 0 and an empty reply, but only after
        // the ops ahead of it.
        finishOp(q, 0, {});
        return;
    }
    writeFrom(q, 0);
}

// Writes the op's texts from index on, stopping at the first error, then
// reads the reply. A write the link completes inside the call goes on in
// this loop rather than deeper in the stack.
void PlanFileIO::writeFrom(const std::shared_ptr<Queue>& q, size_t index) {
    // inCall is true while writeBlock is still on the stack. A result arriving then is stored for
    // the loop instead of recursing into writeFrom.
    struct Step {
        bool inCall = true;
        bool done = false;
        int16_t result = 0;
    };
    std::weak_ptr<bool> alive = alive_;
    while (true) {
        // The front op stays in place until finishOp, so this reference holds across the loop.
        const Op& op = q->ops.front();
        if (index == op.texts.size()) {
            const int16_t host = q->host;
            // The host's buffer is passed in, and the reply's buffer is stored back for the next
            // read.
            link_.readReply(q->PLCB, hosts_[host].buffer,
                            [this, alive, q, host](const net::PlanReply& reply) {
                                // When the queue was closed, closeHost has already called this
                                // op's done, so the reply is dropped rather than answering twice.
                                if (alive.expired() || q->closed)
                                    return;
                                hosts_[host].buffer = reply.buf;
                                // A negative reply result is passed on and any other becomes 0;
                                // the callers then read the reply's command to judge the outcome.
                                finishOp(q, reply.result < 0 ? reply.result : 0, reply);
                            });
            return;
        }
        auto step = std::make_shared<Step>();
        link_.writeBlock(q->PLCB, op.texts[index], [this, alive, q, index, step](int16_t result) {
            if (step->inCall) {
                step->done = true;
                step->result = result;
                return;
            }
            if (alive.expired() || q->closed)
                return;
            if (result < 0)
                finishOp(q, result, {});
            else
                writeFrom(q, index + 1);
        });
        step->inCall = false;
        if (!step->done)
            return;
        if (step->result < 0) {
            finishOp(q, step->result, {});
            return;
        }
        ++index;
    }
}

void PlanFileIO::finishOp(const std::shared_ptr<Queue>& q, int16_t result,
                          const net::PlanReply& reply) {
    // The op leaves the queue and running is cleared before done runs, so done can queue, and even
    // start, further commands on this host.
    Op op = std::move(q->ops.front());
    q->ops.pop_front();
    q->running = false;
    if (op.lock)
        leaveBusy();
    std::weak_ptr<bool> alive = alive_;
    resumeAfterError(kSource, [&] { op.done(result, reply); });
    // done may have destroyed this object or closed the queue; either ends the work here.
    if (alive.expired() || q->closed)
        return;
    // An emptied queue closes its connection unless a file still uses it.
    if (q->ops.empty())
        closeHostIfUnused(q->host);
    else
        runNext(q);
}

void PlanFileIO::closeHostIfUnused(int16_t host) {
    if (host < 0 || static_cast<size_t>(host) >= hosts_.size() || !hosts_[host].inUse)
        return;
    const Queue& q = *queues_[host];
    // A connection is kept while it is opening, running an op, holding queued ops or used by any
    // open file.
    if (!q.connected || q.running || !q.ops.empty())
        return;
    for (const PlanFileEntry& file : files_)
        if (file.inUse && file.host == host)
            return;
    closeHost(host);
}

void PlanFileIO::closeHost(int16_t host) {
    const std::shared_ptr<Queue> q = queues_[host];
    // A connection still opening has no handle yet; openServer's callback sees closed and closes
    // it there.
    if (q->connected)
        link_.closeServer(q->PLCB);
    q->closed = true;
    queues_[host].reset();
    // Clearing both entries frees the host slot for takeEntry and for FileOpen's lookup by server.
    hosts_[host] = PlanHostEntry{};
    // Files still waiting for a connection being opened: file access ended.
    std::deque<Op> waiting;
    // The ops include any one in progress, whose later write or reply result is then dropped.
    waiting.swap(q->ops);
    for (Op& op : waiting)
        resumeAfterError(kSource, [&] { op.done(kNotInitialised, {}); });
}

// ---- Checks ----

int16_t PlanFileIO::CheckFile(int16_t FNo) const {
    // kBadHandle when access is not started, the number is 0 or past the table, or the slot is
    // free.
    if (!started() || FNo < 1 || static_cast<size_t>(FNo) >= files_.size() || !files_[FNo].inUse)
        return kBadHandle;
    return 0;
}

int16_t PlanFileIO::CheckSelect(int16_t SNo) const {
    if (!started() || SNo < 1 || static_cast<size_t>(SNo) >= selects_.size())
        return kBadHandle;
    return CheckSelectEntry(selects_[SNo]);
}

// A list stays in its table when closing it failed, also after its file was
// closed: without its file it has no connection to go to.
int16_t PlanFileIO::CheckSelectEntry(const PlanSelectEntry& sel) const {
    if (!sel.inUse || sel.file < 1 || static_cast<size_t>(sel.file) >= files_.size() ||
        !files_[sel.file].inUse)
        return kBadHandle;
    return 0;
}

// ---- Files ----

void PlanFileIO::FileOpen(std::string svr, std::string acct, std::string File, Done done) {
    // Any call before file access has started fails with kNotInitialised.
    if (!started())
        return done(kNotInitialised);
    if (acct != kRpcAccount) {
        // The open command is built here only to reject a bad account or file name before a
        // connection is opened for it.
        const Command cmd = cmdFileOpen(acct, File, link_.delimiter());
        if (cmd.code < 0)
            return done(cmd.code);
    }
    enterBusy();
    // The busy hold covers the whole open, connection included, and leave releases it once
    // whatever the result.
    Done leave = [this, done = std::move(done)](int16_t result) {
        leaveBusy();
        done(result);
    };
    // Connections are matched by server name, including one still opening, since its entry is
    // marked in use at once.
    for (size_t h = 1; h < hosts_.size(); ++h)
        if (hosts_[h].inUse && hosts_[h].server == svr)
            return openOnHost(static_cast<int16_t>(h), acct, File, std::move(leave));

    // A new connection. Its entry is taken now, so that files opened on the
    // same server while it is being opened wait for it rather than open a
    // second one; this file's open is queued first, so that the opens go
    // out in the order they were asked for.
    const int16_t host = takeEntry(hosts_);
    queues_.resize(hosts_.size());
    // In use, with no link handle yet.
    hosts_[host] = {1, -1, svr, {}};
    auto q = std::make_shared<Queue>(host);
    queues_[host] = q;
    openOnHost(host, acct, File, std::move(leave));
    std::weak_ptr<bool> alive = alive_;
    // If the queue closed while the connection was opening, a handle that arrives is closed in
    // this callback, since closeHost had none to close.
    link_.openServer(*client_, svr, [this, alive, q, host](int16_t plcb) {
        if (alive.expired())
            return;
        if (q->closed) {
            // File access ended while the connection was opened; the opens
            // waiting for it have failed with it.
            if (plcb >= 0)
                link_.closeServer(plcb);
            return;
        }
        if (plcb < 0) {
            // The opens waiting for this connection fail with it.
            std::deque<Op> waiting;
            waiting.swap(q->ops);
            q->closed = true;
            queues_[host].reset();
            hosts_[host] = PlanHostEntry{};
            // Each waiting open gets the link's negative code, and the host slot is freed for a
            // later attempt.
            for (Op& op : waiting)
                resumeAfterError(kSource, [&] { op.done(plcb, {}); });
            return;
        }
        q->PLCB = plcb;
        q->connected = true;
        hosts_[host].PLCB = plcb;
        runNext(q);
    });
}

void PlanFileIO::openOnHost(int16_t host, const std::string& acct, const std::string& File,
                            Done done) {
    std::vector<std::string> texts;
    if (acct != kRpcAccount)
        texts.push_back(cmdFileOpen(acct, File, link_.delimiter()).text);
    const bool rpc = texts.empty();
    command(host, false, std::move(texts),
            [this, host, acct, File, rpc, done](int16_t result, const net::PlanReply& reply) {
                // An RPC file's empty op has no reply to check. Any other open counts only when
                // the reply says the file opened; otherwise it fails with kNegativeResponse.
                if (result >= 0 && !rpc && !replyOpened(reply.Cmd))
                    result = kNegativeResponse;
                if (result < 0)
                    return done(result);
                // The file slot is taken only on success, so a failed open uses no file number.
                const int16_t fno = takeEntry(files_);
                // The handle is the reply data joined; an RPC file keeps an empty one.
                files_[fno] = {1, host, acct, File, rpc ? std::string() : StrArrayJoin(reply.Data)};
                done(fno);
            });
}

void PlanFileIO::closeSelectsOf(int16_t FNo) {
    // Closes of this file's lists are queued on its connection ahead of the file's own close, so
    // they reach the host first.
    const int16_t host = files_[FNo].host;
    for (size_t s = 1; s < selects_.size(); ++s) {
        if (!selects_[s].inUse || selects_[s].file != FNo)
            continue;
        const std::string handle = selects_[s].handle;
        command(host, true, {cmdSelectClose(handle).text},
                [this, s, FNo, handle](int16_t result, const net::PlanReply&) {
                    // The entry is freed only when the close worked and the slot still holds the
                    // same list, since the slot may have been reused before the reply arrives.
                    if (result >= 0 && s < selects_.size() && selects_[s].inUse &&
                        selects_[s].file == FNo && selects_[s].handle == handle)
                        selects_[s] = PlanSelectEntry{};
                });
    }
}

void PlanFileIO::FileClose(int16_t FNo, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    closeSelectsOf(FNo);
    // A copy, because files_ may change before the reply; the entry is freed only if it still
    // names the same file.
    const PlanFileEntry file = files_[FNo];
    std::vector<std::string> texts;
    // An RPC file sends nothing; its empty op succeeds once the ops ahead of it are done.
    if (file.account != kRpcAccount)
        texts.push_back(cmdFileClose(file.handle).text);
    command(file.host, true, std::move(texts),
            [this, FNo, file, done](int16_t result, const net::PlanReply&) {
                if (result < 0)
                    return done(result);
                PlanFileEntry& entry = files_[FNo];
                if (entry.inUse && entry.host == file.host && entry.handle == file.handle)
                    entry = PlanFileEntry{};
                done(0);
            });
}

// ---- Items ----

void PlanFileIO::readCommon(int16_t FNo, std::string word, const std::string& ID,
                            std::optional<int16_t> attr, bool locking,
                            std::function<void(int16_t, const net::PlanReply&)> done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad, {});
    const PlanFileEntry& file = files_[FNo];
    const char delim = link_.delimiter();
    // With an attribute number, the command reads that attribute only.
    const Command cmd = attr ? cmdItemAttr(word, file.handle, ID, *attr, delim)
                             : cmdItem(word, file.handle, ID, delim);
    if (cmd.code < 0)
        return done(cmd.code, {});
    command(file.host, true, {cmd.text},
            [locking, done](int16_t result, const net::PlanReply& reply) {
                // A transport error is passed on. Otherwise replyReadResult turns the reply's
                // command into the result, with locking telling it which kind of read this was.
                done(result < 0 ? result : replyReadResult(reply.Cmd, locking), reply);
            });
}

void PlanFileIO::ItemRead(int16_t FNo, const std::string& ID, TextDone done) {
    readCommon(FNo, "PICK READ", ID, std::nullopt, false,
               [done](int16_t result, const net::PlanReply& reply) {
                   // Here any result of 0 or more delivers the item, whereas the locking and
                   // attribute reads below deliver it only on exactly 0.
                   if (result < 0)
                       return done(result, std::nullopt);
                   done(result, StrArrayJoin(reply.Data));
               });
}

void PlanFileIO::ItemReadA(int16_t FNo, const std::string& ID, ArrayDone done) {
    readCommon(FNo, "PICK READ", ID, std::nullopt, false,
               [done](int16_t result, const net::PlanReply& reply) {
                   if (result < 0)
                       return done(result, std::nullopt);
                   done(result, reply.Data);
               });
}

void PlanFileIO::ItemReadu(int16_t FNo, const std::string& ID, TextDone done) {
    readCommon(FNo, "PICK READU", ID, std::nullopt, true,
               [done](int16_t result, const net::PlanReply& r) {
                   done(result, result == 0 ? std::optional(StrArrayJoin(r.Data)) : std::nullopt);
               });
}

void PlanFileIO::ItemReadv(int16_t FNo, const std::string& ID, int16_t attr, TextDone done) {
    readCommon(FNo, "PICK READV", ID, attr, false, [done](int16_t result, const net::PlanReply& r) {
        done(result, result == 0 ? std::optional(StrArrayJoin(r.Data)) : std::nullopt);
    });
}

void PlanFileIO::ItemReadvu(int16_t FNo, const std::string& ID, int16_t attr, TextDone done) {
    readCommon(FNo, "PICK READVU", ID, attr, true, [done](int16_t result, const net::PlanReply& r) {
        done(result, result == 0 ? std::optional(StrArrayJoin(r.Data)) : std::nullopt);
    });
}

void PlanFileIO::writeWhole(int16_t FNo, const std::string& word, const std::string& ID,
                            const StrArray& d, bool lockReply, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    const PlanFileEntry& file = files_[FNo];
    const char delim = link_.delimiter();
    Command head = cmdWriteHead(word, file.handle, ID, delim);
    // A bad head or any rejected piece fails with kBadArgument before anything is queued.
    if (head.code < 0 || !dataAllowed(d, delim))
        return done(kBadArgument);
    std::vector<std::string> texts;
    // Room for the head, each piece and the delimiter that command appends.
    texts.reserve(d.size() + 2);
    texts.push_back(std::move(head.text));
    texts.insert(texts.end(), d.begin(), d.end());
    command(file.host, true, std::move(texts),
            [lockReply, done](int16_t result, const net::PlanReply& reply) {
                if (result < 0)
                    return done(result);
                // The reply's command is read only with lockReply; otherwise a completed exchange
                // counts as 0.
                done(lockReply ? replyWriteResult(reply.Cmd) : 0);
            });
}

void PlanFileIO::ItemWrite(int16_t FNo, const std::string& ID, const std::string& d, Done done) {
    writeWhole(FNo, "PICK WRITE", ID, StrArray{d}, false, std::move(done));
}

void PlanFileIO::ItemWriteA(int16_t FNo, const std::string& ID, const StrArray& d, Done done) {
    writeWhole(FNo, "PICK WRITE", ID, d, false, std::move(done));
}

void PlanFileIO::ItemWriteu(int16_t FNo, const std::string& ID, const std::string& d, Done done) {
    // The whole command in one text, item included.
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    const char delim = link_.delimiter();
    Command head = cmdWriteHead("PICK WRITEU", files_[FNo].handle, ID, delim);
    if (head.code < 0 || !argumentAllowed(d, ArgKind::Data, delim))
        return done(kBadArgument);
    // Head and item go as one text, unlike writeWhole, which sends them as separate texts.
    command(files_[FNo].host, true, {head.text + d},
            [done](int16_t result, const net::PlanReply& reply) {
                done(result < 0 ? result : replyWriteResult(reply.Cmd));
            });
}

void PlanFileIO::ItemWritev(int16_t FNo, const std::string& ID, int16_t attr, const std::string& d,
                            Done done) {
    // Checked here because building the command reads files_[FNo]; simpleCommand repeats the
    // check.
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    simpleCommand(FNo, cmdWritev("PICK WRITEV", files_[FNo].handle, ID, attr, d, link_.delimiter()),
                  false, std::move(done));
}

void PlanFileIO::ItemWritevu(int16_t FNo, const std::string& ID, int16_t attr, const std::string& d,
                             Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    simpleCommand(FNo,
                  cmdWritev("PICK WRITEVU", files_[FNo].handle, ID, attr, d, link_.delimiter()),
                  true, std::move(done));
}

void PlanFileIO::simpleCommand(int16_t FNo, const Command& cmd, bool lockReply, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    if (cmd.code < 0)
        return done(cmd.code);
    command(files_[FNo].host, true, {cmd.text},
            [lockReply, done](int16_t result, const net::PlanReply& reply) {
                if (result < 0)
                    return done(result);
                done(lockReply ? replyWriteResult(reply.Cmd) : 0);
            });
}

void PlanFileIO::ItemRelease(int16_t FNo, const std::string& ID, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    simpleCommand(FNo, cmdItem("PICK RELEASE", files_[FNo].handle, ID, link_.delimiter()), false,
                  std::move(done));
}

void PlanFileIO::ItemReleaseAll(int16_t FNo, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    simpleCommand(FNo, cmdReleaseAll(files_[FNo].handle), false, std::move(done));
}

void PlanFileIO::ItemDelete(int16_t FNo, const std::string& ID, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    simpleCommand(FNo, cmdItem("PICK DELETE", files_[FNo].handle, ID, link_.delimiter()), false,
                  std::move(done));
}

// ---- Select lists ----

void PlanFileIO::SelectOpen(int16_t FNo, Done done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad);
    command(files_[FNo].host, true, {cmdSelectOpen(files_[FNo].handle).text},
            [this, FNo, done](int16_t result, const net::PlanReply& reply) {
                if (result < 0)
                    return done(result);
                // A reply that does not say opened ends with 0 and no list; 0 is never a valid
                // select number.
                if (!replyOpened(reply.Cmd))
                    return done(0);
                const int16_t sno = takeEntry(selects_);
                selects_[sno] = {1, FNo, StrArrayJoin(reply.Data)};
                done(sno);
            });
}

void PlanFileIO::ItemReadNext(int16_t SNo, int16_t cnt, TextDone done) {
    if (const int16_t bad = CheckSelect(SNo))
        return done(bad, std::nullopt);
    // A copy, compared after the reply so that a slot reused meanwhile is left alone.
    const PlanSelectEntry sel = selects_[SNo];
    command(files_[sel.file].host, true, {cmdReadNext(sel.handle, cnt).text},
            [this, SNo, sel, done](int16_t result, const net::PlanReply& reply) {
                if (result < 0)
                    return done(result, std::nullopt);
                std::string ids = StrArrayJoin(reply.Data);
                // Until the end of the list, the ids come back with result 0.
                if (!replyEndOfList(reply.Cmd))
                    return done(0, std::move(ids));
                PlanSelectEntry& entry = selects_[SNo];
                if (entry.inUse && entry.file == sel.file && entry.handle == sel.handle)
                    entry = PlanSelectEntry{};
                // At the end of the list, the list is freed on this side and result 3 reports it,
                // along with the last ids.
                done(3, std::move(ids));
            });
}

void PlanFileIO::SelectClose(int16_t SNo, Done done) {
    if (const int16_t bad = CheckSelect(SNo))
        return done(bad);
    const PlanSelectEntry sel = selects_[SNo];
    command(files_[sel.file].host, true, {cmdSelectClose(sel.handle).text},
            [this, SNo, sel, done](int16_t result, const net::PlanReply&) {
                if (result < 0)
                    return done(result);
                PlanSelectEntry& entry = selects_[SNo];
                if (entry.inUse && entry.file == sel.file && entry.handle == sel.handle)
                    entry = PlanSelectEntry{};
                done(0);
            });
}

// ---- Remote calls ----

void PlanFileIO::RPC(int16_t FNo, const std::string& Cmd, const std::string& p1,
                     const std::string& d, RpcDone done) {
    if (const int16_t bad = CheckFile(FNo))
        return done(bad, std::nullopt);
    const Command cmd = cmdRpc(Cmd, p1, d, link_.delimiter());
    if (cmd.code < 0)
        return done(cmd.code, std::nullopt);
    command(files_[FNo].host, true, {cmd.text},
            [done](int16_t result, const net::PlanReply& reply) {
                if (result < 0)
                    return done(result, std::nullopt);
                const std::string data = StrArrayJoin(reply.Data);
                // The first attribute of the reply data is one part of the result, and the rest,
                // without its leading mark, is the other. Example: "R^X^Y" splits into "R" and
                // "X^Y".
                done(0, RpcOut{DynExtract(data, 1, 0, 0), DynDelete(data, 1, 0, 0)});
            });
}

// ---- One client object ----

void PlanFileClient::FileOpen(std::string svr, std::string acct, std::string File, Done done) {
    // Only the first call starts file access, owned by this client. started_ is set before the
    // start completes, so later calls go straight to io_.
    if (started_)
        return io_.FileOpen(std::move(svr), std::move(acct), std::move(File), std::move(done));
    started_ = true;
    io_.PL_InitFileIO(this, hostCnt_,
                      [this, svr = std::move(svr), acct = std::move(acct), File = std::move(File),
                       done = std::move(done)](int16_t) mutable {
                          // The start's result is not checked; the open runs either way and
                          // reports its own result.
                          io_.FileOpen(std::move(svr), std::move(acct), std::move(File),
                                       std::move(done));
                      });
}

// This call and each one below return at once when refusedBeforeStart says so; otherwise they
// forward unchanged to io_.
void PlanFileClient::FileClose(int16_t FNo, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.FileClose(FNo, std::move(done));
}
void PlanFileClient::ItemRead(int16_t FNo, const std::string& ID, TextDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.ItemRead(FNo, ID, std::move(done));
}
void PlanFileClient::ItemReadA(int16_t FNo, const std::string& ID, ArrayDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.ItemReadA(FNo, ID, std::move(done));
}
void PlanFileClient::ItemReadu(int16_t FNo, const std::string& ID, TextDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.ItemReadu(FNo, ID, std::move(done));
}
void PlanFileClient::ItemReadv(int16_t FNo, const std::string& ID, int16_t attr, TextDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.ItemReadv(FNo, ID, attr, std::move(done));
}
void PlanFileClient::ItemReadvu(int16_t FNo, const std::string& ID, int16_t attr, TextDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.ItemReadvu(FNo, ID, attr, std::move(done));
}
void PlanFileClient::ItemWrite(int16_t FNo, const std::string& ID, const std::string& d,
                               Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemWrite(FNo, ID, d, std::move(done));
}
void PlanFileClient::ItemWriteA(int16_t FNo, const std::string& ID, const StrArray& d, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemWriteA(FNo, ID, d, std::move(done));
}
void PlanFileClient::ItemWriteu(int16_t FNo, const std::string& ID, const std::string& d,
                                Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemWriteu(FNo, ID, d, std::move(done));
}
void PlanFileClient::ItemWritev(int16_t FNo, const std::string& ID, int16_t attr,
                                const std::string& d, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemWritev(FNo, ID, attr, d, std::move(done));
}
void PlanFileClient::ItemWritevu(int16_t FNo, const std::string& ID, int16_t attr,
                                 const std::string& d, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemWritevu(FNo, ID, attr, d, std::move(done));
}
void PlanFileClient::ItemRelease(int16_t FNo, const std::string& ID, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemRelease(FNo, ID, std::move(done));
}
void PlanFileClient::ItemReleaseAll(int16_t FNo, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemReleaseAll(FNo, std::move(done));
}
void PlanFileClient::ItemDelete(int16_t FNo, const std::string& ID, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.ItemDelete(FNo, ID, std::move(done));
}
void PlanFileClient::SelectOpen(int16_t FNo, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.SelectOpen(FNo, std::move(done));
}
void PlanFileClient::ItemReadNext(int16_t SNo, int16_t cnt, TextDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.ItemReadNext(SNo, cnt, std::move(done));
}
void PlanFileClient::SelectClose(int16_t SNo, Done done) {
    if (refusedBeforeStart(done))
        return;
    io_.SelectClose(SNo, std::move(done));
}
void PlanFileClient::RPC(int16_t FNo, const std::string& Cmd, const std::string& p1,
                         const std::string& d, RpcDone done) {
    if (refusedBeforeStart(done, std::nullopt))
        return;
    io_.RPC(FNo, Cmd, p1, d, std::move(done));
}

} // namespace zel::plan
