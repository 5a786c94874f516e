/*
 * Translates between the PicLan driver's raw records and texts, and runs every driver call that
 * must be retried as a queued wait on the shared PlanLib. PlanLib holds one current Wait and a
 * deque behind it: a wait's begin runs once, its attempt is repeated on a yield timer until the
 * driver gives a final answer or the long window passes, and its end then gets the result and may
 * queue the next wait. Plan keeps per-object tables (1-based handles with their PLCB ranges, open
 * PLCBs, found servers, cached config) and queues its waits under its own address, so that
 * cancel(this) in its destructor drops them. PlanLibFileLink runs the file-access client's server
 * look-up, open, close and block transfers through the same queue.
 */
#include "connections/Plan.h"

#include "connections/PlanCommand.h"
#include "shared/HexDigit.h"
#include "shared/ZelError.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace zel::net {

namespace {

constexpr int16_t kInt16Max = std::numeric_limits<int16_t>::max();
// plan_write's length is 16-bit: one write offers at most this much.
constexpr size_t kMaxWriteLength = static_cast<size_t>(kInt16Max);

// Narrows v into lo..hi before the cast, so an out-of-range sum cannot wrap to a wrong 16-bit
// value.
int16_t clampShort(long v, long lo, long hi) {
    return static_cast<int16_t>(std::clamp(v, lo, hi));
}

// Little-endian: the bytes 04 03 02 01 give 0x01020304.
uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

int hexDigit(char c) {
    return std::max(0, hexDigitValue(c)); // not a digit: counts as 0
}

// Hexadecimal pairs back into n bytes; missing digits are 0.
void unhex(const std::string& text, unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int hi = 2 * i < text.size() ? hexDigit(text[2 * i]) : 0;
        const int lo = 2 * i + 1 < text.size() ? hexDigit(text[2 * i + 1]) : 0;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
}

// A text cut at its first NUL, never longer than n.
std::string cutAtNul(const char* p, size_t n) {
    return std::string(p, strnlen(p, n));
}

const char* const kErrorTexts[] = {
    "[PLAN KX] Invalid PicLan PL_INIT setup.",
    "[PLAN KX] Invalid server name.",
    "[PLAN KX] Server not found.",
    "[PLAN KX] Server does not have the required capabilities.",
    "[PLAN KX] Command timeout.",
    "[PLAN KX] Invalid command response.",
    "[PLAN KX] Negative command response.",
    "[PLAN KX] Bad KX handle.",
};

const char* const kDriverTypes[] = {
    "No Driver Loaded", "Native Ethernet", "IPX",           "NDIS Ethernet", "Packet Ethernet",
    "Packet ArcNET",    "Win32",           "DEC 21040 PCI", "DEC 21041 PCI", "DEC 21140 PCI",
};

} // namespace

// ---- Records and texts -------------------------------------------------

std::string planHex(const unsigned char* bytes, size_t n) {
    // Upper-case digits, two per byte: the bytes 0x0A and 0xFF give "0AFF".
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string planVersionText(int32_t version) {
    const auto v = static_cast<uint32_t>(version);
    return std::to_string(v >> 24 & 255) + "." + std::to_string(v >> 16 & 255) + "." +
           std::to_string(v >> 8 & 255) + "." + std::to_string(v & 255);
}

int32_t planVersionValue(const std::string& text) {
    uint32_t value = 0;
    size_t at = 0;
    // The loop also runs when `at` equals the size, so an empty text, or the empty part after a
    // trailing dot, adds a part of 0: "1." gives 256.
    while (at <= text.size()) {
        const size_t dot = std::min(text.find('.', at), text.size());
        uint32_t part = 0;
        std::from_chars(text.data() + at, text.data() + dot, part); // not a number: 0
        value = value * 256 + part;
        at = dot + 1;
    }
    return static_cast<int32_t>(value);
}

std::string planDriverTypeName(int16_t type) {
    // Codes outside the table's 10 entries are shown as 16-bit hexadecimal, so -1 gives "Undefined
    // Driver tp = 0xFFFF".
    if (type >= 0 && type < static_cast<int16_t>(std::size(kDriverTypes)))
        return kDriverTypes[type];
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<uint16_t>(type)));
    return std::string("Undefined Driver tp = 0x") + hex;
}

// The 38-byte record as read here: bytes 0-5 immediate, 6-9 network, 10-15 node, 16-17 socket, 18
// capabilities, 20-29 the name, 30-33 the serial and 34-37 the version, both little-endian.
PlanServer planServerFromRaw(const PlanRawServer& raw) {
    PlanServer s;
    s.immediate = planHex(raw.data(), 6);
    s.network = planHex(raw.data() + 6, 4);
    s.node = planHex(raw.data() + 10, 6);
    s.socket = planHex(raw.data() + 16, 2);
    s.capabilities = raw[18];
    // A name filling all 10 bytes has no NUL; the cut keeps it to 10 characters.
    s.name = cutAtNul(reinterpret_cast<const char*>(raw.data() + 20), 10);
    const uint32_t serial = readLe32(raw.data() + 30);
    // A serial of 0 becomes an empty text; planServerToRaw turns an empty text back into 0, as
    // from_chars then leaves the value untouched.
    s.serial = serial == 0 ? std::string() : std::to_string(serial);
    s.version = planVersionText(static_cast<int32_t>(readLe32(raw.data() + 34)));
    return s;
}

// The reverse of planServerFromRaw: the record starts zeroed, so short hex texts and names shorter
// than 10 leave zeros behind them, and longer names are cut at 10 bytes.
PlanRawServer planServerToRaw(const PlanServer& s) {
    PlanRawServer raw{};
    unhex(s.immediate, raw.data(), 6);
    unhex(s.network, raw.data() + 6, 4);
    unhex(s.node, raw.data() + 10, 6);
    unhex(s.socket, raw.data() + 16, 2);
    raw[18] = static_cast<unsigned char>(s.capabilities & 255);
    raw[19] = 0;
    std::memcpy(raw.data() + 20, s.name.data(), std::min<size_t>(s.name.size(), 10));
    uint32_t serial = 0;
    std::from_chars(s.serial.data(), s.serial.data() + s.serial.size(), serial);
    writeLe32(raw.data() + 30, serial);
    writeLe32(raw.data() + 34, static_cast<uint32_t>(planVersionValue(s.version)));
    return raw;
}

// ---- The shared part: settings and the one wait at a time ----------------

PlanLib::PlanLib(PlanDriver& driver, Clock& clock, PlanFrmView* view)
    : driver_(driver), clock_(clock), frm_(driver, clock, view),
      timer_(clock.createTimer(kYieldMs, true, [this] { step(); })),
      fileIO_(std::make_unique<plan::PlanFileIO>(fileLink_, busy_)) {}

// Only the file-access client is terminated here; client handles held by Plan objects go in their
// own destructors.
PlanLib::~PlanLib() {
    // File access ends with the program: what it still holds of the driver
    // goes back at once, since no wait runs any more.
    if (const std::optional<int16_t> client = fileIO_->client())
        driver_.plan_term_mem(*client, 0);
    fileIO_.reset();
    // Dropping a wait may drop the last reference to its object, whose end
    // comes back here: the tables are emptied first.
    timer_->stop();
    // Both tables are moved into locals and emptied before the waits are destroyed, so a ~Plan run
    // by that destruction finds nothing to cancel. Waits dropped here get no abandon call.
    std::unique_ptr<Wait> current = std::move(current_);
    std::deque<Wait> queue = std::move(queue_);
    queue_.clear();
    current.reset();
    queue.clear();
}

// Tries each tag from kFirstTag to kLastTag: a result of -20 moves on to the next tag, while any
// other result, a client or another error, ends the search. If every tag gives -20, -20 is
// returned.
int16_t PlanLib::initMem(int16_t plcbs, int16_t buffers) {
    int16_t r = 0;
    for (int tag = kFirstTag; tag <= kLastTag; ++tag) {
        r = driver_.plan_init_mem(plcbs, buffers, static_cast<int16_t>(tag), 0, 0);
        if (r != -20)
            break;
    }
    return r;
}

// Runs once per PlanLib: only windows still 0 the first time get the defaults, and values set
// later are left alone.
void PlanLib::fileAccessDefaults() {
    if (std::exchange(fileDefaultsGiven_, true))
        return;
    if (ShortTimeout == 0)
        ShortTimeout = 20;
    if (TimeOut == 0)
        TimeOut = 40;
    if (LongTimeout == 0)
        LongTimeout = kDefaultLongWindowSeconds;
}

// Any LongTimeout of 0 or below falls back to kDefaultLongWindowSeconds for the queue's time-out.
int PlanLib::longWindow() const {
    return LongTimeout > 0 ? LongTimeout : kDefaultLongWindowSeconds;
}

// Queued at the back; the queue starts only when no wait is current, otherwise it continues when
// the current one finishes.
void PlanLib::run(Wait wait) {
    queue_.push_back(std::move(wait));
    if (!current_)
        startNext();
}

// Queued at the front, so it runs before waits already queued, used where a second step must
// follow the first with nothing in between.
void PlanLib::runNext(Wait wait) {
    queue_.push_front(std::move(wait));
    if (!current_)
        startNext();
}

// With the busy flag not held, fn runs at once inside the caller. Otherwise it becomes a wait
// whose begin runs fn and returns 0, so it finishes on start without any driver attempt; its end
// does nothing.
void PlanLib::whenFree(const void* owner, std::function<void()> fn) {
    if (!busyHeld()) {
        fn();
        return;
    }
    Wait w;
    w.owner = owner;
    w.begin = [fn = std::move(fn)]() -> std::optional<int16_t> {
        fn();
        return int16_t{0};
    };
    w.end = [](int16_t) {};
    queue_.push_back(std::move(w));
}

// Queued waits of `owner` are removed and the current one is detached without its end being
// called. abandon runs last, after the tables are consistent, so it may queue or cancel further
// waits.
void PlanLib::cancel(const void* owner) {
    std::deque<Wait> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->owner == owner) {
            dropped.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    if (current_ && current_->owner == owner) {
        std::unique_ptr<Wait> w = std::move(current_);
        // The others go on from the event loop, not inside the caller.
        timer_->setInterval(0);
        timer_->start();
        dropped.push_back(std::move(*w));
    }
    for (Wait& w : dropped) {
        if (w.abandon)
            w.abandon();
    }
}

// Runs waits until one has to yield. A begin that returns a value ends the wait with it and skips
// attempt; a wait with no attempt ends with 0; an attempt that gives nullopt leaves the wait
// current and arms the timer, which ends the loop.
void PlanLib::startNext() {
    while (!current_ && !queue_.empty()) {
        current_ = std::make_unique<Wait>(std::move(queue_.front()));
        queue_.pop_front();
        // The long window of each wait counts from here, its own start.
        started_ = clock_.seconds();
        if (current_->begin) {
            std::optional<int16_t> r = current_->begin();
            if (r) {
                finish(*r);
                continue;
            }
        }
        if (!current_->attempt) {
            finish(0);
            continue;
        }
        std::optional<int16_t> r = current_->attempt();
        if (r) {
            finish(*r);
            continue;
        }
        // The yield: back to the event loop, then the driver again.
        ++yields_;
        timer_->setInterval(kYieldMs);
        timer_->start();
    }
}

// A timer tick: continues the current wait, or starts the next one after a cancel.
void PlanLib::step() {
    if (!current_) {
        startNext();
        return;
    }
    // Checked before the driver is called again. With LongTimeout 30, a wait begun at clock second
    // 10 ends at the first step at or after second 40 with kPlanCommandTimeout.
    if (clock_.seconds() - started_ >= longWindow()) {
        finish(kPlanCommandTimeout);
        startNext();
        return;
    }
    std::optional<int16_t> r = current_->attempt();
    if (r) {
        finish(*r);
        startNext();
        return;
    }
    ++yields_;
    timer_->setInterval(kYieldMs);
    timer_->start();
}

// current_ is emptied before end runs, so end may call run or runNext and start the next wait
// straight away.
void PlanLib::finish(int16_t r) {
    timer_->stop();
    std::unique_ptr<Wait> w = std::move(current_);
    if (w && w->end)
        w->end(r);
}

// ---- Plan ----------------------------------------------------------------

Plan::Plan(PlanLib& lib) : lib_(lib), fileClient_(lib.fileIO()) {}

// alive_ is cleared first, then the object's queued and running waits are dropped, with their
// abandon steps releasing what they held.
Plan::~Plan() {
    *alive_ = false;
    lib_.cancel(this);
    // Every handle goes, and the driver's client memory with it; nothing
    // else of the driver's waits for this object any more.
    const int16_t busy = lib_.BusyFlg;
    lib_.BusyFlg = 0;
    for (size_t i = 1; i < handles_.size(); ++i)
        DeallocHandle(handles_[i]);
    lib_.BusyFlg = busy;
}

// plcbs*32 must fit in 16 bits: 1023 gives 32736, 1024 would give 32768.
int16_t Plan::AllocHandle(int16_t plcbs) {
    // The buffer count is 16-bit: more than 1023 PLCBs cannot be asked for.
    if (plcbs > 1023)
        throw ZelError(kErrOverflow, "Overflow", "Plan.AllocHandle");
    const int16_t r = lib_.initMem(plcbs, static_cast<int16_t>(plcbs * 32));
    if (r < 0)
        return r;
    readClients();
    size_t index = 0;
    // Slot 0 of handles_ is never used. The driver's client goes into the slot that already holds
    // it, else the first slot freed to -1, else a new slot at the end.
    for (size_t i = 1; i < handles_.size() && index == 0; ++i) {
        if (handles_[i] == r)
            index = i;
    }
    for (size_t i = 1; i < handles_.size() && index == 0; ++i) {
        if (handles_[i] == -1)
            index = i;
    }
    if (index == 0)
        index = handles_.size();
    if (index > kMaxHandles) {
        // The list is full: the client just obtained goes back at once.
        lib_.driver().plan_term_mem(r, 0);
        raiseSubscript("Plan.AllocHandle");
    }
    if (index == handles_.size())
        handles_.push_back(r);
    handles_[index] = r;
    HandleRange range;
    // The handle's PLCB range comes from the client table just read: first 10 and count 4 give
    // 10..13. A count of 0 with first 0 gives 0..-1, a range that holds no PLCB.
    if (r < kClients) {
        const Client& c = clients_[static_cast<size_t>(r)];
        range.first = c.first;
        range.last = clampShort(long{c.first} + c.count - 1, -1, kInt16Max);
    }
    ranges_[index] = range;
    return r;
}

// Negative handles, the error results of AllocHandle, are ignored.
void Plan::DeallocHandle(int16_t handle) {
    if (handle < 0)
        return;
    lib_.whenFree(this, [this, handle] {
        // Only the first slot holding the handle is freed. Open PLCBs in its range are forgotten
        // without a plan_close, and the slot becomes -1 for reuse.
        for (size_t i = 1; i < handles_.size(); ++i) {
            if (handles_[i] != handle)
                continue;
            const HandleRange& range = ranges_[i];
            for (size_t k = 1; k < open_.size(); ++k) {
                if (open_[k] >= range.first && open_[k] <= range.last)
                    open_[k] = -1;
            }
            lib_.driver().plan_term_mem(handle, 0);
            handles_[i] = -1;
            return;
        }
    });
}

// Reads every client slot again; callers that cache, such as ClientsCnt, use clientsLoaded_.
void Plan::readClients() {
    for (int c = 0; c < kClients; ++c) {
        int16_t count = 0, ignored = 0, first = 0;
        lib_.driver().plan_get_client_info(static_cast<int16_t>(c), &count, &ignored, &first);
        // A negative count or first PLCB means none.
        clients_[static_cast<size_t>(c)] = {std::max<int16_t>(first, 0),
                                            std::max<int16_t>(count, 0)};
    }
}

void Plan::GetClients() {
    readClients();
    clientsLoaded_ = true;
}

// Loads the table on first use only; later calls return the cached counts until GetClients reads
// again. Out-of-range indexes go to raiseSubscript.
int16_t Plan::ClientsCnt(int16_t Idx) {
    if (Idx < 0 || Idx >= kClients)
        raiseSubscript("Plan.ClientsCnt");
    if (!clientsLoaded_)
        GetClients();
    return clients_[static_cast<size_t>(Idx)].count;
}

int16_t Plan::ClientsStart(int16_t Idx) {
    if (Idx < 0 || Idx >= kClients)
        raiseSubscript("Plan.ClientsStart");
    if (!clientsLoaded_)
        GetClients();
    return clients_[static_cast<size_t>(Idx)].first;
}

// ---- Servers ------------------------------------------------------------

void Plan::findServers(const std::string& name, std::vector<PlanServer>& servers, Done done,
                       bool next) {
    struct Lookup {
        int16_t plcb = -1;
        bool ownClient = false;
    };
    // Shared by begin, attempt, abandon and end, which run at different times from the queue.
    auto lookup = std::make_shared<Lookup>();
    PlanDriver& d = lib_.driver();
    PlanLib& lib = lib_;
    // The temporary PLCB and client go back once the look-up has ended,
    // and only what was actually obtained.
    auto release = [&d, &lib, lookup] {
        if (lookup->plcb >= 0)
            d.plan_dealloc_plcb(lookup->plcb);
        lookup->plcb = -1;
        if (lookup->ownClient && lib.lookupClient >= 0) {
            d.plan_term_mem(lib.lookupClient, 0);
            lib.lookupClient = -1;
        }
        lookup->ownClient = false;
    };

    PlanLib::Wait w;
    w.owner = this;
    w.begin = [&d, &lib, &servers, lookup, release]() -> std::optional<int16_t> {
        servers.clear();
        if (lib.lookupClient < 0) {
            const int16_t c = lib.initMem(1, 8);
            if (c < 0)
                return c;
            lib.lookupClient = c;
            lookup->ownClient = true;
        }
        const int16_t p = d.plan_alloc_plcb(lib.lookupClient, 6, 2);
        if (p < 0) {
            release();
            return p;
        }
        lookup->plcb = p;
        return std::nullopt;
    };
    // 0 means the search is still running and the wait yields; a negative result is the error; a
    // positive one ends with the driver's server count.
    w.attempt = [&d, name, lookup]() -> std::optional<int16_t> {
        int16_t count = 0;
        const int16_t r = d.plan_find_servers(lookup->plcb, name.c_str(), &count);
        if (r == 0)
            return std::nullopt;
        if (r < 0)
            return r;
        // The driver's count: never more servers than the table holds.
        return std::clamp<int16_t>(count, 0, PlanLib::kMaxServers);
    };
    w.abandon = release;
    w.end = [&d, &servers, lookup, release, done = std::move(done)](int16_t n) {
        // The records are read before release, while the temporary PLCB still holds them. A result
        // of 0 or an error leaves `servers` empty, as begin cleared it.
        if (n >= 1) {
            servers.assign(static_cast<size_t>(n), PlanServer{});
            for (int16_t i = 0; i < n; ++i) {
                PlanRawServer raw{}; // exactly 38 bytes, whatever the driver leaves
                d.plan_get_server(lookup->plcb, i, raw.data());
                servers[static_cast<size_t>(i)] = planServerFromRaw(raw);
            }
        }
        release();
        done(n);
    };
    if (next)
        lib_.runNext(std::move(w));
    else
        lib_.run(std::move(w));
}

// serverCount_ becomes 0 on an error, so the Servers getters then find nothing.
void Plan::GetServers(const std::string& name, Done done) {
    findServers(
        name, servers_,
        [this, done = std::move(done)](int16_t n) {
            serverCount_ = n >= 0 ? n : 0;
            if (done)
                done(n);
        },
        false);
}

// Indexes are 1-based: Idx 1 is servers_[0]. Out of range gives null, and the getters below then
// return 0 or an empty text.
const PlanServer* Plan::server(int16_t Idx) const {
    if (Idx < 1 || Idx > serverCount_ || static_cast<size_t>(Idx) > servers_.size())
        return nullptr;
    return &servers_[static_cast<size_t>(Idx) - 1];
}

int16_t Plan::ServersCap(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->capabilities : 0;
}
std::string Plan::ServersImm(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->immediate : std::string();
}
std::string Plan::ServersName(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->name : std::string();
}
std::string Plan::ServersNet(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->network : std::string();
}
std::string Plan::ServersNode(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->node : std::string();
}
// The serial text goes back to a number; an empty serial gives 0.
int32_t Plan::ServersSn(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    uint32_t v = 0;
    if (s)
        std::from_chars(s->serial.data(), s->serial.data() + s->serial.size(), v);
    return static_cast<int32_t>(v);
}
std::string Plan::ServersSocket(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->socket : std::string();
}
std::string Plan::ServersVer(int16_t Idx) const {
    const PlanServer* s = server(Idx);
    return s ? s->version : std::string();
}

// ---- Connections ----------------------------------------------------------

int16_t Plan::CheckConn(int16_t PNo) const {
    return std::find(open_.begin(), open_.end(), PNo) != open_.end() ? 0 : kPlanBadHandle;
}

// Slot 0 is skipped; a PLCB already listed is not added twice, and a freed slot is reused before
// the list grows.
void Plan::addOpen(int16_t p) {
    if (std::find(open_.begin() + 1, open_.end(), p) != open_.end())
        return;
    auto freeEntry = std::find(open_.begin() + 1, open_.end(), int16_t{-1});
    if (freeEntry != open_.end())
        *freeEntry = p;
    else
        open_.push_back(p);
}

void Plan::ConnOpen(int16_t handle, const std::string& name, int16_t Tp, int16_t HostPort,
                    int16_t LocalPort, OpenDone done) {
    // The list is full when no slot is free and it already holds more than kMaxConnections
    // entries.
    const bool full = std::find(open_.begin() + 1, open_.end(), int16_t{-1}) == open_.end() &&
                      open_.size() > kMaxConnections;
    if (full)
        raiseSubscript("Plan.ConnOpen");
    // The look-up fills lookup_, not servers_, so the results of GetServers are left as they are.
    findServers(
        name, lookup_,
        [this, handle, Tp, HostPort, LocalPort, done = std::move(done)](int16_t n) mutable {
            openFound(handle, Tp, HostPort, LocalPort, n, std::move(done));
        },
        false);
}

void Plan::openFound(int16_t handle, int16_t Tp, int16_t HostPort, int16_t LocalPort, int16_t n,
                     OpenDone done) {
    // Type 2 needs capability bit 1 and type 11 bit 2.
    const int16_t required = Tp == 2 ? 1 : Tp == 11 ? 2 : 0;
    if (n < 0)
        return done(n, 0);
    // The name must match exactly one server: none and several are reported as different errors.
    if (n == 0)
        return done(kPlanServerNotFound, 0);
    if (n > 1)
        return done(kPlanInvalidServerName, 0);
    if ((lookup_.front().capabilities & required) == 0)
        return done(kPlanNoCapability, 0);
    // A negative handle means the file-access client.
    if (handle < 0) {
        const plan::PlanFileIO& io = lib_.fileIO();
        if (!io.started())
            return done(kPlanInvalidSetup, 0);
        handle = *io.client();
    }
    PlanDriver& d = lib_.driver();
    const int16_t p = d.plan_alloc_plcb(handle, 16, 16);
    if (p < 0)
        return done(p, 0);

    // Shared with end so that the port written by the last attempt reaches done; each attempt
    // starts from a cleared record.
    auto out = std::make_shared<plan_port_record>();
    const PlanRawServer raw = planServerToRaw(lookup_.front());
    PlanLib::Wait w;
    w.owner = this;
    w.attempt = [&d, p, Tp, raw, HostPort, LocalPort, out]() -> std::optional<int16_t> {
        *out = {};
        const int16_t r = d.plan_open(p, Tp, raw.data(), HostPort, LocalPort, out.get());
        return r == 0 ? std::nullopt : std::optional<int16_t>(r);
    };
    w.abandon = [&d, p] { d.plan_dealloc_plcb(p); };
    // A failed or timed-out open gives the PLCB back; a successful one records it in open_ and
    // hands done the PLCB and the port.
    w.end = [this, &d, p, out, done = std::move(done)](int16_t r) {
        if (r < 0) {
            d.plan_dealloc_plcb(p);
            done(r, 0);
            return;
        }
        addOpen(p);
        done(p, out->port);
    };
    // runNext is called from inside the look-up's end, where no wait is current, so the open
    // starts at once, before anything else queued.
    lib_.runNext(std::move(w));
}

// Returns 0 with an empty text while the busy flag is held, without calling the driver; a negative
// count is returned as it came, with `s` emptied.
int16_t Plan::ConnRead(int16_t PNo, std::string& s) {
    if (CheckConn(PNo) != 0)
        return kPlanBadHandle;
    if (lib_.busyHeld()) {
        s.clear();
        return 0;
    }
    char buffer[PLAN_READ_SIZE] = {};
    int16_t n = lib_.driver().plan_read(PNo, buffer, PLAN_READ_SIZE);
    // Never more than the buffer holds, whatever the driver says.
    n = std::min<int16_t>(n, PLAN_READ_SIZE);
    if (n > 0)
        s.assign(buffer, static_cast<size_t>(n));
    else
        s.clear();
    return n;
}

int16_t Plan::ConnWrite(int16_t PNo, const std::string& s) {
    if (CheckConn(PNo) != 0)
        return kPlanBadHandle;
    if (lib_.busyHeld())
        return 0;
    // One call offers at most 32767 bytes: a 40000-byte text offers 32767, and the driver's count
    // tells how much was taken.
    const auto length = static_cast<int16_t>(std::min(s.size(), kMaxWriteLength));
    return lib_.driver().plan_write(PNo, s.data(), length);
}

// The shared windows as they are: a long window of 0 is no patience at all
// here (the caller's tries are), not the two minutes of the other waits.
void Plan::ConnWriteBlock(int16_t PNo, std::string s, WriteDone done, WriteTries tries) {
    if (CheckConn(PNo) != 0) {
        done(kPlanBadHandle, 0);
        return;
    }
    PlanLib& lib = lib_;
    // The windows are read when the write actually starts, not when it is asked for.
    lib_.whenFree(this, [&lib, PNo, s = std::move(s), done = std::move(done), tries]() mutable {
        lib.frm().PL_WriteBlock(PNo, std::move(s), lib.ShortTimeout, lib.LongTimeout,
                                std::move(done), tries);
    });
}

void Plan::ConnBreak(int16_t PNo) {
    if (CheckConn(PNo) != 0)
        return;
    PlanDriver& d = lib_.driver();
    lib_.whenFree(this, [&d, PNo] { d.plan_break(PNo); });
}

void Plan::ConnXoff(int16_t PNo) {
    if (CheckConn(PNo) != 0)
        return;
    PlanDriver& d = lib_.driver();
    // The driver's plan_xoff gets 1 here and 0 in ConnXon.
    lib_.whenFree(this, [&d, PNo] { d.plan_xoff(PNo, 1); });
}

void Plan::ConnXon(int16_t PNo) {
    if (CheckConn(PNo) != 0)
        return;
    PlanDriver& d = lib_.driver();
    lib_.whenFree(this, [&d, PNo] { d.plan_xoff(PNo, 0); });
}

// An unknown PNo is reported through done at once.
void Plan::ConnClose(int16_t PNo, Done done) {
    if (CheckConn(PNo) != 0) {
        if (done)
            done(kPlanBadHandle);
        return;
    }
    PlanDriver& d = lib_.driver();
    PlanLib::Wait w;
    w.owner = this;
    // plan_close is tried again while it answers 0; a non-zero answer or the long window ends the
    // wait.
    w.attempt = [&d, PNo]() -> std::optional<int16_t> {
        const int16_t r = d.plan_close(PNo);
        return r == 0 ? std::nullopt : std::optional<int16_t>(r);
    };
    // The connection is forgotten whatever the driver's final answer, the
    // time-out included.
    w.end = [this, PNo, done = std::move(done)](int16_t r) {
        for (size_t i = 1; i < open_.size(); ++i) {
            if (open_[i] == PNo)
                open_[i] = -1;
        }
        if (done)
            done(r);
    };
    // Queued at the back, so a close waits for writes and opens already queued.
    lib_.run(std::move(w));
}

// ---- Configuration and texts --------------------------------------------

void Plan::LoadConfig() {
    int16_t type = 0, i1 = 0, i2 = 0, i3 = 0, i4 = 0, packet = 0, xoff = 0, ping = 0;
    // Room beyond the fixed sizes, zeroed: only the fixed sizes are read.
    char name[PLAN_CONFIG_NAME_SIZE + 6] = {};
    unsigned char node[16] = {}, network[16] = {}, socket[16] = {};
    PlanDriver& d = lib_.driver();
    // The driver is called once per object: config_ caches the result, and each Config getter
    // loads it only if it is not there yet.
    d.plan_config(&type, &i1, &i2, &i3, &i4, name, &packet, &xoff, &ping, node, network, socket);
    Config c;
    c.version = planVersionText(d.plan_version());
    c.node = planHex(node, 6);
    c.network = planHex(network, 4);
    c.socket = planHex(socket, 2);
    c.driverType = planDriverTypeName(type);
    c.packetRetry = packet;
    c.autoXoff = xoff;
    c.pingRetry = ping;
    c.name = cutAtNul(name, PLAN_CONFIG_NAME_SIZE);
    config_ = c;
}

std::string Plan::ConfigDriverTp() {
    if (!config_)
        LoadConfig();
    return config_->driverType;
}
std::string Plan::ConfigName() {
    if (!config_)
        LoadConfig();
    return config_->name;
}
std::string Plan::ConfigNet() {
    if (!config_)
        LoadConfig();
    return config_->network;
}
std::string Plan::ConfigNode() {
    if (!config_)
        LoadConfig();
    return config_->node;
}
int16_t Plan::ConfigPingTime() {
    if (!config_)
        LoadConfig();
    return config_->pingRetry;
}
std::string Plan::ConfigSocket() {
    if (!config_)
        LoadConfig();
    return config_->socket;
}
int16_t Plan::ConfigTimeout() {
    if (!config_)
        LoadConfig();
    return config_->packetRetry;
}
std::string Plan::ConfigVersion() {
    if (!config_)
        LoadConfig();
    return config_->version;
}
int16_t Plan::ConfigXOFFTime() {
    if (!config_)
        LoadConfig();
    return config_->autoXoff;
}

// Looked up in this order: the shared command texts, this file's table for the codes from
// kPlanBadHandle to kPlanInvalidSetup (kPlanInvalidSetup takes the first entry, each lower code
// the next), then the driver's own message.
std::string Plan::ErrorStr(int16_t x) {
    if (const char* text = plan::planErrorText(x))
        return text;
    if (x >= kPlanBadHandle && x <= kPlanInvalidSetup)
        return kErrorTexts[kPlanInvalidSetup - x];
    char buffer[PLAN_ERROR_TEXT_SIZE + 1] = {};
    lib_.driver().plan_error_message_win(x, buffer);
    return cutAtNul(buffer, PLAN_ERROR_TEXT_SIZE);
}

// ---- File access ----------------------------------------------------------

PlanLibFileLink::PlanLibFileLink(PlanLib& lib) : PlanWaitLink(lib.driver(), lib.frm()), lib_(lib) {}

// The same tag search as PlanLib::initMem.
int16_t PlanLibFileLink::initMem(int16_t hostCount, int16_t bufferCount) {
    return lib_.initMem(hostCount, bufferCount);
}

void PlanLibFileLink::termMem(int16_t client, int16_t code) {
    driver_.plan_term_mem(client, code);
}

// Unlike ConnWriteBlock, the long window goes through longWindow(), so a LongTimeout of 0 becomes
// the default.
void PlanLibFileLink::takeWindows() {
    setWindows(lib_.ShortTimeout, lib_.longWindow());
}

// Like findServers, but on the given file-access client and with no shared look-up client: the
// PLCB is the only thing obtained and released.
void PlanLibFileLink::openServer(int16_t client, const std::string& svr, Done done) {
    struct Lookup {
        int16_t plcb = -1;
        PlanRawServer raw{};
    };
    auto lookup = std::make_shared<Lookup>();
    PlanDriver& d = driver_;
    auto release = [&d, lookup] {
        if (lookup->plcb >= 0)
            d.plan_dealloc_plcb(lookup->plcb);
        lookup->plcb = -1;
    };
    PlanLib::Wait w;
    w.owner = this;
    w.begin = [&d, client, lookup]() -> std::optional<int16_t> {
        const int16_t p = d.plan_alloc_plcb(client, 9, 1);
        if (p < 0)
            return p;
        lookup->plcb = p;
        return std::nullopt;
    };
    w.attempt = [&d, svr, lookup]() -> std::optional<int16_t> {
        int16_t count = 0;
        const int16_t r = d.plan_find_servers(lookup->plcb, svr.c_str(), &count);
        if (r == 0)
            return std::nullopt;
        return r < 0 ? r : std::max<int16_t>(count, 0);
    };
    w.abandon = release;
    w.end = [this, &d, client, lookup, release, done = std::move(done)](int16_t n) mutable {
        // The single server's record is copied out before release, as it lives on the PLCB.
        if (n == 1)
            d.plan_get_server(lookup->plcb, 0, lookup->raw.data());
        release();
        if (n < 0)
            return done(n);
        if (n == 0)
            return done(kPlanServerNotFound);
        if (n > 1)
            return done(kPlanInvalidServerName);
        // File-access opens need capability bit 2, the same bit openFound asks for type 11.
        if ((planServerFromRaw(lookup->raw).capabilities & 2) == 0)
            return done(kPlanNoCapability);
        openFoundServer(client, lookup->raw, std::move(done));
    };
    lib_.run(std::move(w));
}

// The open of a file-access connection: type 11, no host port, local
// port 0, on a PLCB of the file-access client.
void PlanLibFileLink::openFoundServer(int16_t client, const PlanRawServer& raw, Done done) {
    PlanDriver& d = driver_;
    auto plcb = std::make_shared<int16_t>(-1);
    PlanLib::Wait w;
    w.owner = this;
    w.begin = [&d, client, plcb]() -> std::optional<int16_t> {
        const int16_t p = d.plan_alloc_plcb(client, 16, 16);
        if (p < 0)
            return p;
        *plcb = p;
        return std::nullopt;
    };
    w.attempt = [&d, plcb, raw]() -> std::optional<int16_t> {
        plan_port_record out{};
        const int16_t r = d.plan_open(*plcb, 11, raw.data(), -1, 0, &out);
        return r == 0 ? std::nullopt : std::optional<int16_t>(r);
    };
    w.abandon = [&d, plcb] {
        if (*plcb >= 0)
            d.plan_dealloc_plcb(*plcb);
    };
    // done gets the PLCB on success or the negative code; a failed open gives the PLCB back first.
    w.end = [&d, plcb, done = std::move(done)](int16_t r) {
        if (r < 0 && *plcb >= 0)
            d.plan_dealloc_plcb(*plcb);
        done(r < 0 ? r : *plcb);
    };
    // Straight after the look-up, so that nothing slips in between.
    lib_.runNext(std::move(w));
}

// Queued at the back, behind transfers already queued.
void PlanLibFileLink::closeServer(int16_t plcb) {
    PlanDriver& d = driver_;
    PlanLib::Wait w;
    w.owner = this;
    w.attempt = [&d, plcb]() -> std::optional<int16_t> {
        const int16_t r = d.plan_close(plcb);
        return r == 0 ? std::nullopt : std::optional<int16_t>(r);
    };
    // The PLCB goes back whatever the close answered, the time-out included.
    w.end = [&d, plcb](int16_t) { d.plan_dealloc_plcb(plcb); };
    w.abandon = [&d, plcb] { d.plan_dealloc_plcb(plcb); };
    lib_.run(std::move(w));
}

void PlanLibFileLink::writeBlock(int16_t plcb, std::string text, Done done) {
    // Deferred with whenFree, so the windows are taken just before the write starts.
    lib_.whenFree(this, [this, plcb, text = std::move(text), done = std::move(done)]() mutable {
        takeWindows();
        PlanWaitLink::writeBlock(plcb, std::move(text), std::move(done));
    });
}

void PlanLibFileLink::readReply(int16_t plcb, const std::string& buf, ReplyDone done) {
    lib_.whenFree(this, [this, plcb, buf, done = std::move(done)]() mutable {
        takeWindows();
        PlanWaitLink::readReply(plcb, buf, std::move(done));
    });
}

// ---- Plan's file access: forwarded to the object's file-access client ------

void Plan::FileOpen(std::string svr, std::string acct, std::string File, Done done) {
    // The check and the defaults apply only before this object's file access has started; once it
    // has, FileOpen goes straight to the client.
    if (!fileClient_.startedFileAccess()) {
        // The file-access client's buffer count is 16-bit.
        if (hostCnt_ > 1023)
            throw ZelError(kErrOverflow, "Overflow", "Plan.FileOpen");
        lib_.fileAccessDefaults();
    }
    fileClient_.FileOpen(std::move(svr), std::move(acct), std::move(File), std::move(done));
}
void Plan::FileClose(int16_t FNo, Done done) {
    fileClient_.FileClose(FNo, std::move(done));
}
void Plan::ItemRead(int16_t FNo, const std::string& ID, TextDone done) {
    fileClient_.ItemRead(FNo, ID, std::move(done));
}
void Plan::ItemReadA(int16_t FNo, const std::string& ID, ArrayDone done) {
    fileClient_.ItemReadA(FNo, ID, std::move(done));
}
void Plan::ItemReadu(int16_t FNo, const std::string& ID, TextDone done) {
    fileClient_.ItemReadu(FNo, ID, std::move(done));
}
void Plan::ItemReadv(int16_t FNo, const std::string& ID, int16_t attr, TextDone done) {
    fileClient_.ItemReadv(FNo, ID, attr, std::move(done));
}
void Plan::ItemReadvu(int16_t FNo, const std::string& ID, int16_t attr, TextDone done) {
    fileClient_.ItemReadvu(FNo, ID, attr, std::move(done));
}
void Plan::ItemWrite(int16_t FNo, const std::string& ID, const std::string& d, Done done) {
    fileClient_.ItemWrite(FNo, ID, d, std::move(done));
}
void Plan::ItemWriteA(int16_t FNo, const std::string& ID, const plan::StrArray& d, Done done) {
    fileClient_.ItemWriteA(FNo, ID, d, std::move(done));
}
void Plan::ItemWriteu(int16_t FNo, const std::string& ID, const std::string& d, Done done) {
    fileClient_.ItemWriteu(FNo, ID, d, std::move(done));
}
void Plan::ItemWritev(int16_t FNo, const std::string& ID, int16_t attr, const std::string& d,
                      Done done) {
    fileClient_.ItemWritev(FNo, ID, attr, d, std::move(done));
}
void Plan::ItemWritevu(int16_t FNo, const std::string& ID, int16_t attr, const std::string& d,
                       Done done) {
    fileClient_.ItemWritevu(FNo, ID, attr, d, std::move(done));
}
void Plan::ItemRelease(int16_t FNo, const std::string& ID, Done done) {
    fileClient_.ItemRelease(FNo, ID, std::move(done));
}
void Plan::ItemReleaseAll(int16_t FNo, Done done) {
    fileClient_.ItemReleaseAll(FNo, std::move(done));
}
void Plan::ItemDelete(int16_t FNo, const std::string& ID, Done done) {
    fileClient_.ItemDelete(FNo, ID, std::move(done));
}
void Plan::SelectOpen(int16_t FNo, Done done) {
    fileClient_.SelectOpen(FNo, std::move(done));
}
void Plan::ItemReadNext(int16_t SNo, int16_t cnt, TextDone done) {
    fileClient_.ItemReadNext(SNo, cnt, std::move(done));
}
void Plan::SelectClose(int16_t SNo, Done done) {
    fileClient_.SelectClose(SNo, std::move(done));
}
void Plan::RPC(int16_t FNo, const std::string& Cmd, const std::string& p1, const std::string& d,
               RpcDone done) {
    fileClient_.RPC(FNo, Cmd, p1, d, std::move(done));
}

} // namespace zel::net
