// The program's own session around plug-in objects a test made itself, for
// tests and fuzz targets that feed host bytes through the real receive path
// and let time pass: the escape trees, the matcher, the built-in commands
// and the receive timer with its one-second tick are the program's.
#pragma once

#include "host/core/SendPath.h"
#include "host/core/Session.h"
#include "plugin-interfaces/zelcltsupt.h"
#include "testsupport/TempFolder.h"

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zeltest {

// A plug-in the test made and set up itself (its own parent, its
// InitializeClass), as one of a session's plug-ins: every call the session
// makes on IClientMain reaches it, except the set-up and the end, which the
// test makes (SetClientParent, InitializeClass, DestroyClass). Its receiver
// and escape tree are its own.
class AdoptedPlugin final : public zel::ZelObject<zel::IClientMain> {
public:
    using Status = zel::Status;

    explicit AdoptedPlugin(zel::IClientMain* plugin) : p_(plugin) {}

    Status InitializeClass() noexcept override { return zel::kOk; }
    Status DestroyClass() noexcept override { return zel::kOk; }
    Status SetClientParent(zel::IClientParent**) noexcept override { return zel::kOk; }

    Status OnConnection() noexcept override { return p_->OnConnection(); }
    Status OnClose() noexcept override { return p_->OnClose(); }
    Status get_ClientReceive(zel::IClientReceive** r) noexcept override {
        return p_->get_ClientReceive(r);
    }
    Status get_ClientEscTree(zel::IClientEscTree** r) noexcept override {
        return p_->get_ClientEscTree(r);
    }
    Status CheckTimer() noexcept override { return p_->CheckTimer(); }
    Status get_Enabled(zel::VBool* r) noexcept override { return p_->get_Enabled(r); }
    Status put_Enabled(zel::VBool v) noexcept override { return p_->put_Enabled(v); }
    Status CanEnableDisable(zel::VBool* r) noexcept override { return p_->CanEnableDisable(r); }
    Status PlugInDesc(std::string* r) noexcept override { return p_->PlugInDesc(r); }
    Status PlugInID(std::string* r) noexcept override { return p_->PlugInID(r); }
    Status OnLogin() noexcept override { return p_->OnLogin(); }
    Status OnLogOut() noexcept override { return p_->OnLogOut(); }
    Status OnCommandAccepted() noexcept override { return p_->OnCommandAccepted(); }
    Status OnCommandHold() noexcept override { return p_->OnCommandHold(); }
    Status PlugInVersion(std::string* r) noexcept override { return p_->PlugInVersion(r); }

private:
    zel::ZelPtr<zel::IClientMain> p_;
};

inline zel::ZelPtr<zel::IClientMain> adopted(zel::IClientMain* plugin) {
    return zel::ZelPtr<zel::IClientMain>(new AdoptedPlugin(plugin));
}

// A session of the program on `clock` holding `plugins` as plug-ins 1, 2,
// ... in load order; the session gives each its parent and its
// InitializeClass as at start-up (wrap one in AdoptedPlugin to keep the
// test's own). Its term.ini, in a folder of its own (or in `folder`), lists
// them and nothing else: the profile attempts no connection. The session's
// timers run on the clock, the receive timer ticking every second from the
// start. It counts as connected, and what it sends the host is kept in
// `sent`, one entry per chunk; `heldBack` stands for a connection whose
// output has not drained.
class CoreSession : private zel::ITransportSink {
public:
    CoreSession(zel::Clock& clock, std::vector<zel::ZelPtr<zel::IClientMain>> plugins,
                const std::string& folder = {})
        : plugins_(std::move(plugins)),
          session_(clock, [this](const std::string& progId) { return create(progId); }) {
        if (folder.empty())
            own_ = std::make_unique<TempFolder>("zelcore");
        const std::string dir = folder.empty() ? own_->path() : folder;
        const std::string ini = dir + "/term.ini";
        {
            std::ofstream out(ini, std::ios::trunc);
            out << "[AddIn]\n";
            for (size_t i = 0; i < plugins_.size(); ++i)
                out << i + 1 << "=test.P" << i + 1 << "\n";
            out << "[Core]\nConnectType=0\n";
        }
        session_.setTransport(this);
        session_.start("Core", ini);
        session_.setConnected(true);
    }
    CoreSession(const CoreSession&) = delete;
    CoreSession& operator=(const CoreSession&) = delete;

    zel::Session& operator*() { return session_; }
    zel::Session* operator->() { return &session_; }

    // One received chunk, inside the receiving bracket, as a transport
    // hands it on.
    void chunk(std::string_view bytes) {
        session_.setReceiving(true);
        session_.receiveTermBytes(bytes);
        session_.setReceiving(false);
    }
    std::string_view heldBytes() { return session_.receivePath().heldBytes(); }
    // Everything sent so far as one text.
    std::string sentText() const {
        std::string all;
        for (const std::string& s : sent)
            all += s;
        return all;
    }

    std::vector<std::string> sent;
    bool heldBack = false;

private:
    zel::ZelPtr<zel::IClientMain> create(const std::string& progId) {
        const size_t n = std::stoul(progId.substr(progId.find('P') + 1));
        return n >= 1 && n <= plugins_.size() ? plugins_[n - 1] : nullptr;
    }
    // zel::ITransportSink
    bool connected() const override { return true; }
    void sendData(std::string_view bytes) override { sent.emplace_back(bytes); }
    void sendBreak() override {}
    bool readingHeldBack() const override { return heldBack; }

    std::unique_ptr<TempFolder> own_; // term.ini's folder unless one was given
    std::vector<zel::ZelPtr<zel::IClientMain>> plugins_;
    zel::Session session_;
};

} // namespace zeltest
