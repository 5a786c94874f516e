// A plug-in that takes every byte and does nothing with it, for measuring
// the receive path alone.
#include "plugin-interfaces/plugin_entry.h"
#include "testsupport/QuietPlugin.h"

namespace {

using namespace zel;

class NullPlugin : public zeltest::QuietPlugin {
public:
    NullPlugin() : QuietPlugin("NULL", "Null") {}
    Status DestroyClass() noexcept override {
        parent_.reset();
        return kOk;
    }
    Status SetClientParent(IClientParent** oParent) noexcept override {
        parent_ = ZelPtr<IClientParent>(oParent ? *oParent : nullptr);
        return kOk;
    }

private:
    ZelPtr<IClientParent> parent_;
};

} // namespace

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "clsNull"))
        return zel::createAs<NullPlugin>(iid, out);
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
