// A plug-in that takes every byte and does nothing with it, for measuring
// the receive path alone.
#include "plugin_entry.h"

#include <cstring>

namespace {

using namespace zel;

class NullPlugin : public ZelObject<IClientMain, IClientReceive, IClientEscTree> {
public:
    Status InitializeClass() noexcept override { return kOk; }
    Status DestroyClass() noexcept override {
        parent_.reset();
        return kOk;
    }
    Status OnConnection() noexcept override { return kOk; }
    Status OnClose() noexcept override { return kOk; }
    Status get_ClientReceive(IClientReceive** result) noexcept override {
        *result = this;
        addRef();
        return kOk;
    }
    Status get_ClientEscTree(IClientEscTree** result) noexcept override {
        *result = this;
        addRef();
        return kOk;
    }
    Status SetClientParent(IClientParent** oParent) noexcept override {
        parent_ = ZelPtr<IClientParent>(oParent ? *oParent : nullptr);
        return kOk;
    }
    Status CheckTimer() noexcept override { return kOk; }
    Status get_Enabled(VBool* result) noexcept override {
        *result = kTrue;
        return kOk;
    }
    Status put_Enabled(VBool) noexcept override { return kOk; }
    Status CanEnableDisable(VBool* result) noexcept override {
        *result = kFalse;
        return kOk;
    }
    Status PlugInDesc(std::string* result) noexcept override {
        *result = "Null";
        return kOk;
    }
    Status PlugInID(std::string* result) noexcept override {
        *result = "NULL";
        return kOk;
    }
    Status OnLogin() noexcept override { return kOk; }
    Status OnLogOut() noexcept override { return kOk; }
    Status OnCommandAccepted() noexcept override { return kOk; }
    Status OnCommandHold() noexcept override { return kOk; }
    Status PlugInVersion(std::string* result) noexcept override {
        *result = "1.0.0";
        return kOk;
    }

    Status ReceiveStart() noexcept override { return kOk; }
    Status ReceiveEnd() noexcept override { return kOk; }
    Status ReceiveData(uint8_t) noexcept override { return kOk; }

    Status get_EscTreeCount(int16_t* result) noexcept override {
        *result = 0;
        return kOk;
    }
    Status get_EscTreeCreateFlag(int16_t, int32_t* result) noexcept override {
        *result = 0;
        return kOk;
    }
    Status get_EscTreeString(int16_t, std::string* result) noexcept override {
        result->clear();
        return kOk;
    }
    Status get_EscTreeDesc(int16_t, std::string* result) noexcept override {
        result->clear();
        return kOk;
    }
    Status EscTreeProcess(int16_t, EscArgs*, int32_t* result) noexcept override {
        *result = 0;
        return kOk;
    }

private:
    ZelPtr<IClientParent> parent_;
};

} // namespace

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (className && std::strcmp(className, "clsNull") == 0)
        return zel::createAs<NullPlugin>(iid, out);
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
