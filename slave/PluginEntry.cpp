// The library's factory: the one creatable class "clsSpooler".
#include "clsSpooler.h"
#include "plugin_entry.h"

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "clsSpooler"))
        return zel::createAs<slave::clsSpooler>(iid, out);
    if (out)
        *out = nullptr;
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
