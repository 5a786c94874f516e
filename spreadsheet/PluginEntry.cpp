// The library's factory: the one creatable class "cExcel".
#include "plugin-interfaces/plugin_entry.h"
#include "spreadsheet/cExcel.h"

// Only the name cExcel creates an object. Any other name sets *out to null when out is given and
// returns kNoInterface.
extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "cExcel"))
        return zel::createAs<zel::sheet::cExcel>(iid, out);
    if (out)
        *out = nullptr;
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
