// The print document's programming interface: the document is started
// empty, filled from the record file the host wrote (or record by record),
// finished and discarded, and its paper settings read and written.
//
// Every PrintPreview works on the one document of its modPrintPreview: the
// object holds no data of its own. Creating one sets the settings (not the
// pages) to their initial values; destroying one discards the document.
//
// The record-building members (PVCurrentX to PVCircle, PVPrintPicture)
// write records in the renderer's own format, fields separated by byte 29,
// so that what they build is drawn like the records of a file. PVLine's
// four values land in the fields the renderer reads as x, y, width and
// height.
#pragma once

#include "formprint/modPrintPreview.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::formprint {

class PrintPreview {
public:
    explicit PrintPreview(modPrintPreview& module);
    ~PrintPreview();
    PrintPreview(const PrintPreview&) = delete;
    PrintPreview& operator=(const PrintPreview&) = delete;

    // ---- properties ----
    // Paper in inches; writing either makes the paper size user-defined (256).
    float PaperWidth() const { return doc().PaperWidth; }
    void PaperWidth(float inches);
    float PaperHeight() const { return doc().PaperHeight; }
    void PaperHeight(float inches);
    int16_t ScaleMode() const { return doc().ScaleMode; }
    void ScaleMode(int16_t mode) { doc().ScaleMode = mode; }
    // 1 prints, 2 and 3 preview; any other value is kept and leaves the
    // output as it was.
    int16_t PrintType() const { return doc().PrintType; }
    void PrintType(int16_t type);
    // A printer paper-size code; writing one sets the paper's width and height.
    int16_t PaperSize() const { return doc().PaperSize; }
    void PaperSize(int16_t code);
    int16_t PaperBin() const { return doc().PaperBin; }
    void PaperBin(int16_t bin) { doc().PaperBin = bin; }
    int16_t Orientation() const { return doc().Orientation; }
    void Orientation(int16_t orientation) { doc().Orientation = orientation; }
    // The page count.
    int16_t Page() const { return doc().Page; }

    // ---- methods ----
    // An empty document: one page with no records.
    void PVInit();
    void PVCurrentX(const RecordValue& XVal);
    void PVCurrentY(const RecordValue& YVal);
    void PVFontName(const RecordValue& pFontName);
    void PVFontSize(const RecordValue& pSize);
    // A text at the last position, in the current font and colour.
    void PVPrint(const RecordValue& PrintVar);
    void PVLine(const RecordValue& bLeft0, const RecordValue& bTop0, const RecordValue& bLeft1,
                const RecordValue& bTop1);
    void PVBox(const RecordValue& bLeft, const RecordValue& bTop, const RecordValue& bWidth,
               const RecordValue& bHeight, const std::optional<RecordValue>& color = std::nullopt);
    void PVCircle(const RecordValue& bLeft, const RecordValue& bTop, const RecordValue& bRadius);
    // One more page with no records; past 32767 pages an overflow error.
    void PVNewPage();
    // One definition text: fields separated by byte 253, the first (in any
    // case) NEWPAGE, PRINTERNAME, PAGEWIDTH, PAGEHEIGHT, FILE, BIN, PAGESIZE
    // or ORIENTATION with its value in the second; any other text is stored
    // as a record as it is. A value that is not a number raises a type
    // mismatch, one too large an overflow (ZelError).
    void PVDefinition(const std::string& Text);
    void PVPrintPicture(const std::string& PicPath, const RecordValue& pLeft,
                        const RecordValue& pTop, const RecordValue& pWidth,
                        const RecordValue& pHeight);
    // Previews or prints the document through the installed output.
    void PVEndDoc();
    // Discards the document: its records, a printer document in progress
    // and the preview window.
    void PVKillDoc();
    // Appends one record per line of a file: a bare name is read from the
    // library's own folder. CR is dropped wherever it stands, LF ends a
    // record (an empty one too), and a last line without LF is a record
    // unless it is empty. Any error ends the reading quietly; the records
    // read until then stay (a bound that stops the reading leaves the
    // document's notice).
    void PVReadPrintFile(const std::string& PrintRecNo);
    // The height of a text in the printer's font, in twips.
    float PVTextHeight(const std::string& Text);

    // ---- our own ----
    // What the user must be told about the last document (a bound reached);
    // empty when nothing.
    const std::string& notice() const { return module_.notice(); }
    modPrintPreview& module() { return module_; }

private:
    DocumentState& doc() { return module_.document(); }
    const DocumentState& doc() const { return module_.document(); }
    // Stores a record of the keyword and the values, joined with byte 29.
    void appendRecord(const char* keyword, std::initializer_list<const RecordValue*> values);

    modPrintPreview& module_;
};

} // namespace zel::formprint
