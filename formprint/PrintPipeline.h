// The print pipeline: a form printed straight away, or from the preview's
// Print button, from the document as it was when printing was asked for to
// the print worker that hands its PDF to the print service; and the life
// of the forms' record files while forms read from them wait to print.
//
// A printed form first waits for its pictures (decoded off the
// user-interface thread), then for the print worker to name its printer
// and that printer's margins, within a bound; neither wait holds the
// user-interface thread. It is drawn from its own copy of the document and
// of its pictures, by a renderer of its own, so a document that replaces
// the shared one meanwhile changes nothing of what it prints. A form whose
// pictures do not fit together in the pictures it keeps is drawn up to the
// picture it no longer holds, waits for the decoder, and goes on from that
// record; forms are drawn one at a time, in order.
//
// A form is drawn on a thread of its own, never on the user-interface
// thread: its pictures can take seconds to go into the PDF. The thread
// touches nothing but the form's own copy, its renderer and its printer
// (a PDF, which QPainter may draw off the user-interface thread, as it
// draws fonts and images there; no pixmap is drawn). The program's end
// does not wait for a form being drawn: it is told of with the others
// still waiting, and the thread is left to end by itself.
#pragma once

#include "formprint/FormServices.h"
#include "formprint/modPrintPreview.h"
#include "shared/Worker.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zel::formprint {

class PrintPipeline {
public:
    // decoder: the output's picture decoder, asked for the pictures the
    // forms draw; its answers come back through pictureDecoded(). notice:
    // tells the user.
    PrintPipeline(modPrintPreview& module, const FormServices& services, PictureDecoder& decoder,
                  std::function<void(const std::string&)> notice);
    ~PrintPipeline();
    PrintPipeline(const PrintPipeline&) = delete;
    PrintPipeline& operator=(const PrintPipeline&) = delete;

    // Prints the module's document once its pictures are decoded and the
    // print worker has named its printer (printerName: the printer the
    // preview's dialog chose; ignored otherwise).
    void print(const std::string& printerName, bool fromPreview);

    // Where the form's records are kept, named in the notice when it
    // cannot be printed.
    void setJobFile(std::string path) { jobFile_ = std::move(path); }
    // Forms still waiting for their pictures or for the print service to
    // name their printer, or being drawn, are given up (the program is
    // ending); their record files, in the order they were printed, to tell
    // the user.
    std::vector<std::string> abandonPrints();
    // Deletes a form's record file (the connection closed or the user
    // logged out). A form ended by its end command is a finished job: while
    // one read from the file still waits to be printed, the file stays
    // until that form is printed, and a file the user was told keeps a
    // form's records is not deleted at all.
    void deleteJobFile(const std::string& path);
    // The words that tell the user where a form's records are kept (" Its
    // records are kept in FILE."), only while the file is there; from then
    // on the file is the user's and nothing here deletes it. Empty when the
    // file is gone.
    std::string keptIn(const std::string& path);

    // A picture the decoder answered (one given up among them): the forms
    // waiting for it take it, those whose pictures are all there go on.
    void pictureDecoded(const PictureKey& key, const DecodedPicture& picture);
    // Whether a form waits for the picture.
    bool waitsFor(const PictureKey& key) const;

    // Forms waiting for the print service to name their printer.
    size_t printsWaiting() const { return pending_.size(); }
    // Forms waiting for their pictures before the print service is asked.
    size_t printsWaitingForPictures() const { return waitingPrints_.size(); }
    // No form waits for its pictures or its printer, and none is drawn.
    bool idle() const { return waitingPrints_.empty() && pending_.empty() && drawing_.empty(); }

private:
    // A form to print. It holds the document as it was when printing was
    // asked for, and the pictures that document draws (the host may send
    // another document meanwhile, which empties the module's pictures). It
    // waits for its pictures still being decoded, then for the print
    // service to name its printer and margins, and is drawn once both are
    // there.
    struct PendingPrint {
        DocumentState document;
        PaperRequest paper;
        std::string jobFile;
        // Printed from the preview, on the printer its dialog chose;
        // otherwise on the current printer after the names the form asked
        // for.
        bool fromPreview = false;
        std::string printer;
        std::vector<std::string> wanted;
        // Pictures still being decoded, those it has, and those it prints
        // without (not read within the bound, or not a regular file).
        std::set<PictureKey> missing;
        PictureCache pictures;
        std::set<PictureKey> givenUp;
        // The question to the print worker.
        zel::platform::PrintQueue::Ticket question = 0;
        // Once its printer is there: the printer and how far it is drawn
        // (the next stored page, and the record to go on from when a
        // picture stopped it), with the render state it draws with.
        OpenedPrinter opened;
        zel::draw::DrawTarget* target = nullptr;
        RenderState render;
        size_t storedPage = 0;
        std::optional<PagePoint> resumeAt;
        // What draws it: over the members above, with the host paths
        // mapped as they were when it was printed.
        zel::HostPathMapper mapper{std::string(), std::string()};
        std::unique_ptr<RecordRenderer> renderer;
        // On the drawing thread: nothing above is the user-interface
        // thread's until it is handed back. Set by the user-interface
        // thread when the form is given up there: it stops at its next
        // record.
        bool onDrawer = false;
        std::atomic<bool> cancelled{false};
    };
    struct PrinterAnswer;
    // What a step on the drawing thread came to: drawn whole, or stopped
    // at a picture it no longer holds; handed over (its document ended,
    // or why the printer did not take it) unless it waits for that
    // picture.
    struct Drawn {
        bool whole = false;
        bool handOver = false;
        bool ended = false;
        std::optional<std::string> notTaken;
    };

    // Takes the pictures the form draws that are decoded already, and asks
    // for the others.
    void collectPictures(PendingPrint& print);
    // Asks the print worker for the printer (the dialog's, or the current
    // printer after the names the form asked for) and its margins; the
    // form is drawn and handed over once it has answered.
    void askForPrinter(std::unique_ptr<PendingPrint> print);
    void printerAnswered(unsigned id, const PrinterAnswer& answer);
    void printerNotAnswered(unsigned id, const std::string& why);
    // Gives the first form whose printer is there to the drawing thread,
    // once it has its pictures; the forms after it wait for it.
    void drawPrints();
    // On the drawing thread: the form drawn as far as its pictures go, and
    // its document ended when it goes on to the print worker.
    static Drawn draw(PendingPrint& print);
    // Back from the drawing thread: the form waits for the pictures it
    // stopped at, or is handed over and the next form is drawn.
    void stepDrawn(const std::shared_ptr<PendingPrint>& print, const Drawn& drawn);
    // Draws the form on its printer as far as its pictures go; whether it
    // is drawn whole.
    static bool printOn(PendingPrint& print);
    // The form's pages to the print worker.
    void handOver(PendingPrint& print, const Drawn& drawn);
    // A form given up while its pages were being drawn: its PDF goes.
    static void dropDrawn(PendingPrint& print);
    // A picture the form draws and does not hold: false to draw without it.
    static bool printNeeds(PendingPrint& print, const PictureKey& key);
    void takePicture(PendingPrint& print, const PictureKey& key, const DecodedPicture& picture);
    // Forgets the forms waiting for their printer; their questions are
    // given up, so that they hold up nothing behind them.
    void dropPendingPrints();
    // Whether a form still waiting to be printed was read from the file.
    bool printsFrom(const std::string& path) const;
    // A form read from the file has been drawn and handed on: the file
    // goes now if it was to be deleted and no other form waits on it.
    void printed(const std::string& jobFile);
    void cannotPrint(const std::string& why, const std::string& jobFile);

    modPrintPreview& module_;
    const FormServices& services_;
    PictureDecoder& decoder_;
    std::function<void(const std::string&)> notice_;
    std::string jobFile_;
    // Forms waiting for their pictures, in the order they were printed: a
    // form goes on to the print worker once it and every form before it
    // have theirs, so that forms print in the order the host sent them.
    std::deque<std::unique_ptr<PendingPrint>> waitingPrints_;
    // Forms waiting for the print worker to name their printer.
    std::map<unsigned, std::unique_ptr<PendingPrint>> pending_;
    // Forms whose printer is there, being drawn one at a time in order (the
    // first may wait for a picture, or be on the drawing thread).
    std::deque<std::shared_ptr<PendingPrint>> drawing_;
    // Record files to delete once the forms read from them are printed,
    // and those the user was told keep a form's records.
    std::set<std::string> deleteWhenPrinted_;
    std::set<std::string> keptFiles_;
    unsigned prints_ = 0;
    // The drawing thread's steps come back through it; those still waiting
    // go with it.
    QObject context_;
    // Draws the forms; it goes before the context it posts to.
    zel::Worker<std::shared_ptr<PendingPrint>> drawer_;
    // Answers that come after the pipeline went find it gone.
    std::shared_ptr<PrintPipeline*> self_;
};

} // namespace zel::formprint
