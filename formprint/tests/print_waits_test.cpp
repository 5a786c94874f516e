// A form printed straight away waits twice before it is drawn: for its
// pictures, decoded on a thread of their own, then for the print worker to
// name its printer and margins. Here the print worker asks a print service
// of the test's own, whose answers wait until the test lets them through
// (and which can keep the worker waiting): the form prints once both waits
// are over, as the host sent it whatever documents came meanwhile, and the
// program's end during either wait tells the user of the form.
#include "formprint/tests/FormTestSupport.h"
#include "platform/drawtarget/tests/PdfProbe.h"
#include "testsupport/WaitUntil.h"

#include <QCoreApplication>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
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

    ASSERT_TRUE(waitUntil([&] { return answers->held() > 0; }, 20000));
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

// The program ends while the form waits: for its picture, while the print
// worker asks for its printer, and once the answer is found but not yet
// delivered. Each time the user is told of the form once, with the file
// that keeps its records; the end waits for neither, and nothing prints.
TEST_F(PrintWaits, TheEndDuringEitherWaitTellsOfTheForm) {
    enum class Stage { Pictures, Asking, Answered };
    for (Stage stage : {Stage::Pictures, Stage::Asking, Stage::Answered}) {
        SCOPED_TRACE(int(stage));
        notifier->notices.clear();
        printersAsked.clear();
        auto p = plugin();
        printers->setOpen(stage != Stage::Asking);
        job(*p.get(), kPrint, formWithPicture());
        const std::string file = p->spoolFile();
        if (stage == Stage::Asking) {
            ASSERT_TRUE(waitUntil([&] { return printers->asked() > 0; }, 20000));
        } else if (stage == Stage::Answered) {
            ASSERT_TRUE(waitUntil([&] { return answers->held() > 0; }, 20000));
        }

        EXPECT_EQ(p->DestroyClass(), zel::kOk);
        EXPECT_EQ(notifier->notices,
                  std::vector<std::string>{
                      "The program ended before the form could be printed. Its records are "
                      "kept in " +
                      file + "."});
        answers->release();
        EXPECT_TRUE(waitUntil([&] { return p->output().idle(); }, 20000));
        EXPECT_EQ(printers->asked(), stage == Stage::Pictures ? 0 : 1);
        EXPECT_TRUE(printersAsked.empty()) << "nothing is drawn";
        EXPECT_EQ(notifier->notices.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(file));
        p = nullptr;
    }
}

} // namespace
