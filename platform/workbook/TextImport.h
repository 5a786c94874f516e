// The text importer: a delimited text file read into a worksheet the way a
// text query table of the spreadsheet program does it (delimiters, text
// qualifier, consecutive delimiters taken as one, a start row), with the
// platform's Windows-1252 text decoded and every field typed as data
// (numbers and booleans become values, nothing becomes a formula).
// Fields, lines and rows beyond the sheet's limits are not imported and
// the user is told; what fits is kept.
#pragma once

#include "platform/workbook/Workbook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::workbook {

// TextFileTextQualifier: 1 double quote, 2 single quote, -4142 none.
enum class TextQualifier { DoubleQuote, SingleQuote, None };

// The query table's properties that shape an import, with the values the
// capture window sets (the tab as the only delimiter).
struct QueryTableSettings {
    bool tabDelimiter = true;           // TextFileTabDelimiter
    bool semicolonDelimiter = false;    // TextFileSemicolonDelimiter
    bool commaDelimiter = false;        // TextFileCommaDelimiter
    bool spaceDelimiter = false;        // TextFileSpaceDelimiter
    std::optional<char> otherDelimiter; // TextFileOtherDelimiter, one byte
    TextQualifier textQualifier = TextQualifier::DoubleQuote;
    bool consecutiveDelimiter = false; // TextFileConsecutiveDelimiter
    uint32_t startRow = 1;             // TextFileStartRow: lines before it are skipped
    bool adjustColumnWidth = true;     // AdjustColumnWidth: autofit the columns filled
};

// The text cut into records and fields. A qualifier opens a quoted field
// only at a field's start; inside it a doubled qualifier is one, and
// delimiters and line ends are text; text after its closing qualifier is
// kept up to the next delimiter; a quote left open runs to the end of the
// file. Lines end at CR LF, CR or LF. The records of the lines before the
// start row are skipped (counted by physical lines).
class TextRecordParser {
public:
    struct Sink {
        virtual ~Sink() = default;
        // One field's bytes; `overlong` when it ran past the bytes kept
        // (kMaxCellCharacters + 1, so that the cell limit shows).
        virtual void field(std::string_view bytes, bool overlong) = 0;
        virtual void endRecord() = 0;
    };

    TextRecordParser(const QueryTableSettings& settings, Sink& sink);
    void feed(std::string_view bytes);
    // The end of the text: an open record (or quote) ends here.
    void finish();

private:
    enum class State { FieldStart, Plain, Quoted, QuoteInQuoted };
    void endField();
    void endLine(char c);
    void append(char c);

    Sink& sink_;
    bool delimiter_[256] = {};
    int qualifier_ = -1;
    bool consecutive_ = false;
    uint64_t linesToSkip_ = 0;
    State state_ = State::FieldStart;
    bool afterDelimiter_ = false;
    bool recordOpen_ = false;
    bool pendingCr_ = false;
    std::string field_;
    bool overlong_ = false;
};

// How an import went.
struct ImportResult {
    bool ok = false;
    std::string error;        // why nothing was imported (the file cannot be read)
    std::optional<Area> area; // the cells the import covers, for naming it
    uint64_t records = 0;     // records read, imported or not
    Notices notices;
};

// Imports text into the sheet from `destination` on (QueryTables.Add with
// a destination, then Refresh): the area it covers is overwritten, empty
// fields clearing their cells.
ImportResult importText(Worksheet& sheet, CellRef destination, std::string_view bytes,
                        const QueryTableSettings& settings);
// The same from a file ("TEXT;" and a path), read in pieces.
ImportResult importTextFile(Worksheet& sheet, CellRef destination, const std::string& path,
                            const QueryTableSettings& settings);

} // namespace zel::workbook
