// The form-print document and its record renderer.
//
// The database host describes a form as records, one per line of its spool
// file; fields are separated by byte 29 and the first field is a keyword
// (FONTNAME, FONTSIZE, CURRENTX, CURRENTY, TEXT, BOX, LINE, CIRCLE, BMP).
// Positions and sizes are measure texts ("in:1", "cm:2.54", "p:12",
// "cw:11", "ch:3", "th", "c", "c:in:1-in:7" or a number of twips).
//
// modPrintPreview holds the library's one document (its settings and its
// page table of record texts) and the render state, and has the procedures
// that work on them: the record store, the measure conversion, and the
// page steps of the output. What the output needs of a window or a
// printer (rendering the whole document, discarding a printer document or
// the preview window, the next preview page) comes through DocumentOutput,
// which the output side installs; without it, overflow continues on a new
// page of the same target, which is what a printer and a PDF do.
//
// The record renderer (RecordRenderer) draws stored pages on a drawing
// target, the overflow test among them. It is handed the document it
// draws, with the render state and the pictures it draws with: the
// module renders its own document through one of its own, and the output
// gives each printed form a renderer over the form's own copy.
//
// A page break moves the rest of its stored page up with it: every later
// record is drawn as far above its own position as the record that broke
// lay below the page's top, so that a long form continues on the next page
// as it was laid out, and the font, colour and line width go on as they
// were. A record that would then lie above the page's top is one the form
// placed inside the page itself (a total at the foot of the page): it is
// drawn at its own position on the page it falls on.
//
// Bounds: a page holds at most kMaxRecordsPerPage records, a record at most
// kMaxRecordBytes bytes and the document at most kMaxDocumentBytes bytes of
// records. Past a bound the record store refuses the record (StoreRecord
// with an overflow error, storeText by its answer) and the document keeps
// a notice for the user (notice()), so that a form is never cut short
// without a word.
#pragma once

#include "formprint/PictureCache.h"
#include "platform/drawtarget/DrawTarget.h"
#include "platform/hostpath/HostPathMapper.h"

#include <QColor>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::formprint {

// One stored page: its record texts in order.
struct StoredPage {
    std::vector<std::string> records;
};

// The document's settings and page table. The last page of the table is
// the current page; its index is the page count less one.
struct DocumentState {
    bool toPrinter = false;  // output to the printer (true) or the preview
    int16_t PrintType = 3;   // 1 print, 3 preview
    int16_t ScaleMode = 1;   // the output's scale mode (1 twips)
    float PaperWidth = 8.5f; // inches
    float PaperHeight = 11.0f;
    int16_t Page = 0;      // the page count
    int16_t PaperSize = 1; // printer paper-size code; 256 user-defined
    int16_t PaperBin = 7;  // 7 automatic
    int16_t Orientation = 1;
    std::vector<StoredPage> pages;
};

// Numbers the renderer keeps between records, pages and documents, with
// their fractions. LastX and LastY are the last X and Y measures converted,
// in document twips; they are never reset.
struct RenderState {
    double previewScale = 1.0; // preview page box to paper; 1 when printing
    double OffsetX = 0;        // twips taken off every X (printer margins)
    double OffsetY = 0;
    double LastX = 0;
    double LastY = 0;
    // In the preview: the printable height of the printer the form would
    // print on, and the OffsetY that printer takes off every Y, in twips,
    // so that the preview breaks its pages where that printer does. A
    // height of 0 while that printer is not known: the paper's own then.
    double printerHeight = 0;
    double printerOffsetY = 0;
};

// What records set on a target and a new page keeps: the font, the colour,
// the line width and text transparency, and the position.
struct TargetState {
    zel::draw::FontSpec font;
    QColor foreColor = Qt::black;
    int drawWidth = 1;
    bool fontTransparent = true;
    double currentX = 0;
    double currentY = 0;

    static TargetState of(const zel::draw::DrawTarget& target);
    // Everything but the position.
    void applyDrawingTo(zel::draw::DrawTarget& target) const;
    void applyTo(zel::draw::DrawTarget& target) const;
};

// Where the rendering of a stored page stands before one of its records:
// enough to render the rest of the page from there as rendering it from its
// first record would.
struct PagePoint {
    static constexpr size_t kNone = size_t(-1);
    size_t record = 0;
    // Twips the records from here on are drawn above their own position,
    // for the page breaks before.
    double shift = 0;
    // The last TEXT record before it (for CURRENTX and CURRENTY); kNone.
    size_t lastText = kNone;
    double LastX = 0;
    double LastY = 0;
    TargetState target;
};

class modPrintPreview;

// What a preview gives the renderer: the next preview page box (null: the
// rendering goes on on the same target), and whether drawing on a target
// shows (a target that only measures, to lay the pages out, is given no
// drawing and no pictures). A renderer without it prints: a page that runs
// full continues on a new page of the same target.
struct PreviewPages {
    std::function<zel::draw::DrawTarget*()> next;
    std::function<bool(const zel::draw::DrawTarget&)> paints;
};

// Draws the stored pages of the document it is handed, with the render
// state, the pictures and the host path mapping it is handed (all of them
// live as long as it does), on a drawing target.
class RecordRenderer {
public:
    RecordRenderer(const DocumentState& document, RenderState& render, PictureCache& pictures,
                   const zel::HostPathMapper& mapper);
    RecordRenderer(const RecordRenderer&) = delete;
    RecordRenderer& operator=(const RecordRenderer&) = delete;

    // Previewing: the preview's page boxes; empty to print.
    void setPreviewPages(PreviewPages pages) { preview_ = std::move(pages); }

    // Whether lineCount more lines of 240 twips fit below the target's
    // CurrentY, taken back to the document's own position (unscaled, less
    // the printer's offset), within the printable height of the printer:
    // the target's own when printing, in the preview that of the printer
    // the form would print on (the render state). ownPosition: the Y is
    // the record's own, not moved up by a page break; in the preview the
    // printer's offset then comes off it as it does on paper. Nothing when
    // the line numbers do not fit 16 bits (the caller then skips its
    // output).
    std::optional<bool> FitsOnPage(int lineCount, const zel::draw::DrawTarget& target,
                                   bool ownPosition = true) const;
    // Draws the records of a page on the target in order. A page that runs
    // full continues on a new page (StartNewPage), which may replace the
    // target. separator: the field separator, byte 29 when not given.
    // from: where to go on from (its target state and LastX and LastY are
    // the caller's to set); from the first record when not given.
    void RenderPage(const StoredPage& page, zel::draw::DrawTarget*& target,
                    std::optional<std::string_view> separator = std::nullopt,
                    const PagePoint* from = nullptr);
    // Continues on a new page at its top-left corner: a new page of the
    // same target when printing (or when there are no preview pages), the
    // next preview page box when previewing, which takes on the font,
    // colour, line width and text transparency of the page before, as a
    // printer's new page does.
    void StartNewPage(zel::draw::DrawTarget*& target);
    // Where the rendering under way stood before the record it is drawing
    // now (the one that breaks the page when the output is asked for a new
    // page); what a rendering goes on from.
    const PagePoint& recordStart() const { return recordStart_; }
    // Ends the rendering under way after the record it is drawing, and
    // every rendering until resumeRendering().
    void stopRendering() { stopped_ = true; }
    void resumeRendering() { stopped_ = false; }
    bool renderingStopped() const { return stopped_; }
    // A flag another thread may set to end the rendering under way after
    // the record it is drawing (a form given up while it is drawn).
    void setCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // The local file of a picture record's name: a bare name in the
    // library's own folder, any other name a host path through the mapper;
    // empty for an empty name, and when the mapper refuses it (with the
    // reason on standard error unless quiet).
    std::string picturePath(std::string_view name, bool quiet = false) const;
    // The picture of a file as drawn: from the pictures decoded. The
    // renderer never decodes one itself: a picture not held is asked of
    // the loader, which answers true when it is on its way (it is left out
    // now, and picturesMissing() says so until cleared) and may also have
    // put it among the pictures at once (a rendering without an event
    // loop); otherwise it is not drawn.
    QImage picture(const std::string& path);
    void setPictureLoader(std::function<bool(const PictureKey&)> load) {
        pictureLoader_ = std::move(load);
    }
    bool picturesMissing() const { return picturesMissing_; }
    void clearPicturesMissing() { picturesMissing_ = false; }

private:
    class PageRenderer;

    const DocumentState& doc_;
    RenderState& render_;
    PictureCache& pictures_;
    const zel::HostPathMapper& mapper_;
    PreviewPages preview_;
    std::function<bool(const PictureKey&)> pictureLoader_;
    bool picturesMissing_ = false;
    PagePoint recordStart_;
    bool stopped_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
};

// The output side of the document: the printer or the preview window.
class DocumentOutput {
public:
    virtual ~DocumentOutput() = default;
    // Renders the whole document to the printer or the preview, as the
    // to-printer flag says.
    virtual void renderDocument(modPrintPreview& module) = 0;
    // Ends a printer document in progress without printing and closes the
    // preview window.
    virtual void discardOutput() = 0;
    // Prepares the next preview page box and gives the target to draw it on,
    // when the module's own renderer previews; null: none (an output that
    // previews with a renderer of its own).
    virtual zel::draw::DrawTarget* nextPreviewPage(modPrintPreview&) { return nullptr; }
    // Whether drawing on the target shows anywhere: a target that only
    // measures, to lay the pages out, is given no drawing and no pictures.
    virtual bool paints(const zel::draw::DrawTarget&) const { return true; }
};

// A value handed to the record store, as its text form.
class RecordValue {
public:
    RecordValue(std::string text) : text_(std::move(text)) {}
    RecordValue(const char* text) : text_(text) {}
    RecordValue(double value);
    RecordValue(float value);
    RecordValue(int value);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class modPrintPreview {
public:
    static constexpr size_t kMaxRecordsPerPage = 200000;
    static constexpr size_t kMaxRecordBytes = 64 * 1024;
    static constexpr size_t kMaxDocumentBytes = 64u << 20;
    // Fields of a record.
    static constexpr std::string_view kFieldSeparator = "\x1d";
    // What the record store joins its values with.
    static constexpr char kValueSeparator = '\xfd';
    // Line height of the overflow test: six lines per inch.
    static constexpr int kLineTwips = 240;

    modPrintPreview();
    ~modPrintPreview();
    modPrintPreview(const modPrintPreview&) = delete;
    modPrintPreview& operator=(const modPrintPreview&) = delete;

    DocumentState& document() { return doc_; }
    const DocumentState& document() const { return doc_; }
    RenderState& renderState() { return render_; }
    const RenderState& renderState() const { return render_; }

    // ---- the record store ----
    // Appends one record to the current page: the keyword text, then for
    // each value up to the first one missing (at most seven) the value
    // separator and the value. Throws ZelError: subscript out of range when
    // there is no current page, overflow past a bound (and keeps a notice).
    void StoreRecord(std::string_view keyword,
                     const std::vector<std::optional<RecordValue>>& values = {});
    // Appends a record text as it stands. False when a bound refuses it,
    // which keeps the notice and raises nothing: a reader stops there, and
    // the notice tells the user. Subscript out of range without a current
    // page.
    bool storeText(std::string record);
    // The text for the user when a bound refused a record since the document
    // was started; empty otherwise.
    const std::string& notice() const { return notice_; }

    // One more page with no records, which becomes the current page; past
    // 32767 pages an overflow error.
    void appendPage();

    // ---- fields and search ----
    // Piece n (from 1) of the text cut at every delimiter; "" for an empty
    // text, an n below 1 or past the last piece. An empty delimiter cuts
    // nothing.
    static std::string GetField(std::string_view text, std::string_view delimiter, int n);
    // Piece n, with the text before it and after it (without the delimiters
    // next to it).
    static void SplitFields(std::string_view text, std::string& before, std::string& field,
                            std::string& after, std::string_view delimiter, int n);
    // 1-based position of the occurrence-th (non-overlapping) occurrence of
    // what in text, case-sensitive; 0 when absent or occurrence is below 1.
    static size_t FindFirst(std::string_view text, std::string_view what, int occurrence);

    // ---- measures ----
    // A measure text in twips. previous (in/out) is the value an empty or
    // unknown measure gives and becomes the result; text and target serve
    // the text-relative units (TH, C, C:a-b), which without a target give
    // the previous value. A conversion that fails (a number too large)
    // gives the previous value too. metricsScale: the scale the target
    // draws at (a preview box); its text and paper measures are divided by
    // it, so that text-relative measures are the paper's.
    static double ConvertMeasure(std::string_view measure, double* previous = nullptr,
                                 const std::string_view* text = nullptr,
                                 zel::draw::DrawTarget* target = nullptr,
                                 double metricsScale = 1.0);
    // The overflow test of the module's own renderer (RecordRenderer).
    std::optional<bool> FitsOnPage(int lineCount, const zel::draw::DrawTarget& target,
                                   bool ownPosition = true) const {
        return renderer_.FitsOnPage(lineCount, target, ownPosition);
    }

    // ---- rendering ----
    // The module's own document drawn by its own renderer (RecordRenderer),
    // into the installed output's preview pages while previewing.
    void RenderPage(const StoredPage& page, zel::draw::DrawTarget*& target,
                    std::optional<std::string_view> separator = std::nullopt,
                    const PagePoint* from = nullptr) {
        renderer_.RenderPage(page, target, separator, from);
    }

    // ---- output steps ----
    // The new-page step of the module's own renderer (RecordRenderer).
    void StartNewPage(zel::draw::DrawTarget*& target) { renderer_.StartNewPage(target); }
    // Page count 1, one page with no records (and no pictures decoded).
    void ResetPages();
    // One page with no records and the page count 1, and the output's
    // printer document and preview window discarded.
    void DiscardDocument();
    // Paper width and height for a printer paper-size code; an unknown code
    // leaves them.
    void SetPaperDimensions(int code);
    // The whole document to the output, when one is installed.
    void RenderDocument();

    // ---- what the renderer uses from outside ----
    // The output stays installed until it is unset: discarding the document
    // (also when a PrintPreview goes) calls it. While one is installed, the
    // module's own renderer previews into its page boxes.
    void setOutput(DocumentOutput* output);
    DocumentOutput* output() const { return output_; }
    // Maps picture names with a folder (host paths).
    void setHostPathMapper(zel::HostPathMapper mapper) { mapper_ = std::move(mapper); }
    const zel::HostPathMapper& hostPathMapper() const { return mapper_; }

    // ---- pictures ----
    // The local file of a picture record's name (RecordRenderer).
    std::string picturePath(std::string_view name, bool quiet = false) const {
        return renderer_.picturePath(name, quiet);
    }
    // The document's decoded pictures; emptied with every new document.
    PictureCache& pictures() { return pictures_; }
    // What the module's own renderer does with a picture it does not hold
    // (RecordRenderer).
    void setPictureLoader(std::function<bool(const PictureKey&)> load) {
        renderer_.setPictureLoader(std::move(load));
    }

    // The current printer: a device name; empty for the default printer.
    const std::string& currentPrinter() const { return currentPrinter_; }
    void setCurrentPrinter(std::string name) { currentPrinter_ = std::move(name); }
    // A printer the form asks for by name (the PRINTERNAME definition): it
    // becomes the current printer if it is installed. Only the print
    // service knows which are, and it is never asked on the user-interface
    // thread: the names wait until the form is printed, when the print
    // worker lists the printers (chooseInstalled) and its answer comes
    // back through setCurrentPrinter.
    void askForPrinter(std::string name) { wantedPrinters_.push_back(std::move(name)); }
    std::vector<std::string> takeWantedPrinters() { return std::exchange(wantedPrinters_, {}); }
    // The current printer after the names asked for, in order: each that is
    // installed (case-sensitively) becomes current in turn, so the last
    // counts; the others leave it as it is.
    static std::string chooseInstalled(std::string current, const std::vector<std::string>& wanted,
                                       const std::vector<std::string>& installed);

    // The height of a text in the printer's font, in twips.
    float printerTextHeight(std::string_view text);

private:
    struct Fields;

    StoredPage& currentPage(const char* source);
    // Why a bound refuses a record of this many bytes on the page; empty
    // when it fits.
    std::string refusal(const StoredPage& page, size_t bytes) const;

    DocumentState doc_;
    RenderState render_;
    size_t documentBytes_ = 0;
    std::string notice_;
    DocumentOutput* output_ = nullptr;
    zel::HostPathMapper mapper_;
    std::string currentPrinter_;
    std::vector<std::string> wantedPrinters_;
    std::unique_ptr<zel::draw::DrawTarget> measuring_;
    PictureCache pictures_;
    // Over the members above.
    RecordRenderer renderer_;
};

// The colour of a palette number (0 to 15) as the records write it; nothing
// for a number outside the palette or a field that is not a number.
std::optional<QColor> paletteColour(std::string_view field);

// Record text bytes as the characters a face shows: Windows-1252, except
// that the line-drawing face shows 176-223 as the PC line and block
// characters. Control bytes take their place as blanks.
QString hostText(std::string_view bytes, const QString& face);

} // namespace zel::formprint
