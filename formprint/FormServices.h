// What the form-print plug-in reaches outside itself, gathered so that tests
// can replace each piece: the notifier, the clock of the preview's refresh
// timer and of the waits for the print service, the printer dialog, the
// printers, and the print worker that asks the print service about
// printers and hands printed forms to it off the user-interface thread.
#pragma once

#include "formprint/PictureCache.h"
#include "formprint/modPrintPreview.h"
#include "platform/drawtarget/DrawTarget.h"
#include "platform/notify/Notifier.h"
#include "platform/printchooser/PrinterChooser.h"
#include "platform/spooler/PrintQueue.h"
#include "shared/Clock.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zel::formprint {

// The paper a form asks for, as the printer is set up with it.
struct PaperRequest {
    int paperCode = 1; // zel::draw::kUserPaper: inches below
    QSizeF inches;
    int bin = 7;
    int orientation = 1;
};

// A printer opened for one form.
struct OpenedPrinter {
    // Draws the pages; null when there is no usable printer (why says so).
    std::unique_ptr<zel::draw::DrawTarget> target;
    // The printer's name, for the user and the print service.
    std::string printer;
    // A PDF file the target writes, to hand to the print queue once it is
    // written; empty when the target prints by itself.
    std::string spoolPdf;
    std::string why;
};

struct FormServices {
    std::shared_ptr<zel::notify::Notifier> notifier;
    // The clock of the preview's refresh timer and of the waits for the
    // print service.
    zel::Clock* clock = nullptr;
    // The printer dialog of the preview's Print button; without one, the
    // system's dialog, which asks the print worker for the printers first.
    std::shared_ptr<zel::printchooser::IPrinterChooser> chooser;
    // Opens the printer the print service named, with its margins for the
    // paper, as a drawing target; it asks the print service nothing.
    std::function<OpenedPrinter(const zel::platform::PrinterSetup& printer,
                                const PaperRequest& paper)>
        openPrinter;
    // The print worker: asks the print service which printer a form goes
    // to and that printer's margins, and hands written PDFs to it.
    std::shared_ptr<zel::platform::PrintQueue> queue;
    // A print worker of its own for the preview: it asks for the margins of
    // the printer a previewed form would print on, so that the preview
    // breaks its pages where that printer does. Apart from the other, so
    // that the question never holds up a print or the printer dialog.
    // Without one the preview breaks pages on the paper.
    std::shared_ptr<zel::platform::PrintQueue> layoutQueue;
    // How long the print service may take to answer. Form printing reads
    // no configuration: the bound slave printing has by default.
    std::chrono::milliseconds bound = zel::platform::PrintSpooler::kDefaultBound;
    // Where PASTEL.DIB, the preview's background picture, is found.
    std::string libraryFolder;
    // Bytes of decoded pictures a document keeps at once, and so does each
    // print; 0: the image readers' allocation limit.
    size_t pictureBudget = 0;
    // Reads the pictures of BMP records; empty: decodePictureWithin the
    // picture budget.
    PictureReader readPicture;
    // How long the picture decoder may go without an answer while a form
    // or a preview page waits for a picture: past it the picture under way
    // is given up (a form prints without it and says so) and the decoder
    // goes on with the others.
    std::chrono::milliseconds pictureBound{30000};
};

// ---- the paper, as the print pipeline and the preview set it up ----

// Where the output's steps record what they swallowed.
inline constexpr const char* kRenderSource = "modPrintPreview.RenderDocument";

// The document's paper, or letter where its dimensions are not a paper.
QSizeF documentPaper(const DocumentState& d);
// Half the paper not covered by the printable area, as twips.
double offsetTwips(double paper, double printable);
// The paper, bin and orientation a document asks the printer for.
PaperRequest paperRequestFor(const DocumentState& d);
// A target of the paper a form asks for, within the printer's own
// unprintable margins for it.
zel::draw::TargetSetup printerTargetSetup(const zel::platform::PrinterSetup& printer,
                                          const PaperRequest& paper);
// The paper a form asks for, as its definition gives it (portrait), in
// millimetres; letter where the code names no paper.
QSizeF paperMm(const PaperRequest& paper);

// The real printers: the print service through libcups on a worker thread
// whose answers and outcomes come back through the event loop, and a PDF
// of the form in $TMPDIR drawn within the printer's margins for the paper.
FormServices productionServices();

// The production printer opener on its own, for tests against a private
// print server.
OpenedPrinter openSystemPrinter(const zel::platform::PrinterSetup& printer,
                                const PaperRequest& paper);

} // namespace zel::formprint
