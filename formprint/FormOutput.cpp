#include "formprint/FormOutput.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/PostToEventLoop.h"
#include "shared/cFileIO.h"

#include <QFile>
#include <QImageReader>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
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

// The paper, bin and orientation a document asks the printer for.
PaperRequest paperRequestFor(const DocumentState& d) {
    PaperRequest paper;
    paper.paperCode = d.PaperSize;
    paper.inches = documentPaper(d);
    paper.bin = d.PaperBin;
    paper.orientation = d.Orientation;
    return paper;
}

// A target of the paper a form asks for, within the printer's own
// unprintable margins for it.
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
      renderer_(module.document(), module.renderState(), module.pictures(),
                module.hostPathMapper()),
      self_(std::make_shared<FormOutput*>(this)) {
    PreviewPages pages;
    pages.next = [this] { return nextPreviewPage(); };
    pages.paints = [this](const zel::draw::DrawTarget& t) { return &t != layoutTarget_.get(); };
    renderer_.setPreviewPages(std::move(pages));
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
    if (!services_.pictureBudget)
        services_.pictureBudget = PictureCache::defaultBudget();
    if (!services_.readPicture)
        services_.readPicture = decodePicture;
    module_.pictures() = PictureCache(services_.pictureBudget);
}

FormOutput::~FormOutput() {
    // The print dialog and the windows go now, while the chooser and
    // everything else they use are still there.
    if (services_.chooser)
        services_.chooser->close();
    for (const QPointer<PVForm>& w : retired_)
        delete w.data();
    delete window_.data();
    // Pictures still being decoded are given up, and so is the one under
    // way: the decoder does not wait for it.
    decoder_.reset();
}

std::vector<std::string> FormOutput::abandonPrints() {
    // Those being drawn were printed before those waiting for their
    // printer, and those before the ones still waiting for pictures.
    std::vector<std::string> files;
    for (const std::unique_ptr<PendingPrint>& print : drawing_) {
        files.push_back(print->jobFile);
        dropDrawn(*print);
    }
    for (auto& [id, print] : pending_)
        files.push_back(print->jobFile);
    for (const std::unique_ptr<PendingPrint>& print : waitingPrints_)
        files.push_back(print->jobFile);
    drawing_.clear();
    dropPendingPrints();
    waitingPrints_.clear();
    return files;
}

void FormOutput::dropPendingPrints() {
    if (services_.queue)
        for (auto& [id, print] : pending_)
            services_.queue->giveUp(print->question);
    pending_.clear();
}

// ---- the whole document ----

void FormOutput::renderDocument(modPrintPreview& module) {
    (void)module;
    ++renderings_;
    if (module_.document().toPrinter) {
        print(std::string(), false);
        // A preview still open shows the document that has replaced its
        // own, so that its Print button prints what it shows.
        if (window_)
            refreshPreview();
        return;
    }
    // Each rendering starts with the pen at the top-left corner, so that a
    // redraw draws what the first rendering drew (a print starts so too).
    module_.renderState().LastX = 0;
    module_.renderState().LastY = 0;
    previewDocument();
}

bool FormOutput::idle() const {
    return (!decoder_ || decoder_->idle()) && waitingPrints_.empty() && pending_.empty() &&
           drawing_.empty() && incomplete_.empty();
}

void FormOutput::cannotPrint(const std::string& why, const std::string& jobFile) {
    const std::string text = "The form could not be printed: " + why + "." + keptIn(jobFile);
    if (notice_)
        notice_(text);
}

// ---- the forms' record files ----

std::string FormOutput::keptIn(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return {};
    keptFiles_.insert(path);
    deleteWhenPrinted_.erase(path);
    return " Its records are kept in " + path + ".";
}

bool FormOutput::printsFrom(const std::string& path) const {
    const auto reads = [&path](const std::unique_ptr<PendingPrint>& p) {
        return p->jobFile == path;
    };
    return std::any_of(waitingPrints_.begin(), waitingPrints_.end(), reads) ||
           std::any_of(pending_.begin(), pending_.end(),
                       [&reads](const auto& entry) { return reads(entry.second); }) ||
           std::any_of(drawing_.begin(), drawing_.end(), reads);
}

void FormOutput::deleteJobFile(const std::string& path) {
    if (path.empty() || keptFiles_.count(path))
        return;
    if (printsFrom(path)) {
        deleteWhenPrinted_.insert(path);
        return;
    }
    ::unlink(path.c_str());
}

void FormOutput::printed(const std::string& jobFile) {
    if (!deleteWhenPrinted_.count(jobFile) || printsFrom(jobFile))
        return;
    deleteWhenPrinted_.erase(jobFile);
    ::unlink(jobFile.c_str());
}

// ---- printing ----

void FormOutput::print(const std::string& printerName, bool fromPreview) {
    auto job = std::make_unique<PendingPrint>();
    job->pictures = PictureCache(services_.pictureBudget);
    job->document = module_.document();
    job->document.toPrinter = true;
    job->mapper = module_.hostPathMapper();
    job->renderer =
        std::make_unique<RecordRenderer>(job->document, job->render, job->pictures, job->mapper);
    job->paper = paperRequestFor(job->document);
    job->jobFile = jobFile_;
    job->fromPreview = fromPreview;
    if (!services_.queue) {
        cannotPrint("no print service is available", job->jobFile);
        return;
    }
    if (fromPreview)
        job->printer = printerName;
    else
        job->wanted = module_.takeWantedPrinters();
    collectPictures(*job);
    if (job->missing.empty() && waitingPrints_.empty())
        askForPrinter(std::move(job));
    else
        waitingPrints_.push_back(std::move(job));
}

void FormOutput::collectPictures(PendingPrint& print) {
    const DocumentState& d = print.document;
    const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
    for (size_t i = 0; i < count; ++i)
        for (const std::string& record : d.pages[i].records) {
            const std::string_view fields(record);
            if (!equalsNoCase(fields.substr(0, fields.find(modPrintPreview::kFieldSeparator)),
                              "BMP"))
                continue;
            const std::string path = module_.picturePath(
                modPrintPreview::GetField(record, modPrintPreview::kFieldSeparator, 2), true);
            const std::optional<PictureKey> key = pictureKey(path);
            if (!key || print.missing.count(*key) || print.pictures.find(*key))
                continue;
            if (std::optional<QImage> held = module_.pictures().find(*key)) {
                print.pictures.insert(*key, *held);
            } else {
                print.missing.insert(*key);
                askDecoder(*key);
            }
        }
}

void FormOutput::askForPrinter(std::unique_ptr<PendingPrint> print) {
    // The printer's name and margins come from the print service, which
    // may be slow or silent: the print worker asks, and the form is drawn
    // and handed over when it has answered, within the bound.
    std::string printer = print->printer;
    std::vector<std::string> wanted;
    if (!print->fromPreview) {
        printer = module_.currentPrinter();
        wanted = std::move(print->wanted);
    }
    const unsigned id = ++prints_ ? prints_ : ++prints_;
    const std::chrono::milliseconds bound = services_.bound;
    const QSizeF mm = paperMm(print->paper);
    pending_[id] = std::move(print);
    auto answer = std::make_shared<PrinterAnswer>();
    answer->setup.printer = printer;
    answer->setup.error = "no print service is available";
    std::weak_ptr<FormOutput*> alive = self_;
    // Its wait starts when the worker takes it up: the forms before it may
    // keep it waiting, each within its own bound.
    zel::platform::PrintQueue::Wait wait;
    wait.clock = services_.clock;
    wait.notAnswered = [alive, id](const std::string& why) {
        if (auto self = alive.lock())
            (*self)->printerNotAnswered(id, why);
    };
    const zel::platform::PrintQueue::Ticket question = services_.queue->ask(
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
        },
        std::move(wait));
    // A queue without a worker has answered already.
    if (auto it = pending_.find(id); it != pending_.end())
        it->second->question = question;
}

void FormOutput::printerNotAnswered(unsigned id, const std::string& why) {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    std::unique_ptr<PendingPrint> print = std::move(it->second);
    pending_.erase(it);
    // The queue has given its question up: the worker goes on with the
    // forms behind it, and its answer, when it comes, finds nothing to
    // print.
    cannotPrint(why, print->jobFile);
}

void FormOutput::printerAnswered(unsigned id, const PrinterAnswer& answer) {
    if (answer.chosen)
        module_.setCurrentPrinter(*answer.chosen);
    auto it = pending_.find(id);
    if (it == pending_.end())
        return; // too late: the user was told, or the document was discarded
    std::unique_ptr<PendingPrint> print = std::move(it->second);
    pending_.erase(it);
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
    print->opened = std::move(opened);
    drawing_.push_back(std::move(print));
    drawPrints();
}

void FormOutput::drawPrints() {
    if (drawingNow_)
        return;
    drawingNow_ = true;
    while (!drawing_.empty() && drawing_.front()->missing.empty()) {
        PendingPrint& print = *drawing_.front();
        bool whole = false;
        resumeAfterError(kRenderSource, [&] { whole = printOn(print); });
        if (!whole && !print.missing.empty())
            break; // it waits for a picture; the forms after it wait for it
        std::unique_ptr<PendingPrint> done = std::move(drawing_.front());
        drawing_.pop_front();
        resumeAfterError(kRenderSource, [&] { handOver(*done); });
        printed(done->jobFile);
    }
    drawingNow_ = false;
}

bool FormOutput::printOn(PendingPrint& print) {
    // Drawn from the document as it was asked for, with its own pictures
    // and render state, by its own renderer; the module's render state
    // takes the form's once the form is drawn whole, unless it was
    // printed from the preview.
    const DocumentState& d = print.document;
    RenderState& r = print.render;
    RecordRenderer& renderer = *print.renderer;
    if (!print.target) {
        print.target = print.opened.target.get();
        r = module_.renderState();
        r.LastX = 0;
        r.LastY = 0;
        zel::draw::DrawTarget& printer = *print.target;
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
    }
    renderer.resumeRendering();
    renderer.setPictureLoader(
        [this, &print](const PictureKey& key) { return printNeeds(print, key); });
    const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
    while (print.storedPage < count) {
        // From the record a missing picture stopped, as it stood then.
        std::optional<PagePoint> from = std::exchange(print.resumeAt, std::nullopt);
        if (from) {
            r.LastX = from->LastX;
            r.LastY = from->LastY;
            from->target.applyTo(*print.target);
        }
        resumeAfterError(kRenderSource, [&] {
            renderer.RenderPage(d.pages[print.storedPage], print.target, std::nullopt,
                                from ? &*from : nullptr);
        });
        if (renderer.renderingStopped()) {
            print.resumeAt = renderer.recordStart();
            break;
        }
        if (++print.storedPage < count)
            resumeAfterError(kRenderSource, [&] { renderer.StartNewPage(print.target); });
    }
    renderer.setPictureLoader(nullptr);
    renderer.resumeRendering();
    const bool whole = print.storedPage >= count;
    if (whole && !print.fromPreview)
        module_.renderState() = r;
    return whole;
}

bool FormOutput::printNeeds(PendingPrint& print, const PictureKey& key) {
    if (print.givenUp.count(key))
        return false;
    // The form stops at this record and goes on from it once the decoder
    // has answered.
    print.missing.insert(key);
    askDecoder(key);
    print.renderer->stopRendering();
    return true;
}

void FormOutput::dropDrawn(PendingPrint& print) {
    if (!print.opened.target)
        return;
    print.opened.target.reset();
    if (!print.opened.spoolPdf.empty())
        ::unlink(print.opened.spoolPdf.c_str());
}

void FormOutput::handOver(PendingPrint& print) {
    zel::draw::DrawTarget& printer = *print.opened.target;
    if (!printer.endDoc()) {
        cannotPrint(printer.error().toStdString(), print.jobFile);
        return;
    }
    const OpenedPrinter& opened = print.opened;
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

// ---- the preview ----

void FormOutput::previewDocument() {
    RenderState& r = module_.renderState();
    r.OffsetX = 0;
    r.OffsetY = 0;
    PVForm& w = ensureWindow();
    {
        // An answer that comes at once is used by the layout below.
        const QScopedValueRollback<bool> asking(askingNow_, true);
        askPreviewPrinter();
    }
    const bool known = previewPrinter_ && previewPrinter_->key == previewPrinterKey();
    r.printerHeight = known ? previewPrinter_->height : 0;
    r.printerOffsetY = known ? previewPrinter_->offsetY : 0;
    // A redraw after a resize is the same preview: a missing background
    // was told once already.
    if (!refreshing_)
        backgroundLoaded_ = false;
    layOutPreview(w);
    w.setPages(pages_, QSize(int(std::lround(boxInches_.width() * kBoxDpi)),
                             int(std::lround(boxInches_.height() * kBoxDpi))));
    if (!refreshing_)
        w.showPreview(); // not modal: the receive path goes on
}

// ---- the printer the preview breaks for ----

std::string FormOutput::previewPrinterKey() const {
    const PaperRequest p = paperRequestFor(module_.document());
    return module_.currentPrinter() + '\n' + std::to_string(p.paperCode) + ' ' +
           textForm(p.inches.width()) + ' ' + textForm(p.inches.height()) + ' ' +
           std::to_string(p.orientation);
}

void FormOutput::askPreviewPrinter() {
    if (!services_.layoutQueue)
        return;
    const std::string key = previewPrinterKey();
    const bool known = previewPrinter_ && previewPrinter_->key == key;
    // Asked again for each new preview (the default printer may be another
    // by now), on a redraw only while not known; never twice at once.
    if ((refreshing_ && known) || previewAsking_ == key)
        return;
    previewAsking_ = key;
    const PaperRequest paper = paperRequestFor(module_.document());
    const QSizeF mm = paperMm(paper);
    std::weak_ptr<FormOutput*> alive = self_;
    // Without an answer within the bound the preview breaks its pages
    // where it did, and a later preview asks again.
    zel::platform::PrintQueue::Wait wait;
    wait.clock = services_.clock;
    wait.notAnswered = [alive, key](const std::string&) {
        if (auto self = alive.lock(); self && (*self)->previewAsking_ == key)
            (*self)->previewAsking_.clear();
    };
    services_.layoutQueue->findPrinter(
        services_.bound, module_.currentPrinter(), mm.width(), mm.height(),
        [alive, key, paper](const zel::platform::PrinterSetup& setup) {
            if (auto self = alive.lock())
                (*self)->previewPrinterAnswered(key, paper, setup);
        },
        std::move(wait));
}

void FormOutput::previewPrinterAnswered(const std::string& key, const PaperRequest& paper,
                                        const zel::platform::PrinterSetup& setup) {
    if (previewAsking_ == key)
        previewAsking_.clear();
    if (!setup.ok)
        return; // the preview breaks its pages where it did
    // The page as printOn sets the printer up for the form.
    auto page = zel::draw::DrawTarget::images(printerTargetSetup(setup, paper));
    page->setScaleMode(zel::draw::ScaleMode::Inches);
    const bool landscape = paper.orientation == zel::draw::kLandscape;
    const double height = page->scaleHeight();
    PreviewPrinter answer{
        key, height * 1440,
        offsetTwips(landscape ? paper.inches.width() : paper.inches.height(), height)};
    previewPrinter_ = answer;
    // The preview on show laid out for another page is laid out again.
    const RenderState& r = module_.renderState();
    if (window_ && !askingNow_ && key == previewPrinterKey() &&
        (r.printerHeight != answer.height || r.printerOffsetY != answer.offsetY))
        resumeAfterError(kRenderSource, [&] { refreshPreview(); });
}

void FormOutput::refreshPreview() {
    DocumentState& d = module_.document();
    const bool toPrinter = d.toPrinter;
    d.toPrinter = false;
    refreshing_ = true;
    module_.renderState().LastX = 0;
    module_.renderState().LastY = 0;
    resumeAfterError(kRenderSource, [&] { previewDocument(); });
    refreshing_ = false;
    d.toPrinter = toPrinter;
}

// The scale and page box for the window (the page as large as fits, half
// an inch of height kept for the buttons), then the records run over a
// target that only measures: it counts the pages and notes where they
// begin.
void FormOutput::layOutPreview(PVForm& w) {
    DocumentState& d = module_.document();
    RenderState& r = module_.renderState();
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
    scale_ = scale;
    boxInches_ = box;
    r.previewScale = scale;
    zel::draw::TargetSetup setup;
    setup.dpi = kBoxDpi;
    setup.paperInches = box;
    layoutTarget_ = zel::draw::DrawTarget::images(setup);
    pagePoints_.clear();
    pointStride_ = 1;
    incomplete_.clear();
    asks_.clear();
    if (!refreshing_)
        toldPictureLeftOut_ = false; // a redraw is the same preview
    pass_ = Pass::LayOut;
    passPage_ = 0;
    renderer_.resumeRendering();
    const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
    for (size_t i = 0; i < count; ++i) {
        // Every stored page begins on a page box of its own.
        passStoredPage_ = i;
        resetBox(*layoutTarget_);
        PagePoint start;
        start.LastX = r.LastX;
        start.LastY = r.LastY;
        start.target = TargetState::of(*layoutTarget_);
        notePagePoint(++passPage_, i, false, start);
        zel::draw::DrawTarget* target = layoutTarget_.get();
        resumeAfterError(kRenderSource, [&] { renderer_.RenderPage(d.pages[i], target); });
    }
    pass_ = Pass::None;
    pages_ = std::max(passPage_, 1);
}

void FormOutput::notePagePoint(int page, size_t storedPage, bool atBreak, const PagePoint& point) {
    if ((page - 1) % pointStride_ != 0)
        return;
    pagePoints_.push_back(PagePointAt{page, storedPage, atBreak, point});
    if (pagePoints_.size() < kMaxPagePoints)
        return;
    pointStride_ *= 2;
    const int stride = pointStride_;
    std::erase_if(pagePoints_, [stride](const PagePointAt& p) { return (p.page - 1) % stride; });
}

std::vector<size_t> FormOutput::pageStartRecords() const {
    std::vector<size_t> starts;
    for (const PagePointAt& p : pagePoints_)
        starts.push_back(p.atBreak ? p.point.record : 0);
    return starts;
}

zel::draw::DrawTarget* FormOutput::nextPreviewPage() {
    switch (pass_) {
    case Pass::LayOut:
        // The page begins inside the record being drawn.
        notePagePoint(++passPage_, passStoredPage_, true, renderer_.recordStart());
        resetBox(*layoutTarget_);
        return layoutTarget_.get();
    case Pass::Draw:
        return pageTarget(++passPage_);
    case Pass::None:
        break;
    }
    return nullptr;
}

// While a page is drawn: the painted box for that page, the measuring one
// for the pages before it; the rendering ends where the next page begins.
zel::draw::DrawTarget* FormOutput::pageTarget(int page) {
    if (page == wantedPage_) {
        pageTarget_ = SetupPreviewPage();
        return pageTarget_.get();
    }
    if (page > wantedPage_)
        renderer_.stopRendering();
    resetBox(*layoutTarget_);
    return layoutTarget_.get();
}

QImage FormOutput::drawPage(int page) {
    DocumentState& d = module_.document();
    const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
    const auto after =
        std::upper_bound(pagePoints_.begin(), pagePoints_.end(), page,
                         [](int p, const PagePointAt& point) { return p < point.page; });
    QImage image;
    if (after != pagePoints_.begin() && count > 0) {
        const PagePointAt from = *(after - 1);
        RenderState& r = module_.renderState();
        const RenderState saved = r;
        const bool toPrinter = d.toPrinter;
        d.toPrinter = false;
        r.previewScale = scale_;
        r.OffsetX = 0;
        r.OffsetY = 0;
        r.LastX = from.point.LastX;
        r.LastY = from.point.LastY;
        pass_ = Pass::Draw;
        wantedPage_ = page;
        pageTarget_.reset();
        renderer_.resumeRendering();
        renderer_.clearPicturesMissing();
        renderer_.setPictureLoader([this](const PictureKey& key) { return previewNeeds(key); });
        // From the point: inside the record that breaks to the page (on the
        // measuring box of the page before), or at its stored page's start.
        zel::draw::DrawTarget* target = nullptr;
        if (from.atBreak) {
            passPage_ = from.page - 1;
            resetBox(*layoutTarget_);
            target = layoutTarget_.get();
        } else {
            passPage_ = from.page;
            target = pageTarget(passPage_);
        }
        from.point.target.applyTo(*target);
        size_t stored = from.storedPage;
        passStoredPage_ = stored;
        resumeAfterError(kRenderSource, [&] {
            renderer_.RenderPage(d.pages[stored], target, std::nullopt, &from.point);
        });
        while (!renderer_.renderingStopped() && ++stored < count) {
            passStoredPage_ = stored;
            zel::draw::DrawTarget* next = pageTarget(++passPage_);
            if (renderer_.renderingStopped())
                break;
            resumeAfterError(kRenderSource, [&] { renderer_.RenderPage(d.pages[stored], next); });
        }
        renderer_.setPictureLoader(nullptr);
        renderer_.resumeRendering();
        pass_ = Pass::None;
        if (renderer_.picturesMissing())
            incomplete_.insert(page);
        renderer_.clearPicturesMissing();
        r = saved;
        d.toPrinter = toPrinter;
        if (pageTarget_) {
            pageTarget_->endDoc();
            if (!pageTarget_->pageImages().empty())
                image = pageTarget_->pageImages().front();
            pageTarget_.reset();
        }
    }
    if (image.isNull()) {
        image = QImage(int(std::lround(boxInches_.width() * kBoxDpi)),
                       int(std::lround(boxInches_.height() * kBoxDpi)), QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    return image;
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
        resumeAfterError(kRenderSource, [&] { print(printer, true); });
    };
    callbacks.drawPage = [this](int page) {
        QImage image;
        resumeAfterError(kRenderSource, [&] { image = drawPage(page); });
        return image;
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

// What every page box starts with: the default font at the box's scale,
// black on white, the document's scale mode, the pen at the corner.
void FormOutput::resetBox(zel::draw::DrawTarget& t) const {
    zel::draw::FontSpec font;
    font.size = font.size * scale_;
    t.font() = font;
    t.setForeColor(Qt::black);
    t.setBackColor(Qt::white);
    t.setDrawWidth(1);
    t.setFontTransparent(true);
    t.setScaleMode(scaleModeFor(module_.document().ScaleMode));
    t.setCurrentX(0);
    t.setCurrentY(0);
}

std::unique_ptr<zel::draw::DrawTarget> FormOutput::SetupPreviewPage() {
    zel::draw::TargetSetup setup;
    setup.dpi = kBoxDpi;
    setup.paperInches = boxInches_;
    std::unique_ptr<zel::draw::DrawTarget> t = zel::draw::DrawTarget::images(setup);
    loadBackground();
    if (!background_.isNull()) {
        t->setScaleMode(zel::draw::ScaleMode::Inches);
        t->paintPicture(background_, 0, 0, boxInches_.width(), boxInches_.height());
    }
    resetBox(*t);
    return t;
}

// ---- pictures ----

void FormOutput::askDecoder(const PictureKey& key) {
    if (!decoder_)
        decoder_ = std::make_unique<PictureDecoder>(
            services_.readPicture,
            [this](const PictureKey& k, const DecodedPicture& picture) {
                pictureDecoded(k, picture);
            },
            PictureDecoder::Watch{services_.clock, services_.pictureBound,
                                  [this](const PictureKey& k, const DecodedPicture& none) {
                                      pictureGivenUp(k, none);
                                  }});
    if (decoder_->pending(key))
        return;
    decoder_->request(key);
}

bool FormOutput::previewNeeds(const PictureKey& key) {
    if (decoder_ && decoder_->pending(key))
        return true;
    // Asked again when the pictures kept gave it up before the page was
    // drawn with it, a few times: a page whose pictures do not fit
    // together would otherwise ask for them in turn for ever.
    int& asked = asks_[{wantedPage_, key}];
    if (asked >= kPictureAsks) {
        if (!toldPictureLeftOut_ && notice_) {
            toldPictureLeftOut_ = true;
            notice_("Page " + std::to_string(wantedPage_) +
                    " of the preview is shown without the picture " + key.path +
                    ": the pictures of the page do not fit together in the " +
                    std::to_string(services_.pictureBudget >> 20) +
                    " MB kept for pictures. A printed form draws it.");
        }
        return false;
    }
    ++asked;
    askDecoder(key);
    return true;
}

void FormOutput::takePicture(PendingPrint& print, const PictureKey& key,
                             const DecodedPicture& picture) {
    if (picture.refused.empty()) {
        print.pictures.insert(key, picture.image);
        return;
    }
    // Drawn without it, and the user is told once for the form.
    if (print.givenUp.insert(key).second && notice_)
        notice_("The form is printed without the picture " + key.path + ": " + picture.refused +
                ".");
}

void FormOutput::pictureDecoded(const PictureKey& key, const DecodedPicture& picture) {
    module_.pictures().insert(key, picture.image);
    // The forms waiting for it take it; those whose pictures are all there
    // now go on to the print worker, in the order they were printed, and
    // the form being drawn goes on.
    for (const std::unique_ptr<PendingPrint>& print : waitingPrints_)
        if (print->missing.erase(key))
            takePicture(*print, key, picture);
    for (const std::unique_ptr<PendingPrint>& print : drawing_)
        if (print->missing.erase(key))
            takePicture(*print, key, picture);
    while (!waitingPrints_.empty() && waitingPrints_.front()->missing.empty()) {
        std::unique_ptr<PendingPrint> print = std::move(waitingPrints_.front());
        waitingPrints_.pop_front();
        resumeAfterError(kRenderSource, [&] { askForPrinter(std::move(print)); });
    }
    drawPrints();
    // Pages drawn without it are drawn again.
    std::set<int> pages;
    pages.swap(incomplete_);
    if (window_)
        for (int page : pages)
            window_->dropPage(page);
}

void FormOutput::pictureGivenUp(const PictureKey& key, const DecodedPicture& none) {
    // Answered as a file that cannot be had, for this document: those
    // waiting for it go on without it, and are told.
    auto waits = [&](const std::unique_ptr<PendingPrint>& p) { return p->missing.count(key); };
    const bool forAForm = std::any_of(waitingPrints_.begin(), waitingPrints_.end(), waits) ||
                          std::any_of(drawing_.begin(), drawing_.end(), waits);
    pictureDecoded(key, none);
    if (!forAForm && window_ && notice_)
        notice_("The preview is shown without the picture " + key.path + ": " + none.refused + ".");
}

void FormOutput::discardOutput() {
    // Forms waiting for their pictures or their printer, or being drawn,
    // were ended by their end command: finished jobs, which go on to the
    // printer. Only the preview goes.
    incomplete_.clear();
    if (services_.chooser)
        services_.chooser->close();
    if (PVForm* w = window_.data()) {
        window_ = nullptr;
        w->hide();
        w->deleteLater();
        retired_.push_back(w);
    }
    std::erase_if(retired_, [](const QPointer<PVForm>& w) { return w.isNull(); });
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
