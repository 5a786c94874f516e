/*
 * Cuts delimited text into records and fields with a state machine that reads one byte at a time,
 * and writes each field into a worksheet through a sink, typed as data and decoded from
 * Windows-1252 when it is not ASCII. The parser keeps its state between feed calls, so text can
 * arrive in pieces of any size; finish must follow the last feed to close a record left open. The
 * sink places fields from the destination cell on, counts the lines, fields and cells that did not
 * fit, and at the end clears the unfilled tails of short rows and gives the area covered.
 * importText and importTextFile both drive parser and sink this way, then autofit the area when
 * asked and build the user's notices.
 */
#include "platform/workbook/TextImport.h"

#include "shared/Codepages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zel::workbook {

// ---------------------------------------------------------------------------
// Parser

TextRecordParser::TextRecordParser(const QueryTableSettings& s, Sink& sink) : sink_(sink) {
    // delimiter_ is a 256-entry table indexed by the unsigned byte, so one lookup classifies each
    // byte.
    delimiter_[static_cast<unsigned char>('\t')] = s.tabDelimiter;
    delimiter_[static_cast<unsigned char>(';')] = s.semicolonDelimiter;
    delimiter_[static_cast<unsigned char>(',')] = s.commaDelimiter;
    delimiter_[static_cast<unsigned char>(' ')] = s.spaceDelimiter;
    if (s.otherDelimiter)
        delimiter_[static_cast<unsigned char>(*s.otherDelimiter)] = true;
    // Line ends always end a line, never a field.
    delimiter_[static_cast<unsigned char>('\r')] = false;
    delimiter_[static_cast<unsigned char>('\n')] = false;
    // qualifier_ stays -1 for no qualifier; a byte cast to int is 0 to 255 and never equals it, so
    // no field opens a quote.
    if (s.textQualifier == TextQualifier::DoubleQuote)
        qualifier_ = '"';
    else if (s.textQualifier == TextQualifier::SingleQuote)
        qualifier_ = '\'';
    consecutive_ = s.consecutiveDelimiter;
    // startRow counts from 1: startRow 3 skips two physical lines, and 0 or 1 skips none.
    linesToSkip_ = s.startRow > 1 ? s.startRow - 1 : 0;
}

void TextRecordParser::append(char c) {
    // The check comes before appending, so up to kMaxCellCharacters + 1 bytes are kept and a
    // longer field still reaches the sheet over the limit, where it is cut; the bytes past that
    // are dropped and flagged.
    if (field_.size() <= kMaxCellCharacters)
        field_ += c;
    else
        overlong_ = true;
}

// The view handed to the sink is valid only during the call, as field_ is cleared right after.
void TextRecordParser::endField() {
    sink_.field(field_, overlong_);
    field_.clear();
    overlong_ = false;
    state_ = State::FieldStart;
}

void TextRecordParser::endLine(char c) {
    endField();
    sink_.endRecord();
    recordOpen_ = false;
    afterDelimiter_ = false;
    // A CR is remembered so that an LF right after it, even at the start of the next piece fed, is
    // skipped as part of CR LF.
    pendingCr_ = c == '\r';
}

void TextRecordParser::feed(std::string_view bytes) {
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Checked before the line skipping, so a CR LF ending a skipped line counts as one line.
        if (pendingCr_) {
            pendingCr_ = false;
            if (c == '\n')
                continue; // the second half of CR LF
        }
        if (linesToSkip_ > 0) {
            // Skipped lines are counted by physical line ends; a qualifier in them opens nothing,
            // so a line end inside quotes there still ends a line.
            if (c == '\r' || c == '\n') {
                --linesToSkip_;
                pendingCr_ = c == '\r';
            }
            continue;
        }
        const bool lineEnd = c == '\r' || c == '\n';
        switch (state_) {
        case State::FieldStart:
            if (delimiter_[u]) {
                // With consecutive delimiters taken as one, a delimiter right after another adds
                // no empty field; without it "a,,b" gives three fields. A delimiter at a line's
                // start still ends an empty first field.
                if (!(consecutive_ && afterDelimiter_))
                    endField();
                afterDelimiter_ = true;
                // A record opened only by delimiters still counts: the line ",," gives three empty
                // fields.
                recordOpen_ = true;
                continue;
            }
            // A blank line ends an empty field and a record too, so it becomes a record of one
            // empty field.
            if (lineEnd) {
                endLine(c);
                continue;
            }
            afterDelimiter_ = false;
            recordOpen_ = true;
            // The qualifier opens a quoted field only at a field's start; inside a plain field it
            // is ordinary text.
            if (static_cast<int>(u) == qualifier_)
                state_ = State::Quoted;
            else {
                append(c);
                state_ = State::Plain;
            }
            break;
        case State::Plain:
            if (delimiter_[u]) {
                endField();
                afterDelimiter_ = true;
            } else if (lineEnd) {
                endLine(c);
            } else {
                append(c);
            }
            break;
        case State::Quoted:
            // Inside quotes, delimiters and line ends are appended as text, so a quoted field can
            // span lines.
            if (static_cast<int>(u) == qualifier_)
                state_ = State::QuoteInQuoted;
            else
                append(c);
            break;
        case State::QuoteInQuoted:
            if (static_cast<int>(u) == qualifier_) {
                append(c); // a doubled qualifier
                state_ = State::Quoted;
            } else if (delimiter_[u]) {
                endField();
                afterDelimiter_ = true;
            } else if (lineEnd) {
                endLine(c);
            } else {
                // Example: "ab"c followed by a comma gives the field abc.
                append(c); // text after the closing qualifier is kept
                state_ = State::Plain;
            }
            break;
        }
    }
}

void TextRecordParser::finish() {
    // Nothing is emitted when the text ended right after a line end, so a trailing newline adds no
    // empty record; an open quote ends here with what it gathered.
    if (recordOpen_) {
        endField();
        sink_.endRecord();
        recordOpen_ = false;
    }
    pendingCr_ = false;
}

// ---------------------------------------------------------------------------
// Importer

namespace {

bool isAscii(std::string_view s) {
    // ASCII bytes read the same in Windows-1252 and UTF-8, so such fields skip the conversion.
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// Fills the sheet from the parser's records and counts what did not fit.
class SheetSink : public TextRecordParser::Sink {
public:
    // Room left below and to the right of the destination; a destination outside the sheet leaves
    // none, so its records count as dropped or too wide.
    SheetSink(Worksheet& sheet, CellRef destination)
        : sheet_(sheet), dest_(destination),
          rowsAvailable_(destination.row < kMaxRows ? kMaxRows - destination.row : 0),
          colsAvailable_(destination.col < kMaxColumns ? kMaxColumns - destination.col : 0) {}

    void field(std::string_view bytes, bool overlong) override {
        // Fields of records past the last row are ignored here; endRecord counts the record.
        if (record_ >= rowsAvailable_)
            return;
        if (col_ >= colsAvailable_) {
            // A field past the last column marks the line, which endRecord counts once.
            wide_ = true;
            return;
        }
        // col_ advances only for fields written, so at the record's end it is the number of cells
        // the record filled.
        const CellRef at{dest_.row + static_cast<uint32_t>(record_), dest_.col + col_++};
        if (bytes.empty()) {
            // An empty field clears its cell, as the query table overwrites its area.
            sheet_.put(at, CellValue::empty());
            return;
        }
        std::string decoded;
        std::string_view utf8 = bytes;
        if (!isAscii(bytes)) {
            decoded = Codepages::cp1252ToUtf8(std::string(bytes));
            utf8 = decoded;
        }
        const WriteStatus s = sheet_.put(at, typeData(utf8));
        // A field the parser flagged overlong counts as cut even when put reports Written, as its
        // bytes past those kept never reached the sheet.
        if (s == WriteStatus::Cut || (overlong && s == WriteStatus::Written))
            note(cut_, firstCut_);
        else if (s == WriteStatus::Full)
            ++full_;
    }

    void endRecord() override {
        if (record_ >= rowsAvailable_) {
            note(dropped_, firstDropped_);
        } else {
            if (wide_)
                note(wideLines_, firstWide_);
            // Each kept row's filled count is stored for finish, which clears the short rows'
            // tails.
            counts_.push_back(col_);
            widest_ = std::max(widest_, col_);
        }
        ++record_;
        col_ = 0;
        wide_ = false;
    }

    // Cells of short rows inside the area the import covers are cleared,
    // as the query table overwrites its whole area.
    std::optional<Area> finish() {
        // No record, or records that filled no cell, cover no area.
        if (counts_.empty() || widest_ == 0)
            return std::nullopt;
        for (size_t i = 0; i < counts_.size(); ++i) {
            if (counts_[i] >= widest_)
                continue;
            const uint32_t row = dest_.row + static_cast<uint32_t>(i);
            // Example: destination A1, widest row 3 fields, a row that filled 1 cell has B and C
            // of that row cleared.
            sheet_.clear({row, dest_.col + counts_[i], row, dest_.col + widest_ - 1});
        }
        // The area spans every record kept, from the destination to the widest row's last column.
        return Area{dest_.row, dest_.col, dest_.row + static_cast<uint32_t>(counts_.size()) - 1,
                    dest_.col + widest_ - 1};
    }

    Notices notices(const std::string& source) const {
        Notices out;
        const std::string in = source.empty() ? "The text" : "The text file \"" + source + "\"";
        if (dropped_)
            out.push_back(in + " has " + withGrouping(dropped_) +
                          (dropped_ == 1 ? " line" : " lines") + " more than fit below row " +
                          withGrouping(kMaxRows) + " of sheet \"" + sheet_.name() +
                          "\" (from its record " + withGrouping(firstDropped_) +
                          " on); they were not imported.");
        if (wideLines_)
            out.push_back(in + " has " + withGrouping(wideLines_) +
                          (wideLines_ == 1 ? " line" : " lines") +
                          " with more fields than fit up to column " + columnName(kMaxColumns - 1) +
                          " (" + withGrouping(kMaxColumns) + " columns; the first is record " +
                          withGrouping(firstWide_) + "); the fields beyond it were not imported.");
        if (cut_)
            out.push_back(in + " has " + withGrouping(cut_) + (cut_ == 1 ? " field" : " fields") +
                          " longer than the " + withGrouping(kMaxCellCharacters) +
                          " characters a cell holds (the first in record " +
                          withGrouping(firstCut_) + "); the first " +
                          withGrouping(kMaxCellCharacters) + " characters were kept.");
        if (full_)
            out.push_back(fullNotice(full_));
        return out;
    }

    uint64_t records() const { return record_; }

private:
    // Counts one more and remembers the record (counted from 1) of the first.
    void note(uint64_t& count, uint64_t& first) {
        // count++ == 0 holds only on the first call; record_ counts from 0, so the first record is
        // reported as 1.
        if (count++ == 0)
            first = record_ + 1;
    }

    Worksheet& sheet_;
    CellRef dest_;
    uint64_t rowsAvailable_;
    uint32_t colsAvailable_;
    uint64_t record_ = 0;
    uint32_t col_ = 0;
    bool wide_ = false;
    uint32_t widest_ = 0;
    std::vector<uint32_t> counts_;
    uint64_t dropped_ = 0, firstDropped_ = 0;
    uint64_t wideLines_ = 0, firstWide_ = 0;
    uint64_t cut_ = 0, firstCut_ = 0;
    uint64_t full_ = 0;
};

// Runs after parser.finish, so the sink has every record; ok is set even when notices report what
// was lost, and only the unreadable-file path returns it false.
ImportResult finishImport(Worksheet& sheet, SheetSink& sink, const QueryTableSettings& settings,
                          const std::string& source) {
    ImportResult r;
    r.ok = true;
    r.area = sink.finish();
    r.records = sink.records();
    if (r.area && settings.adjustColumnWidth)
        sheet.autoFitColumns(*r.area);
    r.notices = sink.notices(source);
    return r;
}

} // namespace

ImportResult importText(Worksheet& sheet, CellRef destination, std::string_view bytes,
                        const QueryTableSettings& settings) {
    SheetSink sink(sheet, destination);
    TextRecordParser parser(settings, sink);
    parser.feed(bytes);
    parser.finish();
    return finishImport(sheet, sink, settings, {});
}

ImportResult importTextFile(Worksheet& sheet, CellRef destination, const std::string& path,
                            const QueryTableSettings& settings) {
    ImportResult r;
    // Not blocking on a pipe or device: only a regular file is text here.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // A failed fstat or a file that is not regular is given EINVAL, which the message turns into
    // "it is not a file".
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            close(fd);
        r.error = "The text file \"" + path + "\" cannot be read: " +
                  (err == EINVAL ? std::string("it is not a file") : std::strerror(err)) + ".";
        return r;
    }
    SheetSink sink(sheet, destination);
    TextRecordParser parser(settings, sink);
    // Reads in 1 MiB pieces; the parser carries partial fields and a pending CR from one piece to
    // the next.
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n == 0)
            break;
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            // After a read error, what was parsed is still closed off and imported, and a notice
            // is added.
            parser.finish();
            r = finishImport(sheet, sink, settings, path);
            r.notices.push_back("The text file \"" + path + "\" could not be read to its end (" +
                                std::strerror(err) + "); what was read was imported.");
            return r;
        }
        parser.feed({buf.data(), static_cast<size_t>(n)});
    }
    close(fd);
    parser.finish();
    return finishImport(sheet, sink, settings, path);
}

} // namespace zel::workbook
