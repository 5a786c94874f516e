/*
 * Builds what the form-print tests share: record text, picture files, and a fixture that connects
 * a plug-in to test services. HeldReads and PdfWriters each keep their state behind one mutex and
 * condition variable. A test can park picture reads or PDF writes on the drawing thread, watch how
 * many wait, then release them, and each wait gives up after a minute. FormFixture::SetUp must run
 * before services() or makePlugin(): it points TMPDIR at the test's temporary folder, copies the
 * background picture and writes term.ini, and TearDown puts TMPDIR back.
 */
#include "formprint/tests/FormTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace formtest {

// Each line is taken by value so its '|' characters can be rewritten to the 0x1D separator byte
// without touching the caller's list; every line, the last included, ends in CR LF, and an empty
// list gives an empty string.
std::string records(std::initializer_list<std::string> lines) {
    std::string out;
    for (std::string line : lines) {
        for (char& c : line)
            if (c == '|')
                c = '\x1d';
        out += line + "\r\n";
    }
    return out;
}

std::vector<std::string> eightyRows() {
    std::vector<std::string> rows{"FONTNAME|Times New Roman", "FONTSIZE|12"};
    for (int row = 1; row <= 80; ++row) {
        // Pads rows 1 to 9 with a zero so every name has two digits, e.g. row 7 gives "Row07" and
        // row 12 gives "Row12".
        const std::string name = "Row" + std::string(row < 10 ? "0" : "") + std::to_string(row);
        // Only the first row gets an absolute top of 2.7 inches; every later row uses "CH" so it
        // sits one row below the one before.
        rows.push_back(row == 1 ? "TEXT|in:1|in:2.7|||||" + name : "TEXT|in:1|CH|||||" + name);
    }
    return rows;
}

void savePicture(const std::string& path, int w, int h, QColor colour, const char* format) {
    const QString file = QString::fromStdString(path);
    // Makes the missing parent folders first so the save does not fail on a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(file).path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    // 3780 dots per metre is about 96 dots per inch (3780 × 0.0254 ≈ 96.0), so a 96 x 48 picture
    // measures 1 by 0.5 inches.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    // ASSERT_TRUE in a void helper only returns from this helper on failure; the path is streamed
    // into the message to say which file failed.
    ASSERT_TRUE(img.save(file, format)) << path;
}

zel::formprint::DecodedPicture HeldReads::read(const std::string& path) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Every read is noted in call order, held or not, so tests can check both the thread and
        // the paths the plug-in read.
        threads_.push_back(std::this_thread::get_id());
        paths_.push_back(path);
        if (held_.count(path)) {
            // The read counts itself in waiting_ before sleeping, so a test polling waiting()
            // knows it has reached the hold.
            ++waiting_;
            wake_.notify_all();
            // The predicate re-checks this read's own path, so a letGo of another path leaves it
            // asleep; after a minute it records timedOut_ and reads anyway.
            if (!wake_.wait_for(lock, std::chrono::minutes(1), [&] { return !held_.count(path); }))
                timedOut_ = true;
            --waiting_;
        }
    }
    // Decoding runs after the lock is released, so a slow decode blocks neither hold/letGo nor
    // other reads.
    return zel::formprint::decodePicture(path);
}

void HeldReads::hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A hold affects only reads that check held_ after this; a read already past that check goes
    // on.
    held_.insert(path);
}

void HeldReads::letGo(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(path);
    // Every waiting read wakes, and each one whose path is still held goes back to sleep; erasing
    // a path never held is harmless.
    wake_.notify_all();
}

void HeldReads::letAllGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
    wake_.notify_all();
}

int HeldReads::waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

bool HeldReads::timedOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
}

std::vector<std::thread::id> HeldReads::threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy under the lock, so the caller can look at it while reads keep appending.
    return threads_;
}

std::vector<std::string> HeldReads::paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

void PdfWriters::note() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread is noted before held_ is checked, so writes made while nothing is held are
    // recorded too.
    threads_.push_back(std::this_thread::get_id());
    if (!held_)
        return;
    ++waiting_;
    // Unlike HeldReads, nothing is recorded when the minute runs out; the write simply goes on.
    wake_.wait_for(lock, std::chrono::minutes(1), [&] { return !held_; });
    --waiting_;
}

void PdfWriters::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void PdfWriters::letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    wake_.notify_all();
}

bool PdfWriters::waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
}

std::vector<std::thread::id> PdfWriters::threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

namespace {

// A PDF's file that notes the thread of every write that reaches it.
class NotedFile : public QFile {
public:
    NotedFile(const QString& path, std::shared_ptr<PdfWriters> writers)
        : QFile(path), writers_(std::move(writers)) {}

protected:
    // Every write to the file passes here, so each chunk the PDF engine writes is noted, and while
    // held the writing thread blocks inside the write itself.
    qint64 writeData(const char* data, qint64 size) override {
        writers_->note();
        return QFile::writeData(data, size);
    }

private:
    std::shared_ptr<PdfWriters> writers_;
};

} // namespace

std::unique_ptr<QFile> notedFile(const QString& path, std::shared_ptr<PdfWriters> writers) {
    return std::make_unique<NotedFile>(path, std::move(writers));
}

void FormFixture::SetUp() {
    ASSERT_TRUE(temp.made());
    ASSERT_TRUE(library.made());
    // Both the old value and whether TMPDIR was set at all are kept, so TearDown can unset it
    // rather than leave it empty.
    const char* t = std::getenv("TMPDIR");
    hadTmpdir_ = t != nullptr;
    savedTmpdir_ = t ? t : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    const char* src = std::getenv("ZEL_TEST_SOURCE_DIR");
    // Stops the test before a null path could reach copy_file.
    ASSERT_TRUE(src);
    std::filesystem::copy_file(std::filesystem::path(src) / "formprint/PASTEL.DIB",
                               std::filesystem::path(library.path()) / "PASTEL.DIB");
    std::filesystem::create_directories(driveC());
    const std::string ini = library.path() + "/term.ini";
    // The unnamed stream is flushed and closed at the end of this statement, so term.ini is
    // complete before RecordingParent is given it.
    std::ofstream(ini) << "[Drives]\r\nC=" << driveC() << "\r\n";
    parent = zel::makeObject<zeltest::RecordingParent>(ini);
}

void FormFixture::TearDown() {
    if (hadTmpdir_)
        ::setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// The print service of the tests: it names the printers asked for (the
// default as asked, empty) with the fixture's margins, and is there unless
// the fixture says otherwise. Forms are printed by the openers below, so
// it takes no jobs.
class FixturePrinters : public zel::platform::PrintSpooler {
public:
    // noted: whether the printers asked for are noted (the preview's own
    // questions are not).
    FixturePrinters(FormFixture& f, bool noted) : f_(f), noted_(noted) {}
    zel::platform::SpoolResult printRawFile(const std::string&, const std::string&,
                                            const std::string&) override {
        return {};
    }
    zel::platform::SpoolResult printPdfFile(const std::string&, const std::string&,
                                            const std::string&) override {
        return {};
    }
    std::string defaultPrinterName() override { return {}; }
    // The size arguments are ignored; ok and the margins are read from the fixture at each call,
    // so a test can change printerThere or printerMarginsMm between prints.
    zel::platform::PrinterSetup printerSetup(const std::string& printer, double, double) override {
        if (noted_)
            f_.printersAsked.push_back(printer);
        zel::platform::PrinterSetup s;
        s.printer = printer;
        s.ok = f_.printerThere;
        if (!s.ok)
            s.error = "there is no default printer";
        s.leftMm = f_.printerMarginsMm.left();
        s.topMm = f_.printerMarginsMm.top();
        s.rightMm = f_.printerMarginsMm.right();
        s.bottomMm = f_.printerMarginsMm.bottom();
        return s;
    }

private:
    FormFixture& f_;
    bool noted_;
};

zel::formprint::FormServices FormFixture::services() {
    zel::formprint::FormServices s;
    s.notifier = notifier;
    s.clock = &clock;
    s.chooser = chooser;
    s.libraryFolder = library.path();
    s.pictureBudget = pictureBudget;
    s.readPicture = readPicture;
    s.queue = zel::platform::PrintQueue::immediate(fixturePrinters());
    // This FixturePrinters is built with noted false, so layout questions neither add to
    // printersAsked nor shift the PDF numbering.
    s.layoutQueue =
        zel::platform::PrintQueue::immediate(std::make_shared<FixturePrinters>(*this, false));
    s.openPrinter = [this](const zel::platform::PrinterSetup& printer,
                           const zel::formprint::PaperRequest& paper) {
        papers.push_back(paper);
        zel::formprint::OpenedPrinter o;
        // The PDF is numbered by the noted printer questions so far: after one noted printerSetup
        // the form goes to printed1.pdf.
        const QString pdf = QString::fromStdString(printedPdf(int(printersAsked.size())));
        // pdfWriters wins over the margin choice: when it is set, the PDF gets printerMarginsMm
        // even when those margins are null.
        if (pdfWriters) {
            zel::draw::TargetSetup setup;
            setup.unprintableMm = printerMarginsMm;
            o.target = zel::draw::DrawTarget::pdf(notedFile(pdf, pdfWriters), setup);
        } else if (printerMarginsMm.isNull()) {
            // A PDF-format printer.
            o.target = zel::draw::DrawTarget::printer(QString(), pdf);
        } else {
            // A PDF with the margins a printer cannot reach.
            zel::draw::TargetSetup setup;
            setup.unprintableMm = printerMarginsMm;
            o.target = zel::draw::DrawTarget::pdf(pdf, setup);
        }
        o.printer = printer.printer;
        return o;
    };
    return s;
}

std::shared_ptr<zel::platform::PrintSpooler> FormFixture::fixturePrinters() {
    return std::make_shared<FixturePrinters>(*this, true);
}

// EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
zel::ZelPtr<zel::formprint::clsFormSpool> FormFixture::makePlugin() {
    auto p = zel::makeObject<zel::formprint::clsFormSpool>(services());
    // SetClientParent takes a pointer to an interface pointer, so the pointer is held in a local
    // first.
    zel::IClientParent* ip = parent.get();
    EXPECT_EQ(p->SetClientParent(&ip), zel::kOk);
    EXPECT_EQ(p->InitializeClass(), zel::kOk);
    return p;
}

// n is not checked; n = 0 gives printed0.pdf.
std::string FormFixture::printedPdf(int n) const {
    return temp.path() + "/printed" + std::to_string(n) + ".pdf";
}

std::vector<std::string> FormFixture::tempFiles(const std::string& prefix) const {
    std::vector<std::string> files;
    // Lists only the folder's own entries, not those of its subfolders.
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) {
        const std::string name = e.path().filename().string();
        // rfind starting at position 0 is a prefix test; an empty prefix matches every name.
        if (name.rfind(prefix, 0) == 0)
            files.push_back(e.path().string());
    }
    // Sorted because directory order is unspecified; this keeps results stable across runs.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace formtest
