// A form printed straight away waits twice before it is drawn: for its
// pictures, decoded on a thread of their own, then for the print worker to
// name its printer and margins. Here the print worker asks a print service
// of the test's own, whose answers wait until the test lets them through
// (and which can keep the worker waiting): the form prints once both waits
// are over, as the host sent it whatever documents came meanwhile, and the
// program's end during either wait tells the user of the form.
#include "formprint/tests/FormTestSupport.h"
#include "platform/drawtarget/tests/PdfProbe.h"
#include "testsupport/GatedSpooler.h"
#include "testsupport/ManualPoster.h"
#include "testsupport/WaitUntil.h"

#include <QCoreApplication>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using zel::formprint::clsFormSpool;
using zeltest::waitUntil;

constexpr int16_t kPreview = 1;
constexpr int16_t kPrint = 3;

// The print service: it names the printer asked for (the default as
// "Office"), with no margins. While closed, a question waits in it until
// it is opened or abandoned.
class GatedPrinters : public zel::platform::PrintSpooler {
public:
    zel::platform::SpoolResult printRawFile(const std::string&, const std::string&,
                                            const std::string&) override {
        return {};
    }
    zel::platform::SpoolResult printPdfFile(const std::string&, const std::string&,
                                            const std::string&) override {
        return {};
    }
    std::string defaultPrinterName() override { return "Office"; }
    zel::platform::PrinterSetup printerSetup(const std::string& printer, double, double) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++asked_;
        wake_.wait(lock, [this] { return open_ || abandoned_; });
        zel::platform::PrinterSetup s;
        s.ok = !abandoned_;
        s.printer = printer.empty() ? "Office" : printer;
        s.leftMm = s.topMm = s.rightMm = s.bottomMm = marginMm;
        return s;
    }
    void abandon() override {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        wake_.notify_all();
    }
    void setOpen(bool open) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        wake_.notify_all();
    }
    int asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

    // The margins it gives every printer, on every side.
    double marginMm = 0;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = true;
    bool abandoned_ = false;
    int asked_ = 0;
};

// The print worker's wake-ups, held until the test runs them on its thread.
class HeldAnswers {
public:
    void post(std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(std::move(fn));
    }
    size_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }
    void release() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now.swap(held_);
        }
        for (auto& fn : now)
            fn();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> held_;
};

class PrintWaits : public formtest::FormFixture {
protected:
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FormFixture::TearDown();
    }
    // A plug-in whose print worker asks the gated print service and whose
    // answers are held; the printers opened are noted as they are opened.
    zel::ZelPtr<clsFormSpool> plugin() {
        printers = std::make_shared<GatedPrinters>();
        answers = std::make_shared<HeldAnswers>();
        auto s = services();
        s.queue = std::make_shared<zel::platform::PrintQueue>(
            printers, [held = answers](std::function<void()> fn) { held->post(std::move(fn)); });
        if (layoutMarginMm) {
            // The preview's questions, to a print service of their own.
            layoutPrinters = std::make_shared<GatedPrinters>();
            layoutPrinters->marginMm = *layoutMarginMm;
            layoutAnswers = std::make_shared<HeldAnswers>();
            s.layoutQueue = std::make_shared<zel::platform::PrintQueue>(
                layoutPrinters,
                [held = layoutAnswers](std::function<void()> fn) { held->post(std::move(fn)); });
        }
        auto open = s.openPrinter;
        s.openPrinter = [this, open](const zel::platform::PrinterSetup& printer,
                                     const zel::formprint::PaperRequest& paper) {
            printersAsked.push_back(printer.printer);
            return open(printer, paper);
        };
        auto p = zel::makeObject<clsFormSpool>(s);
        zel::IClientParent* ip = parent.get();
        EXPECT_EQ(p->SetClientParent(&ip), zel::kOk);
        EXPECT_EQ(p->InitializeClass(), zel::kOk);
        return p;
    }
    static void job(clsFormSpool& p, int16_t start, const std::string& bytes) {
        int32_t result = 0;
        p.EscTreeProcess(start, nullptr, &result);
        for (char c : bytes)
            p.ReceiveData(uint8_t(c));
        p.EscTreeProcess(2, nullptr, &result);
    }
    // The form with a picture: its text at an inch from the top, the
    // picture an inch lower, 2 by 1 inches.
    std::string formWithPicture() {
        formtest::savePicture(driveC() + "/logo.bmp", 40, 20, Qt::red);
        return formtest::records(
            {"TEXT|in:1|in:1|||||Alpha", "BMP|C:\\logo.bmp|in:1|in:2|in:2|in:1"});
    }

    std::shared_ptr<GatedPrinters> printers;
    std::shared_ptr<HeldAnswers> answers;
    // Set: the preview asks a print service of its own, whose printers have
    // these margins, with its answers held; else the fixture's.
    std::optional<double> layoutMarginMm;
    std::shared_ptr<GatedPrinters> layoutPrinters;
    std::shared_ptr<HeldAnswers> layoutAnswers;
};

// Printed straight away: nothing is asked of the print service until the
// picture is there, nothing is drawn until the print service has answered,
// and the documents the host sends meanwhile (each replacing the shared
// one, and its pictures) change nothing of what prints. The picture is
// decoded once, never on the user-interface thread.
TEST_F(PrintWaits, APrintedFormWaitsForItsPicturesAndThenItsPrinter) {
    auto p = plugin();
    job(*p.get(), kPrint, formWithPicture());
    EXPECT_EQ(p->output().printsWaitingForPictures(), 1u);
    EXPECT_EQ(printers->asked(), 0) << "the printer is asked once the picture is there";
    job(*p.get(), kPreview, formtest::records({"TEXT|in:1|in:1|||||Bravo"}));

    // Two wake-ups: the question taken up, then its answer.
    ASSERT_TRUE(waitUntil([&] { return answers->held() >= 2; }, 20000));
    EXPECT_EQ(p->output().printsWaitingForPictures(), 0u);
    EXPECT_EQ(p->output().printsWaiting(), 1u);
    EXPECT_EQ(printers->asked(), 1);
    EXPECT_TRUE(printersAsked.empty()) << "nothing is drawn before the answer";
    EXPECT_FALSE(std::filesystem::exists(printedPdf(1)));
    job(*p.get(), kPreview, formtest::records({"TEXT|in:1|in:1|||||Charlie"}));
    EXPECT_FALSE(p->output().idle());

    answers->release();
    ASSERT_EQ(printersAsked, std::vector<std::string>{"Office"});
    EXPECT_EQ(p->output().printsWaiting(), 0u);
    ASSERT_TRUE(waitUntil([&] { return p->output().idle(); }, 20000)) << "drawn";
    const QString pdf = QString::fromStdString(printedPdf(1));
    const auto words = pdfprobe::words(pdf);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Alpha");
    // The test's printers print in grey.
    const QImage paper = pdfprobe::pageImage(pdf, 1, 72);
    EXPECT_LT(qGray(paper.pixel(144, 180)), 96) << "the picture on paper";
    EXPECT_EQ(p->module().pictures().insertions(), 1) << "decoded once, off this thread";
    EXPECT_TRUE(notifier->notices.empty());
    EXPECT_TRUE(waitUntil([&] { return p->output().idle(); }, 20000));
    p->DestroyClass();
    EXPECT_TRUE(notifier->notices.empty());
}

// A form without pictures printed while an earlier one still waits for its
// own waits behind it: forms print in the order the host sent them.
TEST_F(PrintWaits, FormsPrintInTheOrderTheHostSentThem) {
    auto p = plugin();
    job(*p.get(), kPrint, formWithPicture());
    job(*p.get(), kPrint, formtest::records({"TEXT|in:1|in:1|||||Bravo"}));
    EXPECT_EQ(p->output().printsWaitingForPictures(), 2u);
    ASSERT_TRUE(waitUntil(
        [&] {
            answers->release();
            return p->output().idle();
        },
        20000));
    ASSERT_EQ(printersAsked.size(), 2u);
    const auto first = pdfprobe::words(QString::fromStdString(printedPdf(1)));
    const auto second = pdfprobe::words(QString::fromStdString(printedPdf(2)));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].text, "Alpha");
    EXPECT_EQ(second[0].text, "Bravo");
    EXPECT_TRUE(notifier->notices.empty());
    p->DestroyClass();
}

// Forms printed straight away in one write, to a print service that answers
// every question late but within the bound (30 s): each form's wait for its
// printer starts when the print worker takes its question up, not when the
// host sent it, so the forms behind the first do not run out of time while
// they wait their turn. All print, in the order the host sent them; none is
// refused.
TEST_F(PrintWaits, ABurstOfFormsToASlowPrintServiceAllPrintInOrder) {
    auto gate = std::make_shared<zeltest::GatedSpooler>(fixturePrinters());
    zeltest::ManualPoster loop;
    auto s = services();
    s.queue = std::make_shared<zel::platform::PrintQueue>(gate, loop.poster());
    auto p = zel::makeObject<clsFormSpool>(s);
    zel::IClientParent* ip = parent.get();
    ASSERT_EQ(p->SetClientParent(&ip), zel::kOk);
    constexpr int kForms = 10;
    auto name = [](int i) { return QStringLiteral("FORM%1").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 1; i <= kForms; ++i)
        job(*p.get(), kPrint, formtest::records({"TEXT|in:1|in:1|||||" + name(i).toStdString()}));
    EXPECT_EQ(p->output().printsWaiting(), size_t(kForms));

    for (int i = 1; i <= kForms; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(gate->holding()) << "the worker asks for the next form's printer";
        loop.runPosted(); // the answer before, and the word that this one is asked
        clock.advance(25000);
        ASSERT_TRUE(gate->release());
        ASSERT_TRUE(loop.waitFor(1));
    }
    loop.runPosted();
    EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
    EXPECT_EQ(p->output().printsWaiting(), 0u);
    EXPECT_EQ(gate->started(), std::vector<std::string>(kForms, "setup:"));
    ASSERT_TRUE(waitUntil([&] { return p->output().idle(); }, 20000)) << "drawn";
    for (int i = 1; i <= kForms; ++i) {
        const auto words = pdfprobe::words(QString::fromStdString(printedPdf(i)));
        ASSERT_EQ(words.size(), 1u) << i;
        EXPECT_EQ(words[0].text, name(i));
    }
    p->DestroyClass();
}

// The program ends while the print service has the whole printed form and
// has not answered for it: after the end's short wait for the answer, the
// user hears that the service has the form and it may still print, with
// the file of its pages, which stays.
TEST_F(PrintWaits, TheEndTellsAFormTheServiceHasWholeAsOneThatMayStillPrint) {
    auto gate = std::make_shared<zeltest::GatedSpooler>(fixturePrinters());
    gate->documentsGoWhole();
    zeltest::ManualPoster loop;
    auto s = services();
    s.queue = std::make_shared<zel::platform::PrintQueue>(gate, loop.poster());
    const std::string pdf = printedPdf(1);
    s.openPrinter = [pdf](const zel::platform::PrinterSetup& printer,
                          const zel::formprint::PaperRequest&) {
        zel::formprint::OpenedPrinter o; // pages written to a PDF for the print queue
        o.target = zel::draw::DrawTarget::pdf(QString::fromStdString(pdf));
        o.printer = printer.printer;
        o.spoolPdf = pdf;
        return o;
    };
    auto p = zel::makeObject<clsFormSpool>(s);
    zel::IClientParent* ip = parent.get();
    ASSERT_EQ(p->SetClientParent(&ip), zel::kOk);
    job(*p.get(), kPrint, formtest::records({"TEXT|in:1|in:1|||||Alpha"}));
    ASSERT_TRUE(gate->release()) << "the form's printer";
    ASSERT_TRUE(waitUntil(
        [&] {
            loop.runPosted();
            return gate->entered() >= 2;
        },
        20000))
        << "the form's pages reach the print service";
    EXPECT_EQ(gate->started(), (std::vector<std::string>{"setup:", "pdf:" + pdf}));

    EXPECT_EQ(p->DestroyClass(), zel::kOk); // nothing answers for the form
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"The program ended before the print service answered for "
                                       "the form " +
                                       pdf +
                                       ": the service has the whole form, so it may still print."});
    EXPECT_TRUE(std::filesystem::exists(pdf));
}

// The program ends with a form of each kind at once: the print service has
// the first whole and has not answered for it, the second is being drawn
// (held in its first write on the thread that draws it) and the third
// waits for its picture. After the end's short wait for the answer the
// user is told of each form once: the one the service has first, then the
// others in the order they were printed, each with the file that keeps it.
// The end waits neither for the drawing nor for the picture, and the PDF
// of the form being drawn goes.
TEST_F(PrintWaits, TheEndTellsOfTheFormSentTheFormDrawnAndTheFormWaiting) {
    auto reads = std::make_shared<formtest::HeldReads>();
    readPicture = [reads](const std::string& file) { return reads->read(file); };
    const std::string picture = driveC() + "/held.png";
    formtest::savePicture(picture, 40, 20, Qt::red, "PNG");
    reads->hold(picture);
    auto gate = std::make_shared<zeltest::GatedSpooler>(fixturePrinters());
    gate->documentsGoWhole();
    zeltest::ManualPoster loop;
    pdfWriters = std::make_shared<formtest::PdfWriters>();
    pdfWriters->hold();
    auto s = services();
    s.queue = std::make_shared<zel::platform::PrintQueue>(gate, loop.poster());
    std::vector<std::string> pdfs;
    s.openPrinter = [&](const zel::platform::PrinterSetup& printer,
                        const zel::formprint::PaperRequest&) {
        pdfs.push_back(printedPdf(int(pdfs.size()) + 1));
        const QString path = QString::fromStdString(pdfs.back());
        zel::formprint::OpenedPrinter o; // pages written to a PDF for the print queue
        // The first form's pages are written as they are drawn; the
        // second's wait in their first write.
        o.target = pdfs.size() == 1
                       ? zel::draw::DrawTarget::pdf(path)
                       : zel::draw::DrawTarget::pdf(formtest::notedFile(path, pdfWriters));
        o.printer = printer.printer;
        o.spoolPdf = pdfs.back();
        return o;
    };
    auto p = zel::makeObject<clsFormSpool>(s);
    zel::IClientParent* ip = parent.get();
    ASSERT_EQ(p->SetClientParent(&ip), zel::kOk);
    std::vector<std::string> files;
    for (const char* text : {"Alpha", "Bravo"}) {
        job(*p.get(), kPrint, formtest::records({std::string("TEXT|in:1|in:1|||||") + text}));
        files.push_back(p->spoolFile());
    }
    job(*p.get(), kPrint, formtest::records({"BMP|C:\\held.png|in:1|in:1|in:2|in:1"}));
    files.push_back(p->spoolFile());
    gate->let(2); // the first two forms' printers
    ASSERT_TRUE(waitUntil(
        [&] {
            loop.runPosted();
            return gate->entered() >= 3 && pdfWriters->waiting() && reads->waiting() == 1;
        },
        20000))
        << "the first form's pages reach the print service while the second is drawn";
    EXPECT_EQ(gate->started(), (std::vector<std::string>{"setup:", "setup:", "pdf:" + pdfs[0]}));
    ASSERT_EQ(pdfs.size(), 2u);

    EXPECT_EQ(p->DestroyClass(), zel::kOk); // nothing answers for the first form
    EXPECT_EQ(notifier->notices,
              (std::vector<std::string>{
                  "The program ended before the print service answered for the form " + pdfs[0] +
                      ": the service has the whole form, so it may still print.",
                  "The program ended before the form could be printed. Its records are kept in " +
                      files[1] + ".",
                  "The program ended before the form could be printed. Its records are kept in " +
                      files[2] + "."}));
    EXPECT_TRUE(pdfWriters->waiting()) << "the end did not wait for the drawing";
    EXPECT_EQ(reads->waiting(), 1) << "the end did not wait for the picture";
    EXPECT_TRUE(std::filesystem::exists(pdfs[0]));
    EXPECT_FALSE(std::filesystem::exists(pdfs[1])) << "the drawn form's PDF goes";
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_TRUE(std::filesystem::exists(files[i])) << files[i];
    pdfWriters->letGo();
    reads->letGo(picture);
    EXPECT_TRUE(waitUntil([&] { return p->output().idle(); }, 20000));
    EXPECT_EQ(pdfs.size(), 2u) << "nothing more is drawn";
    EXPECT_EQ(notifier->notices.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(pdfs[1]));
}

// The program ends while the form waits: for its picture, while the print
// worker asks for its printer, once the answer is found but not yet
// delivered, and while the form is drawn (held in its first write on the
// thread that draws it). The host closes the connection first, as it
// always does, and then destroys the plug-in. Each time the user is told
// of the form once, with the file that keeps its records, which is there
// when the user is told; the end waits for none of them, and nothing
// prints.
TEST_F(PrintWaits, TheEndDuringEitherWaitTellsOfTheForm) {
    enum class Stage { Pictures, Asking, Answered, Drawing };
    for (Stage stage : {Stage::Pictures, Stage::Asking, Stage::Answered, Stage::Drawing}) {
        SCOPED_TRACE(int(stage));
        notifier->notices.clear();
        printersAsked.clear();
        pdfWriters = nullptr;
        if (stage == Stage::Drawing) {
            pdfWriters = std::make_shared<formtest::PdfWriters>();
            pdfWriters->hold();
        }
        auto p = plugin();
        printers->setOpen(stage != Stage::Asking);
        job(*p.get(), kPrint, formWithPicture());
        const std::string file = p->spoolFile();
        if (stage == Stage::Asking) {
            ASSERT_TRUE(waitUntil([&] { return printers->asked() > 0; }, 20000));
        } else if (stage != Stage::Pictures) {
            // The question taken up, then answered.
            ASSERT_TRUE(waitUntil([&] { return answers->held() >= 2; }, 20000));
        }
        if (stage == Stage::Drawing) {
            answers->release();
            ASSERT_TRUE(waitUntil([&] { return pdfWriters->waiting(); }, 20000));
        }
        bool thereWhenTold = false;
        notifier->onShow = [&](const std::string&) {
            thereWhenTold = std::filesystem::exists(file);
        };

        EXPECT_EQ(p->OnClose(), zel::kOk);
        EXPECT_EQ(p->DestroyClass(), zel::kOk);
        notifier->onShow = nullptr;
        EXPECT_TRUE(thereWhenTold);
        EXPECT_EQ(notifier->notices,
                  std::vector<std::string>{
                      "The program ended before the form could be printed. Its records are "
                      "kept in " +
                      file + "."});
        answers->release();
        if (pdfWriters) {
            EXPECT_TRUE(pdfWriters->waiting()) << "the end did not wait for the drawing";
            pdfWriters->letGo();
        }
        EXPECT_TRUE(waitUntil([&] { return p->output().idle(); }, 20000));
        EXPECT_EQ(printers->asked(), stage == Stage::Pictures ? 0 : 1);
        EXPECT_EQ(printersAsked.size(), stage == Stage::Drawing ? 1u : 0u)
            << "nothing is drawn but the form under way";
        EXPECT_EQ(notifier->notices.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(file));
        p = nullptr;
    }
}

// A form printed straight away is a finished job once its end command
// came: what the host does next, before the print worker has answered (a
// log-out in the same chunk, the connection closing, a new form whose
// preview the user closes), never drops it. It prints once the answer
// comes, and only then is its spool file deleted where the log-out or the
// close asked for that.
TEST_F(PrintWaits, WhatFollowsTheEndCommandNeverDropsThePrintedForm) {
    enum class Then { LogOut, Close, NewFormClosed };
    struct Case {
        const char* what;
        bool picture; // still waiting for its picture rather than its printer
        Then then;
        bool fileGoes;
    } cases[] = {
        {"log-out", false, Then::LogOut, true},
        {"log-out while the picture is decoded", true, Then::LogOut, true},
        {"the connection closes", false, Then::Close, true},
        {"a new form, its preview closed", false, Then::NewFormClosed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notifier->notices.clear();
        printersAsked.clear();
        auto p = plugin();
        job(*p.get(), kPrint,
            c.picture ? formWithPicture() : formtest::records({"TEXT|in:1|in:1|||||Alpha"}));
        const std::string file = p->spoolFile();
        switch (c.then) {
        case Then::LogOut:
            EXPECT_EQ(p->OnLogOut(), zel::kOk);
            break;
        case Then::Close:
            EXPECT_EQ(p->OnClose(), zel::kOk);
            break;
        case Then::NewFormClosed:
            job(*p.get(), kPreview, formtest::records({"TEXT|in:1|in:1|||||Bravo"}));
            ASSERT_TRUE(p->output().window());
            p->output().window()->cmdCancel_Click();
            break;
        }
        EXPECT_TRUE(printersAsked.empty()) << "the print worker has not answered yet";
        EXPECT_TRUE(std::filesystem::exists(file)) << "kept while the form waits";

        ASSERT_TRUE(waitUntil(
            [&] {
                answers->release();
                return p->output().idle();
            },
            20000));
        ASSERT_EQ(printersAsked, std::vector<std::string>{"Office"});
        const auto words = pdfprobe::words(QString::fromStdString(printedPdf(1)));
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, "Alpha");
        EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
        EXPECT_EQ(std::filesystem::exists(file), !c.fileGoes);
        p->DestroyClass();
        EXPECT_TRUE(notifier->notices.empty());
        p = nullptr;
        std::filesystem::remove(printedPdf(1));
    }
}

// The print service never answers and the host closes the connection
// before the bound: when the bound has passed the user is told, and the
// spool file named is there when told and stays, whatever the host does
// after. A file that is gone by then is not named.
TEST_F(PrintWaits, AFormGivenUpNamesItsSpoolFileOnlyWhileItIsThere) {
    for (bool removedMeanwhile : {false, true}) {
        SCOPED_TRACE(removedMeanwhile ? "the file removed meanwhile" : "the file kept");
        notifier->notices.clear();
        auto p = plugin();
        printers->setOpen(false);
        job(*p.get(), kPrint, formtest::records({"TEXT|in:1|in:1|||||Alpha"}));
        const std::string file = p->spoolFile();
        ASSERT_TRUE(waitUntil([&] { return printers->asked() > 0; }, 20000));
        // The word that the worker took the question up: the wait starts.
        answers->release();
        EXPECT_EQ(p->OnClose(), zel::kOk);
        if (removedMeanwhile)
            std::filesystem::remove(file);
        bool thereWhenTold = false;
        notifier->onShow = [&](const std::string&) {
            thereWhenTold = std::filesystem::exists(file);
        };

        clock.advance(int(zel::platform::PrintSpooler::kDefaultBound.count()));
        notifier->onShow = nullptr;
        ASSERT_EQ(notifier->notices.size(), 1u);
        if (removedMeanwhile) {
            EXPECT_EQ(notifier->notices[0], "The form could not be printed: the print service "
                                            "did not answer within 30 s.");
        } else {
            EXPECT_EQ(notifier->notices[0], "The form could not be printed: the print service "
                                            "did not answer within 30 s. Its records are kept in " +
                                                file + ".");
            EXPECT_TRUE(thereWhenTold);
        }
        // Kept for the user: a log-out and a close later leave it.
        EXPECT_EQ(p->OnLogOut(), zel::kOk);
        EXPECT_EQ(p->OnClose(), zel::kOk);
        EXPECT_EQ(std::filesystem::exists(file), !removedMeanwhile);
        EXPECT_EQ(p->DestroyClass(), zel::kOk);
        EXPECT_EQ(notifier->notices.size(), 1u);
        p = nullptr;
    }
}

// The preview is shown at once, its pages broken on the paper while its
// own print worker asks for the margins of the printer the form would
// print on. When the answer comes, the preview is laid out again for that
// printer's page; the next preview is laid out for it at once, and the
// printer is asked again all the same (it may be another by then).
TEST_F(PrintWaits, ThePreviewBreaksForThePrintersPageOnceItIsKnown) {
    layoutMarginMm = 12.7;
    auto p = plugin();
    std::vector<std::string> rows = formtest::eightyRows();
    std::string form;
    for (const std::string& row : rows)
        form += formtest::records({row});
    job(*p.get(), kPreview, form);
    ASSERT_TRUE(p->output().window());
    // Row 40 (record 41) begins page 2 on the paper; row 38 (record 39)
    // on a printer with half-inch margins.
    EXPECT_EQ(p->output().pageStartRecords(), (std::vector<size_t>{0, 41}));
    const int renderings = p->output().renderings();

    ASSERT_TRUE(waitUntil([&] { return layoutAnswers->held() > 0; }, 20000));
    layoutAnswers->release();
    EXPECT_EQ(p->output().pageStartRecords(), (std::vector<size_t>{0, 39}));
    EXPECT_EQ(p->output().window()->pageCount(), 2);
    EXPECT_EQ(p->output().renderings(), renderings) << "laid out again, not rendered anew";

    job(*p.get(), kPreview, form);
    EXPECT_EQ(p->output().pageStartRecords(), (std::vector<size_t>{0, 39}));
    EXPECT_TRUE(waitUntil([&] { return layoutPrinters->asked() == 2; }, 20000));
    EXPECT_EQ(printers->asked(), 0) << "the print worker of the forms is not asked";
    EXPECT_TRUE(notifier->notices.empty());
    p->DestroyClass();
}

} // namespace
