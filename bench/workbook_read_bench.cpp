// What reading a workbook package costs when the package is made to ask
// for much: small files whose parts unpack to many elements, and files
// just within the reader's bounds (the most such a file can still ask).
// Nothing is asserted.
//
// Each package is written to a temporary folder (its parts made as they are
// compressed, so that the bench itself stays small). Then, each in a
// process of its own so that its peak memory is its own, the workbook layer
//   - opens it (the cells go into a workbook), and
//   - judges it (what a save over it reads first: cells counted, not kept).
// Printed for each: the file's size, the time and peak resident memory of
// each process, the memory as a multiple of a small ordinary workbook's
// read the same way in the same run, and what the layer made of the file.
//
// Usage: workbook_read_bench [case...]   (default: every case)
//        workbook_read_bench --open|--judge FILE   (one read, run by the bench)
#include "bench/ChildRun.h"
#include "platform/workbook/Workbook.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A part made as it is read: a head, `count` units, a tail.
struct Stream {
    std::string head;
    uint64_t count = 0;
    std::function<std::string(uint64_t)> unit;
    std::string tail;

    // Reading state.
    uint64_t next = 0;
    int stage = 0; // 0 head, 1 units, 2 tail, 3 done
    std::string pending;
    size_t pendingAt = 0;

    uint64_t size() const {
        uint64_t n = head.size() + tail.size();
        for (uint64_t i = 0; i < count; ++i)
            n += unit(i).size();
        return n;
    }

    size_t read(char* out, size_t len) {
        size_t done = 0;
        while (done < len) {
            if (pendingAt == pending.size()) {
                pendingAt = 0;
                pending.clear();
                if (stage == 0) {
                    pending = head;
                    stage = 1;
                } else if (stage == 1) {
                    // Many units at once, so that the zip layer sees large reads.
                    for (int k = 0; k < 4096 && next < count; ++k)
                        pending += unit(next++);
                    if (next == count)
                        stage = 2;
                } else if (stage == 2) {
                    pending = tail;
                    stage = 3;
                } else {
                    break;
                }
                continue;
            }
            const size_t n = std::min(len - done, pending.size() - pendingAt);
            std::memcpy(out + done, pending.data() + pendingAt, n);
            pendingAt += n;
            done += n;
        }
        return done;
    }
};

zip_int64_t streamSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<Stream*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->next = 0, s->stage = 0, s->pending.clear(), s->pendingAt = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return static_cast<zip_int64_t>(s->read(static_cast<char*>(data), len));
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = s->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        std::memset(data, 0, 2 * sizeof(int));
        return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

Stream* fixed(std::string text) {
    auto* s = new Stream;
    s->head = std::move(text);
    return s;
}

// A package of one sheet (and shared strings, when given).
bool writePackage(const std::string& path, Stream* sheet, Stream* strings) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    const std::string types =
        std::string("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                    "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
                    "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                    "ContentType=\"application/xml\"/></Types>");
    const std::string rootRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::string workbook =
        std::string("<workbook xmlns=\"") + kMain +
        "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (strings)
        rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    rels += "</Relationships>";
    std::vector<std::pair<std::string, Stream*>> parts = {
        {"[Content_Types].xml", fixed(types)}, {"_rels/.rels", fixed(rootRels)},
        {"xl/workbook.xml", fixed(workbook)},  {"xl/_rels/workbook.xml.rels", fixed(rels)},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    if (strings)
        parts.emplace_back("xl/sharedStrings.xml", strings);
    bool ok = true;
    for (auto& [name, stream] : parts) {
        zip_source_t* src = zip_source_function(z, streamSource, stream);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            ok = false;
        }
    }
    return zip_close(z) == 0 && ok;
}

std::string sheetHead(const char* encoding = "UTF-8") {
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
           "\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + kMain + "\">";
}

Stream* repeated(std::string head, uint64_t count, std::string unit, std::string tail) {
    auto* s = new Stream;
    s->head = std::move(head);
    s->count = count;
    s->unit = [u = std::move(unit)](uint64_t) { return u; };
    s->tail = std::move(tail);
    return s;
}

// Rows of one number each, under a declared encoding.
Stream* numberRows(uint64_t rows, const char* encoding) {
    auto* s = new Stream;
    s->head = sheetHead(encoding) + "<sheetData>";
    s->count = rows;
    s->unit = [](uint64_t i) {
        const std::string n = std::to_string(i + 1);
        return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
    };
    s->tail = "</sheetData></worksheet>";
    return s;
}

// ASCII text as UTF-16 (little-endian).
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string(1, c) + '\0';
    return out;
}

struct Case {
    const char* name;
    const char* what;
    std::function<bool(const std::string&)> make;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"ordinary", "10 rows of one number each (the floor)",
         [](const std::string& p) { return writePackage(p, numberRows(10, "UTF-8"), nullptr); }},
        {"wide-row", "one row of 30,000,000 empty cells",
         [](const std::string& p) {
             return writePackage(p,
                                 repeated(sheetHead() + "<sheetData><row r=\"1\">", 30000000,
                                          "<c/>", "</row></sheetData></worksheet>"),
                                 nullptr);
         }},
        {"strings", "40,000,000 empty shared strings",
         [](const std::string& p) {
             return writePackage(
                 p,
                 fixed(sheetHead() +
                       "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                       "</sheetData></worksheet>"),
                 repeated(std::string("<sst xmlns=\"") + kMain + "\">", 40000000, "<si/>",
                          "</sst>"));
         }},
        {"before", "10,000,000 elements before <sheetData>",
         [](const std::string& p) {
             return writePackage(
                 p, repeated(sheetHead(), 10000000, "<x/>", "<sheetData/></worksheet>"), nullptr);
         }},
        {"after", "10,000,000 elements after <sheetData>",
         [](const std::string& p) {
             return writePackage(
                 p, repeated(sheetHead() + "<sheetData/>", 10000000, "<x/>", "</worksheet>"),
                 nullptr);
         }},
        // Just within the bounds: what a crafted file can still ask.
        {"cols", "349,000 column settings (just within a part's rest)",
         [](const std::string& p) {
             return writePackage(p,
                                 repeated(sheetHead() + "<cols>", 349000,
                                          "<col min=\"1\" max=\"1\"/>",
                                          "</cols><sheetData/></worksheet>"),
                                 nullptr);
         }},
        {"utf16", "a sheet in UTF-16 just within what is read whole",
         [](const std::string& p) {
             return writePackage(p,
                                 repeated("\xFF\xFE" + utf16(sheetHead("UTF-16") + "<sheetData>"),
                                          349000, utf16("<row/>"),
                                          utf16("</sheetData></worksheet>")),
                                 nullptr);
         }},
        {"rows-utf8", "1,000,000 rows of one number, UTF-8",
         [](const std::string& p) {
             return writePackage(p, numberRows(1000000, "UTF-8"), nullptr);
         }},
        {"rows-latin1", "the same rows declared ISO-8859-1",
         [](const std::string& p) {
             return writePackage(p, numberRows(1000000, "ISO-8859-1"), nullptr);
         }},
    };
    return all;
}

struct Run : childrun::Run {
    std::string outcome;
};

// Runs one read in a process of its own; its time, peak memory and what
// it made of the file.
Run measure(const std::string& mode, const std::string& file) {
    const std::string said = file + ".said";
    Run r{childrun::measure({"/proc/self/exe", mode, file}, said), {}};
    std::ifstream in(said);
    std::getline(in, r.outcome);
    std::filesystem::remove(said);
    return r;
}

// One read: what the layer made of the file, on one line.
int child(const std::string& mode, const std::string& file) {
    using namespace zel::workbook;
    std::string outcome;
    if (mode == "--open") {
        const OpenResult r = Workbook::open(file);
        outcome = r.workbook ? "opened, " + std::to_string(r.workbook->cellsHeld()) + " cells"
                             : "refused: " + r.error.substr(r.error.find(": ") + 2);
    } else {
        const ReadVerdict v = Workbook::inspect(file);
        outcome = v.readable ? (v.keptWhole() ? "readable, kept whole"
                                              : "readable, not kept whole (" + v.notKept[0] + ")")
                             : "refused: " + v.error;
    }
    std::printf("%s\n", outcome.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--open" || std::string(argv[1]) == "--judge"))
        return child(argv[1], argv[2]);
    std::vector<std::string> wanted(argv + 1, argv + argc);
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "workbook-read-bench-XXXXXX").string();
    const std::string dir = mkdtemp(tmpl.data());
    long floorKiB[2] = {0, 0};
    for (const Case& c : cases()) {
        const bool floorCase = std::string(c.name) == "ordinary";
        if (!floorCase && !wanted.empty() &&
            std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
            continue;
        const std::string file = dir + "/" + c.name + ".xlsx";
        if (!c.make(file)) {
            std::printf("%s: the package could not be written\n", c.name);
            continue;
        }
        std::printf("%-12s %s, %.0f KB\n", c.name, c.what,
                    static_cast<double>(std::filesystem::file_size(file)) / 1000);
        int i = 0;
        for (const char* mode : {"--open", "--judge"}) {
            const Run r = measure(mode, file);
            if (floorCase)
                floorKiB[i] = r.peakKiB;
            std::printf("   %-5s %7.3f s  peak %7.1f MiB (%5.1f x)  %s\n", mode + 2, r.wall,
                        r.peakKiB / 1024.0,
                        floorKiB[i] ? static_cast<double>(r.peakKiB) / floorKiB[i] : 0.0,
                        r.ok ? r.outcome.c_str() : "FAILED");
            ++i;
        }
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
