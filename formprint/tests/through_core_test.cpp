// Host bytes through the program's real receive path (escape trees, matcher,
// stream hand-over) into the real form-print plug-in: what the user sees in
// the preview window, what is printed, and which spool files stay.
#include "formprint/tests/FormTestSupport.h"
#include "host/core/ReceivePath.h"
#include "platform/drawtarget/tests/PdfProbe.h"
#include "shared/cFileIO.h"
#include "testsupport/ControlCharacters.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/TextFits.h"
#include "testsupport/ThroughCore.h"
#include "testsupport/UiProbe.h"
#include "testsupport/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using zel::formprint::PVForm;

const std::string kOn = "\x1f"
                        "FCON\x1f";
const std::string kOff = "\x1f"
                         "FCOFF\x1f";
const std::string kPrint = "\x1f"
                           "FCPRT\x1f";

// Three pages on letter or A4 paper: a text below the paper runs over, and
// so does the next, a page further down.
const std::string kThreePages = formtest::records({
    "FONTNAME|Arial",
    "TEXT|in:1|in:1||28|||Page one",
    "TEXT|in:1|in:11.5|||||Two",
    "TEXT|in:1|in:23|||||Three",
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
        endProgram();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FormFixture::TearDown();
    }
    // The program's end, in the host's order: the trees go, every plug-in
    // gets DestroyClass, and then the plug-ins are let go.
    void endProgram() {
        if (!plugin)
            return;
        path.DestroyEscTrees();
        plugin->DestroyClass();
        table.releaseAll();
        plugin = {};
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

bool isDark(QRgb c) {
    return qGray(c) < 96;
}

bool near(QRgb p, QColor c, int tolerance = 40) {
    return std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// Pixels of a colour in a region of an image.
int count(const QImage& image, QRect region, const std::function<bool(QRgb)>& is) {
    int n = 0;
    region &= image.rect();
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            n += is(image.pixel(x, y));
    return n;
}

// A point of the page in inches as a pixel of the preview's page box.
QPoint inBox(double scale, double xIn, double yIn) {
    return QPoint(int(std::lround(xIn * scale * 96)), int(std::lround(yIn * scale * 96)));
}

TEST_F(ThroughCore, APreviewShowsItsPagesOneAtATime) {
    host("before" + kOn + kThreePages + kOff + "after");
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_EQ(terminal->received, "beforeafter");
    PVForm* w = window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Printer Prevew");
    ASSERT_EQ(w->pageCount(), 3);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_TRUE(w->pageView()->isVisible());
    const QImage pageOne = w->pageView()->pixmap().toImage();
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
    const QRect box = w->pageView()->geometry();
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
    EXPECT_TRUE(w->pageView()->isVisible());
    EXPECT_NE(w->pageView()->pixmap().toImage(), pageOne) << "page 3 is shown, not page 1";
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(prev->isEnabled());

    // Back to the window from elsewhere: page 1 again.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_EQ(w->pageView()->pixmap().toImage(), pageOne);
    EXPECT_TRUE(notifier->notices.empty());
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
    const int widthBefore = w->pageView()->width();
    w->resize(w->width() + 96, w->height() + 96);
    w->resize(w->width() + 10, w->height());
    EXPECT_TRUE(w->refreshPending());
    clock.advance(PVForm::kRefreshMs - 1);
    EXPECT_EQ(plugin->output().renderings(), shown);
    clock.advance(1);
    EXPECT_EQ(plugin->output().renderings(), shown + 1);
    clock.advance(10 * PVForm::kRefreshMs);
    EXPECT_EQ(plugin->output().renderings(), shown + 1);
    ASSERT_EQ(w->pageCount(), 3);
    EXPECT_EQ(w->currentPage(), 2) << "the page shown stays";
    EXPECT_TRUE(w->pageView()->isVisible());
    // The larger window gives larger pages.
    EXPECT_GT(w->pageView()->width(), widthBefore);
}

TEST_F(ThroughCore, PrintCommandPrintsWithTheDocumentsPaper) {
    host(kPrint);
    plugin->document()->PaperSize(9); // A4, kept from job to job
    host(kThreePages + kOff);
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_FALSE(window()) << "printing shows no preview";
    ASSERT_EQ(printersAsked, std::vector<std::string>{""}) << "the default printer";
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    const QString pdf = QString::fromStdString(printedPdf(1));
    EXPECT_EQ(pdfprobe::pageCount(pdf), 3);
    const auto size = pdfprobe::pageSize(pdf);
    EXPECT_NEAR(size.width, 595.3, 1);
    EXPECT_NEAR(size.height, 841.9, 1);
    const auto words = pdfprobe::words(pdf);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0].text, "Page");
    EXPECT_TRUE(notifier->notices.empty());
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
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"Unable to open a temp file for spooling."});
    EXPECT_EQ(parent->log, "Unable to open a temp file for spooling.\r\n");
    EXPECT_FALSE(window());
    host(kPrint + "y" + kOff);
    EXPECT_EQ(notifier->notices.size(), 2u);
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
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_EQ(notifier->notices[0],
              "The form is too large: it is longer than 3 MB, and the rest of the form was left "
              "out.");
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->pageCount(), 3);
    host(kOn + "a new form" + kOff);
    EXPECT_EQ(notifier->notices.size(), 1u) << "the next form starts afresh";
}

// A form past the document's bound and its spool file's too: one notice,
// the document's, whose bound cut it first; standard error has no line of
// its own about it.
TEST_F(ThroughCore, AFormPastBothBoundsIsToldOnce) {
    plugin->setSpoolLimit(3 << 20);
    std::string rows; // a megabyte of records, more than a page holds
    while (rows.size() < (1u << 20))
        rows += "x\r\n";
    testing::internal::CaptureStderr();
    host(kOn + kThreePages);
    for (int i = 0; i < 4; ++i)
        host(rows);
    host(kOff);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{
                  "The form is too large: a page holds at most " +
                  std::to_string(zel::formprint::modPrintPreview::kMaxRecordsPerPage) +
                  " print records, and the rest of the form was left out."});
    EXPECT_EQ(err.find("Overflow"), std::string::npos) << err;
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->pageCount(), 3);
}

TEST_F(ThroughCore, PrintingWithNoPrinterTellsTheUserAndKeepsTheSpoolFile) {
    printerThere = false;
    host(kPrint + kThreePages + kOff);
    const std::string file = plugin->spoolFile();
    ASSERT_EQ(notifier->notices.size(), 1u);
    const std::string& text = notifier->notices[0];
    EXPECT_NE(text.find("could not be printed"), std::string::npos) << text;
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_EQ(parent->log, text + "\r\n");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ThroughCore, AMissingBackgroundIsReportedOncePerPreview) {
    std::filesystem::remove(library.path() + "/PASTEL.DIB");
    host(kOn + kThreePages + kOff);
    const std::string text = "Can't find " + library.path() + "/PASTEL.DIB.  Program will continue";
    EXPECT_EQ(notifier->notices, std::vector<std::string>{text});
    clock.advance(PVForm::kRefreshMs);
    EXPECT_EQ(notifier->notices.size(), 1u) << "the redraw is the same preview";
    PVForm* w = window();
    ASSERT_TRUE(w);
    const QImage shot = w->grab().toImage();
    const QRect box = w->pageView()->geometry();
    EXPECT_TRUE(isWhite(shot.pixel(box.left() + 4, box.top() + 4))) << "a white page";
    host(kOn + kThreePages + kOff);
    EXPECT_EQ(notifier->notices.size(), 2u) << "a new preview says it again";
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
    ASSERT_EQ(w->pageCount(), 3);
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_TRUE(w->pageView()->isVisible());
    EXPECT_TRUE(w->button("cmdNext")->isEnabled());
    // The activation that follows the print dialog keeps the page.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_FALSE(plugin->module().document().toPrinter);
    // Drawn off this thread: on paper once the output is idle.
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(printedPdf(1))), 3);
}

// The host previews one form and then prints another straight away: the
// open preview shows the printed form at once, and its Print button prints
// what it shows.
TEST_F(ThroughCore, AFormPrintedWhileThePreviewIsOpenReplacesWhatItShows) {
    host(kOn + kThreePages + kOff);
    PVForm* w = window();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pageCount(), 3);
    const double scale = plugin->module().renderState().previewScale;
    const QPoint pageOneText = inBox(scale, 1.1, 1.1);
    EXPECT_GT(count(w->pageView()->pixmap().toImage(), QRect(pageOneText, QSize(20, 10)), isDark),
              0)
        << "form A's page one";

    host(kPrint +
         formtest::records({"BOX|in:4|in:6|in:2|in:1||3", "TEXT|in:4.5|in:6.3||12|||Bravo"}) +
         kOff);
    ASSERT_EQ(printersAsked.size(), 1u);
    // The preview shows form B: one page, its box and no text of form A.
    EXPECT_EQ(w->pageCount(), 1);
    EXPECT_EQ(w->currentPage(), 1);
    const QImage shown = w->pageView()->pixmap().toImage();
    EXPECT_EQ(count(shown, QRect(pageOneText, QSize(20, 10)), isDark), 0);
    const QPoint boxCorner = inBox(scale, 4, 6);
    EXPECT_GT(count(shown, QRect(boxCorner - QPoint(2, 2), QSize(5, 5)), isDark), 0) << "B's box";
    EXPECT_FALSE(w->button("cmdNext")->isEnabled());
    // Drawn off this thread: on paper once the output is idle.
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    EXPECT_EQ(pdfprobe::words(QString::fromStdString(printedPdf(1))).at(0).text, "Bravo");

    chooser->answer = "Office";
    QTest::mouseClick(w->button("cmdPrint"), Qt::LeftButton);
    ASSERT_EQ(printersAsked.size(), 2u);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    const QString job = QString::fromStdString(printedPdf(2));
    EXPECT_EQ(pdfprobe::pageCount(job), 1);
    const auto words = pdfprobe::words(job);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Bravo");
}

// A long preview keeps only the few pages shown last; every page is drawn
// from the document when it is shown, as it would have been drawn in one
// go: its text where it is, in the colour set before it (also past the
// point where the preview thins what it notes of the form).
TEST_F(ThroughCore, APreviewDrawsEachPageWhenItIsShownAndKeepsFew) {
    const int pages = int(zel::formprint::FormOutput::kMaxPagePoints) + 45;
    // Record k (from 1) lies a page below the one before, so it begins page
    // k + 1 (the first runs over at once); its X is (k mod 5 + 1) inches.
    // The first record and every seventh set a colour, light blue to light
    // yellow in turn, which the records after them keep.
    auto colourOf = [](int k) { return 9 + (k / 7) % 6; };
    std::string form;
    for (int k = 1; k <= pages; ++k) {
        const bool sets = k == 1 || k % 7 == 0;
        form += formtest::records({"TEXT|in:" + std::to_string(k % 5 + 1) + "|" +
                                   std::to_string(k * 15552) + "||20||" +
                                   (sets ? std::to_string(colourOf(k)) : "") + "|IIIII"});
    }
    host(kOn + form + kOff);
    PVForm* w = window();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pageCount(), pages + 1);
    const double scale = plugin->module().renderState().previewScale;
    auto expectPage = [&](int page) {
        SCOPED_TRACE("page " + std::to_string(page));
        while (w->currentPage() < page)
            w->cmdNext_Click();
        while (w->currentPage() > page)
            w->cmdPrev_Click();
        ASSERT_EQ(w->currentPage(), page);
        const int k = page - 1;
        const QColor colour =
            *zel::formprint::paletteColour(std::to_string(colourOf(k < 7 ? 1 : k - k % 7)));
        auto inColour = [&](QRgb p) { return near(p, colour, 60); };
        const QImage image = w->pageView()->pixmap().toImage();
        const QPoint at = inBox(scale, k % 5 + 1, 0);
        const QRect text(at, QSize(int(0.5 * scale * 96), int(0.25 * scale * 96)));
        EXPECT_GT(count(image, text, inColour), 10);
        // Nothing of it left of its X.
        EXPECT_EQ(count(image, QRect(QPoint(0, 0), QPoint(at.x() - 3, text.bottom())), inColour),
                  0);
        EXPECT_LE(w->keptPages().size(), PVForm::kKeptPages);
    };
    for (int page : {2, 3, 9, 10, 150, 151, 152, 30, pages + 1, pages, 2})
        expectPage(page);
    // One page box holds a page, whatever the number of pages.
    int boxes = 0;
    for (QLabel* l : w->findChildren<QLabel*>())
        boxes += !l->pixmap().isNull();
    EXPECT_EQ(boxes, 1);
}

// A picture is decoded once per document, off the user-interface thread:
// a form printed straight away waits for it, a preview page is drawn
// without it first and again once it is there.
TEST_F(ThroughCore, PicturesAreDecodedOnceAndOffTheUserInterfaceThread) {
    formtest::savePicture(driveC() + "/Pics/Logo.png", 40, 20, Qt::red, "PNG");
    std::string form;
    for (int i = 0; i < 50; ++i)
        form += formtest::records(
            {"BMP|C:\\pics\\logo.png|in:1|in:" + std::to_string(1 + i % 8) + "|in:2|in:0.5"});
    host(kPrint + form + kOff);
    EXPECT_TRUE(printersAsked.empty()) << "the form waits for its picture";
    EXPECT_FALSE(plugin->output().idle());
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    ASSERT_EQ(printersAsked.size(), 1u);
    EXPECT_EQ(plugin->module().pictures().insertions(), 1);
    // The test's printers print in grey.
    const QImage paper = pdfprobe::pageImage(QString::fromStdString(printedPdf(1)), 1, 72);
    EXPECT_TRUE(isDark(paper.pixel(72 + 70, 72 + 10))) << "the picture on paper";

    host(kOn + form + kOff);
    PVForm* w = window();
    ASSERT_TRUE(w);
    const double scale = plugin->module().renderState().previewScale;
    const QPoint inside = inBox(scale, 2, 1.25);
    EXPECT_FALSE(near(w->pageView()->pixmap().toImage().pixel(inside), Qt::red))
        << "not drawn before it is decoded";
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    EXPECT_TRUE(near(w->pageView()->pixmap().toImage().pixel(inside), Qt::red));
    EXPECT_EQ(plugin->module().pictures().insertions(), 2) << "once more for the new document";
    // Drawn again after a resize: from the pictures decoded.
    w->resize(w->width() + 20, w->height() + 20);
    clock.advance(PVForm::kRefreshMs);
    EXPECT_TRUE(plugin->output().idle());
    EXPECT_EQ(plugin->module().pictures().insertions(), 2);
}

// The pictures decoded are known by their file's change time: a picture
// written again is decoded again.
TEST_F(ThroughCore, APictureWrittenAgainIsDecodedAgain) {
    const std::string file = driveC() + "/logo.bmp";
    formtest::savePicture(file, 40, 20, Qt::red);
    host(kOn + formtest::records({"BMP|C:\\logo.bmp|in:1|in:1|in:2|in:1"}) + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    PVForm* w = window();
    ASSERT_TRUE(w);
    const QPoint inside = inBox(plugin->module().renderState().previewScale, 2, 1.5);
    EXPECT_TRUE(near(w->pageView()->pixmap().toImage().pixel(inside), Qt::red));
    formtest::savePicture(file, 40, 20, Qt::blue);
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                               std::chrono::seconds(2));
    w->resize(w->width() + 20, w->height() + 20);
    clock.advance(PVForm::kRefreshMs);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    EXPECT_TRUE(near(w->pageView()->pixmap().toImage().pixel(inside), Qt::blue));
    EXPECT_EQ(plugin->module().pictures().insertions(), 2);
}

// A picture is read by its content: a bitmap named .dib (as the library's
// own background is), by a bare name or by a host path, draws in the
// preview and on paper.
TEST_F(ThroughCore, ADibPictureDrawsInThePreviewAndOnPaper) {
    const std::string bare = "formprint-" + std::to_string(::getpid()) + ".dib";
    const std::string own = zel::files::libraryFolder() + "/" + bare;
    formtest::savePicture(own, 40, 20, Qt::red);
    formtest::savePicture(driveC() + "/pics/pastel.dib", 40, 20, Qt::blue);
    const std::string form = formtest::records(
        {"BMP|" + bare + "|in:1|in:1|in:2|in:1", "BMP|C:\\pics\\pastel.dib|in:1|in:3|in:2|in:1"});
    host(kPrint + form + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    ASSERT_EQ(printersAsked.size(), 1u);
    // The test's printers print in grey.
    const QImage paper = pdfprobe::pageImage(QString::fromStdString(printedPdf(1)), 1, 72);
    EXPECT_TRUE(isDark(paper.pixel(144, 108))) << "by the bare name, on paper";
    EXPECT_TRUE(isDark(paper.pixel(144, 252))) << "by the host path, on paper";

    host(kOn + form + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    PVForm* w = window();
    ASSERT_TRUE(w);
    const double scale = plugin->module().renderState().previewScale;
    const QImage shown = w->pageView()->pixmap().toImage();
    std::filesystem::remove(own);
    EXPECT_TRUE(near(shown.pixel(inBox(scale, 2, 1.5)), Qt::red)) << "bare name, preview";
    EXPECT_TRUE(near(shown.pixel(inBox(scale, 2, 3.5)), Qt::blue)) << "host path, preview";
}

// The host's paths are mapped through the session's term.ini "Drives", as
// the other plug-ins map them: drive C is the test's own folder here, not
// the default one in the home folder.
TEST_F(ThroughCore, PicturesAreFoundThroughTheSessionsDrives) {
    formtest::savePicture(driveC() + "/logo.bmp", 40, 20, Qt::red);
    host(kPrint + formtest::records({"BMP|C:\\logo.bmp|in:1|in:1|in:2|in:1"}) + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    ASSERT_EQ(printersAsked.size(), 1u);
    const QImage paper = pdfprobe::pageImage(QString::fromStdString(printedPdf(1)), 1, 72);
    EXPECT_TRUE(isDark(paper.pixel(144, 108))) << "drawn from drive C's folder (printed in grey)";
}

// A pipe, a device and a folder already in pictures' places when the form
// comes: none is opened, and the form printed and then the preview shown
// without them each say so, once a picture; a missing picture is left out
// without a word.
TEST_F(ThroughCore, APipeADeviceOrAFolderInAPicturesPlaceIsTold) {
    const std::string pipe = driveC() + "/pipe.png", device = driveC() + "/device.png",
                      folder = driveC() + "/folder.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::string form = formtest::records({"TEXT|in:1|in:1|||||Alpha"});
    for (const char* name : {"pipe", "device", "folder", "missing"})
        form += formtest::records({std::string("BMP|C:\\") + name + ".png|in:1|in:2|in:2|in:1"});
    const auto told = [&](const std::string& what) {
        std::vector<std::string> notices;
        for (const std::string& path : {pipe, device, folder})
            notices.push_back(what + " without the picture " + path +
                              ": it is not a regular file.");
        return notices;
    };

    host(kPrint + form + kOff);
    ASSERT_TRUE(zeltest::waitUntil(
        [&] { return printersAsked.size() == 1 && plugin->output().idle(); }, 20000));
    EXPECT_EQ(notifier->notices, told("The form is printed"));

    notifier->notices.clear();
    host(kOn + form + kOff);
    ASSERT_TRUE(window());
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    EXPECT_EQ(notifier->notices, told("The preview is shown"));
}

// Pictures bounded before they are decoded, by the program's own reader: a
// text picture whose first string never ends, over a hole larger than the
// pictures kept, and a bitmap whose header gives a picture larger than
// them, are refused unread, at once (the clock has not moved, so within the
// decoder's bound), and the form says so.
TEST_F(ThroughCore, PicturesPastThePicturesKeptAreRefusedBeforeTheyAreDecoded) {
    const size_t kept = zel::formprint::PictureCache::defaultBudget();
    const std::string text = driveC() + "/x.xpm", huge = driveC() + "/huge.bmp";
    {
        std::ofstream out(text, std::ios::binary);
        out << "/* XPM */\nstatic const char* x[] = {\n\"";
    }
    std::filesystem::resize_file(text, kept + (1u << 20)); // a hole: no disk taken
    {
        // 16000 x 16000 pixels of 24 bits, and no pixels.
        std::string h(54, '\0');
        const auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                h[at + i] = char((v >> (8 * i)) & 0xff);
        };
        h[0] = 'B';
        h[1] = 'M';
        put32(2, 54);
        put32(10, 54);
        put32(14, 40);
        put32(18, 16000);
        put32(22, 16000);
        h[26] = 1;
        h[28] = 24;
        std::ofstream(huge, std::ios::binary) << h;
    }
    host(kPrint +
         formtest::records({"TEXT|in:1|in:1|||||Alpha", "BMP|C:\\x.xpm|in:1|in:2|in:2|in:1",
                            "BMP|C:\\huge.bmp|in:1|in:4|in:2|in:1"}) +
         kOff);
    ASSERT_TRUE(zeltest::waitUntil(
        [&] { return printersAsked.size() == 1 && plugin->output().idle(); }, 20000));
    const std::string bound = zel::formprint::pictureBudgetText(kept);
    EXPECT_EQ(notifier->notices,
              (std::vector<std::string>{
                  "The form is printed without the picture " + text + ": it is larger than the " +
                      bound + " kept for pictures.",
                  "The form is printed without the picture " + huge +
                      ": its picture would take more than the " + bound + " kept for pictures."}));
}

// Pictures read by a reader of the test's own, which notes the thread each
// read runs on and holds the reads the test asks it to; a document, and a
// print, keep two of the test's pictures at once (unless kept() says
// otherwise).
class ThroughCorePictures : public ThroughCore {
protected:
    static constexpr int kWidth = 200, kHeight = 100;
    virtual size_t kept() const { return 2; }
    void SetUp() override {
        readPicture = [reads = reads](const std::string& file) { return reads->read(file); };
        pictureBudget = kept() * size_t(kWidth * kHeight * 4) + 1024;
        ThroughCore::SetUp();
    }
    void TearDown() override {
        reads->letAllGo();
        ThroughCore::TearDown();
    }
    bool printedAndIdle(size_t forms) {
        return printersAsked.size() == forms && plugin->output().idle();
    }
    // The nth form printed holds its text "Alpha" and nothing where its
    // picture would be.
    void expectAlphaWithoutItsPicture(size_t n) {
        const QString pdf = QString::fromStdString(printedPdf(n));
        const auto words = pdfprobe::words(pdf);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, "Alpha");
        EXPECT_FALSE(isDark(pdfprobe::pageImage(pdf, 1, 72).pixel(144, 180))) << "no picture";
    }
    std::shared_ptr<formtest::HeldReads> reads = std::make_shared<formtest::HeldReads>();
};

// Three pictures on one page, A B C A B C down the page, where two fit: the
// print waits for the decoder for each picture it no longer holds and draws
// all six; the preview asks again for a picture given up meanwhile, a
// bounded number of times, then shows the page without it and says so.
// Every picture is read on the decoder's thread, and the user interface
// keeps turning.
TEST_F(ThroughCorePictures, PicturesPastTheBudgetAreReadOnlyOffTheUserInterfaceThread) {
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue};
    for (int k = 0; k < 3; ++k)
        formtest::savePicture(driveC() + "/p" + std::to_string(k) + ".png", kWidth, kHeight,
                              colours[k], "PNG");
    std::string form;
    for (int i = 0; i < 6; ++i)
        form += formtest::records({"BMP|C:\\p" + std::to_string(i % 3) +
                                   ".png|in:1|in:" + std::to_string(1 + i) + "|in:2|in:0.5"});
    const std::thread::id userInterface = std::this_thread::get_id();
    zeltest::UiProbe probe;
    probe.start();

    host(kPrint + form + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return printedAndIdle(1); }, 20000));
    // The test's printers print in grey.
    const QImage paper = pdfprobe::pageImage(QString::fromStdString(printedPdf(1)), 1, 72);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(isDark(paper.pixel(144, int(72 * (1.25 + i))))) << "picture " << i;
    EXPECT_TRUE(notifier->notices.empty());
    for (std::thread::id id : reads->threads())
        EXPECT_NE(id, userInterface) << "read for the print";

    const size_t readForThePrint = reads->paths().size();
    host(kOn + form + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    PVForm* w = window();
    ASSERT_TRUE(w);
    EXPECT_LE(reads->paths().size() - readForThePrint,
              size_t(3 * zel::formprint::FormOutput::kPictureAsks));
    ASSERT_EQ(notifier->notices.size(), 1u);
    const std::string& told = notifier->notices[0];
    EXPECT_NE(told.find("Page 1 of the preview"), std::string::npos) << told;
    const double scale = plugin->module().renderState().previewScale;
    const QImage shown = w->pageView()->pixmap().toImage();
    int left = 0;
    for (int i = 0; i < 6; ++i) {
        const bool leftOut = told.find("/p" + std::to_string(i % 3) + ".png") != std::string::npos;
        left += leftOut;
        EXPECT_EQ(near(shown.pixel(inBox(scale, 2, 1.25 + i)), colours[i % 3]), !leftOut)
            << "picture " << i;
    }
    EXPECT_EQ(left, 2) << "one picture, twice";

    for (std::thread::id id : reads->threads())
        EXPECT_NE(id, userInterface) << "read for the preview";
    EXPECT_LT(probe.longestGapMs(), zeltest::UiProbe::kFrozenMs);
}

class ThroughCoreOnePicture : public ThroughCorePictures {
protected:
    size_t kept() const override { return 1; }
};

// One picture kept and three on a page, A B C A B C down it: the page is
// shown with one of them, and its notice names exactly the two it goes
// without.
TEST_F(ThroughCoreOnePicture, APreviewPageNamesEveryPictureItGoesWithout) {
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue};
    std::string paths[3];
    for (int k = 0; k < 3; ++k) {
        paths[k] = driveC() + "/p" + std::to_string(k) + ".png";
        formtest::savePicture(paths[k], kWidth, kHeight, colours[k], "PNG");
    }
    std::string form;
    for (int i = 0; i < 6; ++i)
        form += formtest::records({"BMP|C:\\p" + std::to_string(i % 3) +
                                   ".png|in:1|in:" + std::to_string(1 + i) + "|in:2|in:0.5"});
    host(kOn + form + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
    PVForm* w = window();
    ASSERT_TRUE(w);
    const double scale = plugin->module().renderState().previewScale;
    const QImage shown = w->pageView()->pixmap().toImage();
    std::vector<std::string> leftOut;
    for (int k = 0; k < 3; ++k) {
        const bool first = near(shown.pixel(inBox(scale, 2, 1.25 + k)), colours[k]);
        EXPECT_EQ(near(shown.pixel(inBox(scale, 2, 4.25 + k)), colours[k]), first) << k;
        if (!first)
            leftOut.push_back(paths[k]);
    }
    ASSERT_EQ(leftOut.size(), 2u) << "one picture drawn";
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"Page 1 of the preview is shown without the pictures " +
                                       leftOut[0] + " and " + leftOut[1] +
                                       ": the pictures of the page do not fit together in the " +
                                       zel::formprint::pictureBudgetText(pictureBudget) +
                                       " kept for pictures. A printed form draws them."});
}

// The picture's file becomes a pipe after the form named it and before
// the decoder opens it: the decoder neither waits in the open nor reads
// it, the form prints without the picture, and the user is told.
TEST_F(ThroughCorePictures, APipeInThePicturesPlaceIsNeitherWaitedForNorRead) {
    const std::string file = driveC() + "/x.png";
    formtest::savePicture(file, 40, 20, Qt::red, "PNG");
    reads->hold(file);
    host(kPrint +
         formtest::records({"TEXT|in:1|in:1|||||Alpha", "BMP|C:\\x.png|in:1|in:2|in:2|in:1"}) +
         kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return reads->waiting() == 1; }, 20000));
    const std::string pipe = driveC() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::rename(pipe.c_str(), file.c_str()), 0);
    reads->letGo(file);
    const bool printed = zeltest::waitUntil([&] { return printedAndIdle(1); }, 20000);
    // Reads held in the pipe's open are let go by writers, so that a failing
    // run ends.
    for (int i = 0; i < 100 && !plugin->output().idle(); ++i) {
        if (const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close(fd);
        zeltest::waitUntil([&] { return plugin->output().idle(); }, 100);
    }
    ASSERT_TRUE(printed) << "printed within the bound: the clock has not moved";
    ASSERT_NO_FATAL_FAILURE(expectAlphaWithoutItsPicture(1));
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"The form is printed without the picture " + file +
                                       ": it is not a regular file."});
}

// A picture whose reading never ends: at the bound the form prints without
// it and says so, later forms' pictures are read by a decoder of their
// own, and the program's end leaves the stuck read behind instead of
// waiting for it.
TEST_F(ThroughCorePictures, APictureNeverReadIsGivenUpAtTheBoundAndLeftBehindAtTheEnd) {
    const std::string stuck = driveC() + "/x.png";
    formtest::savePicture(stuck, 40, 20, Qt::red, "PNG");
    formtest::savePicture(driveC() + "/y.png", 40, 20, Qt::blue, "PNG");
    reads->hold(stuck);
    host(kPrint +
         formtest::records({"TEXT|in:1|in:1|||||Alpha", "BMP|C:\\x.png|in:1|in:2|in:2|in:1"}) +
         kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return reads->waiting() == 1; }, 20000));
    EXPECT_EQ(plugin->output().printsWaitingForPictures(), 1u);
    const std::chrono::milliseconds bound = zel::formprint::FormServices{}.pictureBound;
    clock.advance(bound - std::chrono::milliseconds(1));
    EXPECT_TRUE(printersAsked.empty());
    clock.advance(1);
    ASSERT_EQ(printersAsked.size(), 1u) << "printed at the bound";
    ASSERT_TRUE(zeltest::waitUntil([&] { return printedAndIdle(1); }, 20000));
    ASSERT_NO_FATAL_FAILURE(expectAlphaWithoutItsPicture(1));
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"The form is printed without the picture " + stuck +
                                       ": it was not read within 30 seconds."});

    host(kPrint + formtest::records({"BMP|C:\\y.png|in:1|in:2|in:2|in:1"}) + kOff);
    ASSERT_TRUE(zeltest::waitUntil([&] { return printedAndIdle(2); }, 20000));
    EXPECT_TRUE(
        isDark(pdfprobe::pageImage(QString::fromStdString(printedPdf(2)), 1, 72).pixel(144, 180)))
        << "the next form's picture";

    endProgram();
    EXPECT_EQ(reads->waiting(), 1) << "the end did not wait for the stuck read";
    reads->letGo(stuck);
    EXPECT_FALSE(reads->timedOut());
    EXPECT_EQ(notifier->notices.size(), 1u);
}

// The same in the preview: at the bound its page is drawn without the
// picture, and the user is told.
TEST_F(ThroughCorePictures, APreviewPageIsShownWithoutAPictureNeverRead) {
    const std::string stuck = driveC() + "/x.png";
    formtest::savePicture(stuck, 40, 20, Qt::red, "PNG");
    reads->hold(stuck);
    host(kOn + formtest::records({"BMP|C:\\x.png|in:1|in:1|in:2|in:1"}) + kOff);
    PVForm* w = window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(zeltest::waitUntil([&] { return reads->waiting() == 1; }, 20000));
    clock.advance(zel::formprint::FormServices{}.pictureBound);
    EXPECT_TRUE(plugin->output().idle());
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"The preview is shown without the picture " + stuck +
                                       ": it was not read within 30 seconds."});
    const QPoint inside = inBox(plugin->module().renderState().previewScale, 2, 1.5);
    EXPECT_FALSE(near(w->pageView()->pixmap().toImage().pixel(inside), Qt::red));
    endProgram();
    EXPECT_EQ(reads->waiting(), 1) << "the end did not wait for the stuck read";
}

// Host-named pictures whose names hold what a terminal acts on: one never
// read (the user is told, naming it) and one without a drive (standard
// error says why it is not drawn). Each name is quoted in the session log's
// notation: neither the notice nor standard error holds a control character
// but the ends of its lines.
TEST_F(ThroughCorePictures, HostPictureNamesReachTheUserWithoutAControlCharacter) {
    const std::string name = "x\x1b[2J\x1b]0;title\a.png";
    const std::string stuck = driveC() + "/" + name;
    formtest::savePicture(stuck, 40, 20, Qt::red, "PNG");
    reads->hold(stuck);
    testing::internal::CaptureStderr();
    host(kOn +
         formtest::records({"BMP|C:\\" + name + "|in:1|in:1|in:2|in:1",
                            "BMP|\x1b]52;c;SGVsbG8=\a\\y.png|in:1|in:3|in:2|in:1"}) +
         kOff);
    const bool asked = zeltest::waitUntil([&] { return reads->waiting() == 1; }, 20000);
    clock.advance(zel::formprint::FormServices{}.pictureBound);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(asked);
    EXPECT_EQ(notifier->notices,
              std::vector<std::string>{"The preview is shown without the picture " + driveC() +
                                       "/x<27>[2J<27>]0;title<7>.png: it was not read within "
                                       "30 seconds."});
    EXPECT_NE(err.find("zelcltrental: BMP picture not drawn: The path names no drive: "
                       "<27>]52;c;SGVsbG8=<7>\\y.png\n"),
              std::string::npos)
        << err;
    for (int c : zeltest::controlCharacters(err))
        EXPECT_EQ(c, '\n') << err;
    endProgram();
    reads->letGo(stuck);
}

// The printers write their PDFs through files that note the threads
// writing them.
class ThroughCoreDrawing : public ThroughCore {
protected:
    void SetUp() override {
        pdfWriters = std::make_shared<formtest::PdfWriters>();
        printerMarginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);
        ThroughCore::SetUp();
    }
    // A palette picture of w x h pixels in dark shades of one colour, in a
    // pattern that does not compress to nothing: costly to draw on paper.
    static void savePalettePicture(const std::string& path, int w, int h, QColor colour) {
        QImage img(w, h, QImage::Format_Indexed8);
        QVector<QRgb> shades;
        for (int i = 0; i < 16; ++i)
            shades.push_back(colour.darker(100 + 8 * i).rgb());
        img.setColorTable(shades);
        for (int y = 0; y < h; ++y) {
            uchar* line = img.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[x] = uchar(((x * 7 + y * 13) ^ (x * y / 5)) & 15);
        }
        ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG")) << path;
    }
};

// A printed form is drawn off the user-interface thread, straight away and
// from the preview's Print button: with three pictures that fit the
// pictures kept together, each costly to draw, every byte of its PDF is
// written by another thread than this one, and all three are on paper.
TEST_F(ThroughCoreDrawing, APrintedFormIsDrawnOffTheUserInterfaceThread) {
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue};
    std::vector<std::string> records{"TEXT|in:1|in:1|||||Alpha"};
    for (int k = 0; k < 3; ++k) {
        const std::string name = "p" + std::to_string(k) + ".png";
        savePalettePicture(driveC() + "/" + name, 1600, 800, colours[k]);
        records.push_back("BMP|C:\\" + name + "|in:1|in:" + std::to_string(2 + 2 * k) +
                          "|in:2|in:1");
    }
    std::string form;
    for (const std::string& r : records)
        form += formtest::records({r});
    const std::thread::id userInterface = std::this_thread::get_id();
    chooser->answer = "Office";
    struct Case {
        const char* how;
        bool fromPreview;
    } cases[] = {{"printed straight away", false}, {"printed from the preview", true}};
    size_t forms = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.fromPreview) {
            host(kOn + form + kOff);
            ASSERT_TRUE(zeltest::waitUntil([&] { return plugin->output().idle(); }, 20000));
            ASSERT_TRUE(window());
            window()->cmdPrint_Click();
        } else {
            host(kPrint + form + kOff);
        }
        ++forms;
        ASSERT_TRUE(zeltest::waitUntil(
            [&] { return printersAsked.size() == forms && plugin->output().idle(); }, 60000));
        const std::vector<std::thread::id> writers = pdfWriters->threads();
        ASSERT_FALSE(writers.empty());
        EXPECT_EQ(std::count(writers.begin(), writers.end(), userInterface), 0)
            << "the PDF is written by the thread that draws, of " << writers.size() << " writes";
        const QString pdf = QString::fromStdString(printedPdf(int(forms)));
        const auto words = pdfprobe::words(pdf);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, "Alpha");
        const QImage paper = pdfprobe::pageImage(pdf, 1, 72);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(isDark(paper.pixel(144, int(72 * (2.5 + 2 * k))))) << "picture " << k;
        EXPECT_TRUE(notifier->notices.empty());
    }
}

} // namespace
