// Reading an .xlsx package: sheets, cells, column widths, row heights and
// defined names go into the model; everything else the package may hold is
// named in the verdict, so that the file is never saved over. Sizes inside
// the package are checked before anything is allocated for them.
//
// Sheets, shared strings and cell styles are read a run of rows (strings,
// styles) at a time, so that only the model grows with the file. A read
// that only judges the file keeps no cells at all: it counts them against
// the workbook's bounds as the model would, and so comes to the same
// verdict in the memory of a few runs.
//
// Every part is scanned before it is parsed, and what a parse would build
// of it is counted against what a workbook may hold: a row holds at most a
// sheet's columns of cells, the shared strings at most the cells a
// workbook holds. The rest of a part (all but its rows, strings or styles)
// keeps only what the reader reads; of the other elements it keeps one of
// each name, empty, which is all the verdict needs of them. A part that
// passes a bound is refused with a reason that names the bound, before
// anything is built of what passed it.
#include "platform/workbook/Package.h"

#include "platform/workbook/NumberFormats.h"
#include "platform/workbook/Text.h"
#include "platform/workbook/XmlSplitter.h"
#include "platform/workbook/XmlText.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace zel::workbook {

namespace {

constexpr zip_int64_t kMaxEntries = 10000;
constexpr zip_uint64_t kMaxPartBytes = 512ull * 1024 * 1024;
constexpr zip_uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;
// Parts are read in chunks and parsed in runs of about this size.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr size_t kRunBytes = 64 * 1024;

// What one part may hold, counted in elements and attributes (what a parse
// builds besides text). A row or a string item holds at most 16 for each
// cell of a full row; a part's rest at most 1,048,576 (a sheet's column
// settings, a workbook's sheets and defined names take far fewer) and
// elements of at most 1,024 names. A part that cannot be read in pieces
// is read whole only up to 4 MiB.
constexpr uint64_t kMaxNodesInChild = 16ull * kMaxColumns;
constexpr uint64_t kMaxRestNodes = 1ull << 20;
constexpr uint64_t kMaxRestKinds = 1024;
constexpr uint64_t kMaxWholePartBytes = 4ull << 20;
// A workbook holds no more shared strings than this program holds cells,
// and no more cell styles than the file format numbers.
constexpr uint64_t kMaxSharedStrings = kMaxCells;
constexpr uint64_t kMaxCellStyles = 65536;

using text::grouped;

// How a part is read: what is split off, what its rest keeps, its bounds,
// and the words that say which bound a part passed.
struct PartShape {
    XmlSplitter::Shape shape;
    XmlSplitter::Limits limits;
    const char* child = "";           // one child of the container ("row")
    const char* children = "";        // its children ("rows")
    const char* childrenBound = "";   // what the bound on children counts
    const char* grandchildBound = ""; // what the bound on a child's children counts
};

XmlSplitter::Limits partLimits() {
    XmlSplitter::Limits l;
    l.childNodes = kMaxNodesInChild;
    l.restNodes = kMaxRestNodes;
    l.restKinds = kMaxRestKinds;
    l.wholeBytes = kMaxWholePartBytes;
    return l;
}

// Relationships: read whole.
PartShape relationshipsShape() {
    return {{{}, std::nullopt}, partLimits()};
}

PartShape workbookShape() {
    return {
        {{},
         std::vector<std::string>{"sheets", "bookViews", "workbookPr", "extLst", "definedNames",
                                  "fileVersion", "calcPr", "fileRecoveryPr", "AlternateContent"}},
        partLimits()};
}

PartShape stylesShape() {
    PartShape s{{{"styleSheet", "cellXfs"}, std::vector<std::string>{"numFmts"}}, partLimits()};
    s.limits.children = kMaxCellStyles;
    s.child = "cell style";
    s.children = "cell styles";
    s.childrenBound = "cell styles";
    return s;
}

PartShape sharedStringsShape() {
    PartShape s{{{"sst"}, std::nullopt}, partLimits()};
    s.limits.children = kMaxSharedStrings;
    s.child = "string";
    s.children = "strings";
    s.childrenBound = "strings, more than the cells this program holds in a workbook";
    return s;
}

PartShape sheetShape() {
    PartShape s{{{"worksheet", "sheetData"},
                 std::vector<std::string>{"sheetData", "cols", "sheetPr", "sheetViews",
                                          "pageMargins", "dimension", "sheetFormatPr",
                                          "sheetCalcPr", "phoneticPr", "ignoredErrors"}},
                partLimits()};
    s.limits.grandchildren = kMaxColumns;
    s.child = "row";
    s.children = "rows";
    s.grandchildBound = "cells, the columns of a sheet";
    return s;
}

// Why a part that passed a bound is not read.
std::string passedBound(const std::string& part, const PartShape& s, XmlSplitter::Bound bound) {
    using B = XmlSplitter::Bound;
    const XmlSplitter::Limits& l = s.limits;
    switch (bound) {
    case B::Children:
        return "its part " + part + " holds more than " + grouped(l.children) + " " +
               s.childrenBound;
    case B::Grandchildren:
        return "a " + std::string(s.child) + " of its part " + part + " holds more than " +
               grouped(l.grandchildren) + " " + s.grandchildBound;
    case B::ChildNodes:
        return "a " + std::string(s.child) + " of its part " + part + " holds more than " +
               grouped(l.childNodes) + " elements and attributes";
    case B::RestNodes:
        return "its part " + part + " holds more than " + grouped(l.restNodes) +
               " elements and attributes" + (*s.children ? " besides its " : "") + s.children;
    case B::RestKinds:
        return "its part " + part + " holds elements of more than " + grouped(l.restKinds) +
               " names";
    case B::WholeBytes:
        return "its part " + part + " is larger than " + grouped(l.wholeBytes >> 20) +
               " MiB and cannot be read in pieces (it is in UTF-16 or UTF-32, or has a "
               "document type)";
    default:
        return "its part " + part + " cannot be read";
    }
}

// Values kept one after another in blocks, so that many of them grow
// without ever being copied.
template <class T> class BlockList {
public:
    void push(T v) {
        if (size_ % kBlock == 0)
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
        blocks_.back()[size_ % kBlock] = v;
        ++size_;
    }
    T operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kBlock = 65536;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};

// A fault that makes the package unreadable.
struct Unreadable {
    std::string why;
};

// The element or attribute name without its namespace prefix.
std::string_view localName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is(const pugi::xml_node& n, std::string_view local) {
    return n.type() == pugi::node_element && localName(n.name()) == local;
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_node c : n.children())
        if (is(c, local))
            return c;
    return {};
}

// The attribute by its local name (the relationship id is "r:id" under
// whatever prefix the writer chose).
pugi::xml_attribute attr(const pugi::xml_node& n, std::string_view local, bool prefixed = false) {
    for (pugi::xml_attribute a : n.attributes()) {
        const std::string_view name(a.name());
        if (localName(a.name()) == local && (name.find(':') != std::string_view::npos) == prefixed)
            return a;
    }
    return {};
}

bool flag(const pugi::xml_node& n, std::string_view local) {
    const pugi::xml_attribute a = attr(n, local);
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

std::optional<double> number(const char* s) {
    double v = 0;
    const char* end = s + std::strlen(s);
    while (s < end && *s == ' ')
        ++s;
    if (s < end && *s == '+')
        ++s;
    const auto [p, ec] = std::from_chars(s, end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<uint64_t> whole(const char* s) {
    uint64_t v = 0;
    const char* end = s + std::strlen(s);
    const auto [p, ec] = std::from_chars(s, end, v);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// Text as the package escapes it, turned back; an escape of a character
// XML text cannot hold is not kept.
std::string unescaped(std::string_view text, std::set<std::string>& notKept) {
    bool lost = false;
    std::string out = text::unescapeFromPackage(text, &lost);
    if (lost)
        notKept.insert("escapes of characters XML does not allow");
    return out;
}

// The text of a string item: its <t>, or the <t> of each run. Phonetic
// guides are not part of the text.
std::string itemText(const pugi::xml_node& item, std::set<std::string>& notKept) {
    std::string out;
    for (pugi::xml_node c : item.children()) {
        if (is(c, "t")) {
            out += c.text().get();
        } else if (is(c, "r")) {
            notKept.insert("formatted text");
            out += child(c, "t").text().get();
        } else if (is(c, "rPh")) {
            notKept.insert("phonetic guides");
        }
    }
    return unescaped(out, notKept);
}

// Part names: relative targets resolved against the source part's folder.
std::string resolvePart(const std::string& sourceFolder, std::string target) {
    std::string path = target.rfind('/', 0) == 0 ? target.substr(1) : sourceFolder + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string piece = path.substr(start, slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

std::string folderOfPart(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

std::string relsOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

struct Relationship {
    std::string type; // the last part of the type URI ("worksheet")
    std::string target;
    bool external = false;
};

// What a part the layer does not read is, for the user.
std::string describePart(const std::string& name) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"xl/charts/", "charts"},
        {"xl/chartsheets/", "chart sheets"},
        {"xl/drawings/", "drawings"},
        {"xl/pivotTables/", "pivot tables"},
        {"xl/pivotCache/", "pivot tables"},
        {"xl/vbaProject", "macros"},
        {"xl/comments", "comments"},
        {"xl/threadedComments/", "comments"},
        {"xl/tables/", "tables"},
        {"xl/media/", "pictures"},
        {"xl/externalLinks/", "links to other workbooks"},
        {"xl/printerSettings/", "printer settings"},
        {"xl/queryTables/", "query tables"},
        {"xl/connections", "data connections"},
        {"xl/slicer", "slicers"},
        {"xl/embeddings/", "embedded objects"},
        {"xl/activeX/", "controls"},
        {"customXml/", "custom XML data"},
        {"docProps/custom", "custom properties"},
    };
    for (const auto& [prefix, what] : kinds)
        if (name.rfind(prefix, 0) == 0)
            return what;
    return "other parts (" + name + ")";
}

// What a text costs the workbook's bounds, measured as Worksheet::put
// measures it: its bytes once cut to the cell limit, and whether it was.
struct TextCost {
    uint64_t bytes = 0;
    bool cut = false;
};

TextCost costOf(std::string_view cellText) {
    if (text::storedLength(cellText) <= kMaxCellCharacters)
        return {cellText.size(), false};
    return {text::fitStoredLength(cellText, kMaxCellCharacters).size(), true};
}

// A cost in four bytes (a cell's text is far below 2 GiB): the bytes, and
// whether they were cut in the top bit.
uint32_t packed(TextCost c) {
    return static_cast<uint32_t>(c.bytes) | (c.cut ? 0x80000000u : 0u);
}
TextCost unpacked(uint32_t p) {
    return {p & 0x7FFFFFFFu, (p & 0x80000000u) != 0};
}

// The cells a read that keeps none would have put, counted as
// Worksheet::put counts them against the workbook's bounds. A cell written
// twice in one row counts once, as in the model. A row that comes again
// (in a second sheetData element) counts anew: that can only reach the
// bounds sooner, never later.
class CellTally {
public:
    void startRow() { row_.clear(); }

    WriteStatus put(uint32_t col, const CellValue& v, const std::optional<TextCost>& shared) {
        TextCost cost;
        if (v.kind == CellKind::Formula) {
            if (text::characterCount(v.text) >= kMaxFormulaCharacters)
                return WriteStatus::Refused;
            cost.bytes = v.text.size();
        } else if (v.kind == CellKind::Text) {
            cost = shared ? *shared : costOf(v.text);
        }
        auto it = std::lower_bound(row_.begin(), row_.end(), col,
                                   [](const auto& c, uint32_t k) { return c.first < k; });
        const bool existing = it != row_.end() && it->first == col;
        if ((!existing && cells_ >= kMaxCells) || text_ + cost.bytes > kMaxTextBytes)
            return WriteStatus::Full;
        if (existing) {
            text_ -= it->second;
            it->second = cost.bytes;
        } else {
            row_.insert(it, {col, cost.bytes});
            ++cells_;
        }
        text_ += cost.bytes;
        return cost.cut ? WriteStatus::Cut : WriteStatus::Written;
    }

    bool cellsFull() const { return cells_ >= kMaxCells; }

private:
    uint64_t cells_ = 0;
    uint64_t text_ = 0;
    std::vector<std::pair<uint32_t, uint64_t>> row_; // the row's cells by column
};

class Reader {
public:
    // `keepCells`: the cells go into the model; otherwise they are only
    // counted.
    Reader(const std::string& path, Workbook& book, std::set<std::string>& notKept, bool keepCells)
        : book_(book), notKept_(notKept), keepCells_(keepCells) {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
        if (!zip_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const std::string why = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw Unreadable{err == ZIP_ER_NOZIP ? "it is not a zip package" : why};
        }
    }
    ~Reader() {
        if (zip_)
            zip_discard(zip_);
    }

    void run() {
        const zip_int64_t entries = zip_get_num_entries(zip_, 0);
        if (entries < 0 || entries > kMaxEntries)
            throw Unreadable{"it holds too many parts"};
        const auto rootRels = relationships("");
        const std::string workbookPart = partOfType(rootRels, "", "officeDocument");
        if (workbookPart.empty())
            throw Unreadable{"it holds no workbook"};
        accept(workbookPart);
        for (const auto& [id, rel] : rootRels) {
            if (rel.type == "core-properties" || rel.type == "extended-properties" ||
                rel.type == "thumbnail")
                accept(resolvePart("", rel.target));
        }
        readWorkbook(workbookPart);
        for (zip_int64_t i = 0; i < entries; ++i) {
            const char* n = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
            if (!n)
                throw Unreadable{"its part list is damaged"};
            const std::string name(n);
            if (!name.empty() && name.back() == '/')
                continue;
            if (!accepted_.count(lowerCase(name)))
                notKept_.insert(describePart(name));
        }
    }

private:
    // Reads a part a run at a time (see XmlSplitter), held to the bounds
    // of its shape: each child of the container element goes to
    // `eachChild` as its run is parsed; the rest of the part is parsed into
    // `doc` from `data`, which must outlive it. Nothing when the part is
    // missing.
    bool readPart(const std::string& name, const PartShape& shape,
                  const std::function<void(const pugi::xml_node&)>& eachChild, std::string& data,
                  pugi::xml_document& doc) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Part names are matched without case, as the package format has it.
        if (zip_stat(zip_, name.c_str(), ZIP_FL_NOCASE, &st) != 0)
            return false;
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartBytes ||
            readBytes_ + st.size > kMaxPackageBytes)
            throw Unreadable{"it is too large to read (" + name + ")"};
        readBytes_ += st.size;
        struct File {
            zip_file_t* f;
            ~File() {
                if (f)
                    zip_fclose(f);
            }
        } file{zip_fopen(zip_, name.c_str(), ZIP_FL_NOCASE)};
        if (!file.f)
            throw Unreadable{"its part " + name + " cannot be read"};
        XmlSplitter* splitter = nullptr;
        XmlSplitter split(
            shape.shape, kRunBytes,
            [&](std::string& run) {
                pugi::xml_document piece;
                check(name, piece.load_buffer_inplace(
                                run.data(), run.size(), pugi::parse_default | pugi::parse_fragment,
                                splitter->latin1() ? pugi::encoding_latin1 : pugi::encoding_utf8));
                for (pugi::xml_node c : piece.children())
                    eachChild(c);
            },
            shape.limits);
        splitter = &split;
        // The text is checked as it comes, before the splitter sees it: a
        // part whose text XML does not allow is refused, whatever a parse
        // would make of it.
        XmlTextCheck textCheck;
        std::string chunk(kChunkBytes, '\0');
        zip_uint64_t got = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.f, chunk.data(), chunk.size());
            if (n < 0)
                throw Unreadable{"its part " + name + " is damaged"};
            if (n == 0)
                break;
            got += static_cast<zip_uint64_t>(n);
            if (got > st.size)
                break;
            textCheck.feed(std::string_view(chunk.data(), static_cast<size_t>(n)));
            if (!textCheck.fault().empty())
                throw Unreadable{"its part " + name + " " + textCheck.fault()};
            split.feed(std::string_view(chunk.data(), static_cast<size_t>(n)));
            if (split.refused() != XmlSplitter::Bound::None)
                throw Unreadable{passedBound(name, shape, split.refused())};
        }
        if (got != st.size)
            throw Unreadable{"its part " + name + " is damaged"};
        textCheck.finish();
        if (!textCheck.fault().empty())
            throw Unreadable{"its part " + name + " " + textCheck.fault()};
        data = split.finish();
        if (split.refused() != XmlSplitter::Bound::None)
            throw Unreadable{passedBound(name, shape, split.refused())};
        if (!split.wellFormed())
            throw Unreadable{"its part " + name + " is not well-formed XML"};
        check(name, doc.load_buffer_inplace(data.data(), data.size(), pugi::parse_default));
        return true;
    }

    // A part read whole, without children of its own.
    bool readPart(const std::string& name, const PartShape& shape, std::string& data,
                  pugi::xml_document& doc) {
        return readPart(
            name, shape, [](const pugi::xml_node&) {}, data, doc);
    }

    // A parse that failed: for want of memory, or on what the part holds.
    static void check(const std::string& name, const pugi::xml_parse_result& r) {
        if (r.status == pugi::status_out_of_memory)
            throw Unreadable{"there was not enough memory to read its part " + name};
        if (!r)
            throw Unreadable{"its part " + name + " is not well-formed XML"};
    }

    void accept(const std::string& name) {
        accepted_.insert(lowerCase(name));
        accepted_.insert(lowerCase(relsOf(name)));
    }

    std::map<std::string, Relationship> relationships(const std::string& sourcePart) {
        std::map<std::string, Relationship> out;
        const std::string relsName = sourcePart.empty() ? "_rels/.rels" : relsOf(sourcePart);
        accepted_.insert(lowerCase(relsName));
        std::string data;
        pugi::xml_document doc;
        if (!readPart(relsName, relationshipsShape(), data, doc))
            return out;
        for (pugi::xml_node r : child(doc, "Relationships").children()) {
            if (!is(r, "Relationship"))
                continue;
            std::string type = attr(r, "Type").value();
            type = type.substr(type.rfind('/') + 1);
            out[attr(r, "Id").value()] = {type, attr(r, "Target").value(),
                                          std::strcmp(attr(r, "TargetMode").value(), "External") ==
                                              0};
        }
        return out;
    }

    std::string partOfType(const std::map<std::string, Relationship>& rels,
                           const std::string& sourceFolder, const std::string& type) {
        for (const auto& [id, rel] : rels)
            if (rel.type == type && !rel.external)
                return resolvePart(sourceFolder, rel.target);
        return {};
    }

    void readWorkbook(const std::string& name) {
        const auto rels = relationships(name);
        const std::string folder = folderOfPart(name);
        for (const auto& [id, rel] : rels) {
            if (rel.external) {
                notKept_.insert("links to other workbooks");
            } else if (rel.type == "theme" || rel.type == "calcChain") {
                accept(resolvePart(folder, rel.target)); // rebuilt by every writer
            }
        }
        if (auto styles = partOfType(rels, folder, "styles"); !styles.empty()) {
            accept(styles);
            readStyles(styles);
        }
        if (auto sst = partOfType(rels, folder, "sharedStrings"); !sst.empty()) {
            accept(sst);
            readSharedStrings(sst);
        }
        std::string data;
        pugi::xml_document doc;
        if (!readPart(name, workbookShape(), data, doc))
            throw Unreadable{"its workbook part is missing"};
        const pugi::xml_node wb = child(doc, "workbook");
        if (!wb)
            throw Unreadable{"its workbook part holds no workbook"};
        std::vector<Worksheet*> byPosition; // nothing for a sheet not read
        size_t activeTab = 0;
        for (pugi::xml_node n : wb.children()) {
            if (n.type() != pugi::node_element)
                continue;
            const std::string_view what = localName(n.name());
            if (what == "sheets") {
                for (pugi::xml_node s : n.children())
                    if (is(s, "sheet"))
                        byPosition.push_back(readSheetEntry(s, rels, folder));
            } else if (what == "bookViews") {
                if (auto v = whole(attr(child(n, "workbookView"), "activeTab").value()))
                    activeTab = static_cast<size_t>(*v);
            } else if (what == "workbookPr") {
                if (flag(n, "date1904"))
                    notKept_.insert("dates counted from 1904");
            } else if (what == "extLst") {
                readWorkbookExtensions(n);
            } else if (what == "definedNames") {
                names_ = n;
            } else if (what != "fileVersion" && what != "calcPr" && what != "fileRecoveryPr" &&
                       what != "AlternateContent") {
                notKept_.insert("workbook settings (" + std::string(what) + ")");
            }
        }
        if (book_.sheetCount() == 0)
            throw Unreadable{"it holds no worksheet"};
        readNames(byPosition);
        if (activeTab < byPosition.size() && byPosition[activeTab])
            book_.activate(*byPosition[activeTab]);
        PackageReader::finish(book_);
    }

    // Extensions the workbook part carries that change nothing in it.
    void readWorkbookExtensions(const pugi::xml_node& list) {
        static const char* harmless[] = {
            "{140A7094-0E35-4892-8432-C4D2E57EDEB5}", // the chart-tracking setting
            "{B58B0392-4F1F-4190-BB64-5DF3571DCE5F}", // calculation features
        };
        for (pugi::xml_node e : list.children()) {
            const char* uri = attr(e, "uri").value();
            if (std::none_of(std::begin(harmless), std::end(harmless),
                             [&](const char* h) { return std::strcmp(h, uri) == 0; }))
                notKept_.insert("workbook extensions");
        }
    }

    Worksheet* readSheetEntry(const pugi::xml_node& s,
                              const std::map<std::string, Relationship>& rels,
                              const std::string& folder) {
        const std::string state = attr(s, "state").value();
        if (!state.empty() && state != "visible")
            notKept_.insert("hidden sheets");
        auto rel = rels.find(attr(s, "id", true).value());
        if (rel == rels.end() || rel->second.external)
            throw Unreadable{"a sheet of it has no part"};
        if (rel->second.type != "worksheet") {
            notKept_.insert(rel->second.type == "chartsheet" ? "chart sheets"
                                                             : "sheets of other kinds");
            return nullptr;
        }
        if (book_.sheetCount() >= kMaxSheets)
            throw Unreadable{"it holds more than " + grouped(kMaxSheets) +
                             " sheets, the most this program holds in a workbook"};
        bool renamed = false;
        Worksheet& sheet = PackageReader::appendSheet(book_, attr(s, "name").value(), renamed);
        if (renamed)
            notKept_.insert("sheet names this program cannot write");
        const std::string partName = resolvePart(folder, rel->second.target);
        accept(partName);
        readSheet(partName, sheet);
        return &sheet;
    }

    void readNames(const std::vector<Worksheet*>& byPosition) {
        for (pugi::xml_node d : names_.children()) {
            if (!is(d, "definedName"))
                continue;
            const std::string name = attr(d, "name").value();
            const pugi::xml_attribute local = attr(d, "localSheetId");
            const Worksheet* scope = nullptr;
            if (local) {
                auto i = whole(local.value());
                if (!i || *i >= byPosition.size() || !byPosition[*i]) {
                    notKept_.insert("names of sheets this program does not read");
                    continue;
                }
                scope = byPosition[*i];
            }
            bool plain = true;
            for (pugi::xml_attribute a : d.attributes()) {
                const std::string_view an = a.name();
                plain = plain && (an == "name" || an == "localSheetId" ||
                                  (an == "hidden" && !flag(d, "hidden")));
            }
            if (!plain || name.rfind("_xlnm.", 0) == 0) {
                notKept_.insert("print areas, filters and hidden names");
                continue;
            }
            if (!book_.addName(name, "=" + std::string(d.text().get()), scope))
                notKept_.insert("names this program cannot write");
        }
    }

    // Styles the layer keeps are those that set nothing but a number
    // format it can write back: a built-in one or one of the package's own.
    // The cell styles come run by run, before the package's own formats
    // (in the rest) are known: each is resolved once the part is read.
    void readStyles(const std::string& name) {
        struct Style {
            bool plain = false;
            bool numbered = false; // has a numFmtId
            std::optional<uint64_t> id;
        };
        std::vector<Style> styles;
        auto take = [&](const pugi::xml_node& xf) {
            if (!is(xf, "xf"))
                return;
            bool plain = !xf.first_child() && !flag(xf, "quotePrefix") && !flag(xf, "hidden");
            for (const char* a : {"fontId", "fillId", "borderId"}) {
                const pugi::xml_attribute v = attr(xf, a);
                plain = plain && (!v || std::strcmp(v.value(), "0") == 0);
            }
            const pugi::xml_attribute v = attr(xf, "numFmtId");
            styles.push_back({plain, bool(v), v ? whole(v.value()) : std::nullopt});
        };
        std::string data;
        pugi::xml_document doc;
        if (!readPart(name, stylesShape(), take, data, doc))
            return;
        const pugi::xml_node sheet = child(doc, "styleSheet");
        for (pugi::xml_node xf : child(sheet, "cellXfs").children())
            take(xf); // a part read whole
        std::map<uint64_t, std::string> own;
        for (pugi::xml_node f : child(sheet, "numFmts").children())
            if (is(f, "numFmt"))
                if (auto id = whole(attr(f, "numFmtId").value()))
                    own[*id] = attr(f, "formatCode").value();
        for (const Style& style : styles) {
            std::optional<std::string> format = std::string();
            if (style.numbered) {
                const auto builtin = style.id && *style.id <= 255
                                         ? builtinNumberFormatCode(static_cast<int>(*style.id))
                                         : std::nullopt;
                if (builtin)
                    format = std::string(*builtin);
                else if (auto f = style.id ? own.find(*style.id) : own.end(); f != own.end())
                    format = f->second;
                else
                    format.reset();
            }
            styleFormats_.push_back(style.plain ? format : std::nullopt);
        }
    }

    void readSharedStrings(const std::string& name) {
        auto take = [&](const pugi::xml_node& si) {
            if (!is(si, "si"))
                return;
            const std::string s = itemText(si, notKept_);
            if (keepCells_) {
                if (stringText_.size() + s.size() > UINT32_MAX)
                    throw Unreadable{"its part " + name + " is too large to read"};
                stringText_ += s;
                stringEnds_.push(static_cast<uint32_t>(stringText_.size()));
            } else {
                stringCosts_.push(packed(costOf(s)));
            }
        };
        std::string data;
        pugi::xml_document doc;
        if (!readPart(name, sharedStringsShape(), take, data, doc))
            return;
        for (pugi::xml_node si : child(doc, "sst").children())
            take(si); // a part read whole
    }

    size_t stringCount() const { return keepCells_ ? stringEnds_.size() : stringCosts_.size(); }

    std::string_view sharedString(size_t i) const {
        const uint32_t from = i == 0 ? 0 : stringEnds_[i - 1];
        return std::string_view(stringText_).substr(from, stringEnds_[i] - from);
    }

    // The number format a style attribute gives ("" for General), or
    // nothing for a style the layer does not keep.
    std::optional<std::string> styleFormat(const pugi::xml_node& n) {
        const pugi::xml_attribute s = attr(n, "s");
        if (!s)
            return std::string();
        const auto i = whole(s.value());
        if (!i || *i >= styleFormats_.size())
            return std::nullopt;
        return styleFormats_[*i];
    }

    // Rows and columns keep no format at all.
    void checkStyle(const pugi::xml_node& n, const char* what) {
        const auto format = styleFormat(n);
        if (!format || !format->empty())
            notKept_.insert(what);
    }

    void readSheet(const std::string& name, Worksheet& sheet) {
        // The rows of the sheet's data come run by run; the rest of the
        // part after them, with any other sheetData element whole.
        uint64_t rowNumber = 0;
        auto row = [&](const pugi::xml_node& r) {
            if (is(r, "row"))
                readRow(r, rowNumber, sheet);
        };
        std::string data;
        pugi::xml_document doc;
        if (!readPart(name, sheetShape(), row, data, doc))
            throw Unreadable{"its sheet part " + name + " is missing"};
        const pugi::xml_node ws = child(doc, "worksheet");
        if (!ws)
            throw Unreadable{"its part " + name + " holds no worksheet"};
        for (pugi::xml_node n : ws.children()) {
            if (n.type() != pugi::node_element)
                continue;
            const std::string_view what = localName(n.name());
            if (what == "sheetData")
                readRows(n, sheet);
            else if (what == "cols")
                readColumns(n, sheet);
            else if (what == "sheetPr")
                readSheetProperties(n);
            else if (what == "sheetViews")
                readViews(n);
            else if (what == "pageMargins")
                readMargins(n);
            else if (what == "mergeCells")
                notKept_.insert("merged cells");
            else if (what == "hyperlinks")
                notKept_.insert("hyperlinks");
            else if (what == "conditionalFormatting")
                notKept_.insert("conditional formats");
            else if (what == "dataValidations")
                notKept_.insert("data validation");
            else if (what == "autoFilter" || what == "sortState")
                notKept_.insert("filters");
            else if (what == "sheetProtection" || what == "protectedRanges")
                notKept_.insert("protection");
            else if (what == "pageSetup" || what == "printOptions" || what == "headerFooter" ||
                     what == "rowBreaks" || what == "colBreaks")
                notKept_.insert("page setup");
            else if (what == "drawing" || what == "legacyDrawing" || what == "legacyDrawingHF" ||
                     what == "picture")
                notKept_.insert("drawings");
            else if (what == "tableParts")
                notKept_.insert("tables");
            else if (what != "dimension" && what != "sheetFormatPr" && what != "sheetCalcPr" &&
                     what != "phoneticPr" && what != "ignoredErrors")
                notKept_.insert("sheet contents of other kinds (" + std::string(what) + ")");
        }
    }

    void readSheetProperties(const pugi::xml_node& n) {
        bool plain = !n.first_child();
        for (pugi::xml_attribute a : n.attributes())
            plain = plain && std::strcmp(a.name(), "codeName") == 0;
        if (!plain)
            notKept_.insert("sheet settings");
    }

    void readViews(const pugi::xml_node& n) {
        for (pugi::xml_node v : n.children())
            if (child(v, "pane"))
                notKept_.insert("frozen or split panes");
    }

    void readMargins(const pugi::xml_node& n) {
        static const std::pair<const char*, double> defaults[] = {{"left", 0.7},   {"right", 0.7},
                                                                  {"top", 0.75},   {"bottom", 0.75},
                                                                  {"header", 0.3}, {"footer", 0.3}};
        for (const auto& [side, value] : defaults) {
            auto v = number(attr(n, side).value());
            if (!v || std::abs(*v - value) > 1e-9)
                notKept_.insert("page setup");
        }
    }

    void readColumns(const pugi::xml_node& cols, Worksheet& sheet) {
        for (pugi::xml_node c : cols.children()) {
            if (!is(c, "col"))
                continue;
            auto first = whole(attr(c, "min").value());
            auto last = whole(attr(c, "max").value());
            if (!first || !last || *first < 1 || *first > *last || *last > kMaxColumns)
                throw Unreadable{"its column settings are damaged"};
            if (flag(c, "hidden") || attr(c, "outlineLevel") || flag(c, "collapsed"))
                notKept_.insert("hidden or grouped columns");
            checkStyle(c, "column formats");
            const pugi::xml_attribute w = attr(c, "width");
            auto width = w ? number(w.value()) : std::nullopt;
            if (!width || !flag(c, "customWidth"))
                continue;
            // The file holds the width with its padding; the model holds it
            // as the user sees it, as the writer takes it.
            const double shown = *width > 1 ? std::round((*width * 7 - 5) / 7 * 100) / 100 : *width;
            for (uint64_t i = *first; i <= *last; ++i)
                sheet.setColumnWidth(static_cast<uint32_t>(i - 1), shown);
        }
    }

    void readRows(const pugi::xml_node& data, Worksheet& sheet) {
        uint64_t rowNumber = 0;
        for (pugi::xml_node r : data.children())
            if (is(r, "row"))
                readRow(r, rowNumber, sheet);
    }

    // One row; `rowNumber` is the number of the row before it.
    void readRow(const pugi::xml_node& r, uint64_t& rowNumber, Worksheet& sheet) {
        if (const pugi::xml_attribute ra = attr(r, "r")) {
            auto n = whole(ra.value());
            if (!n || *n <= rowNumber || *n > kMaxRows)
                throw Unreadable{"its rows are damaged"};
            rowNumber = *n;
        } else if (++rowNumber > kMaxRows) {
            throw Unreadable{"its rows are damaged"};
        }
        const auto row = static_cast<uint32_t>(rowNumber - 1);
        if (flag(r, "hidden") || attr(r, "outlineLevel") || flag(r, "collapsed"))
            notKept_.insert("hidden or grouped rows");
        if (flag(r, "customFormat"))
            checkStyle(r, "row formats");
        if (flag(r, "customHeight") && keepCells_)
            if (auto h = number(attr(r, "ht").value()))
                sheet.setRowHeight(row, *h);
        readCells(r, row, sheet);
    }

    void readCells(const pugi::xml_node& r, uint32_t row, Worksheet& sheet) {
        uint32_t nextCol = 0;
        tally_.startRow();
        for (pugi::xml_node c : r.children()) {
            if (!is(c, "c"))
                continue;
            CellRef at{row, nextCol};
            if (const pugi::xml_attribute ra = attr(c, "r")) {
                auto area = parseArea(ra.value());
                if (!area || area->rows() != 1 || area->columns() != 1 || area->firstRow != row)
                    throw Unreadable{"its cell references are damaged"};
                at = area->topLeft();
            } else if (nextCol >= kMaxColumns) {
                throw Unreadable{"its cell references are damaged"};
            }
            nextCol = at.col + 1;
            const auto format = styleFormat(c);
            if (attr(c, "cm") || attr(c, "vm"))
                notKept_.insert("dynamic arrays and rich values");
            std::optional<TextCost> shared;
            CellValue v = readValue(c, shared);
            // Only numbers keep a number format.
            if (!format || (!format->empty() && v.kind != CellKind::Number))
                notKept_.insert("cell formats");
            else if (v.kind == CellKind::Number)
                v.format = *format;
            if (v.kind == CellKind::Empty)
                continue;
            const WriteStatus put = keepCells_ ? sheet.put(at, v) : tally_.put(at.col, v, shared);
            if (put == WriteStatus::Full)
                throw Unreadable{(keepCells_ ? book_.cellsHeld() >= kMaxCells : tally_.cellsFull())
                                     ? "it holds more than " + grouped(kMaxCells) +
                                           " cells, the most this program holds in a workbook"
                                     : "it holds more than " + grouped(kMaxTextBytes >> 30) +
                                           " GiB of text, the most this program holds in a "
                                           "workbook"};
            if (put == WriteStatus::Refused)
                throw Unreadable{"it holds more than this program can hold"};
            if (put == WriteStatus::Cut)
                notKept_.insert("cells longer than 32,767 characters");
            if (!v.format.empty() && !formatKept(sheet, at, v.format))
                notKept_.insert("more number formats than this program keeps");
        }
    }

    // Whether the cell put at `at` keeps its number format: the model's
    // table of formats has room for it. A read that keeps no cells counts
    // the formats it has met as that table would.
    bool formatKept(const Worksheet& sheet, CellRef at, const std::string& format) {
        if (keepCells_)
            return sheet.cell(at).format == format;
        formatsMet_.insert(format);
        return formatsMet_.size() <= Workbook::kMaxNumberFormats;
    }

    // The cell's value. A read that keeps no cells gives a shared string
    // as empty text, and its cost in `shared`.
    CellValue readValue(const pugi::xml_node& c, std::optional<TextCost>& shared) {
        const std::string type = attr(c, "t").value();
        const pugi::xml_node f = child(c, "f");
        const char* v = child(c, "v").text().get();
        for (pugi::xml_node n : c.children())
            if (is(n, "extLst"))
                notKept_.insert("cell extensions");
        if (f) {
            const std::string kind = attr(f, "t").value();
            const std::string formula = f.text().get();
            if (!kind.empty() && kind != "normal")
                notKept_.insert(kind == "shared" ? "shared formulas" : "array formulas");
            else if (!checkFormula("=" + formula))
                notKept_.insert("formulas this program cannot check");
            else
                return CellValue::ofFormula(formula);
        }
        if (type == "s") {
            auto i = whole(v);
            if (!i || *i >= stringCount())
                throw Unreadable{"its cells name strings it does not hold"};
            if (!keepCells_) {
                shared = unpacked(stringCosts_[*i]);
                return CellValue::ofText({});
            }
            return CellValue::ofText(std::string(sharedString(*i)));
        }
        if (type == "inlineStr")
            return CellValue::ofText(itemText(child(c, "is"), notKept_));
        if (type == "str")
            return CellValue::ofText(unescaped(v, notKept_));
        if (type == "b")
            return CellValue::ofBoolean(std::strcmp(v, "1") == 0);
        if (type == "e" || type == "d") {
            notKept_.insert(type == "e" ? "error values" : "dates");
            return CellValue::ofText(v);
        }
        if (!type.empty() && type != "n")
            throw Unreadable{"its cells have a type it does not know"};
        if (!*v)
            return CellValue::empty();
        auto n = number(v);
        if (!n)
            throw Unreadable{"its cells hold numbers that are not numbers"};
        return CellValue::ofNumber(*n);
    }

    Workbook& book_;
    std::set<std::string>& notKept_;
    zip_t* zip_ = nullptr;
    zip_uint64_t readBytes_ = 0;
    std::set<std::string> accepted_{"[content_types].xml"}; // lower case
    const bool keepCells_;
    CellTally tally_;
    std::set<std::string> formatsMet_; // when cells are only counted
    // Per cell style: its number format, or nothing for one not kept.
    std::vector<std::optional<std::string>> styleFormats_;
    // The shared strings when cells are kept: their texts one after
    // another, and where each ends; when cells are only counted, their
    // costs.
    std::string stringText_;
    BlockList<uint32_t> stringEnds_;
    BlockList<uint32_t> stringCosts_;
    pugi::xml_node names_;
};

} // namespace

std::unique_ptr<Workbook> PackageReader::emptyModel() {
    return std::unique_ptr<Workbook>(new Workbook());
}

Worksheet& PackageReader::appendSheet(Workbook& book, const std::string& name, bool& renamed) {
    renamed = !Workbook::validSheetName(name) || !book.sheetNameFree(name, nullptr);
    return book.insertSheet(book.tabCount(), renamed ? book.nextSheetName() : name);
}

void PackageReader::finish(Workbook& book) {
    book.sheetCounter_ = static_cast<uint32_t>(book.sheetCount());
}

ReadVerdict PackageReader::read(const std::string& path, std::unique_ptr<Workbook>* book) {
    ReadVerdict v;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        v.error = "it is not a file";
        return v;
    }
    std::unique_ptr<Workbook> model = emptyModel();
    std::set<std::string> notKept;
    try {
        Reader reader(path, *model, notKept, book != nullptr);
        reader.run();
    } catch (const Unreadable& u) {
        v.error = u.why;
        return v;
    } catch (const std::bad_alloc&) {
        v.error = "there was not enough memory to read it";
        return v;
    }
    v.readable = true;
    v.notKept.assign(notKept.begin(), notKept.end());
    if (book)
        *book = std::move(model);
    return v;
}

} // namespace zel::workbook
