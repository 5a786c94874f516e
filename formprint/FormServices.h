// What the form-print plug-in reaches outside itself, gathered so that tests
// can replace each piece: the notifier, the clock of the preview's refresh
// timer, the printer dialog, the printers, and the print queue that hands
// printed forms to the print service off the user-interface thread.
#pragma once

#include "platform/drawtarget/DrawTarget.h"
#include "platform/notify/Notifier.h"
#include "platform/printchooser/PrinterChooser.h"
#include "platform/spooler/PrintQueue.h"
#include "shared/Clock.h"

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
    // The clock of the preview's refresh timer.
    zel::Clock* clock = nullptr;
    // The printer dialog of the preview's Print button.
    std::shared_ptr<zel::printchooser::IPrinterChooser> chooser;
    // Opens a printer by name (empty: the default printer) with the paper.
    std::function<OpenedPrinter(const std::string& name, const PaperRequest& paper)> openPrinter;
    // Hands written PDFs to the print service; needed when openPrinter gives
    // a spoolPdf.
    std::shared_ptr<zel::platform::PrintQueue> queue;
    // Where PASTEL.DIB, the preview's background picture, is found.
    std::string libraryFolder;
};

// The real printers: the printer's unprintable margins for the paper, a PDF
// of the form in $TMPDIR, and the print service through libcups on a worker
// thread whose outcomes come back through the event loop.
FormServices productionServices();

// The production printer opener on its own, for tests against a private
// print server.
OpenedPrinter openSystemPrinter(const std::string& name, const PaperRequest& paper);

} // namespace zel::formprint
