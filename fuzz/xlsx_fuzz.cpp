// Workbook packages through the reader. The input holds the package's
// parts, separated by lines of "@@": the workbook, the first sheet, the
// shared strings, the styles and the second sheet; the relationships and
// content types around them are fixed, so that the fuzzer reaches the
// parts' own reading rather than the zip layer (damaged zips are in the
// unit tests). Checks: reading ends with a verdict; a package read whole,
// written back and read again holds the same sheets, cells and names. The
// packages are written in a private folder of this run under $TMPDIR,
// which goes however the run ends.
#include "fuzz/RunFolder.h"
#include "platform/workbook/Workbook.h"

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zel::workbook;

void check(bool ok) {
    if (!ok)
        std::abort();
}

const char* kTypes = "<?xml version=\"1.0\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
const char* kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
const char* kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"x/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
    "</Relationships>";

// The run's folder, made once before the first input.
std::string gFolder;

void add(zip_t* z, const char* name, const std::string& data) {
    // libzip takes the copy only when it holds something.
    void* copy = data.empty() ? nullptr : std::malloc(data.size());
    if (copy)
        std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    if (zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0)
        zip_source_free(src);
}

bool sameContent(const Workbook& a, const Workbook& b) {
    if (a.sheetCount() != b.sheetCount() || a.names().size() != b.names().size())
        return false;
    for (size_t i = 0; i < a.sheetCount(); ++i) {
        const Worksheet& x = a.sheet(i);
        const Worksheet& y = b.sheet(i);
        if (x.name() != y.name() || x.cellCount() != y.cellCount())
            return false;
        bool same = true;
        x.forEachCell([&](CellRef at, const Worksheet::CellView&) {
            same = same && x.cell(at) == y.cell(at);
        });
        if (!same)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = zelfuzz::makeRunFolder("xlsx-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0;;) {
        const size_t sep = input.find("\n@@\n", at);
        parts.back() = input.substr(at, sep == std::string::npos ? std::string::npos : sep - at);
        if (sep == std::string::npos || parts.size() == 5)
            break;
        parts.emplace_back();
        at = sep + 4;
    }
    const std::string path = gFolder + "/input.xlsx";
    unlink(path.c_str());
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    check(z != nullptr);
    add(z, "[Content_Types].xml", kTypes);
    add(z, "_rels/.rels", kRootRels);
    add(z, "xl/_rels/workbook.xml.rels", kWorkbookRels);
    const char* names[] = {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                           "xl/styles.xml", "xl/worksheets/sheet2.xml"};
    for (size_t i = 0; i < parts.size(); ++i)
        add(z, names[i], parts[i]);
    check(zip_close(z) == 0);

    const ReadVerdict v = Workbook::inspect(path);
    check(v.readable || !v.error.empty());
    OpenResult opened = Workbook::open(path);
    check(static_cast<bool>(opened.workbook) == v.readable);
    if (!opened.workbook || !v.keptWhole())
        return 0;
    const std::string copy = gFolder + "/copy.xlsx";
    unlink(copy.c_str());
    const SaveResult saved = opened.workbook->saveAs(copy);
    check(saved.ok && saved.path == copy);
    OpenResult again = Workbook::open(copy);
    check(again.workbook && sameContent(*opened.workbook, *again.workbook));
    check(Workbook::inspect(copy).keptWhole());
    return 0;
}
