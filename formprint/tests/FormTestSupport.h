// What the form-print plug-in's tests share: services that record notices,
// answer the print dialog, open PDF-format printers and drive the preview's
// timer on a manual clock, with the temporary folder and the library
// folder of the test's own, and a term.ini whose "Drives" put the host's
// drive C in a folder of the test's own.
#pragma once

#include "formprint/clsFormSpool.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingNotifier.h"
#include "testsupport/RecordingParent.h"
#include "testsupport/TempFolder.h"

#include <QColor>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace formtest {

// Records with "|" written for the field separator, one per line (CR LF).
std::string records(std::initializer_list<std::string> lines);

// The 80 detail rows of an invoice in a 12-point face, one row ("CH")
// below the other from 2.7 inches down, each named by its number
// ("Row07"): row k is record k + 1 (after the font's two records).
std::vector<std::string> eightyRows();

// A picture file of w x h pixels in one colour, at 96 dpi.
void savePicture(const std::string& path, int w, int h, QColor colour, const char* format = "BMP");

using zeltest::RecordingNotifier;

// Answers the print dialog with a printer name, or cancels it.
class AnsweringChooser : public zel::printchooser::IPrinterChooser {
public:
    void choose(QWidget*, Answer answer) override {
        ++asked;
        answer(this->answer);
    }
    void close() override {}
    std::optional<std::string> answer;
    int asked = 0;
};

// Reads picture files as the plug-in's reader does, noting the thread each
// read runs on; the reads of the paths held wait until the test lets them
// go. A read held for a minute goes on by itself and says so (what waits
// for it would otherwise wait for ever).
class HeldReads {
public:
    zel::formprint::DecodedPicture read(const std::string& path);
    void hold(const std::string& path);
    void letGo(const std::string& path);
    void letAllGo();
    // Reads waiting for the test now.
    int waiting();
    // A held read went on without being let go.
    bool timedOut();
    std::vector<std::thread::id> threads();
    std::vector<std::string> paths();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<std::string> held_;
    int waiting_ = 0;
    bool timedOut_ = false;
    std::vector<std::thread::id> threads_;
    std::vector<std::string> paths_;
};

// The threads that wrote the bytes of the PDFs printed: each PDF is
// written through a file that notes the thread of every write reaching
// it, which is the thread that draws the pages (the PDF engine writes a
// picture as it draws it, and the rest as it ends the document). While
// held, a write waits until the test lets it go, and so does the thread
// that draws; held for a minute, it goes on by itself.
class PdfWriters {
public:
    void note();
    std::vector<std::thread::id> threads();
    void hold();
    void letGo();
    // A write waits for the test now.
    bool waiting();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread::id> threads_;
    bool held_ = false;
    int waiting_ = 0;
};

// A PDF's file (not yet open) whose writes are noted by writers.
std::unique_ptr<QFile> notedFile(const QString& path, std::shared_ptr<PdfWriters> writers);

class FixturePrinters;

// A plug-in on test services: a manual clock, a temporary folder of its own
// ($TMPDIR while the test runs), a library folder holding the background
// picture, and printers that write PDFs into the temporary folder.
class FormFixture : public ::testing::Test {
    friend class FixturePrinters;

protected:
    void SetUp() override;
    void TearDown() override;

    // The services a plug-in gets.
    zel::formprint::FormServices services();
    // The print service of those services: it names the printers asked for
    // (noting them in printersAsked) with the fixture's margins.
    std::shared_ptr<zel::platform::PrintSpooler> fixturePrinters();
    zel::ZelPtr<zel::formprint::clsFormSpool> makePlugin();

    // The PDF the n-th printed form went to (from 1).
    std::string printedPdf(int n) const;
    // Files in the temporary folder whose name starts with prefix.
    std::vector<std::string> tempFiles(const std::string& prefix = "zel") const;
    // The folder of the host's drive C, as the plug-in's term.ini gives it.
    std::string driveC() const { return library.path() + "/C"; }

    zeltest::ManualClock clock;
    zeltest::TempFolder temp{"zelformtmp"};
    zeltest::TempFolder library{"zelformlib"};
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
    zel::ZelPtr<zeltest::RecordingParent> parent;
    // The printers opened: their names as asked and the papers.
    std::vector<std::string> printersAsked;
    std::vector<zel::formprint::PaperRequest> papers;
    // Whether a printer is there to open.
    bool printerThere = true;
    // Margins of the printers opened, in millimetres.
    QMarginsF printerMarginsMm;
    // Set: the printers opened write their PDFs through files that note
    // the threads writing them here (as PDF files with the fixture's
    // margins).
    std::shared_ptr<PdfWriters> pdfWriters;
    // The plug-in's picture budget and reader (its own when not set).
    size_t pictureBudget = 0;
    zel::formprint::PictureReader readPicture;

private:
    std::string savedTmpdir_;
    bool hadTmpdir_ = false;
};

} // namespace formtest
