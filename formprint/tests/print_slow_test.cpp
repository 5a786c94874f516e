// The form-print plug-in against a print service that answers every
// request 5 s late (a relay in front of a private cupsd; libcups of every
// thread of this process pointed at it). The preview's Print button opens
// the printer dialog once the print worker has the printers, and the
// dialog is made from that answer alone: the user-interface thread keeps
// turning all the while, and the form prints on the printer chosen in it.
#include "formprint/tests/FormTestSupport.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "shared/PostToEventLoop.h"
#include "testsupport/UiProbe.h"
#include "testsupport/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zel::formprint::PVForm;
using zeltest::waitUntil;

constexpr int kWaitMs = 120000;

class SlowPrintService : public formtest::FormFixture {
protected:
    // Before any thread of the test asks libcups anything: it keeps its
    // server per thread from its first use.
    static void SetUpTestSuite() { suite.start(5s); }
    static void TearDownTestSuite() { suite.stop(); }

    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
        FormFixture::SetUp();
    }
    // The plug-in with the production print path: the printer dialog, libcups
    // on the print worker, PDFs within the printer's margins.
    zel::ZelPtr<zel::formprint::clsFormSpool> plugin() {
        auto s = services();
        s.chooser = nullptr;
        s.openPrinter = zel::formprint::openSystemPrinter;
        s.queue = std::make_shared<zel::platform::PrintQueue>(
            std::make_shared<zel::platform::CupsPrintSpooler>(), zel::postToEventLoop);
        auto p = zel::makeObject<zel::formprint::clsFormSpool>(s);
        zel::IClientParent* ip = parent.get();
        p->SetClientParent(&ip);
        return p;
    }

    static inline zeltest::SlowCupsSuite suite;
};

TEST_F(SlowPrintService, ThePrintButtonKeepsTurningAndPrintsOnThePrinterChosen) {
    auto p = plugin();
    int32_t result = 0;
    p->EscTreeProcess(1, nullptr, &result); // FCON
    for (char c : formtest::records({"TEXT|in:1|in:1|||||A form"}))
        p->ReceiveData(uint8_t(c));
    p->EscTreeProcess(2, nullptr, &result);
    PVForm* w = p->output().window();
    ASSERT_TRUE(w);
    // What the chosen printer receives, while this thread turns the loop.
    std::optional<std::string> printed;
    std::atomic<bool> received{false};
    std::jthread printer([&] {
        printed = suite.other->receiveJob(std::chrono::seconds(2 * kWaitMs / 1000));
        received = true;
    });

    zeltest::UiProbe probe;
    probe.start();
    QTest::mouseClick(w->button("cmdPrint"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialog = w->findChild<QDialog*>();
            return dialog && dialog->isVisible();
        },
        kWaitMs))
        << "the dialog never opened";
    EXPECT_LT(probe.longestGapMs(), zeltest::UiProbe::kFrozenMs)
        << "milliseconds without a turn before the dialog";
    auto* printers = dialog->findChild<QComboBox*>("printerList");
    ASSERT_TRUE(printers);
    EXPECT_EQ(printers->currentText(), "zeloffice") << "the default printer";
    printers->setCurrentText("zelother");
    probe.start();
    QTest::mouseClick(dialog->findChild<QPushButton*>("printerOk"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return received.load(); }, 2 * kWaitMs));
    EXPECT_LT(probe.longestGapMs(), zeltest::UiProbe::kFrozenMs)
        << "milliseconds without a turn while the form was printed";
    ASSERT_TRUE(printed) << "nothing reached the chosen printer\n" << suite.cupsd->logTail();
    EXPECT_EQ(printed->rfind("%PDF", 0), 0u);
    EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
    EXPECT_EQ(p->output().window(), w) << "the preview stays";
    p->DestroyClass();
}

} // namespace
