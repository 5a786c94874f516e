// Workbook definitions from the host: the bytes as a definition file
// through the interpreter into the workbook model, merge blocks included;
// the workbook made is saved, and every part of the package must be
// well-formed XML. Host-named files map into a private folder of this run
// under $TMPDIR (which holds only the definition, the saved workbook and
// the blocks' temporary files, and goes however the run ends).
#include "fuzz/RunFolder.h"
#include "platform/workbook/tests/PackageXmlCheck.h"
#include "spreadsheet/WorkbookDefinition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The run's folder, made once before the first input.
const char* gFolder = "";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = zelfuzz::makeRunFolder("definition-fuzz");
    // The blocks' temporary files go there too.
    setenv("TMPDIR", gFolder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = std::string(gFolder) + "/def.xml";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto map = [](const std::string& host) {
        if (host.size() > 3 && host.rfind("C:\\", 0) == 0 &&
            host.find_first_of("/\\", 3) == std::string::npos)
            return zel::HostPathMapper::Result{
                true, std::string(gFolder) + "/" + host.substr(3), {}};
        return zel::HostPathMapper::Result{false, {}, "refused"};
    };
    zel::sheet::BuiltWorkbook built = zel::sheet::BuildWorkbookFromDefinition(path, map);
    if (!built.book)
        return 0;
    (void)built.book->takeNotices();
    // Saving a workbook of many cells takes long and adds nothing to what
    // the names and texts of a small one reach.
    if (built.book->cellsHeld() > 5000)
        return 0;
    const std::string saved = std::string(gFolder) + "/saved.xlsx";
    std::remove(saved.c_str());
    const zel::workbook::SaveResult r = built.book->saveAs(saved);
    if (r.ok) {
        const std::string fault = workbooktest::packageXmlFault(r.path);
        if (!fault.empty()) {
            std::fprintf(stderr, "a saved package is not well-formed: %s\n", fault.c_str());
            std::abort();
        }
        std::remove(r.path.c_str());
    }
    return 0;
}
