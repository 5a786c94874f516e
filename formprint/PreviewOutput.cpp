#include "formprint/PreviewOutput.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"

#include <QImageReader>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zel::formprint {

namespace {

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

} // namespace

PreviewOutput::PreviewOutput(modPrintPreview& module, const FormServices& services,
                             PictureDecoder& decoder,
                             std::function<void(const std::string&)> notice, Owner owner)
    : module_(module), services_(services), decoder_(decoder), notice_(std::move(notice)),
      owner_(std::move(owner)), renderer_(module.document(), module.renderState(),
                                          module.pictures(), module.hostPathMapper()),
      self_(std::make_shared<PreviewOutput*>(this)) {
    PreviewPages pages;
    pages.next = [this] { return nextPreviewPage(); };
    pages.paints = [this](const zel::draw::DrawTarget& t) { return &t != layoutTarget_.get(); };
    renderer_.setPreviewPages(std::move(pages));
}

PreviewOutput::~PreviewOutput() {
    // The windows go now, while everything they use is still there.
    for (const QPointer<PVForm>& w : retired_)
        delete w.data();
    delete window_.data();
}

void PreviewOutput::show() {
    // Each rendering starts with the pen at the top-left corner, so that a
    // redraw draws what the first rendering drew (a print starts so too).
    module_.renderState().LastX = 0;
    module_.renderState().LastY = 0;
    previewDocument();
}

void PreviewOutput::refresh() {
    if (window_)
        refreshPreview();
}

void PreviewOutput::pictureDecoded(const PictureKey& key, const DecodedPicture& picture,
                                   bool forAForm) {
    // A picture refused for a page of the preview: the user is told, unless
    // a form that waits for it tells.
    const bool forThePreview = previewWaits_.erase(key) != 0;
    if (forThePreview && !picture.refused.empty() && window_ && notice_ && !forAForm)
        notice_("The preview is shown without the picture " + key.path + ": " + picture.refused +
                ".");
    // Pages drawn without it are drawn again.
    std::set<int> pages;
    pages.swap(incomplete_);
    if (window_)
        for (int page : pages)
            window_->dropPage(page);
}

void PreviewOutput::discard() {
    incomplete_.clear();
    previewWaits_.clear();
    if (PVForm* w = window_.data()) {
        window_ = nullptr;
        w->hide();
        w->deleteLater();
        retired_.push_back(w);
    }
    std::erase_if(retired_, [](const QPointer<PVForm>& w) { return w.isNull(); });
}

void PreviewOutput::previewDocument() {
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

std::string PreviewOutput::previewPrinterKey() const {
    const PaperRequest p = paperRequestFor(module_.document());
    return module_.currentPrinter() + '\n' + std::to_string(p.paperCode) + ' ' +
           textForm(p.inches.width()) + ' ' + textForm(p.inches.height()) + ' ' +
           std::to_string(p.orientation);
}

void PreviewOutput::askPreviewPrinter() {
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
    std::weak_ptr<PreviewOutput*> alive = self_;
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

void PreviewOutput::previewPrinterAnswered(const std::string& key, const PaperRequest& paper,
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

void PreviewOutput::refreshPreview() {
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
void PreviewOutput::layOutPreview(PVForm& w) {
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
    if (!refreshing_) {
        // A redraw is the same preview: what it was told stays told.
        toldLeftOut_.clear();
        previewWaits_.clear();
    }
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

void PreviewOutput::notePagePoint(int page, size_t storedPage, bool atBreak,
                                  const PagePoint& point) {
    if ((page - 1) % pointStride_ != 0)
        return;
    pagePoints_.push_back(PagePointAt{page, storedPage, atBreak, point});
    if (pagePoints_.size() < kMaxPagePoints)
        return;
    pointStride_ *= 2;
    const int stride = pointStride_;
    std::erase_if(pagePoints_, [stride](const PagePointAt& p) { return (p.page - 1) % stride; });
}

std::vector<size_t> PreviewOutput::pageStartRecords() const {
    std::vector<size_t> starts;
    for (const PagePointAt& p : pagePoints_)
        starts.push_back(p.atBreak ? p.point.record : 0);
    return starts;
}

zel::draw::DrawTarget* PreviewOutput::nextPreviewPage() {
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
zel::draw::DrawTarget* PreviewOutput::pageTarget(int page) {
    if (page == wantedPage_) {
        pageTarget_ = SetupPreviewPage();
        return pageTarget_.get();
    }
    if (page > wantedPage_)
        renderer_.stopRendering();
    resetBox(*layoutTarget_);
    return layoutTarget_.get();
}

QImage PreviewOutput::drawPage(int page) {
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
        leftOut_.clear();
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
        else
            tellLeftOut(page);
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

PVForm& PreviewOutput::ensureWindow() {
    if (window_)
        return *window_;
    PVForm::Callbacks callbacks;
    callbacks.redraw = [this] {
        // The preview drawn again to the window's new size; the page shown
        // stays (the window shows it).
        if (module_.document().toPrinter)
            return;
        refreshing_ = true;
        if (owner_.rendered)
            owner_.rendered();
        resumeAfterError(kRenderSource, [&] { show(); });
        refreshing_ = false;
    };
    callbacks.print = [this](const std::string& printer) {
        // The whole document on the chosen printer; the preview stays as it
        // is, and so does the render state.
        if (owner_.print)
            owner_.print(printer);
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

void PreviewOutput::loadBackground() {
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
void PreviewOutput::resetBox(zel::draw::DrawTarget& t) const {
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

std::unique_ptr<zel::draw::DrawTarget> PreviewOutput::SetupPreviewPage() {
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

bool PreviewOutput::previewNeeds(const PictureKey& key) {
    if (decoder_.pending(key)) {
        previewWaits_.insert(key);
        return true;
    }
    // Asked again when the pictures kept gave it up before the page was
    // drawn with it, a few times: a page whose pictures do not fit
    // together would otherwise ask for them in turn for ever.
    int& asked = asks_[{wantedPage_, key}];
    if (asked >= kPictureAsks) {
        if (std::find(leftOut_.begin(), leftOut_.end(), key.path) == leftOut_.end())
            leftOut_.push_back(key.path);
        return false;
    }
    ++asked;
    decoder_.request(key);
    previewWaits_.insert(key);
    return true;
}

void PreviewOutput::tellLeftOut(int page) {
    // Told once the page is drawn whole, so that it names exactly the
    // pictures the page shown goes without.
    if (leftOut_.empty() || toldLeftOut_[page] == leftOut_ || !notice_)
        return;
    toldLeftOut_[page] = leftOut_;
    notice_("Page " + std::to_string(page) + " of the preview is shown without " +
            namePictures(leftOut_) + ": the pictures of the page do not fit together in the " +
            pictureBudgetText(services_.pictureBudget) +
            " kept for pictures. A printed form draws " + (leftOut_.size() == 1 ? "it." : "them."));
}

} // namespace zel::formprint
