// The library's factory: the one creatable class "clsFormSpool".
#include "formprint/clsFormSpool.h"
#include "plugin-interfaces/plugin_entry.h"

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "clsFormSpool"))
        return zel::createAs<zel::formprint::clsFormSpool>(iid, out);
    // For any other class name, a given out pointer is cleared to null so the caller holds no
    // stale value, then kNoInterface is returned.
    if (out)
        *out = nullptr;
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
