// The preview: the module's document shown in the preview window, page by
// page, each page box sized to the window with the background picture.
//
// A preview is laid out once (the records run over a target that only
// measures, which counts the pages and notes where each page begins), and a
// page is drawn from the document only when the window shows it, from the
// nearest such note before it. The notes are thinned as a form grows, so
// the memory a preview takes does not grow with its pages. A new document
// that replaces the one an open preview shows is shown in it at once, so
// that what its Print button prints is what it shows.
//
// Pages are drawn by a renderer of the preview's own over the module's
// document, on the user-interface thread. A page is drawn without the
// pictures still being decoded, and again once they are there. The pages
// break where the printer the form would print on breaks them, once the
// preview's own print worker has named that printer's margins.
#pragma once

#include "formprint/FormServices.h"
#include "formprint/PVForm.h"
#include "formprint/modPrintPreview.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zel::formprint {

class PreviewOutput {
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

    // What the preview tells its owner: the window's Print button chose a
    // printer (print), and the window's refresh timer has the whole
    // document drawn again (rendered, before it is drawn).
    struct Owner {
        std::function<void(const std::string& printer)> print;
        std::function<void()> rendered;
    };

    // decoder: the output's picture decoder; its answers come back through
    // pictureDecoded(). notice: tells the user.
    PreviewOutput(modPrintPreview& module, const FormServices& services, PictureDecoder& decoder,
                  std::function<void(const std::string&)> notice, Owner owner);
    ~PreviewOutput();
    PreviewOutput(const PreviewOutput&) = delete;
    PreviewOutput& operator=(const PreviewOutput&) = delete;

    // Shows the module's document in the window.
    void show();
    // The open preview drawn again from the document (one printed
    // straight away replaced the one it showed); nothing while it is not
    // open.
    void refresh();
    // Closes the window.
    void discard();
    // A picture the decoder answered (one given up among them): pages drawn
    // without it are drawn again, and one refused for a page of the
    // preview is told, unless a form waits for it (forAForm), which tells.
    void pictureDecoded(const PictureKey& key, const DecodedPicture& picture, bool forAForm);

    // The preview window while it is open.
    PVForm* window() const { return window_.data(); }
    // The record each page of the preview begins with, in its stored page,
    // for the pages whose beginning the layout noted (every page of a form
    // shorter than kMaxPagePoints pages).
    std::vector<size_t> pageStartRecords() const;
    // No page shows without a picture still being decoded.
    bool idle() const { return incomplete_.empty(); }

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
    enum class Pass { None, LayOut, Draw };

    void previewDocument();
    // The printer a preview breaks its pages for: the current printer (the
    // default when none is named) and the paper the document asks for.
    std::string previewPrinterKey() const;
    // Asks the preview's print worker for that printer's margins.
    void askPreviewPrinter();
    void previewPrinterAnswered(const std::string& key, const PaperRequest& paper,
                                const zel::platform::PrinterSetup& setup);
    void refreshPreview();
    void layOutPreview(PVForm& w);
    void notePagePoint(int page, size_t storedPage, bool atBreak, const PagePoint& point);
    // The renderer's next page: a new page box while the preview is laid
    // out or drawn.
    zel::draw::DrawTarget* nextPreviewPage();
    // A page of the preview drawn from the document.
    QImage drawPage(int page);
    zel::draw::DrawTarget* pageTarget(int page);
    // A painted page box: the background picture, and the font and colour
    // every box starts with.
    std::unique_ptr<zel::draw::DrawTarget> SetupPreviewPage();
    void resetBox(zel::draw::DrawTarget& box) const;
    // A picture the preview page being drawn does not hold.
    bool previewNeeds(const PictureKey& key);
    // The page drawn whole goes without the pictures in leftOut_: the user
    // is told which, unless told so already.
    void tellLeftOut(int page);
    PVForm& ensureWindow();
    void loadBackground();

    modPrintPreview& module_;
    const FormServices& services_;
    PictureDecoder& decoder_;
    std::function<void(const std::string&)> notice_;
    Owner owner_;
    // Draws the module's document into the preview's page boxes.
    RecordRenderer renderer_;
    QPointer<PVForm> window_;
    // The background picture of the preview being drawn, loaded once for it.
    QImage background_;
    bool backgroundLoaded_ = false;
    // Set while the preview is drawn again (the refresh timer, a new
    // document while it is open).
    bool refreshing_ = false;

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
    // The pictures the page being drawn goes without (past their asks), in
    // the order the page names them, and those each page of this preview
    // was told to go without.
    std::vector<std::string> leftOut_;
    std::map<int, std::vector<std::string>> toldLeftOut_;
    // Pictures a page of this preview waits for: one the decoder refuses is
    // told.
    std::set<PictureKey> previewWaits_;
    // Windows closed and not yet deleted: they go with the output at the
    // latest, while everything they use is still there.
    std::vector<QPointer<PVForm>> retired_;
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
    // Answers that come after the preview went find it gone.
    std::shared_ptr<PreviewOutput*> self_;
};

} // namespace zel::formprint
