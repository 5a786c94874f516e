#include "formprint/FormOutput.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/PostToEventLoop.h"
#include "shared/cFileIO.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace zel::formprint {

// ---- the paper ----

QSizeF documentPaper(const DocumentState& d) {
    if (std::isfinite(d.PaperWidth) && std::isfinite(d.PaperHeight) && d.PaperWidth > 0 &&
        d.PaperHeight > 0)
        return QSizeF(d.PaperWidth, d.PaperHeight);
    return QSizeF(8.5, 11);
}

double offsetTwips(double paper, double printable) {
    return modPrintPreview::ConvertMeasure("in:" + textForm(float((paper - printable) / 2)));
}

PaperRequest paperRequestFor(const DocumentState& d) {
    PaperRequest paper;
    paper.paperCode = d.PaperSize;
    paper.inches = documentPaper(d);
    paper.bin = d.PaperBin;
    paper.orientation = d.Orientation;
    return paper;
}

zel::draw::TargetSetup printerTargetSetup(const zel::platform::PrinterSetup& printer,
                                          const PaperRequest& paper) {
    zel::draw::TargetSetup setup;
    setup.paperCode = paper.paperCode;
    if (setup.paperCode == zel::draw::kUserPaper)
        setup.paperInches = paper.inches;
    setup.orientation = paper.orientation;
    setup.unprintableMm =
        QMarginsF(printer.leftMm, printer.topMm, printer.rightMm, printer.bottomMm);
    return setup;
}

QSizeF paperMm(const PaperRequest& paper) {
    QSizeF inches = paper.paperCode == zel::draw::kUserPaper
                        ? paper.inches
                        : zel::draw::paperInchesForCode(paper.paperCode);
    if (!(inches.width() > 0 && inches.height() > 0))
        inches = QSizeF(8.5, 11);
    return inches * 25.4;
}

// ---- the output ----

FormServices FormOutput::completed(FormServices services,
                                   const std::function<void(const std::string&)>& notice) {
    if (!services.clock)
        services.clock = &zel::qtClock();
    if (!services.chooser) {
        zel::printchooser::PrintService service;
        service.queue = services.queue;
        service.clock = services.clock;
        service.bound = [bound = services.bound] { return bound; };
        service.notice = notice;
        services.chooser = std::make_shared<zel::printchooser::QtPrinterChooser>(
            QStringLiteral("Print"), std::move(service));
    }
    if (services.libraryFolder.empty())
        services.libraryFolder = zel::files::libraryFolder();
    if (!services.pictureBudget)
        services.pictureBudget = PictureCache::defaultBudget();
    if (!services.readPicture)
        services.readPicture = [budget = services.pictureBudget](const std::string& path) {
            return decodePictureWithin(path, budget);
        };
    return services;
}

FormOutput::FormOutput(modPrintPreview& module, FormServices services,
                       std::function<void(const std::string&)> notice)
    : module_(module), notice_(std::move(notice)),
      services_(completed(std::move(services), notice_)),
      decoder_(
          services_.readPicture,
          [this](const PictureKey& k, const DecodedPicture& picture) {
              pictureDecoded(k, picture);
          },
          PictureDecoder::Watch{services_.clock, services_.pictureBound,
                                [this](const PictureKey& k, const DecodedPicture& none) {
                                    // Answered as a file that cannot be
                                    // had: those waiting for it go on
                                    // without it, and are told.
                                    pictureDecoded(k, none);
                                }}),
      prints_(module_, services_, decoder_, notice_),
      preview_(module_, services_, decoder_, notice_,
               PreviewOutput::Owner{[this](const std::string& printer) {
                                        ++renderings_;
                                        resumeAfterError(kRenderSource,
                                                         [&] { prints_.print(printer, true); });
                                    },
                                    [this] { ++renderings_; }}) {
    module_.pictures() = PictureCache(services_.pictureBudget);
}

FormOutput::~FormOutput() {
    // The print dialog goes now, while the windows and everything else it
    // uses are still there; the windows go with the preview, before the
    // decoder. Pictures still being decoded are given up, and so is the
    // one under way: the decoder does not wait for it.
    if (services_.chooser)
        services_.chooser->close();
}

void FormOutput::renderDocument(modPrintPreview& module) {
    (void)module;
    ++renderings_;
    if (module_.document().toPrinter) {
        prints_.print(std::string(), false);
        // A preview still open shows the document that has replaced its
        // own, so that its Print button prints what it shows.
        preview_.refresh();
        return;
    }
    preview_.show();
}

bool FormOutput::idle() const {
    return decoder_.idle() && prints_.idle() && preview_.idle();
}

void FormOutput::pictureDecoded(const PictureKey& key, const DecodedPicture& picture) {
    // Asked before the forms take it: a form that waits for a picture the
    // decoder refuses tells of it, and the preview then does not.
    const bool forAForm = prints_.waitsFor(key);
    module_.pictures().insert(key, picture.image);
    prints_.pictureDecoded(key, picture);
    preview_.pictureDecoded(key, picture, forAForm);
}

void FormOutput::discardOutput() {
    // Forms waiting for their pictures or their printer, or being drawn,
    // were ended by their end command: finished jobs, which go on to the
    // printer. Only the preview goes.
    if (services_.chooser)
        services_.chooser->close();
    preview_.discard();
}

// ---- production ----

namespace {

// A new empty file for the printed form, exclusively in $TMPDIR; empty
// when none can be made.
std::string newPdfFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelXXXXXX.pdf";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

} // namespace

OpenedPrinter openSystemPrinter(const zel::platform::PrinterSetup& printer,
                                const PaperRequest& paper) {
    OpenedPrinter o;
    // A PDF of the paper the form asks for, drawn within the printer's own
    // unprintable margins for it.
    zel::draw::TargetSetup setup = printerTargetSetup(printer, paper);
    setup.title = QStringLiteral("Form");
    const std::string pdf = newPdfFile();
    if (pdf.empty()) {
        o.why = "no temporary file could be made for the printed pages";
        return o;
    }
    o.target = zel::draw::DrawTarget::pdf(QString::fromStdString(pdf), setup);
    o.printer = printer.printer;
    o.spoolPdf = pdf;
    return o;
}

FormServices productionServices() {
    FormServices s;
    s.notifier = std::make_shared<zel::notify::QtNotifier>("zelcltrental", "zelcltrental");
    s.clock = &zel::qtClock();
    // The system's printer dialog, made by the output with this queue.
    s.chooser = nullptr;
    s.openPrinter = openSystemPrinter;
    s.queue = std::make_shared<zel::platform::PrintQueue>(
        std::make_shared<zel::platform::CupsPrintSpooler>(), postToEventLoop);
    // libcups is used from one thread per spooler: a spooler of its own.
    s.layoutQueue = std::make_shared<zel::platform::PrintQueue>(
        std::make_shared<zel::platform::CupsPrintSpooler>(), postToEventLoop);
    s.libraryFolder = zel::files::libraryFolder();
    return s;
}

} // namespace zel::formprint
