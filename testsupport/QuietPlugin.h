// A plug-in that answers every member of the contract and does nothing:
// no patterns, switched on, not switchable. Tests, benchmarks and fuzz
// targets derive from it and override only what they look at.
#pragma once

#include "plugin-interfaces/PlugInBase.h"

#include <string>
#include <utility>

namespace zeltest {

// get_ClientReceive and get_ClientEscTree hand out this same object, so a derived class that
// overrides ReceiveData or the escape-tree members is reached through those pointers too.
class QuietPlugin : public zel::PlugInBase<> {
public:
    using Status = zel::Status;

    // Derived classes pass their own identity, as RecordingTerminal passes "TERM" and "Terminal";
    // PlugInVersion stays "1.0.0" whatever is given here.
    QuietPlugin(std::string id = "QUIET", std::string desc = "Quiet")
        : id_(std::move(id)), desc_(std::move(desc)) {}

    // IClientMain
    Status InitializeClass() noexcept override { return zel::kOk; }
    Status DestroyClass() noexcept override { return zel::kOk; }
    Status OnConnection() noexcept override { return zel::kOk; }
    Status OnClose() noexcept override { return zel::kOk; }
    // The result is this object itself, with one reference added for the pointer handed out;
    // result must not be null, since it is written without a check.
    Status get_ClientReceive(zel::IClientReceive** result) noexcept override {
        *result = this;
        addRef();
        return zel::kOk;
    }
    Status get_ClientEscTree(zel::IClientEscTree** result) noexcept override {
        *result = this;
        addRef();
        return zel::kOk;
    }
    Status SetClientParent(zel::IClientParent**) noexcept override { return zel::kOk; }
    Status get_Enabled(zel::VBool* result) noexcept override {
        *result = zel::kTrue;
        return zel::kOk;
    }
    // The value is dropped, so get_Enabled keeps answering true after any write.
    Status put_Enabled(zel::VBool) noexcept override { return zel::kOk; }
    Status CanEnableDisable(zel::VBool* result) noexcept override {
        *result = zel::kFalse;
        return zel::kOk;
    }
    Status PlugInDesc(std::string* result) noexcept override {
        *result = desc_;
        return zel::kOk;
    }
    Status PlugInID(std::string* result) noexcept override {
        *result = id_;
        return zel::kOk;
    }
    Status OnLogOut() noexcept override { return zel::kOk; }
    Status PlugInVersion(std::string* result) noexcept override {
        *result = "1.0.0";
        return zel::kOk;
    }

    // IClientReceive
    Status ReceiveData(uint8_t) noexcept override { return zel::kOk; }

    // IClientEscTree
    Status get_EscTreeCount(int16_t* result) noexcept override {
        *result = 0;
        return zel::kOk;
    }
    Status get_EscTreeCreateFlag(int16_t, int32_t* result) noexcept override {
        *result = 0;
        return zel::kOk;
    }
    Status get_EscTreeString(int16_t, std::string* result) noexcept override {
        result->clear();
        return zel::kOk;
    }
    Status get_EscTreeDesc(int16_t, std::string* result) noexcept override {
        result->clear();
        return zel::kOk;
    }
    Status EscTreeProcess(int16_t, zel::EscArgs*, int32_t* result) noexcept override {
        *result = 0;
        return zel::kOk;
    }

private:
    // Fixed at construction and copied out on each PlugInID or PlugInDesc call.
    std::string id_;
    std::string desc_;
};

} // namespace zeltest
