// Workbook definitions from the host: the bytes as a definition file
// through the interpreter into the workbook model, merge blocks included,
// without saving. Host-named files map into a private folder of this run
// (which holds only the definition and the blocks' temporary files).
#include "spreadsheet/WorkbookDefinition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& folder() {
    static const std::string path = [] {
        std::string tmpl = "/tmp/definition-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        // The blocks' temporary files go there too.
        setenv("TMPDIR", tmpl.c_str(), 1);
        std::atexit([] {
            const std::string def = folder() + "/def.xml";
            std::remove(def.c_str());
            rmdir(folder().c_str());
        });
        return tmpl;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder() + "/def.xml";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto map = [](const std::string& host) {
        if (host.size() > 3 && host.rfind("C:\\", 0) == 0 &&
            host.find_first_of("/\\", 3) == std::string::npos)
            return zel::HostPathMapper::Result{true, folder() + "/" + host.substr(3), {}};
        return zel::HostPathMapper::Result{false, {}, "refused"};
    };
    zel::sheet::BuiltWorkbook built = zel::sheet::BuildWorkbookFromDefinition(path, map);
    if (built.book)
        (void)built.book->takeNotices();
    return 0;
}
