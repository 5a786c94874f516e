// The form's output: printed on a printer, or shown as a preview in the
// preview window. It prepares the target (the paper, bin and orientation
// and the printer's margins, or a page box sized to the window with the
// background picture), has the record renderer draw every stored page on
// it, and gives the renderer a new page when a page runs full.
//
// A preview is laid out once (the records run over a target that only
// measures, which counts the pages and notes where each page begins), and a
// page is drawn from the document only when the window shows it, from the
// nearest such note before it. The notes are thinned as a form grows, so
// the memory a preview takes does not grow with its pages. A new document
// that replaces the one an open preview shows is shown in it at once, so
// that what its Print button prints is what it shows.
//
// Pictures are decoded off the user-interface thread, never on it: a
// preview page is drawn without the pictures still being decoded and again
// once they are there. A printed form (straight away, or from the
// preview's Print button) first waits for its pictures, then for the print
// worker to name its printer and that printer's margins, within a bound;
// neither wait holds the user-interface thread. It is drawn from its own
// copy of the document and of its pictures, by a renderer of its own, so a
// document that replaces the shared one meanwhile changes nothing of what
// it prints. The preview draws the module's document by a renderer of its
// own too, into its page boxes. A form whose
// pictures do not fit together in the pictures it keeps is drawn up to the
// picture it no longer holds, waits for the decoder, and goes on from that
// record; forms are drawn one at a time, in order. A wait for the decoder
// has a bound, past which the picture is left out (and the user told).
#pragma once

#include "formprint/FormServices.h"
#include "formprint/PVForm.h"
#include "formprint/modPrintPreview.h"

#include <QImage>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zel::formprint {

class FormOutput : public DocumentOutput {
public:
    static constexpr const char* kBackgroundName = "PASTEL.DIB";
    // The page box's resolution: screen pixels.
    static constexpr int kBoxDpi = 96;
    // Points of the document that preview pages are drawn from, at most;
    // past it every other one is given up, so that a page is drawn from at
    // most (pages / this) pages' records before it.
    static constexpr size_t kMaxPagePoints = 1024;
    // Times a preview page asks the decoder for one picture: once, and
    // again when the pictures kept gave it up before the page was drawn
    // with it (the page's pictures do not fit together). Past it the page
    // is shown without it.
    static constexpr int kPictureAsks = 2;

    // notice: tells the user (the session log, standard error and a box that
    // never waits).
    FormOutput(modPrintPreview& module, FormServices services,
               std::function<void(const std::string&)> notice);
    ~FormOutput() override;
    FormOutput(const FormOutput&) = delete;
    FormOutput& operator=(const FormOutput&) = delete;

    // DocumentOutput
    void renderDocument(modPrintPreview& module) override;
    void discardOutput() override;

    // Where the form's records are kept, named in the notice when it
    // cannot be printed.
    void setJobFile(std::string path) { jobFile_ = std::move(path); }

    // Forms still waiting for their pictures or for the print service to
    // name their printer, or being drawn, are given up (the program is
    // ending); their record files, in the order they were printed, to tell
    // the user.
    std::vector<std::string> abandonPrints();
    // Deletes a form's record file (the connection closed or the user
    // logged out). A form ended by its end command is a finished job: while
    // one read from the file still waits to be printed, the file stays
    // until that form is printed, and a file the user was told keeps a
    // form's records is not deleted at all.
    void deleteJobFile(const std::string& path);
    // The words that tell the user where a form's records are kept (" Its
    // records are kept in FILE."), only while the file is there; from then
    // on the file is the user's and nothing here deletes it. Empty when the
    // file is gone.
    std::string keptIn(const std::string& path);
    // Forms waiting for the print service to name their printer.
    size_t printsWaiting() const { return pending_.size(); }
    // Forms waiting for their pictures before the print service is asked.
    size_t printsWaitingForPictures() const { return waitingPrints_.size(); }

    // The preview window while it is open (for tests).
    PVForm* window() const { return window_.data(); }
    // The record each page of the preview begins with, in its stored page,
    // for the pages whose beginning the layout noted (every page of a form
    // shorter than kMaxPagePoints pages); for tests.
    std::vector<size_t> pageStartRecords() const;
    // Renderings of the whole document so far (for tests and figures).
    int renderings() const { return renderings_; }
    // Nothing waits: no picture is being decoded, no page shows without
    // one and no print waits for its pictures or its printer (for tests
    // and figures).
    bool idle() const;

private:
    // Where a preview page begins: the stored page and the point in it.
    struct PagePointAt {
        int page = 0;
        size_t storedPage = 0;
        // The page begins inside the record at point.record, which breaks
        // the page before it; otherwise at the stored page's start.
        bool atBreak = false;
        PagePoint point;
    };
    // A form to print. It holds the document as it was when printing was
    // asked for, and the pictures that document draws (the host may send
    // another document meanwhile, which empties the module's pictures). It
    // waits for its pictures still being decoded, then for the print
    // service to name its printer and margins, and is drawn once both are
    // there.
    struct PendingPrint {
        DocumentState document;
        PaperRequest paper;
        std::string jobFile;
        // Printed from the preview, on the printer its dialog chose;
        // otherwise on the current printer after the names the form asked
        // for.
        bool fromPreview = false;
        std::string printer;
        std::vector<std::string> wanted;
        // Pictures still being decoded, those it has, and those it prints
        // without (not read within the bound, or not a regular file).
        std::set<PictureKey> missing;
        PictureCache pictures;
        std::set<PictureKey> givenUp;
        // The question to the print worker.
        zel::platform::PrintQueue::Ticket question = 0;
        // Once its printer is there: the printer and how far it is drawn
        // (the next stored page, and the record to go on from when a
        // picture stopped it), with the render state it drew with.
        OpenedPrinter opened;
        zel::draw::DrawTarget* target = nullptr;
        RenderState render;
        size_t storedPage = 0;
        std::optional<PagePoint> resumeAt;
        // What draws it: over the members above, with the host paths
        // mapped as they were when it was printed.
        zel::HostPathMapper mapper{std::string(), std::string()};
        std::unique_ptr<RecordRenderer> renderer;
    };
    struct PrinterAnswer;
    enum class Pass { None, LayOut, Draw };

    // Prints the document once its pictures are decoded and the print
    // worker has named its printer (printerName: the printer the preview's
    // dialog chose; ignored otherwise).
    void print(const std::string& printerName, bool fromPreview);
    // Takes the pictures the form draws that are decoded already, and asks
    // for the others.
    void collectPictures(PendingPrint& print);
    // Asks the print worker for the printer (the dialog's, or the current
    // printer after the names the form asked for) and its margins; the
    // form is drawn and handed over once it has answered.
    void askForPrinter(std::unique_ptr<PendingPrint> print);
    void printerAnswered(unsigned id, const PrinterAnswer& answer);
    void printerNotAnswered(unsigned id, const std::string& why);
    // Draws the forms whose printer is there, in order, each as far as its
    // pictures go, and hands over those drawn whole.
    void drawPrints();
    // Draws the form on its printer as far as its pictures go; whether it
    // is drawn whole.
    bool printOn(PendingPrint& print);
    // The form's pages to the print worker.
    void handOver(PendingPrint& print);
    // A form given up while its pages were being drawn: its PDF goes.
    static void dropDrawn(PendingPrint& print);
    // A picture the form draws and does not hold: false to draw without it.
    bool printNeeds(PendingPrint& print, const PictureKey& key);
    // The preview renderer's next page: a new page box while the preview
    // is laid out or drawn.
    zel::draw::DrawTarget* nextPreviewPage();
    // A picture the preview page being drawn does not hold.
    bool previewNeeds(const PictureKey& key);
    void takePicture(PendingPrint& print, const PictureKey& key, const DecodedPicture& picture);
    // Forgets the forms waiting for their printer; their questions are
    // given up, so that they hold up nothing behind them.
    void dropPendingPrints();
    // Whether a form still waiting to be printed was read from the file.
    bool printsFrom(const std::string& path) const;
    // A form read from the file has been drawn and handed on: the file
    // goes now if it was to be deleted and no other form waits on it.
    void printed(const std::string& jobFile);
    void previewDocument();
    // The printer a preview breaks its pages for: the current printer (the
    // default when none is named) and the paper the document asks for.
    std::string previewPrinterKey() const;
    // Asks the preview's print worker for that printer's margins.
    void askPreviewPrinter();
    void previewPrinterAnswered(const std::string& key, const PaperRequest& paper,
                                const zel::platform::PrinterSetup& setup);
    // The open preview drawn again from the document.
    void refreshPreview();
    void layOutPreview(PVForm& w);
    void notePagePoint(int page, size_t storedPage, bool atBreak, const PagePoint& point);
    // A page of the preview drawn from the document.
    QImage drawPage(int page);
    zel::draw::DrawTarget* pageTarget(int page);
    // A painted page box: the background picture, and the font and colour
    // every box starts with.
    std::unique_ptr<zel::draw::DrawTarget> SetupPreviewPage();
    void resetBox(zel::draw::DrawTarget& box) const;
    // Asks the decoder for a picture, unless it is on its way.
    void askDecoder(const PictureKey& key);
    void pictureDecoded(const PictureKey& key, const DecodedPicture& picture);
    // The decoder gave a picture up at its bound.
    void pictureGivenUp(const PictureKey& key, const DecodedPicture& none);
    PVForm& ensureWindow();
    void loadBackground();
    void cannotPrint(const std::string& why, const std::string& jobFile);

    modPrintPreview& module_;
    FormServices services_;
    std::function<void(const std::string&)> notice_;
    // Draws the module's document into the preview's page boxes.
    RecordRenderer renderer_;
    QPointer<PVForm> window_;
    std::string jobFile_;
    // The background picture of the preview being drawn, loaded once for it.
    QImage background_;
    bool backgroundLoaded_ = false;
    // Set while the preview is drawn again (the refresh timer, a new
    // document while it is open).
    bool refreshing_ = false;
    int renderings_ = 0;

    // The preview's layout: the scale and page box, its pages and the
    // points they are drawn from.
    double scale_ = 1;
    QSizeF boxInches_;
    int pages_ = 0;
    std::vector<PagePointAt> pagePoints_;
    int pointStride_ = 1;
    // A page box that only measures: the pages are laid out on it, and the
    // pages before the one drawn run over it.
    std::unique_ptr<zel::draw::DrawTarget> layoutTarget_;
    // The page being drawn.
    std::unique_ptr<zel::draw::DrawTarget> pageTarget_;
    Pass pass_ = Pass::None;
    int passPage_ = 0;
    size_t passStoredPage_ = 0;
    int wantedPage_ = 0;
    // Pages drawn without a picture still being decoded.
    std::set<int> incomplete_;
    // Times each page of this preview asked the decoder for a picture.
    std::map<std::pair<int, PictureKey>, int> asks_;
    // A page was shown without a picture past its asks (told once).
    bool toldPictureLeftOut_ = false;
    std::unique_ptr<PictureDecoder> decoder_;
    // Forms waiting for their pictures, in the order they were printed: a
    // form goes on to the print worker once it and every form before it
    // have theirs, so that forms print in the order the host sent them.
    std::deque<std::unique_ptr<PendingPrint>> waitingPrints_;
    // Windows closed and not yet deleted: they go with the output at the
    // latest, while everything they use is still there.
    std::vector<QPointer<PVForm>> retired_;
    // Forms waiting for the print worker to name their printer.
    std::map<unsigned, std::unique_ptr<PendingPrint>> pending_;
    // Forms whose printer is there, being drawn one at a time in order (the
    // first may wait for a picture).
    std::deque<std::unique_ptr<PendingPrint>> drawing_;
    bool drawingNow_ = false;
    // Record files to delete once the forms read from them are printed,
    // and those the user was told keep a form's records.
    std::set<std::string> deleteWhenPrinted_;
    std::set<std::string> keptFiles_;
    unsigned prints_ = 0;
    // The page of the printer the preview breaks for, from the last answer:
    // its printable height and the offset it takes off every Y, in twips,
    // for the printer and paper it was asked about (key).
    struct PreviewPrinter {
        std::string key;
        double height = 0;
        double offsetY = 0;
    };
    std::optional<PreviewPrinter> previewPrinter_;
    // The printer and paper of a question under way; empty when none is.
    std::string previewAsking_;
    // Set while the question is asked: an answer that comes at once is
    // used by the layout that follows.
    bool askingNow_ = false;
    // Answers that come after the output went find it gone.
    std::shared_ptr<FormOutput*> self_;
};

} // namespace zel::formprint
