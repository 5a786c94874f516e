/*
 * Simulates a Pick host behind the driver interface. Test setup calls build servers, accounts,
 * files, items, subroutines and foreign locks, and connect hands out a PLCB that opens a
 * connection. plan_write appends the client's bytes to that connection's inbox and cuts out each
 * delimiter-terminated command. answer parses each command, changes the server's items and lock
 * owners or the simulator's file and select handle tables, and queues a reply in the outbox.
 * plan_read hands the outbox out in pieces no larger than readChunk_ unless replies are stalled,
 * and plan_close drops the connection's file handles and the locks it owns.
 */
#include "connections/tests/SimPickServer.h"

#include "connections/PlanDynArray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zeltest {

namespace {

// Joins the three parts with a control-byte separator into one lockOwner key. RELEASE ALL relies
// on the key built with an empty id being a prefix of every id's key in that file.
std::string lockKey(const std::string& account, const std::string& file, const std::string& id) {
    return account + '\x01' + file + '\x01' + id;
}

// Splits at every mark and keeps empty pieces, so an argument's position never shifts when a field
// is blank: "" gives [""], "a" gives ["a"], and "a" followed by a mark gives ["a", ""].
std::vector<std::string> split(const std::string& s, char mark) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t at = s.find(mark, begin);
        parts.push_back(s.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
        if (at == std::string::npos)
            return parts;
        begin = at + 1;
    }
}

} // namespace

void SimPickServer::addServer(const std::string& name, int16_t capabilities) {
    // Adds a new entry even when the name is already present; connect then reports that name as
    // ambiguous.
    servers_.push_back({name, capabilities, {}, {}, {}});
}

// Returns the first server with that name, or null. The setup methods below dereference the
// result, so the server must have been added first.
SimPickServer::Server* SimPickServer::find(const std::string& name) {
    for (Server& s : servers_)
        if (s.name == name)
            return &s;
    return nullptr;
}

const SimPickServer::Server* SimPickServer::find(const std::string& name) const {
    for (const Server& s : servers_)
        if (s.name == name)
            return &s;
    return nullptr;
}

void SimPickServer::addFile(const std::string& server, const std::string& account,
                            const std::string& file) {
    // Indexing the maps with operator[] creates the account and an empty file, so PICK OPEN finds
    // the file even when it holds no items.
    find(server)->accounts[account][file];
}

void SimPickServer::putItem(const std::string& server, const std::string& account,
                            const std::string& file, const std::string& id,
                            const std::string& item) {
    // Creates the account and file if they are absent, and overwrites any existing item with that
    // id.
    find(server)->accounts[account][file][id] = item;
}

// Walks account, file and id with find, so a lookup never inserts entries the way addFile and
// putItem do.
std::string SimPickServer::item(const std::string& server, const std::string& account,
                                const std::string& file, const std::string& id) const {
    const Server* s = find(server);
    const auto a = s->accounts.find(account);
    if (a == s->accounts.end())
        return "<none>";
    const auto f = a->second.find(file);
    if (f == a->second.end())
        return "<none>";
    const auto i = f->second.find(id);
    return i == f->second.end() ? "<none>" : i->second;
}

void SimPickServer::addSubroutine(const std::string& server, const std::string& name,
                                  Subroutine sub) {
    find(server)->subroutines[name] = std::move(sub);
}

void SimPickServer::lockByOther(const std::string& server, const std::string& account,
                                const std::string& file, const std::string& id) {
    // nextPlcb_ starts at 1 and only counts up, so -1 never equals a PLCB handed out. Every
    // connection therefore sees this lock as another's, and plan_close never releases it.
    find(server)->lockOwner[lockKey(account, file, id)] = -1;
}

bool SimPickServer::locked(const std::string& server, const std::string& account,
                           const std::string& file, const std::string& id) const {
    // True whichever holder owns the lock, the simulated other user or a connection.
    return find(server)->lockOwner.count(lockKey(account, file, id)) != 0;
}

// Name matches are counted before the capability bit is tested. A missing name gives -102 and a
// duplicated one -101 even when capabilities are absent; a single server with caps 0 gives -103.
int16_t SimPickServer::connect(const std::string& server) {
    const auto n = std::count_if(servers_.begin(), servers_.end(),
                                 [&](const Server& s) { return s.name == server; });
    if (n == 0)
        return -102;
    if (n > 1)
        return -101;
    Server* s = find(server);
    if (!(s->caps & kCapFileAccess))
        return -103;
    // PLCBs share one counter with plan_alloc_plcb, so each call yields a fresh number. The new
    // connection starts open, with an empty inbox and outbox.
    const int16_t plcb = nextPlcb_++;
    connections_[plcb] = {s, true, {}, {}};
    ++connects_;
    return plcb;
}

// Closed connections stay in the map until plan_dealloc_plcb, so only the open flag decides what
// is counted.
int SimPickServer::openConnections() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& c) { return c.second.open; }));
}

// The arguments are ignored, and the result is whatever setInitResult set last, 0 by default.
int16_t SimPickServer::plan_init_mem(int16_t, int16_t, int16_t, int16_t, int16_t) {
    ++initCalls_;
    return initResult_;
}

int16_t SimPickServer::plan_term_mem(int16_t, int16_t) {
    ++termCalls_;
    return 0;
}

// Hands out a number without creating a connection; only connect creates one.
int16_t SimPickServer::plan_alloc_plcb(int16_t, int16_t, int16_t) {
    return nextPlcb_++;
}

// Erases the connection entry and leaves its files and locks alone; plan_close is where those go.
int16_t SimPickServer::plan_dealloc_plcb(int16_t plcb) {
    connections_.erase(plcb);
    return 0;
}

// Reports how many servers carry the name, which may be 0, 1 or more, and always returns success.
int16_t SimPickServer::plan_find_servers(int16_t, const char* name, int16_t* count) {
    *count = static_cast<int16_t>(std::count_if(servers_.begin(), servers_.end(),
                                                [&](const Server& s) { return s.name == name; }));
    return 0;
}

int16_t SimPickServer::plan_close(int16_t plcb) {
    // Closing the connection ends the server process: its files, select
    // lists and locks go with it.
    auto c = connections_.find(plcb);
    // An unknown or already closed PLCB gives -1, so a second close is refused rather than
    // repeated.
    if (c == connections_.end() || !c->second.open)
        return -1;
    c->second.open = false;
    // The erase-or-advance loop keeps the iterator valid while it removes every file handle opened
    // through this PLCB.
    for (auto f = files_.begin(); f != files_.end();)
        f = f->second.plcb == plcb ? files_.erase(f) : std::next(f);
    // Locks are removed only on this connection's server, and only where this PLCB is the owner.
    // Locks set by lockByOther, whose owner is -1, stay.
    for (auto l = c->second.server->lockOwner.begin(); l != c->second.server->lockOwner.end();)
        l = l->second == plcb ? c->second.server->lockOwner.erase(l) : std::next(l);
    return 1; // closed; a further call has nothing more to do
}

int16_t SimPickServer::plan_error_message_win(int16_t code, char* buffer) {
    // Writes at most PLAN_ERROR_TEXT_SIZE bytes, terminator included, so the caller's buffer must
    // hold that many.
    std::snprintf(buffer, PLAN_ERROR_TEXT_SIZE, "Simulated driver error %d.", code);
    return 0;
}

int16_t SimPickServer::plan_write(int16_t plcb, const char* text, int16_t length) {
    // Every call is counted, including calls refused for an unknown or closed PLCB and calls
    // failed through failWrites.
    ++writeCalls_;
    auto c = connections_.find(plcb);
    if (c == connections_.end() || !c->second.open)
        return -1;
    // A negative code set by failWrites is returned unchanged; 0 or a positive value lets writes
    // through.
    if (writeFailure_ < 0)
        return writeFailure_;
    // With writeChunk_ at 3 and length 10, only 3 bytes are taken and 3 is returned, so the client
    // must write the rest again. A chunk of 0 or less takes everything.
    const int16_t taken = writeChunk_ > 0 ? std::min(length, writeChunk_) : length;
    Connection& conn = c->second;
    // Only what arrived now is searched for the delimiter.
    size_t from = conn.inbox.size();
    // A negative length is clamped to 0, so append never receives a huge size_t.
    conn.inbox.append(text, static_cast<size_t>(std::max<int16_t>(taken, 0)));
    // After the first command the search restarts at 0, because the erase moved the remaining
    // bytes to the front. For example, "A\nB\nC" yields commands A and B in one call and leaves C
    // for a later write.
    for (size_t at; (at = conn.inbox.find(delim_, from)) != std::string::npos; from = 0) {
        const std::string command = conn.inbox.substr(0, at);
        conn.inbox.erase(0, at + 1);
        commands_.push_back(command);
        conn.outbox += answer(plcb, conn, command);
        // Text from appendAfterNextReply follows only the first reply produced after it was set,
        // and is then cleared.
        conn.outbox += extra_;
        extra_.clear();
    }
    return taken;
}

int16_t SimPickServer::plan_read(int16_t plcb, char* buffer, int16_t size) {
    // Unlike plan_write, this does not check the open flag. Replies queued before a close can
    // still be read until the PLCB is deallocated.
    auto c = connections_.find(plcb);
    if (c == connections_.end())
        return -1;
    // A stalled server or a non-positive size gives 0 bytes, which the caller cannot tell apart
    // from no reply having arrived yet.
    if (stalled_ || size <= 0)
        return 0;
    Connection& conn = c->second;
    // Takes the smallest of the bytes left, the read chunk and the buffer size. For example, 10
    // bytes left, a chunk of 4 and a size of 100 hand out 4 bytes and move handed to 4.
    const size_t n =
        std::min({conn.outbox.size() - conn.handed, readChunk_, static_cast<size_t>(size)});
    std::memcpy(buffer, conn.outbox.data() + conn.handed, n);
    conn.handed += n;
    // Once everything has been handed out, the outbox is emptied and the offset reset, so the
    // outbox does not grow across replies.
    if (conn.handed == conn.outbox.size()) {
        conn.outbox.clear();
        conn.handed = 0;
    }
    return static_cast<int16_t>(n);
}

std::string SimPickServer::reply(const std::string& word, const std::string& status,
                                 const std::string& data, bool withData) const {
    // For example, a successful PICK OPEN gives the word, kVM, "1", kAM, a handle such as "F1",
    // and the delimiter. Without withData, the attribute mark and data are left out.
    std::string r = word + kVM + status;
    if (withData)
        r += kAM + data;
    return r + delim_;
}

// One command: the word before the value mark, the arguments separated by
// subvalue marks up to the first attribute mark, the data after it.
std::string SimPickServer::answer(int16_t plcb, Connection& c, const std::string& command) {
    // Without a value mark, rest is empty, so args holds one empty string and data is empty.
    const size_t vm = command.find(kVM);
    const std::string word = command.substr(0, vm);
    const std::string rest = vm == std::string::npos ? std::string() : command.substr(vm + 1);
    const size_t am = rest.find(kAM);
    const std::vector<std::string> args = split(rest.substr(0, am), kSVM);
    const std::string data = am == std::string::npos ? std::string() : rest.substr(am + 1);
    // This refusal status, "0" then a subvalue mark and REFUSED, is shared by every branch that
    // cannot find its handle or subroutine.
    const std::string refused = std::string("0") + kSVM + "REFUSED";
    Server& s = *c.server;
    // A missing argument reads as an empty string rather than failing.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };

    // OPEN, RPC and the select commands take no file handle, so they are handled before the handle
    // check below.
    if (word == "PICK OPEN") {
        const auto a = s.accounts.find(arg(0));
        if (a == s.accounts.end() || !a->second.count(arg(1)))
            return reply(word, std::string("0") + kSVM + "NO FILE");
        // File and select handles share one counter, so they never repeat: F1, then S2, then F3.
        const std::string handle = "F" + std::to_string(nextHandle_++);
        // The handle is bound to this PLCB; any other connection that uses it is refused.
        files_[handle] = {plcb, arg(0), arg(1)};
        return reply(word, "1", handle, true);
    }
    if (word == "PICK RPC") {
        const auto sub = s.subroutines.find(arg(0));
        if (sub == s.subroutines.end())
            return reply(word, refused);
        // The data holds two parameters split at the first attribute mark. The subroutine may
        // change both in place, and they are sent back joined the same way.
        const size_t second = data.find(kAM);
        std::string p1 = data.substr(0, second);
        std::string p2 = second == std::string::npos ? std::string() : data.substr(second + 1);
        sub->second(p1, p2);
        return reply(word, "1", p1 + kAM + p2, true);
    }
    if (word == "PICK CLOSE SELECT" || word == "PICK READNEXT") {
        // Select handles are not tied to a PLCB, so any connection may read or close a list.
        const auto sel = selects_.find(arg(0));
        if (sel == selects_.end())
            return reply(word, refused);
        if (word == "PICK CLOSE SELECT") {
            selects_.erase(sel);
            return reply(word, "1");
        }
        OpenSelect& list = sel->second;
        // A request past the last id removes the list and answers success with EOF and empty data,
        // so the handle no longer exists after that reply.
        if (list.next >= list.ids.size()) {
            selects_.erase(sel);
            return reply(word, std::string("1") + kSVM + "EOF", {}, true);
        }
        std::string ids;
        // The "0" prefix lets an empty count parse as 0, and max raises the count to at least 1.
        // Count "3" over the ids a, b, c, d returns a, b and c joined by attribute marks and
        // leaves next at 3.
        const size_t count = static_cast<size_t>(std::max(std::stoi("0" + arg(1)), 1));
        for (size_t n = 0; n < count && list.next < list.ids.size(); ++n)
            ids += (n ? std::string(1, kAM) : std::string()) + list.ids[list.next++];
        return reply(word, "1", ids, true);
    }

    // Every remaining command needs a file handle opened by this same connection.
    const auto f = files_.find(arg(0));
    if (f == files_.end() || f->second.plcb != plcb)
        return reply(word, refused);
    // operator[] re-creates the file map if it is absent, so the handle still reaches a set of
    // items.
    Items& items = s.accounts[f->second.account][f->second.file];
    const std::string id = arg(1);
    const std::string key = lockKey(f->second.account, f->second.file, id);
    const auto owner = s.lockOwner.find(key);
    // A lock held by this PLCB does not block it; a lock held by any other value, -1 included,
    // does.
    const bool lockedByOther = owner != s.lockOwner.end() && owner->second != plcb;
    const auto found = items.find(id);
    // The attribute number is read only when a third argument exists, and defaults to 0. The "0"
    // prefix lets an empty field parse.
    const int attr = args.size() > 2 ? std::stoi("0" + arg(2)) : 0;

    if (word == "PICK CLOSE") {
        files_.erase(f);
        return reply(word, "1");
    }
    if (word == "PICK SELECT") {
        // The list takes a snapshot of the file's ids at this moment, in the map's sorted order;
        // later writes do not change it.
        const std::string handle = "S" + std::to_string(nextHandle_++);
        OpenSelect list;
        for (const auto& [key2, value] : items)
            list.ids.push_back(key2);
        selects_[handle] = list;
        return reply(word, "1", handle, true);
    }
    if (word == "PICK READ" || word == "PICK READU" || word == "PICK READV" ||
        word == "PICK READVU") {
        // A locking read takes the lock before it checks that the item exists, so a READU of a
        // missing id still leaves that id locked and answers NOT ON FILE.
        const bool lock = word == "PICK READU" || word == "PICK READVU";
        if (lock && lockedByOther)
            return reply(word, std::string("0") + kSVM + "LOCKED");
        if (lock)
            s.lockOwner[key] = plcb;
        if (found == items.end())
            return reply(word, std::string("0") + kSVM + "NOT ON FILE");
        const bool one = word == "PICK READV" || word == "PICK READVU";
        // READV and READVU return only attribute attr of the item, through DynExtract; the other
        // two reads return the whole item.
        return reply(word, "1",
                     one ? zel::plan::DynExtract(found->second, attr, 0, 0) : found->second, true);
    }
    if (word == "PICK WRITE" || word == "PICK WRITEU" || word == "PICK WRITEV" ||
        word == "PICK WRITEVU") {
        const bool keep = word == "PICK WRITEU" || word == "PICK WRITEVU";
        // A blocked lock-keeping write answers with LOCKED as its whole status; the other writes
        // answer with the plain refusal.
        if (lockedByOther)
            return reply(word, keep ? std::string("LOCKED") : refused);
        const bool one = word == "PICK WRITEV" || word == "PICK WRITEVU";
        // items[id] creates a missing item, so a WRITEV on a new id replaces an attribute of an
        // empty item.
        std::string& target = items[id];
        target = one ? zel::plan::DynReplace(target, data, attr, 0, 0) : data;
        // A U write keeps or takes the lock. A plain write releases any lock on the id, including
        // one this PLCB held.
        if (keep)
            s.lockOwner[key] = plcb;
        else
            s.lockOwner.erase(key);
        return reply(word, "1");
    }
    if (word == "PICK RELEASE") {
        // Only the caller's own lock is removed. Releasing another's lock or a missing one still
        // answers success.
        if (owner != s.lockOwner.end() && owner->second == plcb)
            s.lockOwner.erase(owner);
        return reply(word, "1");
    }
    if (word == "PICK RELEASE ALL") {
        // The key built with an empty id is the prefix of every id's key in this file, so rfind at
        // 0 selects only this file's locks held by this PLCB.
        const std::string prefix = lockKey(f->second.account, f->second.file, "");
        for (auto l = s.lockOwner.begin(); l != s.lockOwner.end();)
            l = (l->second == plcb && l->first.rfind(prefix, 0) == 0) ? s.lockOwner.erase(l)
                                                                      : std::next(l);
        return reply(word, "1");
    }
    if (word == "PICK DELETE") {
        if (lockedByOther)
            return reply(word, refused);
        // Deleting a missing id still succeeds, and any lock on the id is dropped along with the
        // item.
        items.erase(id);
        s.lockOwner.erase(key);
        return reply(word, "1");
    }
    // An unknown word with a valid file handle is refused.
    return reply(word, refused);
}

} // namespace zeltest
