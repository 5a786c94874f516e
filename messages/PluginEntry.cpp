// The library's factory: the one creatable class "clsMsg".
#include "messages/clsMsg.h"
#include "plugin-interfaces/plugin_entry.h"

// Any other class name answers kNoInterface, and when the caller gave somewhere to put the object,
// a null pointer is left there.
extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "clsMsg"))
        return zel::createAs<zel::msg::clsMsg>(iid, out);
    if (out)
        *out = nullptr;
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
