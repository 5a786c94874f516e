#include "formprint/PrintPipeline.h"

#include "formprint/Conversions.h"
#include "plugin-interfaces/ErrorBoundary.h"

#include <QMetaObject>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace zel::formprint {

// What the print worker found out about the printer of a form.
struct PrintPipeline::PrinterAnswer {
    zel::platform::PrinterSetup setup;
    // The current printer after the names the form asked for, when the
    // printers were listed for them.
    std::optional<std::string> chosen;
};

PrintPipeline::PrintPipeline(modPrintPreview& module, const FormServices& services,
                             PictureDecoder& decoder,
                             std::function<void(const std::string&)> notice)
    : module_(module), services_(services), decoder_(decoder), notice_(std::move(notice)),
      drawer_(
          [this](std::shared_ptr<PendingPrint>& print) -> std::function<void()> {
              // On the drawing thread: the form's own document, pictures,
              // renderer and printer only.
              const Drawn drawn = draw(*print);
              return [this, print, drawn] { stepDrawn(print, drawn); };
          },
          [this](std::function<void()> fn) {
              QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
          }),
      self_(std::make_shared<PrintPipeline*>(this)) {}

// A form being drawn is left to the drawing thread, which ends by itself.
PrintPipeline::~PrintPipeline() = default;

std::vector<std::string> PrintPipeline::abandonPrints() {
    // Those being drawn were printed before those waiting for their
    // printer, and those before the ones still waiting for pictures.
    std::vector<std::string> files;
    // The end does not wait for the form being drawn: the drawing thread is
    // left to end by itself, and hands nothing back.
    drawer_.leave();
    for (const std::shared_ptr<PendingPrint>& print : drawing_) {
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

void PrintPipeline::dropPendingPrints() {
    if (services_.queue)
        for (auto& [id, print] : pending_)
            services_.queue->giveUp(print->question);
    pending_.clear();
}

void PrintPipeline::cannotPrint(const std::string& why, const std::string& jobFile) {
    const std::string text = "The form could not be printed: " + why + "." + keptIn(jobFile);
    if (notice_)
        notice_(text);
}

// ---- the forms' record files ----

std::string PrintPipeline::keptIn(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return {};
    keptFiles_.insert(path);
    deleteWhenPrinted_.erase(path);
    return " Its records are kept in " + path + ".";
}

bool PrintPipeline::printsFrom(const std::string& path) const {
    const auto reads = [&path](const auto& p) { return p->jobFile == path; };
    return std::any_of(waitingPrints_.begin(), waitingPrints_.end(), reads) ||
           std::any_of(pending_.begin(), pending_.end(),
                       [&reads](const auto& entry) { return reads(entry.second); }) ||
           std::any_of(drawing_.begin(), drawing_.end(), reads);
}

void PrintPipeline::deleteJobFile(const std::string& path) {
    if (path.empty() || keptFiles_.count(path))
        return;
    if (printsFrom(path)) {
        deleteWhenPrinted_.insert(path);
        return;
    }
    ::unlink(path.c_str());
}

void PrintPipeline::printed(const std::string& jobFile) {
    if (!deleteWhenPrinted_.count(jobFile) || printsFrom(jobFile))
        return;
    deleteWhenPrinted_.erase(jobFile);
    ::unlink(jobFile.c_str());
}

// ---- printing ----

void PrintPipeline::print(const std::string& printerName, bool fromPreview) {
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

void PrintPipeline::collectPictures(PendingPrint& print) {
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
                decoder_.request(*key);
            }
        }
}

void PrintPipeline::askForPrinter(std::unique_ptr<PendingPrint> print) {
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
    std::weak_ptr<PrintPipeline*> alive = self_;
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

void PrintPipeline::printerNotAnswered(unsigned id, const std::string& why) {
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

void PrintPipeline::printerAnswered(unsigned id, const PrinterAnswer& answer) {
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

void PrintPipeline::drawPrints() {
    // One form at a time, in order: the first, once it has its pictures.
    if (drawing_.empty())
        return;
    const std::shared_ptr<PendingPrint>& print = drawing_.front();
    if (print->onDrawer || !print->missing.empty())
        return;
    if (!print->target)
        print->render = module_.renderState(); // what its drawing starts from
    print->onDrawer = true;
    drawer_.give(print);
}

PrintPipeline::Drawn PrintPipeline::draw(PendingPrint& print) {
    Drawn drawn;
    resumeAfterError(kRenderSource, [&] { drawn.whole = printOn(print); });
    if (print.cancelled)
        return drawn;
    drawn.handOver = drawn.whole || print.missing.empty();
    if (!drawn.handOver)
        return drawn; // it waits for a picture; the forms after it wait for it
    // Ended here: the PDF engine writes the rest of the document.
    resumeAfterError(kRenderSource, [&] {
        zel::draw::DrawTarget& printer = *print.opened.target;
        drawn.ended = printer.endDoc();
        if (!drawn.ended)
            drawn.notTaken = printer.error().toStdString();
    });
    return drawn;
}

void PrintPipeline::stepDrawn(const std::shared_ptr<PendingPrint>& print, const Drawn& drawn) {
    print->onDrawer = false;
    if (drawing_.empty() || drawing_.front() != print)
        return; // given up meanwhile
    if (!drawn.handOver) {
        // The pictures it stopped at, which it no longer holds.
        for (const PictureKey& key : print->missing)
            decoder_.request(key);
        return;
    }
    drawing_.pop_front();
    // The module's render state takes the form's, unless it was printed
    // from the preview.
    if (drawn.whole && !print->fromPreview)
        module_.renderState() = print->render;
    resumeAfterError(kRenderSource, [&] { handOver(*print, drawn); });
    printed(print->jobFile);
    drawPrints();
}

bool PrintPipeline::printOn(PendingPrint& print) {
    // Drawn from the document as it was asked for, with its own pictures
    // and render state, by its own renderer.
    const DocumentState& d = print.document;
    RenderState& r = print.render;
    RecordRenderer& renderer = *print.renderer;
    renderer.setCancel(&print.cancelled);
    if (!print.target) {
        print.target = print.opened.target.get();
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
    renderer.setPictureLoader([&print](const PictureKey& key) { return printNeeds(print, key); });
    const size_t count = std::min(d.pages.size(), size_t(std::max<int16_t>(d.Page, 0)));
    while (print.storedPage < count && !print.cancelled) {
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
    return print.storedPage >= count;
}

bool PrintPipeline::printNeeds(PendingPrint& print, const PictureKey& key) {
    if (print.givenUp.count(key))
        return false;
    // The form stops at this record and goes on from it once the decoder
    // has answered (asked when the drawing thread hands the form back).
    print.missing.insert(key);
    print.renderer->stopRendering();
    return true;
}

void PrintPipeline::dropDrawn(PendingPrint& print) {
    if (!print.opened.target)
        return;
    // A form on the drawing thread stops at its next record there, and its
    // printer goes with it; its file goes now.
    if (print.onDrawer)
        print.cancelled = true;
    else
        print.opened.target.reset();
    if (!print.opened.spoolPdf.empty())
        ::unlink(print.opened.spoolPdf.c_str());
}

void PrintPipeline::handOver(PendingPrint& print, const Drawn& drawn) {
    if (drawn.notTaken)
        cannotPrint(*drawn.notTaken, print.jobFile);
    if (!drawn.ended)
        return;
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

void PrintPipeline::takePicture(PendingPrint& print, const PictureKey& key,
                                const DecodedPicture& picture) {
    if (picture.refused.empty()) {
        print.pictures.insert(key, picture.image);
        return;
    }
    // Drawn without it, and the user is told once for the form, also when
    // the file has changed since (a file swapped for a pipe has a key of
    // its own).
    const bool told =
        std::any_of(print.givenUp.begin(), print.givenUp.end(),
                    [&key](const PictureKey& given) { return given.path == key.path; });
    print.givenUp.insert(key);
    if (!told && notice_)
        notice_("The form is printed without the picture " + key.path + ": " + picture.refused +
                ".");
}

void PrintPipeline::pictureDecoded(const PictureKey& key, const DecodedPicture& picture) {
    // The forms waiting for it take it; those whose pictures are all there
    // now go on to the print worker, in the order they were printed, and
    // the form being drawn goes on.
    for (const std::unique_ptr<PendingPrint>& print : waitingPrints_)
        if (print->missing.erase(key))
            takePicture(*print, key, picture);
    // The form on the drawing thread asks for what it misses when it is
    // handed back.
    for (const std::shared_ptr<PendingPrint>& print : drawing_)
        if (!print->onDrawer && print->missing.erase(key))
            takePicture(*print, key, picture);
    while (!waitingPrints_.empty() && waitingPrints_.front()->missing.empty()) {
        std::unique_ptr<PendingPrint> print = std::move(waitingPrints_.front());
        waitingPrints_.pop_front();
        resumeAfterError(kRenderSource, [&] { askForPrinter(std::move(print)); });
    }
    drawPrints();
}

bool PrintPipeline::waitsFor(const PictureKey& key) const {
    auto waits = [&](const auto& p) { return !p->onDrawer && p->missing.count(key); };
    return std::any_of(waitingPrints_.begin(), waitingPrints_.end(), waits) ||
           std::any_of(drawing_.begin(), drawing_.end(), waits);
}

} // namespace zel::formprint
