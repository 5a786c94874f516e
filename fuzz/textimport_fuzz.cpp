// Captured text through the text importer. The first bytes choose the
// query table's settings and where the import starts (near the sheet's
// last row or column now and then, so that the limits are met); the rest
// is the text. Checks: the records are the same whether the text comes in
// one piece or byte by byte, nothing becomes a formula, no cell holds more
// than a cell may, and every cell lies inside the area the import reports.
#include "platform/workbook/Text.h"
#include "platform/workbook/TextImport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zel::workbook;

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct Collect : TextRecordParser::Sink {
    std::vector<std::vector<std::string>> records{{}};
    void field(std::string_view bytes, bool) override { records.back().emplace_back(bytes); }
    void endRecord() override { records.emplace_back(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    QueryTableSettings s;
    const uint8_t flags = data[0];
    s.tabDelimiter = flags & 1;
    s.semicolonDelimiter = flags & 2;
    s.commaDelimiter = flags & 4;
    s.spaceDelimiter = flags & 8;
    if (flags & 16)
        s.otherDelimiter = static_cast<char>(data[1]);
    s.textQualifier = (flags & 32)   ? TextQualifier::SingleQuote
                      : (flags & 64) ? TextQualifier::None
                                     : TextQualifier::DoubleQuote;
    s.consecutiveDelimiter = flags & 128;
    s.startRow = data[2] & 7;
    CellRef dest{0, 0};
    if (data[2] & 8)
        dest.row = kMaxRows - 3;
    if (data[2] & 16)
        dest.col = kMaxColumns - 3;
    const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);

    Collect whole, bytes;
    TextRecordParser a(s, whole), b(s, bytes);
    a.feed(text);
    a.finish();
    for (char c : text)
        b.feed(std::string_view(&c, 1));
    b.finish();
    check(whole.records == bytes.records);

    auto book = Workbook::createNew();
    Worksheet& sheet = book->sheet(0);
    const ImportResult r = importText(sheet, dest, text, s);
    check(r.ok);
    sheet.forEachCell([&](CellRef at, const Worksheet::CellView& c) {
        check(c.kind != CellKind::Formula);
        check(text::storedLength(c.text) <= kMaxCellCharacters);
        check(r.area && r.area->contains(at));
    });
    return 0;
}
