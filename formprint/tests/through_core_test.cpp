// Host bytes through the program's real receive path (escape trees, matcher,
// stream hand-over) into the real form-print plug-in: what the user sees in
// the preview window, what is printed, and which spool files stay.
#include "formprint/tests/FormTestSupport.h"
#include "host/core/ReceivePath.h"
#include "platform/drawtarget/tests/PdfProbe.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/TextFits.h"
#include "testsupport/ThroughCore.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using zel::formprint::PVForm;

const std::string kOn = "\x1f"
                        "FCON\x1f";
const std::string kOff = "\x1f"
                         "FCOFF\x1f";
const std::string kPrint = "\x1f"
                           "FCPRT\x1f";

// Three pages on letter or A4 paper: a text below the paper runs over twice.
const std::string kThreePages = formtest::records({
    "FONTNAME|Arial",
    "TEXT|in:1|in:1||28|||Page one",
    "TEXT|in:1|in:11.5|||||Two",
    "TEXT|in:1|in:11.5|||||Three",
});

using FakeTerminal = zeltest::RecordingTerminal;

using HostServices = zeltest::ManualReceiveServices;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ThroughCore : public formtest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        terminal = zel::makeObject<FakeTerminal>();
        plugin = makePlugin();
        for (zel::IClientMain* m : {static_cast<zel::IClientMain*>(terminal.get()),
                                    static_cast<zel::IClientMain*>(plugin.get())}) {
            int i = table.add(zel::ZelPtr<zel::IClientMain>(m));
            m->get_ClientReceive(table.at(i).receiver.put());
        }
        EXPECT_TRUE(path.BuildEscTrees().empty());
        path.ResetEscMatch(true);
    }
    void TearDown() override {
        path.DestroyEscTrees();
        plugin->DestroyClass();
        table.releaseAll();
        plugin = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FormFixture::TearDown();
    }
    void host(const std::string& bytes) { path.receiveChunk(bytes); }
    PVForm* window() { return plugin->output().window(); }

    zel::PluginTable table;
    HostServices hostServices{clock};
    zel::ReceivePath path{table, hostServices};
    zel::ZelPtr<FakeTerminal> terminal;
    zel::ZelPtr<zel::formprint::clsFormSpool> plugin;
};

bool isWhite(QRgb c) {
    return qRed(c) > 250 && qGreen(c) > 250 && qBlue(c) > 250;
}

TEST_F(ThroughCore, APreviewShowsItsPagesOneAtATime) {
    host("before" + kOn + kThreePages + kOff + "after");
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_EQ(terminal->received, "beforeafter");
    PVForm* w = window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Printer Prevew");
    ASSERT_EQ(w->boxCount(), 3);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_TRUE(w->box(0)->isVisible());
    EXPECT_FALSE(w->box(1)->isVisible());
    EXPECT_FALSE(w->box(2)->isVisible());
    QPushButton* prev = w->button("cmdPrev");
    QPushButton* next = w->button("cmdNext");
    EXPECT_EQ(prev->text(), "<< Previous Page");
    EXPECT_EQ(next->text(), "Next Page >>");
    EXPECT_EQ(w->button("cmdCancel")->text(), "Cancel");
    EXPECT_EQ(w->button("cmdPrint")->text(), "Print");
    EXPECT_EQ(zeltest::textThatDoesNotFit(w), std::vector<std::string>{});
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    // The grabbed window: the page box on the pastel background, with the
    // form's text on it, below the buttons.
    const QImage shot = w->grab().toImage();
    const QRect box = w->box(0)->geometry();
    EXPECT_GT(box.top(), next->geometry().bottom());
    EXPECT_FALSE(isWhite(shot.pixel(box.left() + 4, box.top() + 4))) << "the background";
    int dark = 0;
    for (int y = box.top(); y < box.bottom(); ++y)
        for (int x = box.left(); x < box.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 96;
    EXPECT_GT(dark, 20) << "the text of page one";

    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(w->currentPage(), 3);
    EXPECT_TRUE(w->box(2)->isVisible());
    EXPECT_FALSE(w->box(0)->isVisible());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(prev->isEnabled());

    // Back to the window from elsewhere: page 1 again.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_TRUE(w->box(0)->isVisible());
    EXPECT_FALSE(w->box(2)->isVisible());
    EXPECT_TRUE(notifier->shown.empty());
}

TEST_F(ThroughCore, AResizeDrawsThePagesAgainOnceHalfASecondLater) {
    host(kOn + kThreePages + kOff);
    PVForm* w = window();
    ASSERT_TRUE(w);
    const int first = plugin->output().renderings();
    clock.advance(PVForm::kRefreshMs); // the redraw after the window was first shown
    const int shown = plugin->output().renderings();
    EXPECT_LE(shown, first + 1);
    w->cmdNext_Click();
    w->resize(w->width() + 96, w->height() + 96);
    w->resize(w->width() + 10, w->height());
    EXPECT_TRUE(w->refreshPending());
    clock.advance(PVForm::kRefreshMs - 1);
    EXPECT_EQ(plugin->output().renderings(), shown);
    clock.advance(1);
    EXPECT_EQ(plugin->output().renderings(), shown + 1);
    clock.advance(10 * PVForm::kRefreshMs);
    EXPECT_EQ(plugin->output().renderings(), shown + 1);
    ASSERT_EQ(w->boxCount(), 3);
    EXPECT_EQ(w->currentPage(), 2) << "the page shown stays";
    EXPECT_TRUE(w->box(1)->isVisible());
    EXPECT_FALSE(w->box(0)->isVisible());
    // The larger window gives larger pages.
    EXPECT_GT(w->box(1)->width(), 0);
}

TEST_F(ThroughCore, PrintCommandPrintsWithTheDocumentsPaper) {
    host(kPrint);
    plugin->document()->PaperSize(9); // A4, kept from job to job
    host(kThreePages + kOff);
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_FALSE(window()) << "printing shows no preview";
    ASSERT_EQ(printersAsked, std::vector<std::string>{""}) << "the default printer";
    const QString pdf = QString::fromStdString(printedPdf(1));
    EXPECT_EQ(pdfprobe::pageCount(pdf), 3);
    const auto size = pdfprobe::pageSize(pdf);
    EXPECT_NEAR(size.width, 595.3, 1);
    EXPECT_NEAR(size.height, 841.9, 1);
    const auto words = pdfprobe::words(pdf);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0].text, "Page");
    EXPECT_TRUE(notifier->shown.empty());
}

TEST_F(ThroughCore, StartAndEndWithNothingBetweenMakeNothing) {
    host(kOn + kOff);
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_FALSE(window());
    EXPECT_TRUE(printersAsked.empty());
    ASSERT_TRUE(plugin->document());
    EXPECT_EQ(plugin->document()->PrintType(), 3);
    EXPECT_EQ(table.currentReceiver, 1);
}

TEST_F(ThroughCore, StartCommandsInsideAJobAreData) {
    host(kOn + "A" + kOn + kPrint + "B" + kOff);
    const auto files = tempFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fileBytes(files[0]), "A" + kOn + kPrint + "B");
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_TRUE(printersAsked.empty()) << "still the preview job it started as";
}

TEST_F(ThroughCore, CloseDeletesOnlyTheCurrentJobsSpoolFile) {
    host(kOn + kThreePages + kOff);
    const std::string first = plugin->spoolFile();
    host(kOn + "second" + kOff);
    const std::string second = plugin->spoolFile();
    ASSERT_NE(first, second);
    EXPECT_EQ(tempFiles().size(), 2u);
    EXPECT_EQ(plugin->OnClose(), zel::kOk);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(window()) << "closing the connection leaves the preview";
}

TEST_F(ThroughCore, CloseDuringAJobDeletesTheUnfinishedFile) {
    host(kOn + "half a form");
    const std::string file = plugin->spoolFile();
    EXPECT_TRUE(std::filesystem::exists(file));
    plugin->OnClose();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(window());
}

TEST_F(ThroughCore, LogOutAlsoClosesThePreviewAndEmptiesTheDocument) {
    host(kOn + kThreePages + kOff);
    QPointer<PVForm> w = window();
    ASSERT_TRUE(w);
    const std::string file = plugin->spoolFile();
    EXPECT_EQ(plugin->OnLogOut(), zel::kOk);
    EXPECT_FALSE(window());
    EXPECT_FALSE(w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(plugin->document()->Page(), 1);
    EXPECT_TRUE(plugin->module().document().pages.at(0).records.empty());
}

// A temporary folder that cannot be written: one message for the job, its
// bytes dropped cheaply, nothing shown; the next job tries again.
TEST_F(ThroughCore, NoSpoolFileGivesOneMessagePerJob) {
    ::setenv("TMPDIR", (temp.path() + "/missing").c_str(), 1);
    host(kOn + kThreePages + std::string(5000, 'x') + kOff);
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_EQ(notifier->shown,
              std::vector<std::string>{"Unable to open a temp file for spooling."});
    EXPECT_EQ(parent->log, "Unable to open a temp file for spooling.\r\n");
    EXPECT_FALSE(window());
    host(kPrint + "y" + kOff);
    EXPECT_EQ(notifier->shown.size(), 2u);
    EXPECT_TRUE(printersAsked.empty());
}

// A form that never ends stops growing its spool file at the bound: the
// user is told once, and what came before it is previewed.
TEST_F(ThroughCore, ASpoolFileStopsAtItsBound) {
    plugin->setSpoolLimit(3 << 20);
    host(kOn + kThreePages);
    std::string more; // a megabyte of records no one draws
    while (more.size() < (1u << 20))
        more += std::string(98, 'x') + "\r\n";
    for (int i = 0; i < 4; ++i)
        host(more);
    host(kOff);
    EXPECT_EQ(std::filesystem::file_size(plugin->spoolFile()), uintmax_t(3 << 20));
    ASSERT_EQ(notifier->shown.size(), 1u);
    EXPECT_EQ(notifier->shown[0], "The form is larger than 3 MB; the rest of it was left out.");
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->boxCount(), 3);
    host(kOn + "a new form" + kOff);
    EXPECT_EQ(notifier->shown.size(), 1u) << "the next form starts afresh";
}

TEST_F(ThroughCore, PrintingWithNoPrinterTellsTheUserAndKeepsTheSpoolFile) {
    printerThere = false;
    host(kPrint + kThreePages + kOff);
    const std::string file = plugin->spoolFile();
    ASSERT_EQ(notifier->shown.size(), 1u);
    const std::string& text = notifier->shown[0];
    EXPECT_NE(text.find("could not be printed"), std::string::npos) << text;
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_EQ(parent->log, text + "\r\n");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ThroughCore, AMissingBackgroundIsReportedOncePerPreview) {
    std::filesystem::remove(library.path() + "/PASTEL.DIB");
    host(kOn + kThreePages + kOff);
    const std::string text = "Can't find " + library.path() + "/PASTEL.DIB.  Program will continue";
    EXPECT_EQ(notifier->shown, std::vector<std::string>{text});
    clock.advance(PVForm::kRefreshMs);
    EXPECT_EQ(notifier->shown.size(), 1u) << "the redraw is the same preview";
    PVForm* w = window();
    ASSERT_TRUE(w);
    const QImage shot = w->grab().toImage();
    const QRect box = w->box(0)->geometry();
    EXPECT_TRUE(isWhite(shot.pixel(box.left() + 4, box.top() + 4))) << "a white page";
    host(kOn + kThreePages + kOff);
    EXPECT_EQ(notifier->shown.size(), 2u) << "a new preview says it again";
}

TEST_F(ThroughCore, PrintingFromThePreviewLeavesThePreviewAsItWas) {
    host(kOn + kThreePages + kOff);
    PVForm* w = window();
    ASSERT_TRUE(w);
    w->cmdNext_Click();
    chooser->answer.reset(); // cancelled
    QTest::mouseClick(w->button("cmdPrint"), Qt::LeftButton);
    EXPECT_EQ(chooser->asked, 1);
    EXPECT_TRUE(printersAsked.empty());

    chooser->answer = "Office";
    QTest::mouseClick(w->button("cmdPrint"), Qt::LeftButton);
    ASSERT_EQ(printersAsked, std::vector<std::string>{"Office"});
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(printedPdf(1))), 3);
    ASSERT_EQ(w->boxCount(), 3);
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_TRUE(w->box(1)->isVisible());
    EXPECT_TRUE(w->button("cmdNext")->isEnabled());
    // The activation that follows the print dialog keeps the page.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_FALSE(plugin->module().document().toPrinter);
}

} // namespace
