// The form's output: printed on a printer, or drawn as a preview, one page
// box per page, in the preview window. It prepares the target (the paper,
// bin and orientation and the printer's margins, or a page box sized to the
// window with the background picture), has the record renderer draw every
// stored page on it, and gives the renderer a new page box when a page runs
// full.
#pragma once

#include "formprint/FormServices.h"
#include "formprint/PVForm.h"
#include "formprint/modPrintPreview.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zel::formprint {

class FormOutput : public DocumentOutput {
public:
    static constexpr const char* kBackgroundName = "PASTEL.DIB";
    // The page box's resolution: screen pixels.
    static constexpr int kBoxDpi = 96;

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

    // Prepares page box n - 1 (created when needed) and sets the preview
    // scale; the box's target.
    zel::draw::DrawTarget* SetupPreviewPage(int n);

    // Where the form's records are kept, named in the notice when it
    // cannot be printed.
    void setJobFile(std::string path) { jobFile_ = std::move(path); }

    // Forms waiting for the print service to name their printer are given
    // up (the program is ending); their record files, to tell the user.
    std::vector<std::string> abandonPrints();
    // Forms waiting for the print service to name their printer.
    size_t printsWaiting() const { return pending_.size(); }

    // The preview window while it is open (for tests).
    PVForm* window() const { return window_.data(); }
    // Renderings of the whole document so far (for tests and figures).
    int renderings() const { return renderings_; }

private:
    // A form to print once the print service has named its printer: the
    // document as it was when it was asked for (the host may send another
    // meanwhile).
    struct PendingPrint {
        DocumentState document;
        PaperRequest paper;
        std::string jobFile;
        bool fromPreview = false;
        std::unique_ptr<zel::Timer> deadline;
    };
    struct PrinterAnswer;

    // Asks the print worker for the printer (empty: the current printer,
    // after the names the form asked for) and its margins; the form is
    // drawn and handed over once it has answered.
    void printDocument(const std::string& printerName, bool fromPreview);
    void printerAnswered(unsigned id, const PrinterAnswer& answer);
    void printerNotAnswered(unsigned id);
    void printOn(PendingPrint& print, OpenedPrinter& opened);
    void previewDocument();
    PVForm& ensureWindow();
    void loadBackground();
    void cannotPrint(const std::string& why, const std::string& jobFile);

    modPrintPreview& module_;
    FormServices services_;
    std::function<void(const std::string&)> notice_;
    QPointer<PVForm> window_;
    std::string jobFile_;
    // The background picture of the preview being drawn, loaded once for it.
    QImage background_;
    bool backgroundLoaded_ = false;
    // Set while the refresh timer has the preview drawn again.
    bool refreshing_ = false;
    int renderings_ = 0;
    std::map<unsigned, std::unique_ptr<PendingPrint>> pending_;
    unsigned prints_ = 0;
    // The timer of a wait that ran out, kept until the next one runs out:
    // it is not deleted inside its own tick.
    std::unique_ptr<zel::Timer> spentDeadline_;
    // Answers that come after the output went find it gone.
    std::shared_ptr<FormOutput*> self_;
};

} // namespace zel::formprint
