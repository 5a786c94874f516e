// The capture window on its own: the progress it shows, the three-second
// rule on the manual clock, and how the end of a capture recognises a
// workbook definition.
#include "platform/workbook/tests/WorkbookTestSupport.h"
#include "spreadsheet/frmExcel.h"
#include "spreadsheet/tests/SheetTestSupport.h"

#include <QLocale>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class CaptureWindow : public sheettest::SheetFixture {
protected:
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        SheetFixture::TearDown();
    }
    std::shared_ptr<zel::sheet::frmExcel> capture(int32_t size, const std::string& bytes) {
        auto w = zel::sheet::frmExcel::create(services());
        w->StartCapture(size);
        for (char c : bytes)
            w->WriteCapture(static_cast<uint8_t>(c));
        return w;
    }
};

// The label: bytes counted with the locale's grouping, the total in bytes
// up to 1024 and in whole kilobytes above. A byte that grows the bar is not
// counted, and nothing is counted while the bar's total is below 10.
TEST_F(CaptureWindow, ProgressLabel) {
    struct Case {
        QLocale::Language language;
        QLocale::Country country;
        int32_t announced;
        size_t bytes;
        const char* label;
    };
    const Case cases[] = {
        {QLocale::English, QLocale::UnitedStates, 1000, 2000, "1,999/2kb"},
        {QLocale::German, QLocale::Germany, 1000, 2000, "1.999/2kb"},
        {QLocale::English, QLocale::UnitedStates, 1023, 1023, "1,024/1024"},
        {QLocale::English, QLocale::UnitedStates, 1024, 1024, "1,025/1kb"},
        {QLocale::English, QLocale::UnitedStates, 20, 25, "25/31.5"},
        {QLocale::English, QLocale::UnitedStates, 5, 40, "1/6"}, // below 10: nothing counted
        {QLocale::English, QLocale::UnitedStates, 9, 9, "10/10"},
        {QLocale::English, QLocale::UnitedStates, 0, 500, "1/1"},
        {QLocale::English, QLocale::UnitedStates, 51199, 51199, "51,200/50kb"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.language, c.country));
        SCOPED_TRACE(c.label);
        auto w = capture(c.announced, std::string(c.bytes, 'x'));
        EXPECT_EQ(w->barCaption(), c.label);
        w->DestoryMe();
    }
}

TEST_F(CaptureWindow, AnUnannouncedCaptureShowsItsProgressAfterThreeSeconds) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto w = capture(0, "abc");
    EXPECT_FALSE(w->state().visible);
    clock.advance(3000);
    w->WriteCapture('d');
    EXPECT_FALSE(w->state().visible) << "not until more than three seconds have passed";
    clock.advance(1);
    w->WriteCapture('e');
    EXPECT_TRUE(w->state().visible);
    EXPECT_EQ(w->state().max, 100000);
    EXPECT_EQ(w->barCaption(), "2/97kb");
    w->EndCapture();
    EXPECT_FALSE(w->state().visible);
    auto left = captureFilesLeft();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(sheettest::readFile(tmpDir + "/" + left[0]), "abcde") << "no byte is lost";
    EXPECT_EQ(left[0].rfind("zel", 0), 0u);
    w->DestoryMe();
    EXPECT_TRUE(captureFilesLeft().empty());
}

// Any of five tags on the first line, in any case, makes a definition;
// an XML declaration alone does not.
TEST_F(CaptureWindow, TheFirstLineRecognisesAWorkbookDefinition) {
    struct Case {
        std::string data;
        bool definition;
    };
    const Case cases[] = {
        {"<Excel>\r\n<sheet/>", true},
        {"<?xml version=\"1.0\"?>\r\n<excel>", false},
        {"<XML>", true},
        {"x\t<Sheet name=a>", true},
        {"<CELL>", true},
        {"<MergeData>\n", true},
        {"plain\ttext\r\n<excel>", false},
        {"", false},
        {"<exce", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        auto w = capture(0, c.data);
        w->EndCapture();
        EXPECT_EQ(fs::path(w->FileName()).extension() == ".xml", c.definition) << w->FileName();
        EXPECT_EQ(sheettest::readFile(w->FileName()), c.data);
        w->DestoryMe();
    }
    EXPECT_TRUE(captureFilesLeft().empty());
}

TEST_F(CaptureWindow, APendingSaveIsCarriedOutOnceTheWorkbookExists) {
    auto w = capture(0, "5\t6\r\n");
    w->EndCapture();
    const std::string target = folder.file("saved.xlsx");
    w->SaveExcel(target);
    EXPECT_EQ(w->pendingAction(), 2);
    w->enableTimer1();
    clock.advance(100);
    runner->finishAll();
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(workbooksShown().size(), 1u);
    EXPECT_TRUE(opener->starts.empty()) << "saved, not shown";
    EXPECT_TRUE(notifier->notices.empty());
}

} // namespace

namespace {

// Runs the work at once and keeps its outcome back until deliver().
class HeldOutcomes : public zel::sheet::BackgroundRunner {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        work();
        held.push_back(std::move(done));
    }
    void stop() override { held.clear(); }
    void deliver() {
        for (auto& d : std::exchange(held, {}))
            d();
    }
    std::vector<std::function<void()>> held;
};

} // namespace

TEST_F(CaptureWindow, ADefinitionShowsItsProgressWhileTheWorkerReadsIt) {
    auto held = std::make_shared<HeldOutcomes>();
    zel::sheet::SheetServices s = services();
    s.runner = held;
    s.interpreter = [](const zel::sheet::DefinitionRequest& r) {
        r.progress->store(10); // part of the definition read
        return zel::sheet::DefinitionOutcome{true, {}, {}, {}};
    };
    auto w = zel::sheet::frmExcel::create(s);
    const std::string def = "<excel>\r\n<workbook>\r\n<sheet Name=A>\r\n";
    w->StartCapture(0);
    for (char c : def)
        w->WriteCapture(static_cast<uint8_t>(c));
    w->EndCapture();
    w->enableTimer1();
    clock.advance(100);
    ASSERT_EQ(held->held.size(), 1u);
    EXPECT_EQ(w->state().status, zel::sheet::frmExcel::kCreating);
    EXPECT_TRUE(w->state().visible);
    EXPECT_EQ(w->state().max, static_cast<double>(def.size()));
    EXPECT_EQ(w->state().value, 1);
    // The bar follows on the window's timer while the outcome is pending.
    clock.advance(zel::sheet::frmExcel::kDefinitionProgressMs);
    EXPECT_EQ(w->state().value, 10);
    held->deliver();
    EXPECT_FALSE(w->state().visible);
    w->DestoryMe();
}

// The capture file is gone before the spreadsheet program is started on the
// workbook made from it, whether or not that program can be started: the
// opener runs on its own and may look at the folder at once.
TEST_F(CaptureWindow, TheCaptureFileIsGoneBeforeTheOpenerStarts) {
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "opener started" : "opener not started");
        opener->failure = starts ? "" : "No such file or directory";
        std::vector<std::vector<std::string>> seen;
        opener->onStart = [&](const sheettest::RecordingOpener::Start&) {
            seen.push_back(captureFilesLeft());
        };
        auto w = capture(0, "Part\tCount\r\nBolt\t12\r\n");
        w->EndCapture();
        ASSERT_EQ(captureFilesLeft().size(), 1u);
        w->enableTimer1();
        w->DisplayExcel();
        clock.advance(zel::sheet::frmExcel::kTimer1Ms);
        runner->finishAll();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].empty()) << "left when the opener started: " << seen[0][0];
        EXPECT_TRUE(captureFilesLeft().empty());
        w->DestoryMe();
        opener->starts.clear();
    }
}

// A capture that never ends stops growing at the bound form spool files
// have (2 x 64 MiB): the user is told once, the rest is left out, and what
// came before becomes the workbook as usual. Here with a small bound.
TEST_F(CaptureWindow, ACaptureStopsAtItsBoundAndKeepsWhatCameBefore) {
    EXPECT_EQ(zel::sheet::frmExcel::kMaxCaptureBytes, int64_t(128) << 20);
    const std::string kept = "Part\tCount\r\nBolt\t12\r\n";
    auto w = zel::sheet::frmExcel::create(services());
    w->setCaptureLimit(static_cast<int64_t>(kept.size()));
    w->StartCapture(0);
    for (char c : kept + "Nut\t7\r\n" + std::string(1000, 'x'))
        w->WriteCapture(static_cast<uint8_t>(c));
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("the rest of it was left out"), std::string::npos)
        << notifier->notices[0];
    w->EndCapture();
    auto left = captureFilesLeft();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(sheettest::readFile(tmpDir + "/" + left[0]), kept);
    w->enableTimer1();
    w->DisplayExcel();
    clock.advance(zel::sheet::frmExcel::kTimer1Ms);
    runner->finishAll();
    ASSERT_EQ(opener->opened().size(), 1u) << "the workbook is made from what was kept";
    auto b2 = workbooktest::sheetXmlCell(opener->opened()[0], 1, "B2");
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2->value, "12");
    EXPECT_FALSE(workbooktest::sheetXmlCell(opener->opened()[0], 1, "A3"));
    EXPECT_EQ(notifier->notices.size(), 1u);
    EXPECT_TRUE(captureFilesLeft().empty());
    w->DestoryMe();
}
