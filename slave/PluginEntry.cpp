// The library's factory: the one creatable class "clsSpooler".
#include "plugin-interfaces/plugin_entry.h"
#include "slave/clsSpooler.h"

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    // Only this class name is served; createAs is given the requested interface id.
    if (zel::isClassName(className, "clsSpooler"))
        return zel::createAs<zel::slave::clsSpooler>(iid, out);
    // Any other name clears out, when given, and reports kNoInterface.
    if (out)
        *out = nullptr;
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
