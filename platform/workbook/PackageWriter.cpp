#include "platform/workbook/Package.h"

#include "platform/descriptors/Descriptors.h"
#include "platform/workbook/ChartTypes.h"
#include "platform/workbook/NumberFormats.h"
#include "platform/workbook/SaveFile.h"
#include "platform/workbook/Text.h"

#include <pugixml.hpp>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace zel::workbook {

static_assert(kMaxRows == LXW_ROW_MAX && kMaxColumns == LXW_COL_MAX);
static_assert(kMaxSheetNameCharacters == LXW_SHEETNAME_MAX);

namespace {

std::string failure(lxw_error err, const std::string& where) {
    return where + ": " + lxw_strerror(err);
}

// A defined name's formula as libxlsxwriter and the file take it: a
// reference without its "=", a text constant in double quotes.
std::string nameFormula(const DefinedName& n) {
    if (!n.refersTo.empty() && n.refersTo[0] == '=')
        return n.refersTo;
    std::string quoted = "\"";
    for (char c : n.refersTo) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// The sheet prefix libxlsxwriter takes for a sheet-level name: the sheet
// name in apostrophes as it stands (it does not undo doubled ones).
std::string libraryScope(const std::string& sheet) {
    return "'" + sheet + "'!";
}

// Whether libxlsxwriter keeps a name's text whole: it counts characters
// against its limit but copies the bytes into fields of
// LXW_DEFINED_NAME_LENGTH bytes, so a longer text in bytes would be cut,
// perhaps inside a character.
bool fitsLibraryField(const std::string& text) {
    return text.size() < LXW_DEFINED_NAME_LENGTH;
}

// The writer's cell formats, one per number format code, made when first
// used.
class CellFormats {
public:
    explicit CellFormats(lxw_workbook* wb) : wb_(wb) {}
    lxw_format* number(std::string_view code) {
        if (code.empty())
            return nullptr;
        if (auto it = made_.find(code); it != made_.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb_);
        if (f) {
            if (auto id = builtinNumberFormatId(code))
                format_set_num_format_index(f, static_cast<uint8_t>(*id));
            else
                format_set_num_format(f, std::string(code).c_str());
        }
        made_.emplace(code, f);
        return f;
    }

private:
    lxw_workbook* wb_;
    std::map<std::string, lxw_format*, std::less<>> made_;
};

std::string writeCells(lxw_worksheet* ws, const Worksheet& sheet, CellFormats& formats) {
    for (const auto& [col, width] : sheet.columnWidths()) {
        const auto c = static_cast<lxw_col_t>(col);
        if (lxw_error e = worksheet_set_column(ws, c, c, width, nullptr))
            return failure(e, "column " + columnName(col));
    }
    const auto& heights = sheet.rowHeights();
    size_t nextHeight = 0;
    // Rows go out in order (the writer keeps one row in memory at a time),
    // each row's height before its cells.
    auto heightsUpTo = [&](uint32_t row) -> std::string {
        for (; nextHeight < heights.size() && heights[nextHeight].first <= row; ++nextHeight)
            if (lxw_error e = worksheet_set_row(ws, heights[nextHeight].first,
                                                heights[nextHeight].second, nullptr))
                return failure(e, "row " + std::to_string(heights[nextHeight].first + 1));
        return {};
    };
    std::string error;
    std::string buffer;
    sheet.forEachCell([&](CellRef at, const Worksheet::CellView& c) {
        if (!error.empty())
            return;
        if (auto e = heightsUpTo(at.row); !e.empty()) {
            error = e;
            return;
        }
        lxw_error e = LXW_NO_ERROR;
        switch (c.kind) {
        case CellKind::Number:
            e = worksheet_write_number(ws, at.row, static_cast<lxw_col_t>(at.col), c.number,
                                       formats.number(c.format));
            break;
        case CellKind::Boolean:
            e = worksheet_write_boolean(ws, at.row, static_cast<lxw_col_t>(at.col), c.number != 0,
                                        nullptr);
            break;
        case CellKind::Text:
            buffer = text::escapeForWriter(c.text);
            e = worksheet_write_string(ws, at.row, static_cast<lxw_col_t>(at.col), buffer.c_str(),
                                       nullptr);
            break;
        case CellKind::Formula:
            // An empty cached result: every reader computes the formula.
            buffer = "=" + std::string(c.text);
            e = worksheet_write_formula_str(ws, at.row, static_cast<lxw_col_t>(at.col),
                                            buffer.c_str(), nullptr, "");
            break;
        case CellKind::Empty:
            break;
        }
        if (e != LXW_NO_ERROR)
            error = failure(e, "cell " + cellName(at) + " of sheet \"" + sheet.name() + "\"");
    });
    if (error.empty())
        error = heightsUpTo(kMaxRows);
    return error;
}

// A chart sheet, its series built from its source. A chart without data
// series is left out (`written` stays empty): the writer would refuse it,
// and the rest of the workbook is still saved.
std::string writeChart(lxw_workbook* wb, const Workbook& book, const ChartSheet& chart,
                       lxw_chartsheet*& written) {
    written = nullptr;
    const std::vector<ChartSeries> series = seriesOf(book, chart);
    if (series.empty())
        return {};
    lxw_chartsheet* cs = workbook_add_chartsheet(wb, chart.name.c_str());
    lxw_chart* ch = workbook_add_chart(wb, writerChartType(chart.chartType));
    if (!cs || !ch)
        return "chart \"" + chart.name + "\" cannot be added";
    written = cs;
    for (const ChartSeries& s : series) {
        lxw_chart_series* added = chart_add_series(
            ch, s.categories.empty() ? nullptr : s.categories.c_str(), s.values.c_str());
        if (!added)
            return "a series of chart \"" + chart.name + "\" cannot be added";
        if (!s.name.empty())
            chart_series_set_name(added, s.name.c_str());
    }
    if (lxw_error e = chartsheet_set_chart(cs, ch))
        return failure(e, "chart \"" + chart.name + "\"");
    return {};
}

// Adds the defined names libxlsxwriter would not take or keep whole (its
// fields hold 127 bytes, and it cannot scope a name to a sheet with an
// apostrophe in its name) to the written package's workbook part.
std::string addNames(const std::string& path, const std::map<uint32_t, size_t>& positionOf,
                     const std::vector<const DefinedName*>& names) {
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &err);
    if (!zip)
        return "the written package cannot be opened to add its names";
    auto fail = [&](const std::string& why) {
        zip_discard(zip);
        return why;
    };
    const char* part = "xl/workbook.xml";
    zip_stat_t st;
    if (zip_stat(zip, part, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail("the written package has no workbook part");
    std::string xml(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen(zip, part, 0);
    const bool read = f && zip_fread(f, xml.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (f)
        zip_fclose(f);
    pugi::xml_document doc;
    if (!read || !doc.load_buffer(xml.data(), xml.size()))
        return fail("the written workbook part cannot be read back");
    pugi::xml_node wb = doc.child("workbook");
    pugi::xml_node list = wb.child("definedNames");
    if (!list)
        list = wb.insert_child_after("definedNames", wb.child("sheets"));
    for (const DefinedName* n : names) {
        pugi::xml_node d = list.append_child("definedName");
        d.append_attribute("name") = n->name.c_str();
        if (n->scopeSheetId != 0)
            d.append_attribute("localSheetId") =
                static_cast<unsigned>(positionOf.at(n->scopeSheetId));
        const std::string formula = nameFormula(*n);
        d.text() = (formula[0] == '=' ? formula.substr(1) : formula).c_str();
    }
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override {
            out.append(static_cast<const char*>(data), size);
        }
    } sink;
    doc.save(sink, "", pugi::format_raw);
    void* copy = std::malloc(sink.out.size());
    if (!copy)
        return fail("out of memory");
    std::memcpy(copy, sink.out.data(), sink.out.size());
    zip_source_t* src = zip_source_buffer(zip, copy, sink.out.size(), 1);
    if (!src) {
        std::free(copy);
        return fail("out of memory");
    }
    if (zip_file_add(zip, part, src, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        return fail("the names cannot be added to the package");
    }
    if (zip_close(zip) != 0)
        return fail(std::string("the package cannot be rewritten: ") + zip_strerror(zip));
    return {};
}

// In constant-memory mode libxlsxwriter gives every worksheet a scratch
// file for its rows, all open at once, and closes one only when it copies
// its rows into the package: never for a sheet without rows, and not for
// the sheets after a failure. Each scratch file is handed to the library
// behind a stream of ours that notes when the library closes it; what the
// library has not closed once it is done with the workbook is closed here,
// on every path.
class ScratchFiles {
public:
    ScratchFiles() = default;
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    ~ScratchFiles() { closeRest(); }

    // Puts the worksheet's scratch file behind a stream of ours, before
    // anything is written to it; false when the stream cannot be made.
    bool adopt(lxw_worksheet* ws) {
        if (!ws->optimize_tmpfile)
            return true;
        auto& s = *scratch_.emplace_back(std::make_unique<Scratch>(Scratch{ws->optimize_tmpfile}));
        s.stream = fopencookie(&s, "w+", cookie_io_functions_t{read, write, seek, close});
        if (!s.stream)
            return false;
        // The stream in front buffers (the writer's many small writes stay
        // calls in memory); the scratch file behind it need not.
        setvbuf(s.file, nullptr, _IONBF, 0);
        if (ws->file == ws->optimize_tmpfile)
            ws->file = s.stream;
        ws->optimize_tmpfile = s.stream;
        return true;
    }

    // Closes every scratch file the library has not closed. Only once the
    // library is done with the workbook (closed or freed).
    void closeRest() {
        for (auto& s : scratch_) {
            if (s->closed)
                continue;
            if (s->stream)
                std::fclose(s->stream); // closes the scratch file through `close`
            else
                std::fclose(s->file);
            s->closed = true;
        }
        scratch_.clear();
    }

private:
    struct Scratch {
        FILE* file;
        FILE* stream = nullptr;
        bool closed = false;
    };
    static ssize_t read(void* c, char* buf, size_t size) {
        FILE* f = static_cast<Scratch*>(c)->file;
        const size_t n = std::fread(buf, 1, size, f);
        return n == 0 && std::ferror(f) ? -1 : static_cast<ssize_t>(n);
    }
    static ssize_t write(void* c, const char* buf, size_t size) {
        return static_cast<ssize_t>(std::fwrite(buf, 1, size, static_cast<Scratch*>(c)->file));
    }
    static int seek(void* c, off64_t* offset, int whence) {
        FILE* f = static_cast<Scratch*>(c)->file;
        if (fseeko64(f, *offset, whence) != 0)
            return -1;
        *offset = ftello64(f);
        return *offset < 0 ? -1 : 0;
    }
    static int close(void* c) {
        auto* s = static_cast<Scratch*>(c);
        s->closed = true;
        return std::fclose(s->file);
    }

    std::vector<std::unique_ptr<Scratch>> scratch_;
};

// Besides a scratch file per worksheet, a save holds a few files open at
// once (the package, the part being written, libzip's copy when names or
// pivot tables are added afterwards), and the rest of the program may open
// some meanwhile.
constexpr size_t kSpareDescriptors = 32;

// Why a workbook of this many worksheets cannot be written with the
// descriptors the process has left; empty when it can.
std::string descriptorShortage(size_t worksheets) {
    const size_t needed = worksheets + kSpareDescriptors;
    const size_t left = descriptors::leftNow();
    if (needed <= left)
        return {};
    return "its " + text::grouped(worksheets) + " sheets need " + text::grouped(needed) +
           " files open at once, and the system lets this program open only " +
           text::grouped(left) + " more";
}

// libxlsxwriter formats numbers with the C library's printf, which follows
// the locale: under a locale with a decimal comma it would write "3,5" into
// the file, which no reader takes. The thread writes in the C locale's
// numbers while a package is written.
class CNumbers {
public:
    CNumbers() : c_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (c_)
            previous_ = uselocale(c_);
    }
    ~CNumbers() {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t c_;
    locale_t previous_ = nullptr;
};

} // namespace

std::string PackageWriter::write(const Workbook& book, const std::string& path) {
    size_t worksheets = 0;
    for (size_t i = 0; i < book.tabCount(); ++i)
        worksheets += book.tab(i).sheet ? 1 : 0;
    if (std::string e = descriptorShortage(worksheets); !e.empty())
        return e;
    const CNumbers numbers;
    lxw_workbook_options options{};
    options.constant_memory = 1;
    // The writer's own scratch files (already unlinked) go where the
    // program's temporary files go.
    std::string tmpdir;
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        struct stat st {};
        if (stat(t, &st) == 0 && S_ISDIR(st.st_mode))
            tmpdir = t;
    }
    options.tmpdir = tmpdir.empty() ? nullptr : tmpdir.data();
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb)
        return "the file cannot be created";
    std::string error;
    ScratchFiles scratch;
    // The package's place of each worksheet (by id), which sheet-level
    // names give.
    CellFormats formats(wb);
    std::map<uint32_t, size_t> positionOf;
    size_t written = 0;
    // The tab to show: the active one or, when that is a chart left out,
    // the next one written (the one before it when none follows).
    lxw_worksheet* showSheet = nullptr;
    lxw_chartsheet* showChart = nullptr;
    bool chosen = false;
    for (size_t i = 0; i < book.tabCount() && error.empty(); ++i) {
        const Workbook::Tab& tab = book.tab(i);
        if (tab.sheet) {
            lxw_worksheet* ws = workbook_add_worksheet(wb, tab.sheet->name().c_str());
            if (!ws) {
                error = "sheet \"" + tab.sheet->name() + "\" cannot be added";
                break;
            }
            if (!scratch.adopt(ws)) {
                error = "out of memory";
                break;
            }
            positionOf[tab.sheet->id()] = written++;
            if (!chosen) {
                showSheet = ws;
                showChart = nullptr;
                chosen = i >= book.activeTab();
            }
            error = writeCells(ws, *tab.sheet, formats);
        } else {
            lxw_chartsheet* cs = nullptr;
            error = writeChart(wb, book, *tab.chart, cs);
            if (cs) {
                ++written;
                if (!chosen) {
                    showSheet = nullptr;
                    showChart = cs;
                    chosen = i >= book.activeTab();
                }
            }
        }
    }
    if (error.empty() && showSheet)
        worksheet_activate(showSheet);
    if (error.empty() && showChart)
        chartsheet_activate(showChart);
    std::vector<const DefinedName*> later;
    for (const DefinedName& n : book.names()) {
        if (!error.empty())
            break;
        const Worksheet* scope = n.scopeSheetId ? book.sheetById(n.scopeSheetId) : nullptr;
        const std::string name = (scope ? libraryScope(scope->name()) : "") + n.name;
        const std::string formula = nameFormula(n);
        const bool plainScope = !scope || scope->name().find('\'') == std::string::npos;
        if (!plainScope || !fitsLibraryField(name) || !fitsLibraryField(formula) ||
            workbook_define_name(wb, name.c_str(), formula.c_str()) != 0)
            later.push_back(&n);
    }
    if (!error.empty()) {
        // Nothing more is written: the workbook is let go as it stands.
        lxw_workbook_free(wb);
        return error;
    }
    const lxw_error closed = workbook_close(wb);
    scratch.closeRest();
    if (closed != LXW_NO_ERROR)
        return failure(closed, "the workbook");
    if (!later.empty())
        error = addNames(path, positionOf, later);
    if (error.empty())
        error = addPivotParts(path, book);
    return error;
}

} // namespace zel::workbook
