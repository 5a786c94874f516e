// The parts of a pivot table that libxlsxwriter cannot write, added to the
// package it wrote: per table a cache definition with its records and a
// table definition, their relationships (workbook to cache, cache to
// records, sheet to table, table to cache) and their content types.
//
// The cache is marked to be refreshed when the file is opened, so that a
// spreadsheet program computes the table itself (formulas in the source
// included); the records are written all the same, for programs that show
// the table before refreshing it.
#include "platform/workbook/Package.h"

#include "platform/workbook/Text.h"

#include <pugixml.hpp>
#include <zip.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace zel::workbook {

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kRelType = std::string(kRel) + "/";
constexpr const char* kTypePrefix = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// Text as the format keeps it in an attribute: the format's own escapes
// for NUL, "_xHHHH_" and the control characters XML cannot hold.
std::string xmlText(std::string_view utf8) {
    const std::string escaped = text::escapeForWriter(utf8);
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "_x%04X_", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string number(double n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", n);
    return buf;
}

// The zip package open for changes: parts read as documents, parts put
// back, all written when it is closed.
class PackageEdit {
public:
    explicit PackageEdit(const std::string& path) {
        int err = 0;
        zip_ = zip_open(path.c_str(), 0, &err);
    }
    ~PackageEdit() {
        if (zip_)
            zip_discard(zip_);
    }
    PackageEdit(const PackageEdit&) = delete;
    PackageEdit& operator=(const PackageEdit&) = delete;

    bool opened() const { return zip_ != nullptr; }

    bool has(const std::string& part) { return zip_name_locate(zip_, part.c_str(), 0) >= 0; }

    bool load(const std::string& part, pugi::xml_document& doc) {
        zip_stat_t st;
        if (zip_stat(zip_, part.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return false;
        std::string xml(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
        const bool read =
            f && zip_fread(f, xml.data(), st.size) == static_cast<zip_int64_t>(st.size);
        if (f)
            zip_fclose(f);
        return read && doc.load_buffer(xml.data(), xml.size());
    }

    bool put(const std::string& part, const pugi::xml_document& doc) {
        struct Sink : pugi::xml_writer {
            std::string out;
            void write(const void* data, size_t size) override {
                out.append(static_cast<const char*>(data), size);
            }
        } sink;
        doc.save(sink, "", pugi::format_raw, pugi::encoding_utf8);
        return put(part, sink.out);
    }

    bool put(const std::string& part, const std::string& bytes) {
        void* copy = std::malloc(bytes.size());
        if (!copy)
            return false;
        std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t* src = zip_source_buffer(zip_, copy, bytes.size(), 1);
        if (!src) {
            std::free(copy);
            return false;
        }
        const zip_int64_t index =
            zip_file_add(zip_, part.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            return false;
        }
        // Quick compression: the records of a large table are megabytes of
        // text that compress well at the lowest level too.
        zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        return true;
    }

    // Writes the package; the reason when it could not.
    std::string close() {
        if (zip_close(zip_) != 0)
            return std::string("the package cannot be rewritten: ") + zip_strerror(zip_);
        zip_ = nullptr;
        return {};
    }

private:
    zip_t* zip_ = nullptr;
};

// Documents are filled in place: a document's nodes are not to outlive a
// move of it.
pugi::xml_node newPart(pugi::xml_document& doc, const char* root, const char* ns) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node out = doc.append_child(root);
    out.append_attribute("xmlns") = ns;
    return out;
}

// The next free "rIdN" of a relationships part.
std::string freeId(const pugi::xml_node& rels) {
    unsigned most = 0;
    for (pugi::xml_node r : rels.children("Relationship")) {
        const char* id = r.attribute("Id").value();
        if (std::strncmp(id, "rId", 3) == 0)
            most = std::max(most, static_cast<unsigned>(std::strtoul(id + 3, nullptr, 10)));
    }
    return "rId" + std::to_string(most + 1);
}

std::string addRelationship(pugi::xml_node rels, const std::string& type,
                            const std::string& target) {
    const std::string id = freeId(rels);
    pugi::xml_node r = rels.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = (kRelType + type).c_str();
    r.append_attribute("Target") = target.c_str();
    return id;
}

void addOverride(pugi::xml_node types, const std::string& part, const std::string& type) {
    pugi::xml_node o = types.append_child("Override");
    o.append_attribute("PartName") = ("/" + part).c_str();
    o.append_attribute("ContentType") = (kTypePrefix + type + "+xml").c_str();
}

// The shared items of a field and the attributes that describe their kinds.
void writeSharedItems(pugi::xml_node field, const PivotCacheField& f) {
    bool hasText = false, hasNumber = false, hasBool = false, hasBlank = false;
    bool integers = true;
    double least = 0, most = 0;
    for (const CellValue& v : f.items) {
        if (v.kind == CellKind::Number) {
            least = hasNumber ? std::min(least, v.number) : v.number;
            most = hasNumber ? std::max(most, v.number) : v.number;
            hasNumber = true;
            integers = integers && v.number == std::floor(v.number) && std::fabs(v.number) < 1e15;
        }
        hasText = hasText || v.kind == CellKind::Text;
        hasBool = hasBool || v.kind == CellKind::Boolean;
        hasBlank = hasBlank || v.kind == CellKind::Empty;
    }
    pugi::xml_node s = field.append_child("sharedItems");
    if (!hasText && !hasBlank)
        s.append_attribute("containsSemiMixedTypes") = "0";
    if (!hasText)
        s.append_attribute("containsString") = "0";
    if (hasBlank)
        s.append_attribute("containsBlank") = "1";
    if (int(hasText) + int(hasNumber) + int(hasBool) >= 2)
        s.append_attribute("containsMixedTypes") = "1";
    if (hasNumber) {
        s.append_attribute("containsNumber") = "1";
        if (integers)
            s.append_attribute("containsInteger") = "1";
        s.append_attribute("minValue") = number(least).c_str();
        s.append_attribute("maxValue") = number(most).c_str();
    }
    s.append_attribute("count") = static_cast<unsigned>(f.items.size());
    for (const CellValue& v : f.items) {
        switch (v.kind) {
        case CellKind::Number:
            s.append_child("n").append_attribute("v") = number(v.number).c_str();
            break;
        case CellKind::Text:
            s.append_child("s").append_attribute("v") = xmlText(v.text).c_str();
            break;
        case CellKind::Boolean:
            s.append_child("b").append_attribute("v") = v.number != 0 ? "1" : "0";
            break;
        default:
            s.append_child("m");
            break;
        }
    }
}

void cacheDefinition(pugi::xml_document& doc, const PivotCache& cache,
                     const std::string& sheetName) {
    pugi::xml_node root = newPart(doc, "pivotCacheDefinition", kMain);
    root.append_attribute("xmlns:r") = kRel;
    root.append_attribute("r:id") = "rId1";
    root.append_attribute("refreshOnLoad") = "1";
    root.append_attribute("createdVersion") = "3";
    root.append_attribute("refreshedVersion") = "3";
    root.append_attribute("minRefreshableVersion") = "3";
    root.append_attribute("recordCount") = cache.records();
    pugi::xml_node src = root.append_child("cacheSource");
    src.append_attribute("type") = "worksheet";
    pugi::xml_node ws = src.append_child("worksheetSource");
    ws.append_attribute("ref") = areaName(cache.source).c_str();
    ws.append_attribute("sheet") = sheetName.c_str();
    pugi::xml_node fields = root.append_child("cacheFields");
    fields.append_attribute("count") = static_cast<unsigned>(cache.fields.size());
    for (const PivotCacheField& f : cache.fields) {
        pugi::xml_node cf = fields.append_child("cacheField");
        cf.append_attribute("name") = xmlText(f.name).c_str();
        cf.append_attribute("numFmtId") = "0";
        writeSharedItems(cf, f);
    }
}

// The records are the bulk of a table's parts: written as text directly,
// one index into its field's shared items per field.
std::string cacheRecords(const PivotCache& cache) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                      "<pivotCacheRecords xmlns=\"" +
                      std::string(kMain) + "\" xmlns:r=\"" + kRel + "\" count=\"" +
                      std::to_string(cache.records()) + "\">";
    out.reserve(out.size() + size_t{cache.records()} * (7 + 12 * cache.fields.size()));
    char buf[16];
    for (uint32_t r = 0; r < cache.records(); ++r) {
        out += "<r>";
        for (const PivotCacheField& f : cache.fields) {
            out += "<x v=\"";
            const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f.records[r]);
            out.append(buf, end);
            out += "\"/>";
        }
        out += "</r>";
    }
    return out + "</pivotCacheRecords>";
}

const char* axisName(PivotAxis a) {
    switch (a) {
    case PivotAxis::Row:
        return "axisRow";
    case PivotAxis::Column:
        return "axisCol";
    case PivotAxis::Page:
        return "axisPage";
    default:
        return nullptr;
    }
}

void fieldList(pugi::xml_node root, const char* name, const std::vector<uint32_t>& fields,
               bool dataField) {
    if (fields.empty() && !dataField)
        return;
    pugi::xml_node list = root.append_child(name);
    list.append_attribute("count") = static_cast<unsigned>(fields.size() + (dataField ? 1 : 0));
    for (uint32_t f : fields)
        list.append_child("field").append_attribute("x") = f;
    if (dataField)
        list.append_child("field").append_attribute("x") = -2;
}

// The table's own attributes: its name and cache, the classic layout
// without formats of its own, and the "Data" field's caption.
void tableAttributes(pugi::xml_node root, const PivotTable& p, unsigned cacheId) {
    root.append_attribute("name") = xmlText(p.name()).c_str();
    root.append_attribute("cacheId") = cacheId;
    root.append_attribute("applyNumberFormats") = "0";
    root.append_attribute("applyBorderFormats") = "0";
    root.append_attribute("applyFontFormats") = "0";
    root.append_attribute("applyPatternFormats") = "0";
    root.append_attribute("applyAlignmentFormats") = "0";
    root.append_attribute("applyWidthHeightFormats") = "1";
    root.append_attribute("dataCaption") = "Data";
    root.append_attribute("updatedVersion") = "3";
    root.append_attribute("minRefreshableVersion") = "3";
    root.append_attribute("useAutoFormatting") = "1";
    root.append_attribute("itemPrintTitles") = "1";
    root.append_attribute("createdVersion") = "3";
    root.append_attribute("indent") = "0";
    root.append_attribute("compact") = "0";
    root.append_attribute("compactData") = "0";
    root.append_attribute("outline") = "0";
    root.append_attribute("outlineData") = "0";
    root.append_attribute("gridDropZones") = "1";
    if (p.dataOnRows())
        root.append_attribute("dataOnRows") = "1";
    root.append_attribute("multipleFieldFilters") = "0";
}

// Where the result is on its sheet, as the layout placed it.
void tableLocation(pugi::xml_node root, const PivotTable& p) {
    const PivotLayout& lay = p.layout();
    pugi::xml_node loc = root.append_child("location");
    // An empty table keeps its place at A3.
    const Area at = lay.location.value_or(Area{2, 0, 2, 0});
    loc.append_attribute("ref") = areaName(at).c_str();
    loc.append_attribute("firstHeaderRow") = lay.location ? lay.firstHeaderRow : 1;
    loc.append_attribute("firstDataRow") = lay.location ? lay.firstDataRow : 1;
    loc.append_attribute("firstDataCol") = lay.location ? lay.firstDataCol : 0;
    if (!p.pageFields().empty()) {
        loc.append_attribute("rowPageCount") = static_cast<unsigned>(p.pageFields().size());
        loc.append_attribute("colPageCount") = "1";
    }
}

// Every field of the cache: its axis, whether it is summed, and for a
// field on an axis its items in ascending order.
void pivotFields(pugi::xml_node root, const PivotTable& p) {
    const PivotCache& cache = p.cache();
    pugi::xml_node fields = root.append_child("pivotFields");
    fields.append_attribute("count") = static_cast<unsigned>(cache.fields.size());
    for (uint32_t i = 0; i < cache.fields.size(); ++i) {
        const PivotCacheField& f = cache.fields[i];
        pugi::xml_node pf = fields.append_child("pivotField");
        const char* axis = axisName(p.axisOf(i));
        if (axis)
            pf.append_attribute("axis") = axis;
        for (const PivotDataField& d : p.dataFields())
            if (d.field == i) {
                pf.append_attribute("dataField") = "1";
                break;
            }
        pf.append_attribute("compact") = "0";
        pf.append_attribute("outline") = "0";
        pf.append_attribute("showAll") = "0";
        if (!axis)
            continue;
        pf.append_attribute("sortType") = "ascending";
        pugi::xml_node items = pf.append_child("items");
        items.append_attribute("count") = static_cast<unsigned>(f.items.size() + 1);
        for (uint32_t k : f.order)
            items.append_child("item").append_attribute("x") = k;
        items.append_child("item").append_attribute("t") = "default";
    }
}

void pageFields(pugi::xml_node root, const std::vector<uint32_t>& fields) {
    if (fields.empty())
        return;
    pugi::xml_node pages = root.append_child("pageFields");
    pages.append_attribute("count") = static_cast<unsigned>(fields.size());
    for (uint32_t f : fields) {
        pugi::xml_node pg = pages.append_child("pageField");
        pg.append_attribute("fld") = f;
        pg.append_attribute("hier") = -1;
    }
}

// The data fields with their captions; a field that is counted says so.
void dataFields(pugi::xml_node root, const std::vector<PivotDataField>& fields) {
    if (fields.empty())
        return;
    pugi::xml_node data = root.append_child("dataFields");
    data.append_attribute("count") = static_cast<unsigned>(fields.size());
    for (const PivotDataField& d : fields) {
        pugi::xml_node df = data.append_child("dataField");
        df.append_attribute("name") = xmlText(d.caption).c_str();
        df.append_attribute("fld") = d.field;
        if (!d.sum)
            df.append_attribute("subtotal") = "count";
        df.append_attribute("baseField") = "0";
        df.append_attribute("baseItem") = "0";
    }
}

void styleInfo(pugi::xml_node root) {
    pugi::xml_node style = root.append_child("pivotTableStyleInfo");
    style.append_attribute("showRowHeaders") = "1";
    style.append_attribute("showColHeaders") = "1";
    style.append_attribute("showRowStripes") = "0";
    style.append_attribute("showColStripes") = "0";
    style.append_attribute("showLastColumn") = "1";
}

void tableDefinition(pugi::xml_document& doc, const PivotTable& p, unsigned cacheId) {
    pugi::xml_node root = newPart(doc, "pivotTableDefinition", kMain);
    tableAttributes(root, p, cacheId);
    tableLocation(root, p);
    pivotFields(root, p);
    fieldList(root, "rowFields", p.rowFields(), p.dataOnRows());
    fieldList(root, "colFields", p.columnFields(), false);
    pageFields(root, p.pageFields());
    dataFields(root, p.dataFields());
    styleInfo(root);
}

pugi::xml_node relationships(pugi::xml_document& doc) {
    return newPart(doc, "Relationships", kPackageRel);
}

// The part a sheet of the workbook part is written in ("xl/worksheets/
// sheet3.xml"), found through the workbook's relationships.
std::string sheetPart(const pugi::xml_node& workbook, const pugi::xml_node& rels,
                      const std::string& name) {
    for (pugi::xml_node s : workbook.child("sheets").children("sheet")) {
        if (name != s.attribute("name").value())
            continue;
        const std::string id = s.attribute("r:id").value();
        for (pugi::xml_node r : rels.children("Relationship"))
            if (id == r.attribute("Id").value()) {
                const std::string target = r.attribute("Target").value();
                return target.rfind("/", 0) == 0 ? target.substr(1) : "xl/" + target;
            }
    }
    return {};
}

std::string relsOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

std::atomic<bool> failNext{false};

// The package as the tables are added to it: the workbook part (its list
// of caches), its relationships, the content types, and the relationships
// of each sheet that holds a table; all are written back by finish().
class PivotPackage {
public:
    explicit PivotPackage(const std::string& path) : pkg_(path) {}

    // Loads the workbook's parts; the reason when they cannot be read.
    std::string open();
    // Adds the parts of the book's table `index` and links them in.
    std::string addTable(const Workbook& book, size_t index);
    // Writes the parts that tables were added to, then the package.
    std::string finish();

private:
    bool putTableParts(const PivotTable& p, const std::string& n, unsigned cacheId,
                       const std::string& sourceSheet);
    void listCache(const std::string& n, unsigned cacheId);
    std::string linkToSheet(const PivotTable& p, const std::string& n,
                            const std::string& sheetName);
    void addContentTypes(const std::string& n);

    PackageEdit pkg_;
    pugi::xml_document workbook_, workbookRels_, types_;
    pugi::xml_node wb_, wbRels_, typeList_, caches_;
    // Sheets that hold tables, with their relationships parts as they grow.
    std::map<std::string, std::unique_ptr<pugi::xml_document>> sheetRels_;
};

// The parts of table n ("1", "2"...), named as the format names them.
std::string cachePartOf(const std::string& n) {
    return "xl/pivotCache/pivotCacheDefinition" + n + ".xml";
}
std::string recordsPartOf(const std::string& n) {
    return "xl/pivotCache/pivotCacheRecords" + n + ".xml";
}
std::string tablePartOf(const std::string& n) {
    return "xl/pivotTables/pivotTable" + n + ".xml";
}

std::string PivotPackage::open() {
    if (!pkg_.opened())
        return "the written package cannot be opened to add its pivot tables";
    if (!pkg_.load("xl/workbook.xml", workbook_) ||
        !pkg_.load("xl/_rels/workbook.xml.rels", workbookRels_) ||
        !pkg_.load("[Content_Types].xml", types_))
        return "the written package lacks its workbook parts";
    wb_ = workbook_.child("workbook");
    wbRels_ = workbookRels_.child("Relationships");
    typeList_ = types_.child("Types");

    // The pivot caches follow the calculation settings in the workbook
    // part, or the names, or the sheets.
    pugi::xml_node after = wb_.child("calcPr");
    if (!after)
        after = wb_.child("definedNames");
    if (!after)
        after = wb_.child("sheets");
    caches_ = wb_.insert_child_after("pivotCaches", after);
    return {};
}

std::string PivotPackage::addTable(const Workbook& book, size_t index) {
    const PivotTable& p = book.pivot(index);
    const Worksheet* home = book.sheetById(p.sheetId());
    const Worksheet* source = book.sheetById(p.cache().sourceSheetId);
    if (!home || !source)
        return "a pivot table's sheet is missing";
    const unsigned cacheId = static_cast<unsigned>(index + 1);
    const std::string n = std::to_string(index + 1);
    if (!putTableParts(p, n, cacheId, source->name()))
        return "the pivot table \"" + p.name() + "\" cannot be added to the package";
    listCache(n, cacheId);
    if (std::string error = linkToSheet(p, n, home->name()); !error.empty())
        return error;
    addContentTypes(n);
    return {};
}

// The table's own parts: its cache definition and records, the table
// definition, and the relationships between them.
bool PivotPackage::putTableParts(const PivotTable& p, const std::string& n, unsigned cacheId,
                                 const std::string& sourceSheet) {
    pugi::xml_document cacheDoc, tableDoc, cacheRels, tableRels;
    cacheDefinition(cacheDoc, p.cache(), sourceSheet);
    tableDefinition(tableDoc, p, cacheId);
    addRelationship(relationships(cacheRels), "pivotCacheRecords",
                    "pivotCacheRecords" + n + ".xml");
    addRelationship(relationships(tableRels), "pivotCacheDefinition",
                    "../pivotCache/pivotCacheDefinition" + n + ".xml");
    const std::string cachePart = cachePartOf(n), tablePart = tablePartOf(n);
    return pkg_.put(cachePart, cacheDoc) && pkg_.put(recordsPartOf(n), cacheRecords(p.cache())) &&
           pkg_.put(relsOf(cachePart), cacheRels) && pkg_.put(tablePart, tableDoc) &&
           pkg_.put(relsOf(tablePart), tableRels);
}

// The workbook lists the cache under its id, through a relationship.
void PivotPackage::listCache(const std::string& n, unsigned cacheId) {
    const std::string wbId = addRelationship(wbRels_, "pivotCacheDefinition",
                                             "pivotCache/pivotCacheDefinition" + n + ".xml");
    pugi::xml_node c = caches_.append_child("pivotCache");
    c.append_attribute("cacheId") = cacheId;
    c.append_attribute("r:id") = wbId.c_str();
}

// The sheet that shows the table refers to it from its relationships,
// which the sheet may already have.
std::string PivotPackage::linkToSheet(const PivotTable& p, const std::string& n,
                                      const std::string& sheetName) {
    const std::string sheet = sheetPart(wb_, wbRels_, sheetName);
    if (sheet.empty())
        return "the sheet of pivot table \"" + p.name() + "\" is not in the package";
    const std::string sheetRelsPart = relsOf(sheet);
    auto& doc = sheetRels_[sheetRelsPart];
    if (!doc) {
        doc = std::make_unique<pugi::xml_document>();
        if (!(pkg_.has(sheetRelsPart) && pkg_.load(sheetRelsPart, *doc))) {
            doc->reset();
            relationships(*doc);
        }
    }
    addRelationship(doc->child("Relationships"), "pivotTable",
                    "../pivotTables/pivotTable" + n + ".xml");
    return {};
}

void PivotPackage::addContentTypes(const std::string& n) {
    addOverride(typeList_, cachePartOf(n), "pivotCacheDefinition");
    addOverride(typeList_, recordsPartOf(n), "pivotCacheRecords");
    addOverride(typeList_, tablePartOf(n), "pivotTable");
}

std::string PivotPackage::finish() {
    for (const auto& [part, doc] : sheetRels_)
        if (!pkg_.put(part, *doc))
            return "the relationships of a pivot table's sheet cannot be added";
    if (!pkg_.put("xl/workbook.xml", workbook_) ||
        !pkg_.put("xl/_rels/workbook.xml.rels", workbookRels_) ||
        !pkg_.put("[Content_Types].xml", types_))
        return "the workbook parts cannot be rewritten";
    if (failNext.exchange(false))
        return "the package cannot be rewritten: no space left on the device";
    return pkg_.close();
}

} // namespace

void failNextPivotParts() {
    failNext = true;
}

std::string addPivotParts(const std::string& path, const Workbook& book) {
    if (book.pivotCount() == 0)
        return {};
    PivotPackage pkg(path);
    std::string error = pkg.open();
    for (size_t i = 0; error.empty() && i < book.pivotCount(); ++i)
        error = pkg.addTable(book, i);
    return error.empty() ? pkg.finish() : error;
}

} // namespace zel::workbook
