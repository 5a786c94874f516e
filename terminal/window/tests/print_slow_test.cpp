// The terminal's Set Specific Printer against a print service that answers
// every request 5 s late (a relay in front of a private cupsd; libcups of
// every thread of this process pointed at it). The printer dialog opens
// once the print worker has the printers, made from that answer alone: the
// user-interface thread keeps turning all the while, and the printer chosen
// in it is written as PrinterName and prints.
#include "platform/spooler/tests/PrivateCupsd.h"
#include "shared/PostToEventLoop.h"
#include "terminal/window/tests/InputHarness.h"
#include "terminal/window/tests/TermIniTest.h"
#include "testsupport/UiProbe.h"
#include "testsupport/WaitUntil.h"

#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zeltest::waitUntil;

constexpr int kWaitMs = 120000;

class SlowPrintService : public TermIniTest {
protected:
    // Before any thread of the test asks libcups anything: it keeps its
    // server per thread from its first use.
    static void SetUpTestSuite() { suite.start(5s); }
    static void TearDownTestSuite() { suite.stop(); }

    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
    }

    static inline zeltest::SlowCupsSuite suite;
};

TEST_F(SlowPrintService, SetSpecificPrinterKeepsTurningAndThePrinterChosenPrints) {
    const std::string path = ini("[Printer]\nPrinterName=Laser\n");
    InputHarness h(path);
    frmTerm& w = h.window();
    std::vector<std::string> told;
    w.setMessageShower([&](const QString& text) { told.push_back(text.toStdString()); });
    // The production print worker: libcups with its own settings.
    w.setPrintQueue(std::make_shared<zel::platform::PrintQueue>(
        std::make_shared<zel::platform::CupsPrintSpooler>(), zel::postToEventLoop));

    zeltest::UiProbe probe;
    probe.start();
    w.printerMenu()->actions()[1]->trigger(); // Set Specific Printer
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialog = w.findChild<QDialog*>();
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
    QTest::mouseClick(dialog->findChild<QPushButton*>("printerOk"), Qt::LeftButton);
    EXPECT_LT(probe.longestGapMs(), zeltest::UiProbe::kFrozenMs);
    const std::string chosen = value(path, "Printer", "PrinterName");
    EXPECT_EQ(chosen, "zelother");
    EXPECT_TRUE(told.empty()) << told.front();

    // The printer written is one that prints (straight to the private
    // cupsd, on a thread of its own: libcups keeps its server per thread).
    const std::string job = file("job.txt");
    std::ofstream(job) << "to the printer chosen\f";
    zel::platform::SpoolResult r;
    std::thread([&] {
        zel::platform::CupsPrintSpooler direct(suite.cupsd->server());
        r = direct.printRawFile(chosen, job, "prnT1.tmp");
    }).join();
    ASSERT_TRUE(r.ok) << r.error;
    const auto got = suite.other->receiveJob(std::chrono::seconds(kWaitMs / 1000));
    ASSERT_TRUE(got) << suite.cupsd->logTail();
    EXPECT_EQ(*got, "to the printer chosen\f");
}

} // namespace
