// The terminal's Set Specific Printer against a print service that takes
// connections and never answers (libcups of every thread of this process
// pointed at it): the printer dialog, which would ask the print service on
// this thread, waits for the print worker's list of printers; the user-
// interface thread keeps turning, and once PrintServerTimeout has passed on
// the window's clock the user is told. A window that goes meanwhile does
// not wait for the worker.
#include "platform/spooler/tests/PrivateCupsd.h"
#include "shared/PostToEventLoop.h"
#include "terminal/window/tests/InputHarness.h"
#include "terminal/window/tests/TermIniTest.h"
#include "testsupport/UiProbe.h"
#include "testsupport/WaitUntil.h"

#include <QDialog>
#include <QMenu>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using zeltest::waitUntil;

class SilentPrintService : public TermIniTest {
protected:
    // Set before any thread of the test asks libcups anything: it keeps
    // its server per thread from its first use.
    static void SetUpTestSuite() {
        silent = new zeltest::StallingServer();
        ::setenv("CUPS_SERVER", silent->server().c_str(), 1);
    }
    // The server stays to the process's end: an abandoned worker may still
    // be talking to it.

    static inline zeltest::StallingServer* silent = nullptr;
};

TEST_F(SilentPrintService, SetSpecificPrinterWaitsForThePrintersOffTheUserInterface) {
    ASSERT_GT(silent->port(), 0);
    const std::string path = ini("[Printer]\nPrinterName=Laser\nPrintServerTimeout=2\n");
    std::vector<std::string> told;
    std::chrono::steady_clock::time_point goneAt;
    {
        InputHarness h(path);
        frmTerm& w = h.window();
        w.setMessageShower([&](const QString& text) { told.push_back(text.toStdString()); });
        // The production print worker: libcups with its own settings.
        w.setPrintQueue(std::make_shared<zel::platform::PrintQueue>(
            std::make_shared<zel::platform::CupsPrintSpooler>(), zel::postToEventLoop));
        const int before = silent->accepted();
        zeltest::UiProbe probe;
        probe.start();
        w.printerMenu()->actions()[1]->trigger(); // Set Specific Printer
        EXPECT_TRUE(waitUntil([&] { return silent->accepted() > before; }, 10000))
            << "the print worker never asked the print service";
        waitUntil([] { return false; }, 300);
        EXPECT_LT(probe.longestGapMs(), zeltest::UiProbe::kFrozenMs)
            << "milliseconds without a turn";
        EXPECT_FALSE(w.findChild<QDialog*>()) << "the dialog opened without the printers";
        EXPECT_TRUE(told.empty());

        h.clock().advance(1999);
        EXPECT_TRUE(told.empty());
        h.clock().advance(1);
        const std::string notice = "The printer dialog cannot open: the print service at " +
                                   silent->server() + " did not answer within 2 s.";
        EXPECT_EQ(told, std::vector<std::string>{notice});
        EXPECT_FALSE(w.findChild<QDialog*>());
        EXPECT_EQ(value(path, "Printer", "PrinterName"), "Laser");

        // Asked again, the worker asks again; the window goes meanwhile.
        const int again = silent->accepted();
        w.printerMenu()->actions()[1]->trigger();
        waitUntil([&] { return silent->accepted() > again; }, 10000);
        goneAt = std::chrono::steady_clock::now();
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - goneAt).count();
    EXPECT_LT(took, 1.0) << "the window's end waited for the print worker";
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
