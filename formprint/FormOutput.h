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
// Pictures are decoded off the user-interface thread: a preview page is
// drawn without the pictures still being decoded and again once they are
// there, and a printed form waits for its pictures before it is drawn.
#pragma once

#include "formprint/FormServices.h"
#include "formprint/PVForm.h"
#include "formprint/modPrintPreview.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <set>
#include <string>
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
    zel::draw::DrawTarget* nextPreviewPage(modPrintPreview& module) override;
    bool paints(const zel::draw::DrawTarget& target) const override {
        return &target != layoutTarget_.get();
    }

    // Where the form's records are kept, named in the notice when it
    // cannot be printed.
    void setJobFile(std::string path) { jobFile_ = std::move(path); }

    // The preview window while it is open (for tests).
    PVForm* window() const { return window_.data(); }
    // Renderings of the whole document so far (for tests and figures).
    int renderings() const { return renderings_; }
    // Nothing waits: no picture is being decoded, no page shows without
    // one and no print waits for one (for tests and figures).
    bool idle() const;
    // Gives up the prints still waiting for their pictures; the files
    // their records are kept in.
    std::vector<std::string> dropWaitingPrints();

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
    // A print that waits for pictures, with the document it prints: a new
    // form may replace the shared one meanwhile.
    struct WaitingPrint {
        std::string printer;
        std::string jobFile;
        DocumentState document;
        std::set<PictureKey> pictures;
    };
    enum class Pass { None, LayOut, Draw };

    // Prints the document once its pictures are decoded.
    void print(const std::string& printerName);
    void printDocument(const std::string& printerName);
    void printWaiting(WaitingPrint& job);
    void previewDocument();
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
    // Asks for the pictures the document names that are not decoded yet;
    // those asked for.
    std::set<PictureKey> missingPictures(const DocumentState& d);
    bool loadPicture(const PictureKey& key);
    void pictureDecoded(const PictureKey& key, const QImage& image);
    PVForm& ensureWindow();
    void loadBackground();
    void cannotPrint(const std::string& why);

    modPrintPreview& module_;
    FormServices services_;
    std::function<void(const std::string&)> notice_;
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
    // Pictures asked of the decoder for this preview: asked again (given up
    // by the cache meanwhile), one is decoded where it is drawn.
    std::set<PictureKey> asked_;
    std::unique_ptr<PictureDecoder> decoder_;
    std::vector<WaitingPrint> waitingPrints_;
    // Windows closed and not yet deleted: they go with the output at the
    // latest, while everything they use is still there.
    std::vector<QPointer<PVForm>> retired_;
};

} // namespace zel::formprint
