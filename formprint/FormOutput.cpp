#include "formprint/FormOutput.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/cFileIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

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

} // namespace

FormOutput::FormOutput(modPrintPreview& module, FormServices services,
                       std::function<void(const std::string&)> notice)
    : module_(module), services_(std::move(services)), notice_(std::move(notice)) {
    if (!services_.clock)
        services_.clock = &zel::qtClock();
    if (!services_.chooser)
        services_.chooser =
            std::make_shared<zel::printchooser::QtPrinterChooser>(QStringLiteral("Print"));
    if (services_.libraryFolder.empty())
        services_.libraryFolder = zel::files::libraryFolder();
}

FormOutput::~FormOutput() {
    delete window_.data();
}

// ---- the whole document ----

void FormOutput::renderDocument(modPrintPreview& module) {
    (void)module;
    ++renderings_;
    // Each rendering starts with the pen at the top-left corner, so that a
    // redraw or a print draws what the first rendering drew.
    module_.renderState().LastX = 0;
    module_.renderState().LastY = 0;
    if (module_.document().toPrinter)
        printDocument(module_.currentPrinter());
    else
        previewDocument();
}

void FormOutput::cannotPrint(const std::string& why) {
    std::string text = "The form could not be printed: " + why + ".";
    if (!jobFile_.empty())
        text += " Its records are kept in " + jobFile_ + ".";
    if (notice_)
        notice_(text);
}

void FormOutput::printDocument(const std::string& printerName) {
    DocumentState& d = module_.document();
    RenderState& r = module_.renderState();
    PaperRequest paper;
    paper.paperCode = d.PaperSize;
    paper.inches = documentPaper(d);
    paper.bin = d.PaperBin;
    paper.orientation = d.Orientation;
    OpenedPrinter opened;
    resumeAfterError(kRenderSource, [&] {
        if (services_.openPrinter)
            opened = services_.openPrinter(printerName, paper);
    });
    if (!opened.target) {
        // Not silent: the form would be lost without a word.
        cannotPrint(opened.why.empty() ? "there is no printer" : opened.why);
        return;
    }
    zel::draw::DrawTarget& printer = *opened.target;
    resumeAfterError(kRenderSource, [&] {
        if (d.PaperSize == zel::draw::kUserPaper)
            printer.setPaperSizeInches(paper.inches);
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
    if (!printer.endDoc()) {
        cannotPrint(printer.error().toStdString());
        return;
    }
    if (opened.spoolPdf.empty())
        return;
    if (!services_.queue) {
        cannotPrint("there is no print service");
        return;
    }
    zel::platform::PrintQueue::Job job;
    job.printer = opened.printer;
    job.path = opened.spoolPdf;
    job.jobName = "Form";
    job.format = zel::platform::PrintQueue::Format::Pdf;
    // The outcome comes back later; the document may be gone by then.
    auto notice = notice_;
    auto jobFile = jobFile_;
    services_.queue->submit(job, [notice, jobFile](const zel::platform::PrintQueue::Job& j,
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
        // The whole document on the chosen printer; the preview stays as it is.
        DocumentState& d = module_.document();
        const RenderState saved = module_.renderState();
        d.toPrinter = true;
        ++renderings_;
        module_.renderState().LastX = 0;
        module_.renderState().LastY = 0;
        resumeAfterError(kRenderSource, [&] { printDocument(printer); });
        d.toPrinter = false;
        module_.renderState() = saved;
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

OpenedPrinter openSystemPrinter(const std::string& name, const PaperRequest& paper) {
    OpenedPrinter o;
    QString printer = QString::fromStdString(name);
    if (printer.isEmpty())
        printer = zel::draw::DrawTarget::defaultPrinterName();
    if (printer.isEmpty()) {
        o.why = "there is no default printer";
        return o;
    }
    auto probe = zel::draw::DrawTarget::printer(printer);
    if (!probe) {
        o.why = "there is no printer named " + printer.toStdString();
        return o;
    }
    // The printer's own unprintable margins for this paper.
    if (paper.paperCode == zel::draw::kUserPaper)
        probe->setPaperSizeInches(paper.inches);
    else
        probe->setPaperSize(paper.paperCode);
    probe->setOrientation(paper.orientation);
    const QSizeF full = probe->paperSizeMm();
    const QSizeF printable = probe->printableSizeMm();
    const double left = probe->physicalOffsetX() / probe->dpiX() * 25.4;
    const double top = probe->physicalOffsetY() / probe->dpiY() * 25.4;
    zel::draw::TargetSetup setup;
    setup.paperCode = probe->paperSize();
    if (setup.paperCode == zel::draw::kUserPaper)
        setup.paperInches = paper.inches;
    setup.orientation = paper.orientation;
    setup.unprintableMm =
        QMarginsF(left, top, std::max(0.0, full.width() - printable.width() - left),
                  std::max(0.0, full.height() - printable.height() - top));
    setup.title = QStringLiteral("Form");
    const std::string pdf = newPdfFile();
    if (pdf.empty()) {
        o.why = "no temporary file could be made for the printed pages";
        return o;
    }
    o.target = zel::draw::DrawTarget::pdf(QString::fromStdString(pdf), setup);
    o.printer = printer.toStdString();
    o.spoolPdf = pdf;
    return o;
}

FormServices productionServices() {
    FormServices s;
    s.notifier = std::make_shared<zel::notify::QtNotifier>("zelcltrental", "zelcltrental");
    s.clock = &zel::qtClock();
    s.chooser = std::make_shared<zel::printchooser::QtPrinterChooser>(QStringLiteral("Print"));
    s.openPrinter = openSystemPrinter;
    s.queue = std::make_shared<zel::platform::PrintQueue>(
        std::make_shared<zel::platform::CupsPrintSpooler>(), postToEventLoop);
    s.libraryFolder = zel::files::libraryFolder();
    return s;
}

} // namespace zel::formprint
