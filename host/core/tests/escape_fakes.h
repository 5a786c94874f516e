// In-process fake plug-ins and session services for the escape and receive
// tests. Every call a fake receives is written to one shared journal.
#pragma once

#include "host/core/ReceivePath.h"
#include "plugin-interfaces/zelfastpath.h"
#include "testsupport/CoreSession.h"
#include "testsupport/ManualClock.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace escfake {

using namespace zel;

// The journal: one line per call; consecutive ReceiveData bytes of one
// plug-in are gathered into one "n:data ..." line.
struct Journal {
    std::vector<std::string> lines;
    void add(int plugin, const std::string& what) {
        lines.push_back(std::to_string(plugin) + ":" + what);
    }
    void data(int plugin, uint8_t ch) {
        const std::string head = std::to_string(plugin) + ":data ";
        if (lines.empty() || lines.back().rfind(head, 0) != 0)
            lines.push_back(head);
        lines.back() += static_cast<char>(ch);
    }
};

struct Pattern {
    std::string text;
    int32_t flag = 0;   // 1: the plug-in's own tree
    int32_t result = 0; // what EscTreeProcess answers
};

class FakePlugin : public ZelObject<IClientMain, IClientReceive, IClientEscTree> {
public:
    FakePlugin(Journal& j, int index, std::string id, std::vector<Pattern> patterns)
        : j_(j), index_(index), id_(std::move(id)), patterns_(std::move(patterns)) {}

    bool enabled = true;
    std::string version = "1.0.0";
    // Members (by name) that answer with a failure, and patterns whose
    // reading fails (by 1-based index).
    std::set<std::string> failing;
    std::set<int> failingPattern;
    // Bytes delivered so far, in order.
    std::string received;
    // Run inside ReceiveData and EscTreeProcess, for calls back into the host.
    std::function<void(uint8_t)> onData;
    std::function<void()> onEsc;
    // Run after any other call has been written to the journal.
    std::function<void(const std::string&)> onNote;

    // IClientMain
    Status InitializeClass() noexcept override { return note("init"); }
    Status DestroyClass() noexcept override { return note("destroy"); }
    Status OnConnection() noexcept override { return note("connection"); }
    Status OnClose() noexcept override { return note("close"); }
    Status get_ClientReceive(IClientReceive** r) noexcept override {
        *r = this;
        addRef();
        return kOk;
    }
    Status get_ClientEscTree(IClientEscTree** r) noexcept override {
        if (failing.count("ClientEscTree"))
            return kFail;
        *r = this;
        addRef();
        return kOk;
    }
    Status SetClientParent(IClientParent**) noexcept override { return kOk; }
    Status CheckTimer() noexcept override { return note("check"); }
    Status get_Enabled(VBool* r) noexcept override {
        if (failing.count("Enabled"))
            return kFail;
        *r = toVBool(enabled);
        return kOk;
    }
    Status put_Enabled(VBool v) noexcept override {
        enabled = fromVBool(v);
        return kOk;
    }
    Status CanEnableDisable(VBool* r) noexcept override {
        *r = kTrue;
        return kOk;
    }
    Status PlugInDesc(std::string* r) noexcept override {
        *r = id_;
        return kOk;
    }
    Status PlugInID(std::string* r) noexcept override {
        if (failing.count("PlugInID"))
            return kFail;
        *r = id_;
        return kOk;
    }
    Status OnLogin() noexcept override { return note("login"); }
    Status OnLogOut() noexcept override { return note("logout"); }
    Status OnCommandAccepted() noexcept override { return note("cmdon"); }
    Status OnCommandHold() noexcept override { return note("cmdoff"); }
    Status PlugInVersion(std::string* r) noexcept override {
        *r = version;
        return kOk;
    }

    // IClientReceive
    Status ReceiveStart() noexcept override { return note("start"); }
    Status ReceiveEnd() noexcept override { return note("end"); }
    Status ReceiveData(uint8_t ch) noexcept override {
        j_.data(index_, ch);
        received += static_cast<char>(ch);
        if (onData)
            onData(ch);
        if (failing.count("ReceiveData"))
            return kFail;
        return kOk;
    }

    // IClientEscTree
    Status get_EscTreeCount(int16_t* r) noexcept override {
        *r = static_cast<int16_t>(patterns_.size());
        return kOk;
    }
    Status get_EscTreeCreateFlag(int16_t i, int32_t* r) noexcept override {
        *r = patterns_.at(static_cast<size_t>(i - 1)).flag;
        return kOk;
    }
    Status get_EscTreeString(int16_t i, std::string* r) noexcept override {
        if (failingPattern.count(i))
            return kFail;
        *r = patterns_.at(static_cast<size_t>(i - 1)).text;
        return kOk;
    }
    Status get_EscTreeDesc(int16_t i, std::string* r) noexcept override {
        *r = "desc" + std::to_string(i);
        return kOk;
    }
    Status EscTreeProcess(int16_t i, EscArgs* args, int32_t* r) noexcept override {
        std::string line = "esc " + std::to_string(i);
        for (size_t k = 0; k < args->size(); ++k)
            line += (k ? "," : " [") + (*args)[k];
        note(line + "]");
        if (onEsc)
            onEsc();
        *r = patterns_.at(static_cast<size_t>(i - 1)).result;
        return failing.count("EscTreeProcess") ? kFail : kOk;
    }

private:
    Status note(const std::string& what) {
        j_.add(index_, what);
        if (onNote)
            onNote(what);
        return failing.count(what) ? kFail : kOk;
    }

    Journal& j_;
    int index_;
    std::string id_;
    std::vector<Pattern> patterns_;
};

// The same plug-in with the host's shortcut: runs of bytes and views of the
// arguments, turned into the contract's calls (so the journal reads alike),
// and counted.
class FastFakePlugin : public FakePlugin, public IClientFastPath {
public:
    using FakePlugin::FakePlugin;
    int runs = 0;
    int viewCalls = 0;

    Status queryInterface(const Guid& iid, void** out) noexcept override {
        if (out && iid == IClientFastPath::iid) {
            *out = static_cast<IClientFastPath*>(this);
            FakePlugin::addRef();
            return kOk;
        }
        return FakePlugin::queryInterface(iid, out);
    }
    uint32_t addRef() noexcept override { return FakePlugin::addRef(); }
    uint32_t release() noexcept override { return FakePlugin::release(); }
    Status ReceiveRun(const uint8_t* bytes, size_t count) noexcept override {
        ++runs;
        Status status = kOk;
        for (size_t i = 0; i < count; ++i)
            if (failed(ReceiveData(bytes[i])))
                status = kFail;
        return status;
    }
    Status EscTreeProcessViews(int16_t i, const std::string_view* args, size_t count,
                               int32_t* r) noexcept override {
        ++viewCalls;
        EscArgs copy(args, args + count);
        return EscTreeProcess(i, &copy, r);
    }
};

// The session's side: sends, log and clock are recorded.
struct FakeServices : ReceiveServices {
    // Whether received bytes are logged, as the session keeps it; null
    // offers every byte to logReceivedByte.
    FakeServices() = default;
    explicit FakeServices(const bool* flag) : logFlag(flag) {}
    const bool* logFlag = nullptr;
    const bool* receivedBytesLogged() override { return logFlag; }
    std::vector<std::string> sent;
    std::string logged;
    std::vector<std::string> recognised;
    std::vector<std::string> statuses;
    int64_t now = 5000;
    void sendTermData(std::string& s) override { sent.push_back(s); }
    void logReceivedByte(uint8_t ch) override { logged += static_cast<char>(ch); }
    std::string clientVersion() override { return "1.2.196"; }
    int64_t monotonicMs() override { return now; }
    void setStatus(const std::string& t) override { statuses.push_back(t); }
    void escapeRecognised(std::string_view b) override {
        recognised.emplace_back(b);
        if (onRecognised)
            onRecognised(b);
    }
    // Run after an escape is noted, to make the note fail.
    std::function<void(std::string_view)> onRecognised;
};

// A session in small: the plug-in table, the services and the receive path.
struct Rig {
    explicit Rig(size_t heldCap = EscMatcher::kDefaultHeldCap, const bool* logFlag = nullptr)
        : services(logFlag), path(table, services, heldCap) {}
    Journal journal;
    PluginTable table;
    FakeServices services;
    std::vector<ZelPtr<FakePlugin>> fakes; // fakes[0] is plug-in 1
    ReceivePath path;

    FakePlugin& add(std::string id, std::vector<Pattern> patterns) {
        return add(
            makeObject<FakePlugin>(journal, table.count() + 1, std::move(id), std::move(patterns)));
    }
    // A plug-in that offers the host's shortcut.
    FastFakePlugin& addFast(std::string id, std::vector<Pattern> patterns) {
        auto p = makeObject<FastFakePlugin>(journal, table.count() + 1, std::move(id),
                                            std::move(patterns));
        add(ZelPtr<FakePlugin>(p.get()));
        return *p.get();
    }
    FakePlugin& add(ZelPtr<FakePlugin> p) {
        const int i = table.add(ZelPtr<IClientMain>(p.get()));
        p->get_ClientReceive(table.at(i).receiver.put());
        table.at(i).receiverRun = table.at(i).receiver.query<IClientFastPath>();
        fakes.push_back(p);
        return *p.get();
    }
    FakePlugin& plugin(int i) { return *fakes.at(static_cast<size_t>(i - 1)).get(); }
    std::vector<EscBuildIssue> start() {
        auto issues = path.BuildEscTrees();
        path.ResetEscMatch(true);
        journal.lines.clear();
        return issues;
    }
    std::vector<std::string> take() { return std::exchange(journal.lines, {}); }
};

// The same plug-ins in the program's session on a manual clock, for what
// happens as time passes: the session's receive timer ticks every second
// from the start (clock time 0).
struct SessionRig {
    Journal journal;
    zeltest::ManualClock clock;
    std::vector<ZelPtr<FakePlugin>> fakes; // fakes[0] is plug-in 1
    std::unique_ptr<zeltest::CoreSession> core;

    FakePlugin& add(std::string id, std::vector<Pattern> patterns) {
        fakes.push_back(makeObject<FakePlugin>(journal, static_cast<int>(fakes.size()) + 1,
                                               std::move(id), std::move(patterns)));
        return *fakes.back().get();
    }
    FakePlugin& plugin(int i) { return *fakes.at(static_cast<size_t>(i - 1)).get(); }
    void start() {
        std::vector<ZelPtr<IClientMain>> plugins;
        for (const ZelPtr<FakePlugin>& p : fakes)
            plugins.emplace_back(p.get());
        core = std::make_unique<zeltest::CoreSession>(clock, std::move(plugins));
        journal.lines.clear();
    }
    ReceivePath& path() { return (*core)->receivePath(); }
    void chunk(std::string_view bytes) { core->chunk(bytes); }
    std::vector<std::string> take() { return std::exchange(journal.lines, {}); }
};

// The terminal's cursor patterns used by several tests.
inline std::vector<Pattern> cursorPatterns() {
    return {{"<27>[{N};{N}H"}, {"<ESC>[H"}, {"<27>[{N}A"}, {"<27>[A"}};
}

} // namespace escfake
