// The form-print plug-in against a print service that takes connections
// and never answers (libcups of every thread of this process pointed at
// it): printing a form straight away and the preview's Print button ask it
// only through the print worker, the user-interface thread keeps turning,
// and once the bound has passed on the plug-in's clock the user is told
// what happened. The program's end does not wait for the worker.
#include "formprint/tests/FormTestSupport.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "shared/PostToEventLoop.h"
#include "testsupport/UiProbe.h"
#include "testsupport/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using zel::formprint::PVForm;
using zeltest::waitUntil;

const std::string kOn = "\x1f"
                        "FCON\x1f";
const std::string kPrint = "\x1f"
                           "FCPRT\x1f";
const std::string kForm =
    formtest::records({"TEXT|in:1|in:1|||||A form", "BOX|in:1|in:2|in:3|in:1"});

constexpr int kBoundMs = 30000; // form printing reads no configuration

int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class SilentPrintService : public formtest::FormFixture {
protected:
    // Set before any thread of the test asks libcups anything: it keeps
    // its server per thread from its first use.
    static void SetUpTestSuite() {
        silent = new zeltest::StallingServer();
        ::setenv("CUPS_SERVER", silent->server().c_str(), 1);
    }
    // Left to the process's end: abandoned workers may still be talking to it.
    static void TearDownTestSuite() {}

    void SetUp() override {
        ASSERT_GT(silent->port(), 0);
        FormFixture::SetUp();
    }
    // The plug-in with the production print path: the system's printer
    // dialog, libcups on the print worker (server: libcups' own setting
    // when empty), PDFs within the printer's margins.
    zel::ZelPtr<zel::formprint::clsFormSpool> plugin(const std::string& server = {}) {
        auto s = services();
        s.chooser = nullptr;
        s.openPrinter = zel::formprint::openSystemPrinter;
        s.queue = std::make_shared<zel::platform::PrintQueue>(
            std::make_shared<zel::platform::CupsPrintSpooler>(server), zel::postToEventLoop);
        auto p = zel::makeObject<zel::formprint::clsFormSpool>(s);
        zel::IClientParent* ip = parent.get();
        p->SetClientParent(&ip);
        return p;
    }
    static void job(zel::formprint::clsFormSpool& p, const std::string& start) {
        int32_t result = 0;
        p.EscTreeProcess(start == kOn ? 1 : 3, nullptr, &result);
        for (char c : kForm)
            p.ReceiveData(uint8_t(c));
        p.EscTreeProcess(2, nullptr, &result);
    }
    // Runs the event loop until the print worker has reached the silent
    // server, and a little more; the longest freeze meanwhile.
    qint64 freezeWhileTheServerIsAsked(zeltest::UiProbe& probe, int acceptedBefore) {
        EXPECT_TRUE(waitUntil([&] { return silent->accepted() > acceptedBefore; }, 10000))
            << "the print worker never asked the print service";
        waitUntil([] { return false; }, 300);
        return probe.longestGapMs();
    }
    static std::string notAnswered() {
        return "the print service at " + silent->server() + " did not answer within 30 s";
    }

    static inline zeltest::StallingServer* silent = nullptr;
};

// The host prints a form straight away: the closing command returns at
// once and the user-interface thread keeps turning while the worker waits
// for the printer's name and margins; after the bound the user is told
// that the print service did not answer, with the file that keeps the
// records, and nothing prints.
TEST_F(SilentPrintService, APrintedFormWaitsForThePrinterOffTheUserInterface) {
    auto p = plugin();
    const int before = silent->accepted();
    zeltest::UiProbe probe;
    probe.start();
    job(*p.get(), kPrint);
    EXPECT_LT(freezeWhileTheServerIsAsked(probe, before), zeltest::UiProbe::kFrozenMs)
        << "milliseconds without a turn";
    EXPECT_EQ(p->output().printsWaiting(), 1u);
    const std::string file = p->spoolFile();
    clock.advance(kBoundMs - 1);
    EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
    clock.advance(1);
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_EQ(notifier->notices[0], "The form could not be printed: " + notAnswered() +
                                        ". Its records are kept in " + file + ".");
    EXPECT_EQ(p->output().printsWaiting(), 0u);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(tempFiles("zel").size(), 1u) << "no PDF was made";
    p->DestroyClass();
}

// No print service where libcups is pointed: the worker's answer says so,
// not that there is no default printer.
TEST_F(SilentPrintService, AFormForAPrintServiceThatCannotBeReachedSaysSo) {
    const std::string nowhere = "127.0.0.1:" + std::to_string(unusedPort());
    auto p = plugin(nowhere);
    job(*p.get(), kPrint);
    ASSERT_TRUE(waitUntil([&] { return !notifier->notices.empty(); }, 10000));
    EXPECT_EQ(notifier->notices[0],
              "The form could not be printed: cannot reach the print service at " + nowhere +
                  ". Its records are kept in " + p->spoolFile() + ".");
    p->DestroyClass();
}

// The preview's Print button: the printer dialog would ask the print
// service itself on this thread, so it waits for the worker's list of
// printers and does not open without it; the user is told after the bound.
TEST_F(SilentPrintService, ThePrintButtonWaitsForThePrintersOffTheUserInterface) {
    auto p = plugin();
    job(*p.get(), kOn);
    PVForm* w = p->output().window();
    ASSERT_TRUE(w);
    const int before = silent->accepted();
    zeltest::UiProbe probe;
    probe.start();
    QTest::mouseClick(w->button("cmdPrint"), Qt::LeftButton);
    EXPECT_LT(freezeWhileTheServerIsAsked(probe, before), zeltest::UiProbe::kFrozenMs)
        << "milliseconds without a turn";
    EXPECT_FALSE(w->findChild<QDialog*>()) << "the dialog opened without the printers";
    QTest::mouseClick(w->button("cmdPrint"), Qt::LeftButton); // asked again meanwhile
    clock.advance(kBoundMs);
    ASSERT_EQ(notifier->notices.size(), 1u) << "one ask, one notice";
    EXPECT_EQ(notifier->notices[0], "The printer dialog cannot open: " + notAnswered() + ".");
    EXPECT_FALSE(w->findChild<QDialog*>());
    EXPECT_EQ(p->output().window(), w) << "the preview stays";
    EXPECT_TRUE(printersAsked.empty());
    p->DestroyClass();
}

// The program ends while the worker waits for the silent service: the end
// does not wait for it, and the form still waiting is told with its file.
TEST_F(SilentPrintService, TheEndDoesNotWaitForTheSilentService) {
    auto p = plugin();
    const int before = silent->accepted();
    job(*p.get(), kPrint);
    ASSERT_TRUE(waitUntil([&] { return silent->accepted() > before; }, 10000));
    const std::string file = p->spoolFile();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p->DestroyClass(), zel::kOk);
    p = nullptr;
    EXPECT_LT(secondsSince(t0), 1.0);
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_EQ(notifier->notices[0], "The program ended before the form could be printed. Its "
                                    "records are kept in " +
                                        file + ".");
}

} // namespace
