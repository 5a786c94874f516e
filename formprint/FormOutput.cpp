#include "formprint/FormOutput.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/cFileIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <utility>

namespace zel::formprint {

namespace {

constexpr const char* kRenderSource = "modPrintPreview.RenderDocument";

zel::draw::ScaleMode scaleModeFor(int16_t mode) {
    switch (mode) {
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
        return zel::draw::ScaleMode(mode);
    default:
        return zel::draw::ScaleMode::Twips;
    }
}

// The document's paper, or letter where its dimensions are not a paper.
QSizeF documentPaper(const DocumentState& d) {
    if (std::isfinite(d.PaperWidth) && std::isfinite(d.PaperHeight) && d.PaperWidth > 0 &&
        d.PaperHeight > 0)
        return QSizeF(d.PaperWidth, d.PaperHeight);
    return QSizeF(8.5, 11);
}

// Half the paper not covered by the printable area, as twips.
double offsetTwips(double paper, double printable) {
    return modPrintPreview::ConvertMeasure("in:" + textForm(float((paper - printable) / 2)));
}

// The paper a form asks for, as its definition gives it (portrait), in
// millimetres; letter where the code names no paper.
QSizeF paperMm(const PaperRequest& paper) {
    QSizeF inches = paper.paperCode == zel::draw::kUserPaper
                        ? paper.inches
                        : zel::draw::paperInchesForCode(paper.paperCode);
    if (!(inches.width() > 0 && inches.height() > 0))
        inches = QSizeF(8.5, 11);
    return inches * 25.4;
}

// Puts a document in the module's place for as long as it lives, and the
// module's own back after.
class DocumentInPlace {
public:
    DocumentInPlace(DocumentState& place, DocumentState& other) : place_(place), other_(other) {
        std::swap(place_, other_);
    }
    ~DocumentInPlace() { std::swap(place_, other_); }
    DocumentInPlace(const DocumentInPlace&) = delete;
    DocumentInPlace& operator=(const DocumentInPlace&) = delete;

private:
    DocumentState& place_;
    DocumentState& other_;
};

} // namespace

// What the print worker found out about the printer of a form.
struct FormOutput::PrinterAnswer {
    zel::platform::PrinterSetup setup;
    // The current printer after the names the form asked for, when the
    // printers were listed for them.
    std::optional<std::string> chosen;
};

FormOutput::FormOutput(modPrintPreview& module, FormServices services,
                       std::function<void(const std::string&)> notice)
    : module_(module), services_(std::move(services)), notice_(std::move(notice)),
      self_(std::make_shared<FormOutput*>(this)) {
    if (!services_.clock)
        services_.clock = &zel::qtClock();
    if (!services_.chooser) {
        zel::printchooser::PrintService service;
        service.queue = services_.queue;
        service.clock = services_.clock;
        service.bound = [bound = services_.bound] { return bound; };
        service.notice = notice_;
        services_.chooser = std::make_shared<zel::printchooser::QtPrinterChooser>(
            QStringLiteral("Print"), std::move(service));
    }
    if (services_.libraryFolder.empty())
        services_.libraryFolder = zel::files::libraryFolder();
}

FormOutput::~FormOutput() {
    delete window_.data();
}

std::vector<std::string> FormOutput::abandonPrints() {
    std::vector<std::string> files;
    for (auto& [id, print] : pending_)
        files.push_back(print->jobFile);
    pending_.clear();
    return files;
}

// ---- the whole document ----

void FormOutput::renderDocument(modPrintPreview& module) {
    (void)module;
    ++renderings_;
    // Each rendering starts with the pen at the top-left corner, so that a
    // redraw or a print draws what the first rendering drew.
    if (module_.document().toPrinter) {
        printDocument(std::string(), false);
        return;
    }
    module_.renderState().LastX = 0;
    module_.renderState().LastY = 0;
    previewDocument();
}

void FormOutput::cannotPrint(const std::string& why, const std::string& jobFile) {
    std::string text = "The form could not be printed: " + why + ".";
    if (!jobFile.empty())
        text += " Its records are kept in " + jobFile + ".";
    if (notice_)
        notice_(text);
}

void FormOutput::printDocument(const std::string& printerName, bool fromPreview) {
    auto print = std::make_unique<PendingPrint>();
    print->document = module_.document();
    print->document.toPrinter = true;
    const DocumentState& d = print->document;
    print->paper.paperCode = d.PaperSize;
    print->paper.inches = documentPaper(d);
    print->paper.bin = d.PaperBin;
    print->paper.orientation = d.Orientation;
    print->jobFile = jobFile_;
    print->fromPreview = fromPreview;
    if (!services_.queue) {
        cannotPrint("no print service is available", print->jobFile);
        return;
    }
    // The printer's name and margins come from the print service, which
    // may be slow or silent: the print worker asks, and the form is drawn
    // and handed over when it has answered, within the bound.
    std::string printer = printerName;
    std::vector<std::string> wanted;
    if (!fromPreview) {
        printer = module_.currentPrinter();
        wanted = module_.takeWantedPrinters();
    }
    const unsigned id = ++prints_ ? prints_ : ++prints_;
    const std::chrono::milliseconds bound = services_.bound;
    print->deadline = services_.clock->createTimer(int(std::min<long long>(bound.count(), 1 << 30)),
                                                   true, [this, id] { printerNotAnswered(id); });
    print->deadline->start();
    const QSizeF mm = paperMm(print->paper);
    pending_[id] = std::move(print);
    auto answer = std::make_shared<PrinterAnswer>();
    answer->setup.printer = printer;
    answer->setup.error = "no print service is available";
    std::weak_ptr<FormOutput*> alive = self_;
    services_.queue->ask(
        bound,
        [answer, printer, wanted, w = mm.width(), h = mm.height()](zel::platform::PrintSpooler& s) {
            std::string name = printer;
            if (!wanted.empty()) {
                const zel::platform::PrinterList list = s.listPrinters();
                if (!list.ok) {
                    answer->setup.error = list.error;
                    return;
                }
                name = modPrintPreview::chooseInstalled(name, wanted, list.printers);
                answer->chosen = name;
            }
            answer->setup = s.printerSetup(name, w, h);
        },
        [alive, id, answer] {
            if (auto self = alive.lock())
                (*self)->printerAnswered(id, *answer);
        });
}

void FormOutput::printerNotAnswered(unsigned id) {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    std::unique_ptr<PendingPrint> print = std::move(it->second);
    pending_.erase(it);
    spentDeadline_ = std::move(print->deadline);
    // Its answer, when it comes, finds nothing to print.
    cannotPrint(zel::platform::notAnsweredText(services_.queue->serviceName(), services_.bound),
                print->jobFile);
}

void FormOutput::printerAnswered(unsigned id, const PrinterAnswer& answer) {
    if (answer.chosen)
        module_.setCurrentPrinter(*answer.chosen);
    auto it = pending_.find(id);
    if (it == pending_.end())
        return; // too late: the user was told, or the document was discarded
    std::unique_ptr<PendingPrint> print = std::move(it->second);
    pending_.erase(it);
    print->deadline.reset();
    if (!answer.setup.ok) {
        // Not silent: the form would be lost without a word.
        cannotPrint(answer.setup.error, print->jobFile);
        return;
    }
    OpenedPrinter opened;
    resumeAfterError(kRenderSource, [&] {
        if (services_.openPrinter)
            opened = services_.openPrinter(answer.setup, print->paper);
    });
    if (!opened.target) {
        cannotPrint(opened.why.empty() ? "there is no printer" : opened.why, print->jobFile);
        return;
    }
    printOn(*print, opened);
}

void FormOutput::printOn(PendingPrint& print, OpenedPrinter& opened) {
    // Drawn from the document as it was asked for; the module's own comes
    // back after, and so does the render state of a preview's print.
    const RenderState saved = module_.renderState();
    {
        DocumentInPlace inPlace(module_.document(), print.document);
        DocumentState& d = module_.document();
        RenderState& r = module_.renderState();
        r.LastX = 0;
        r.LastY = 0;
        zel::draw::DrawTarget& printer = *opened.target;
        resumeAfterError(kRenderSource, [&] {
            if (d.PaperSize == zel::draw::kUserPaper)
                printer.setPaperSizeInches(print.paper.inches);
            else
                printer.setPaperSize(d.PaperSize);
        });
        resumeAfterError(kRenderSource, [&] { printer.setPaperBin(d.PaperBin); });
        resumeAfterError(kRenderSource, [&] { printer.setOrientation(d.Orientation); });
        resumeAfterError(kRenderSource, [&] { printer.printText(QString(), false); });
        resumeAfterError(kRenderSource, [&] {
            printer.setScaleMode(zel::draw::ScaleMode::Inches);
            const QSizeF p = documentPaper(d);
            const bool landscape = d.Orientation == zel::draw::kLandscape;
            r.OffsetX = offsetTwips(landscape ? p.height() : p.width(), printer.scaleWidth());
            r.OffsetY = offsetTwips(landscape ? p.width() : p.height(), printer.scaleHeight());
        });
        printer.setScaleMode(zel::draw::ScaleMode::Twips);
        r.previewScale = 1;
        printer.setCurrentX(0);
        printer.setCurrentY(0);
        const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
        zel::draw::DrawTarget* target = &printer;
        for (size_t i = 0; i < count; ++i) {
            resumeAfterError(kRenderSource, [&] { module_.RenderPage(d.pages[i], target); });
            if (i + 1 < count)
                resumeAfterError(kRenderSource, [&] { module_.StartNewPage(target); });
        }
    }
    if (print.fromPreview)
        module_.renderState() = saved;
    zel::draw::DrawTarget& printer = *opened.target;
    if (!printer.endDoc()) {
        cannotPrint(printer.error().toStdString(), print.jobFile);
        return;
    }
    if (opened.spoolPdf.empty())
        return;
    zel::platform::PrintQueue::Job job;
    job.printer = opened.printer;
    job.path = opened.spoolPdf;
    job.jobName = "Form";
    job.format = zel::platform::PrintQueue::Format::Pdf;
    job.bound = services_.bound;
    // The outcome comes back later; the document may be gone by then.
    auto notice = notice_;
    services_.queue->submit(job, [notice](const zel::platform::PrintQueue::Job& j,
                                          const zel::platform::SpoolResult& result) {
        if (result.ok) {
            ::unlink(j.path.c_str());
            return;
        }
        std::string text = "The form could not be printed on " +
                           (j.printer.empty() ? std::string("the default printer") : j.printer) +
                           ": " + result.error + ". The printed pages are kept in " + j.path + ".";
        if (notice)
            notice(text);
    });
}

void FormOutput::previewDocument() {
    DocumentState& d = module_.document();
    RenderState& r = module_.renderState();
    r.OffsetX = 0;
    r.OffsetY = 0;
    PVForm& w = ensureWindow();
    // A redraw after a resize is the same preview: a missing background
    // was told once already.
    if (!refreshing_)
        backgroundLoaded_ = false;
    w.removeExtraBoxes();
    const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
    for (size_t i = 0; i < count; ++i) {
        zel::draw::DrawTarget* target = nullptr;
        resumeAfterError(kRenderSource,
                         [&] { target = SetupPreviewPage(i == 0 ? 1 : w.boxCount() + 1); });
        resumeAfterError(kRenderSource, [&] { module_.RenderPage(d.pages[i], target); });
    }
    w.updateBoxes();
    if (!refreshing_)
        w.showPreview(); // not modal: the receive path goes on
}

PVForm& FormOutput::ensureWindow() {
    if (window_)
        return *window_;
    PVForm::Callbacks callbacks;
    callbacks.redraw = [this] {
        // The preview drawn again to the window's new size; the page shown
        // stays (the window shows it).
        if (module_.document().toPrinter)
            return;
        refreshing_ = true;
        resumeAfterError(kRenderSource, [&] { module_.RenderDocument(); });
        refreshing_ = false;
    };
    callbacks.print = [this](const std::string& printer) {
        // The whole document on the chosen printer; the preview stays as it
        // is, and so does the render state.
        ++renderings_;
        resumeAfterError(kRenderSource, [&] { printDocument(printer, true); });
    };
    window_ = new PVForm(*services_.clock, *services_.chooser, std::move(callbacks));
    return *window_;
}

// ---- page boxes ----

void FormOutput::loadBackground() {
    if (backgroundLoaded_)
        return;
    backgroundLoaded_ = true;
    const std::string path = services_.libraryFolder + "/" + kBackgroundName;
    QImageReader reader(QString::fromStdString(path), "bmp");
    background_ = reader.read();
    if (background_.isNull() && notice_)
        notice_("Can't find " + services_.libraryFolder + "/" + kBackgroundName +
                ".  Program will continue");
}

zel::draw::DrawTarget* FormOutput::SetupPreviewPage(int n) {
    DocumentState& d = module_.document();
    PVForm& w = ensureWindow();
    const QSizeF paper = documentPaper(d);
    const QSizeF inner = w.innerInches();
    const double heightRatio = (inner.height() - 0.5) / paper.height();
    const double widthRatio = inner.width() / paper.width();
    double scale = heightRatio < widthRatio ? heightRatio : widthRatio;
    if (!(scale > 0.01))
        scale = 0.01; // a window too small for any page still gets a box
    QSizeF box(paper.width() * scale, paper.height() * scale);
    if (d.Orientation == zel::draw::kLandscape)
        box.transpose();
    zel::draw::TargetSetup setup;
    setup.dpi = kBoxDpi;
    setup.paperInches = box;
    const int index = std::min(n - 1, w.boxCount());
    zel::draw::DrawTarget& t =
        w.prepareBox(index, box, kBoxDpi, zel::draw::DrawTarget::images(setup));
    loadBackground();
    if (!background_.isNull()) {
        t.setScaleMode(zel::draw::ScaleMode::Inches);
        t.paintPicture(background_, 0, 0, box.width(), box.height());
    }
    zel::draw::FontSpec font;
    font.size = font.size * scale;
    t.font() = font;
    t.setForeColor(Qt::black);
    t.setBackColor(Qt::white);
    t.setScaleMode(scaleModeFor(d.ScaleMode));
    t.setCurrentX(0);
    t.setCurrentY(0);
    module_.renderState().previewScale = scale;
    return &t;
}

zel::draw::DrawTarget* FormOutput::nextPreviewPage(modPrintPreview&) {
    if (!window_)
        return nullptr;
    return SetupPreviewPage(window_->boxCount() + 1);
}

void FormOutput::discardOutput() {
    // Forms waiting for their printer are printer documents in progress:
    // they are killed too.
    pending_.clear();
    if (PVForm* w = window_.data()) {
        window_ = nullptr;
        w->hide();
        w->deleteLater();
    }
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

void postToEventLoop(std::function<void()> fn) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

OpenedPrinter openSystemPrinter(const zel::platform::PrinterSetup& printer,
                                const PaperRequest& paper) {
    OpenedPrinter o;
    // A PDF of the paper the form asks for, drawn within the printer's own
    // unprintable margins for it.
    zel::draw::TargetSetup setup;
    setup.paperCode = paper.paperCode;
    if (setup.paperCode == zel::draw::kUserPaper)
        setup.paperInches = paper.inches;
    setup.orientation = paper.orientation;
    setup.unprintableMm =
        QMarginsF(printer.leftMm, printer.topMm, printer.rightMm, printer.bottomMm);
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
    s.libraryFolder = zel::files::libraryFolder();
    return s;
}

} // namespace zel::formprint
