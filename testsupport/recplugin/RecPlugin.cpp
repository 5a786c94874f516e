// A recording plug-in for tests: it writes every call it receives, in order,
// to a journal file, and behaves as a script file tells it.
//
// Environment:
//   ZEL_RECPLUGIN_JOURNAL  file that receives one line per call (appended)
//   ZEL_RECPLUGIN_SCRIPT   optional script file (see below)
//
// Instances are numbered 1, 2, ... in creation order; the numbering starts
// again whenever the journal file named by the environment changes, so each
// test that uses a fresh journal file sees fresh numbers.
//
// Journal lines: "<n> <member>[ <detail>]", for example
//   "2 Created clsRecorder", "2 SetClientParent", "2 put_Enabled 0",
//   "2 ReceiveData 65", "2 EscTreeProcess 1 [12|5]", "2 Destroyed";
// calls back into the host appear as "2 > CloseConnection" before and
// "2 < CloseConnection <status>[ <text>]" after the call.
//
// Script lines: "<n|*> <directive> [arguments]" ("#" starts a comment):
//   id TEXT | desc TEXT | version TEXT     identity answers
//   switchable 0|1                         CanEnableDisable (default 1)
//   enabled 0|1                            starting Enabled (default 1)
//   ignore-enabled-writes                  put_Enabled succeeds, changes nothing
//   fail MEMBER                            MEMBER returns a failure status;
//                                          "fail Create" makes creation fail
//   pattern FLAG TEXT                      one escape pattern (1-based, in order)
//   process-result INDEX VALUE             EscTreeProcess result (default 0)
//   on MEMBER[#k] CALL [ARG]               after MEMBER (only its k-th call
//                                          with #k) call IClientParent CALL:
//                                          SendString, SendByte, CloseConnection,
//                                          SendBreak, WriteLog, ConnectionName,
//                                          IniFile or SendCommand
// Classes: clsRecorder (all three plug-in interfaces) and clsNoReceive (the
// same object refusing IClientReceive).
#include "plugin-interfaces/plugin_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zel;

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int nextInstanceNumber() {
    static std::string lastJournal;
    static int counter = 0;
    const std::string journal = envOr("ZEL_RECPLUGIN_JOURNAL");
    if (journal != lastJournal) {
        lastJournal = journal;
        counter = 0;
    }
    return ++counter;
}

void writeJournal(const std::string& line) {
    const std::string path = envOr("ZEL_RECPLUGIN_JOURNAL");
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

struct Pattern {
    std::string text;
    int32_t flag = 0;
};

struct ParentCall {
    std::string call;
    std::string arg;
};

struct Script {
    std::string id = "REC";
    std::string desc = "Recorder";
    std::string version = "1.0.0";
    bool switchable = true;
    bool enabled = true;
    bool ignoreEnabledWrites = false;
    std::set<std::string> failing;
    std::vector<Pattern> patterns;
    std::map<int, int32_t> processResults;
    // key: member name, or member name + "#" + occurrence
    std::multimap<std::string, ParentCall> onCall;
};

std::string restOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    return rest;
}

Script loadScript(int instance) {
    Script s;
    std::ifstream in(envOr("ZEL_RECPLUGIN_SCRIPT"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string who, directive;
        if (!(ls >> who >> directive) || who[0] == '#')
            continue;
        if (who != "*" && who != std::to_string(instance))
            continue;
        if (directive == "id")
            s.id = restOfLine(ls);
        else if (directive == "desc")
            s.desc = restOfLine(ls);
        else if (directive == "version")
            s.version = restOfLine(ls);
        else if (directive == "switchable")
            s.switchable = restOfLine(ls) == "1";
        else if (directive == "enabled")
            s.enabled = restOfLine(ls) == "1";
        else if (directive == "ignore-enabled-writes")
            s.ignoreEnabledWrites = true;
        else if (directive == "fail")
            s.failing.insert(restOfLine(ls));
        else if (directive == "pattern") {
            Pattern p;
            ls >> p.flag;
            p.text = restOfLine(ls);
            s.patterns.push_back(p);
        } else if (directive == "process-result") {
            int index = 0;
            int32_t value = 0;
            ls >> index >> value;
            s.processResults[index] = value;
        } else if (directive == "on") {
            std::string member;
            ParentCall pc;
            ls >> member >> pc.call;
            pc.arg = restOfLine(ls);
            s.onCall.emplace(member, pc);
        }
    }
    return s;
}

class Recorder : public ZelObject<IClientMain, IClientReceive, IClientEscTree> {
public:
    explicit Recorder(bool offersReceive, const char* className)
        : n_(nextInstanceNumber()), script_(loadScript(n_)), offersReceive_(offersReceive),
          enabled_(script_.enabled) {
        if (script_.failing.count("Create")) {
            log("CreateFailed " + std::string(className));
            throw std::runtime_error("scripted creation failure");
        }
        log("Created " + std::string(className));
    }
    ~Recorder() override { log("Destroyed"); }

    Status queryInterface(const Guid& iid, void** out) noexcept override {
        if (!offersReceive_ && iid == IClientReceive::iid) {
            if (out)
                *out = nullptr;
            return kNoInterface;
        }
        return ZelObject::queryInterface(iid, out);
    }

    // ---- IClientMain
    Status InitializeClass() noexcept override { return step("InitializeClass"); }
    Status DestroyClass() noexcept override {
        Status st = step("DestroyClass");
        parent_.reset();
        return st;
    }
    Status OnConnection() noexcept override { return step("OnConnection"); }
    Status OnClose() noexcept override { return step("OnClose"); }
    Status get_ClientReceive(IClientReceive** result) noexcept override {
        Status st = step("get_ClientReceive");
        if (failed(st) || !result)
            return failed(st) ? st : kPointer;
        *result = static_cast<IClientReceive*>(this);
        addRef();
        return kOk;
    }
    Status get_ClientEscTree(IClientEscTree** result) noexcept override {
        Status st = step("get_ClientEscTree");
        if (failed(st) || !result)
            return failed(st) ? st : kPointer;
        *result = static_cast<IClientEscTree*>(this);
        addRef();
        return kOk;
    }
    Status SetClientParent(IClientParent** oParent) noexcept override {
        // Keep the parent before acting, so that a scripted call-back can use it.
        parent_ = ZelPtr<IClientParent>(oParent ? *oParent : nullptr);
        return step("SetClientParent");
    }
    Status CheckTimer() noexcept override { return step("CheckTimer"); }
    Status get_Enabled(VBool* result) noexcept override {
        Status st = step("get_Enabled");
        if (succeeded(st) && result)
            *result = toVBool(enabled_);
        return st;
    }
    Status put_Enabled(VBool RHS) noexcept override {
        Status st = step("put_Enabled", std::to_string(RHS));
        if (succeeded(st) && !script_.ignoreEnabledWrites)
            enabled_ = fromVBool(RHS);
        return st;
    }
    Status CanEnableDisable(VBool* result) noexcept override {
        return answer("CanEnableDisable", result, toVBool(script_.switchable));
    }
    Status PlugInDesc(std::string* result) noexcept override {
        return answer("PlugInDesc", result, script_.desc);
    }
    Status PlugInID(std::string* result) noexcept override {
        return answer("PlugInID", result, script_.id);
    }
    Status OnLogin() noexcept override { return step("OnLogin"); }
    Status OnLogOut() noexcept override { return step("OnLogOut"); }
    Status OnCommandAccepted() noexcept override { return step("OnCommandAccepted"); }
    Status OnCommandHold() noexcept override { return step("OnCommandHold"); }
    Status PlugInVersion(std::string* result) noexcept override {
        return answer("PlugInVersion", result, script_.version);
    }

    // ---- IClientReceive
    Status ReceiveStart() noexcept override { return step("ReceiveStart"); }
    Status ReceiveEnd() noexcept override { return step("ReceiveEnd"); }
    Status ReceiveData(uint8_t Ch) noexcept override {
        return step("ReceiveData", std::to_string(Ch));
    }

    // ---- IClientEscTree
    Status get_EscTreeCount(int16_t* result) noexcept override {
        return answer("get_EscTreeCount", result, static_cast<int16_t>(script_.patterns.size()));
    }
    Status get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept override {
        const Pattern* p = pattern(Index);
        return answer("get_EscTreeCreateFlag", result, p ? p->flag : 0, std::to_string(Index));
    }
    Status get_EscTreeString(int16_t Index, std::string* result) noexcept override {
        const Pattern* p = pattern(Index);
        return answer("get_EscTreeString", result, p ? p->text : "", std::to_string(Index));
    }
    Status get_EscTreeDesc(int16_t Index, std::string* result) noexcept override {
        return answer("get_EscTreeDesc", result, "pattern " + std::to_string(Index),
                      std::to_string(Index));
    }
    Status EscTreeProcess(int16_t Index, EscArgs* aEscArg, int32_t* result) noexcept override {
        std::string args;
        if (aEscArg) {
            for (size_t i = 1; i < aEscArg->size(); ++i)
                args += (i > 1 ? "|" : "") + (*aEscArg)[i];
        }
        auto it = script_.processResults.find(Index);
        return answer("EscTreeProcess", result, it == script_.processResults.end() ? 0 : it->second,
                      std::to_string(Index) + " [" + args + "]");
    }

private:
    void log(const std::string& what) { writeJournal(std::to_string(n_) + " " + what); }

    const Pattern* pattern(int16_t index) const {
        if (index < 1 || static_cast<size_t>(index) > script_.patterns.size())
            return nullptr;
        return &script_.patterns[static_cast<size_t>(index) - 1];
    }

    // Journals the member, runs its scripted call-backs and returns its status.
    Status step(const std::string& member, const std::string& detail = "") {
        log(detail.empty() ? member : member + " " + detail);
        const int occurrence = ++calls_[member];
        runCallbacks(member);
        runCallbacks(member + "#" + std::to_string(occurrence));
        return script_.failing.count(member) ? kFail : kOk;
    }

    template <class T, class V>
    Status answer(const std::string& member, T* result, const V& value,
                  const std::string& detail = "") {
        Status st = step(member, detail);
        if (succeeded(st) && result)
            *result = value;
        return st;
    }

    void runCallbacks(const std::string& key) {
        auto range = script_.onCall.equal_range(key);
        std::vector<ParentCall> calls;
        for (auto it = range.first; it != range.second; ++it)
            calls.push_back(it->second);
        for (const ParentCall& pc : calls)
            callParent(pc);
    }

    void callParent(const ParentCall& pc) {
        // Hold our own reference to the parent during the call: the host may
        // run DestroyClass (which drops parent_) inside it.
        ZelPtr<IClientParent> parent = parent_;
        if (!parent) {
            log("> " + pc.call + " (no parent)");
            return;
        }
        log("> " + pc.call);
        std::string text;
        Status st = kInvalidArg;
        if (pc.call == "SendString")
            st = parent->SendString(pc.arg);
        else if (pc.call == "SendByte")
            st = parent->SendByte(static_cast<uint8_t>(std::atoi(pc.arg.c_str())));
        else if (pc.call == "CloseConnection")
            st = parent->CloseConnection();
        else if (pc.call == "SendBreak")
            st = parent->SendBreak();
        else if (pc.call == "WriteLog")
            st = parent->WriteLog(pc.arg);
        else if (pc.call == "ConnectionName")
            st = parent->get_ConnectionName(&text);
        else if (pc.call == "IniFile")
            st = parent->get_IniFile(&text);
        else if (pc.call == "SendCommand")
            st = parent->SendCommand(pc.arg);
        log("< " + pc.call + " " + std::to_string(st) + (text.empty() ? "" : " " + text));
    }

    const int n_;
    const Script script_;
    const bool offersReceive_;
    bool enabled_;
    std::map<std::string, int> calls_;
    ZelPtr<IClientParent> parent_;
};

class NoReceive : public Recorder {
public:
    NoReceive() : Recorder(false, "clsNoReceive") {}
};

class FullRecorder : public Recorder {
public:
    FullRecorder() : Recorder(true, "clsRecorder") {}
};

} // namespace

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "clsRecorder"))
        return zel::createAs<FullRecorder>(iid, out);
    if (zel::isClassName(className, "clsNoReceive"))
        return zel::createAs<NoReceive>(iid, out);
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
