// A plug-in library built against another contract version: it exports an
// ABI tag that does not match, so the loader must refuse it before creating
// anything.
#include "plugin-interfaces/plugin_entry.h"

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char*, const zel::Guid*, void** out) {
    if (out)
        *out = nullptr;
    return zel::kFail;
}

extern "C" ZEL_EXPORT const char* zelAbiTag() {
    return "zelcltsupt/0;gcc-cxx11abi=1";
}
