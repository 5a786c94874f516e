// Host bytes through the program's real receive path (escape trees, the
// matcher, stream hand-over, NUL dropping) into the real spreadsheet
// plug-in, with doubles for the desktop opener, the notifier, the worker
// and the clock.
#include "host/core/ReceivePath.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"
#include "spreadsheet/WorkbookDefinition.h"
#include "spreadsheet/cExcel.h"
#include "spreadsheet/tests/SheetTestSupport.h"
#include "testsupport/ControlCharacters.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecordingParent.h"
#include "testsupport/ThroughCore.h"

#include <QLocale>

#include <filesystem>

namespace fs = std::filesystem;
using sheettest::filesIn;
using sheettest::readFile;
using sheettest::writeFile;

namespace {

// Capture on: from here the bytes go to the plug-in instead of the terminal, which the tests see
// as table.currentReceiver moving from 1 to 2. The escapes are delimited by 0x1F on both sides.
const std::string kOn = "\x1fXLSCAPON\x1f";
// Capture off: hands the stream back to the terminal (receiver 1). The capture file stays until a
// display processes it, or until OnClose or OnLogOut removes it.
const std::string kOff = "\x1fXLSCAPOFF\x1f";
// Display: asks for the finished capture to be shown. Nothing happens until Timer1's 100 ms pass
// and the worker finishes, which is why the tests call letItProcess after it.
const std::string kDis = "\x1fXLSDIS\x1f";

// A capture-on escape with an announced size. As the sizes test checks, a size that fits in a
// signed 32-bit int gives a progress maximum of size + 1 ("2048" gives 2049). Zero, or anything
// larger, counts as no size.
std::string sized(const std::string& digits) {
    return "\x1fXLSCAPON " + digits + "\x1f";
}
// The host path may use either slash and any letter case. It is mapped through the [Drives]
// section of term.ini, so "C:\DATA\book.xlsx" resolves to dataDir + "/Book.XLSX".
std::string openEscape(const std::string& hostPath) {
    return "\x1fXLSOPEN " + hostPath + "\x1f";
}

using FakeTerminal = zeltest::RecordingTerminal;

using HostServices = zeltest::ManualReceiveServices;

// Wires the real ReceivePath to two plug-ins: the terminal double is added first, then cExcel.
// Those are the receivers the tests assert as 1 and 2.
class ThroughCore : public sheettest::SheetFixture {
protected:
    // The order here is needed. The base SetUp provides folder, services(), the opener, the
    // notifier and the clock. term.ini must exist before RecordingParent is built from its path.
    // The escape trees are built only after both plug-ins and their receivers are in the table.
    void SetUp() override {
        SheetFixture::SetUp();
        dataDir = folder.file("drive-c/data");
        fs::create_directories(dataDir);
        writeFile(folder.file("term.ini"), "[Drives]\nC=" + folder.file("drive-c") + "\n");
        parent = zel::makeObject<zeltest::RecordingParent>(folder.file("term.ini"));
        terminal = zel::makeObject<FakeTerminal>();
        excel = zel::makeObject<zel::sheet::cExcel>(services());
        zel::IClientParent* p = parent.get();
        // SetClientParent takes the address of a pointer, so the local p must outlive the call.
        ASSERT_EQ(excel->SetClientParent(&p), zel::kOk);
        for (zel::IClientMain* m : {static_cast<zel::IClientMain*>(terminal.get()),
                                    static_cast<zel::IClientMain*>(excel.get())}) {
            int i = table.add(zel::ZelPtr<zel::IClientMain>(m));
            // Each table entry keeps the receiver its plug-in hands out; ReceivePath routes chunks
            // through it.
            m->get_ClientReceive(table.at(i).receiver.put());
        }
        EXPECT_TRUE(path.BuildEscTrees().empty());
        // Starts the escape matcher from a clean state before any host bytes arrive.
        path.ResetEscMatch(true);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the plug-in ends first, then the trees go,
        // and only then are the table's references released.
        excel->DestroyClass();
        path.DestroyEscTrees();
        table.releaseAll();
        SheetFixture::TearDown();
    }
    // One call is one received chunk. The paint test relies on this, since painting happens at
    // most once per chunk.
    void host(const std::string& bytes) { path.receiveChunk(bytes); }
    // Timer1's 100 ms, then the worker's part and its outcome.
    void letItProcess() {
        clock.advance(100);
        runner->finishAll();
    }
    // A capture of `data`, displayed and processed: the workbook shown.
    std::string captureAndShow(const std::string& data) {
        // Counting starts before the bytes are sent, so an empty return means this capture opened
        // nothing (for example when the opener failed). Otherwise the newest opened path is
        // returned.
        const size_t before = opener->starts.size();
        host(kOn + data + kOff + kDis);
        letItProcess();
        if (opener->starts.size() != before + 1)
            return {};
        return opener->opened().back();
    }

    std::string dataDir;
    zel::ZelPtr<zeltest::RecordingParent> parent;
    zel::PluginTable table;
    // hostServices drives its timers from the fixture's manual clock, so clock.advance stands in
    // for real time.
    HostServices hostServices{clock};
    // Declared after table and hostServices because members are built in declaration order and
    // path holds both.
    zel::ReceivePath path{table, hostServices};
    zel::ZelPtr<FakeTerminal> terminal;
    zel::ZelPtr<zel::sheet::cExcel> excel;
};

TEST_F(ThroughCore, ACaptureBecomesAWorkbookShownWithTheDataFromSheet1A1) {
    // The capture is split across two chunks, so the plug-in must keep the stream between calls.
    // "before" still reaches the terminal.
    host("before" + kOn + "Item\tQty\r\nBolt\t12\r\n");
    EXPECT_EQ(table.currentReceiver, 2);
    host("Nut\t3.5\r\n" + kOff + "after" + kDis);
    EXPECT_EQ(table.currentReceiver, 1);
    EXPECT_EQ(terminal->received, "beforeafter");
    // Ending the capture and asking for display only queue the work; the workbook appears after
    // letItProcess.
    EXPECT_TRUE(opener->starts.empty()) << "shown only once Timer1 has processed the file";

    letItProcess();
    ASSERT_EQ(opener->opened().size(), 1u);
    const std::string book = opener->opened()[0];
    EXPECT_EQ(fs::path(book).parent_path(), fs::path(bookDir));
    EXPECT_EQ(fs::path(book).filename(), "Capture 1.xlsx");

    auto a1 = workbooktest::sheetXmlCell(book, 1, "A1");
    ASSERT_TRUE(a1);
    // "Item" must be stored as text: neither a number type nor the empty type, which in sheet XML
    // also means a number.
    EXPECT_NE(a1->type, "n");
    EXPECT_NE(a1->type, "");
    auto b2 = workbooktest::sheetXmlCell(book, 1, "B2");
    ASSERT_TRUE(b2);
    EXPECT_TRUE(b2->type.empty() || b2->type == "n") << "a number, stored as one";
    EXPECT_EQ(b2->value, "12");

    // Processing removes the capture file, while the shown workbook stays in bookDir.
    EXPECT_TRUE(captureFilesLeft().empty()) << "the capture file goes once processed";
    workbooktest::TempFolder csv;
    // Each sheet is converted to CSV. The expected text shows tabs becoming commas and CR LF
    // becoming LF, so "3.5" survives as typed.
    auto sheets = workbooktest::ssconvertSheets(book, csv);
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(sheets[0], "Item,Qty\nBolt,12\nNut,3.5\n");
    EXPECT_TRUE(notifier->notices.empty());
}

// Captured fields are read as a spreadsheet program reads typed input:
// percentages, exponents, times and dates become numbers; host codes stay
// text.
TEST_F(ThroughCore, CapturedFieldsBecomeNumbersAsTypedInputDoes) {
    // Worked values: "2%" gives 0.02; "12:30" gives 12.5 / 24 = 0.5208…; "12/31/2004" gives date
    // serial 38352; "(5)" gives -5; "$5.00" gives 5; "00123" gives 123. "3/4", "1-2" and "1E" stay
    // inline strings.
    const std::string book = captureAndShow("2%\t1e3\t12:30\t12/31/2004\t(5)\t$5.00\r\n"
                                            "3/4\t1-2\t1E\t00123\r\n");
    ASSERT_FALSE(book.empty());
    struct {
        const char* ref;
        const char* type;
        const char* value;
    } cells[] = {
        {"A1", "", "0.02"},         {"B1", "", "1000"},         {"C1", "", "0.52083333333333337"},
        {"D1", "", "38352"},        {"E1", "", "-5"},           {"F1", "", "5"},
        {"A2", "inlineStr", "3/4"}, {"B2", "inlineStr", "1-2"}, {"C2", "inlineStr", "1E"},
        {"D2", "", "123"},
    };
    for (const auto& c : cells) {
        auto x = workbooktest::sheetXmlCell(book, 1, c.ref);
        ASSERT_TRUE(x) << c.ref;
        EXPECT_EQ(x->type, c.type) << c.ref;
        // Text cells are compared exactly. Numeric cells are compared as doubles, so the number of
        // digits written to the XML does not matter.
        if (*c.type)
            EXPECT_EQ(x->value, c.value) << c.ref;
        else
            EXPECT_DOUBLE_EQ(std::stod(x->value), std::stod(c.value)) << c.ref;
    }
}

TEST_F(ThroughCore, CaptureBytesOfEveryValueAreKeptAsTheyCame) {
    std::string data;
    for (int b = 1; b < 256; ++b)
        data += static_cast<char>(b);
    // Every byte from 1 to 255 is sent twice with a single NUL between them, inside one capture.
    host(kOn + data + std::string("\0", 1) + data + kOff);
    // With no display, the capture file is left behind and can be read back.
    auto left = captureFilesLeft();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(readFile(tmpDir + "/" + left[0]), data + data) << "only the NUL is dropped";
}

// A size is shown at once; none, or one beyond 32 bits, shows nothing for
// the first three seconds; the bytes are captured either way.
TEST_F(ThroughCore, AnnouncedSizesAndThoseThatCountAsNone) {
    // shownAtOnce is whether the progress window is visible right after the escape; max is its
    // progress maximum.
    struct Case {
        std::string escape;
        bool shownAtOnce;
        double max;
    };
    // "2147483647" is the largest signed 32-bit value and gives max 2147483648. "2147483648" and
    // the 20-digit value overflow it and behave like a bare capture-on, as does "0".
    const Case cases[] = {
        {kOn, false, 1},
        {sized("2048"), true, 2049},
        {sized("0"), false, 1},
        {sized("2147483647"), true, 2147483648.0},
        {sized("2147483648"), false, 1},
        {sized("99999999999999999999"), false, 1},
    };
    for (const Case& c : cases) {
        // The trace drops the two 0x1F delimiters so it prints cleanly.
        SCOPED_TRACE(c.escape.substr(1, c.escape.size() - 2));
        host(c.escape + "x\ty\r\n");
        auto w = excel->window(excel->currentPlace());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->state().visible, c.shownAtOnce);
        EXPECT_EQ(w->state().max, c.max);
        host(kOff);
        EXPECT_EQ(table.currentReceiver, 1);
        EXPECT_FALSE(w->state().visible) << "hidden at the end of the capture";
    }
    // None of these captures was displayed, so each of the six leaves its own file.
    EXPECT_EQ(captureFilesLeft().size(), std::size(cases)) << "every capture kept its bytes";
    // The "x\ty\r\n" of every case went into its capture; none of it reaches the terminal.
    EXPECT_EQ(terminal->received, "");
}

TEST_F(ThroughCore, ProgressAndStatusEscapesActOnTheCaptureOnly) {
    // The status text is kept exactly as sent, markup included. PROGADD 5000 sets max to 5001 and
    // shows the window at once.
    host(kOn + "\x1fXLSMSG Loading <b>orders</b>\x1f" + "\x1fXLSPROGADD 5000\x1f");
    auto w = excel->window(excel->currentPlace());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->state().status, "Loading <b>orders</b>");
    EXPECT_TRUE(w->state().visible);
    EXPECT_EQ(w->state().max, 5001);
    // An XLSMSG without text restores the default status. A PROGADD beyond 32 bits leaves the
    // maximum as it was.
    host("\x1fXLSMSG\x1f\x1fXLSPROGADD 99999999999\x1f");
    EXPECT_EQ(w->state().status, "Uploading Data...");
    EXPECT_EQ(w->state().max, 5001) << "a size beyond 32 bits is ignored";
    // After capture off, the same escape and the "!" after it reach the terminal byte for byte.
    host(kOff + "\x1fXLSMSG late\x1f!");
    EXPECT_EQ(terminal->received, "\x1fXLSMSG late\x1f!") << "outside a capture it is data";
}

// However many bytes a chunk brings, the window is painted once after it.
TEST_F(ThroughCore, TheWindowIsPaintedAtMostOncePerChunk) {
    // The announced size creates the single view whose paint log is checked.
    host(sized("100000"));
    ASSERT_EQ(views.size(), 1u);
    sheettest::RecordingView::Log& log = *views[0];
    for (int chunk = 0; chunk < 3; ++chunk) {
        // Each 5000-byte chunk should queue exactly one paint, which runPaints then carries out.
        host(std::string(5000, 'x'));
        EXPECT_EQ(log.due.size(), 1u);
        sheettest::runPaints(log);
    }
    EXPECT_EQ(log.painted, 3);
    ASSERT_TRUE(log.last);
    // After three chunks the bar reads 3 × 5000 + 1 = 15001 in the user's locale. 100000 / 1024 ≈
    // 97.7 is shown as "97kb".
    EXPECT_EQ(log.last->barText, QLocale().toString(15001).toStdString() + "/97kb");
}

TEST_F(ThroughCore, WithoutATemporaryFolderEachCaptureTellsTheUserOnce) {
    ::setenv("TMPDIR", folder.file("no-such-folder").c_str(), 1);
    host(kOn + std::string(3000, 'x') + kOff + "seen" + kOn + "more" + kOff);
    // One notice per capture, not per chunk or per byte, even for the 3000-byte one.
    EXPECT_EQ(notifier->notices.size(), 2u);
    for (const std::string& n : notifier->notices)
        EXPECT_NE(n.find("no-such-folder"), std::string::npos) << n;
    EXPECT_EQ(terminal->received, "seen") << "the stream is given back as usual";
    host(kDis);
    letItProcess();
    // No file was written, so displaying opens nothing and adds no notice.
    EXPECT_TRUE(opener->starts.empty());
    EXPECT_EQ(notifier->notices.size(), 2u) << "nothing more to say at display";
}

TEST_F(ThroughCore, DataBeyondTheLastColumnIsReportedWhatFitsIsShown) {
    std::string wide;
    // The fields are numbered 0 to 16384, which makes 16385 columns, one more than the 16384 a
    // sheet holds (A to XFD).
    for (int i = 0; i < 16385; ++i)
        wide += (i ? "\t" : "") + std::to_string(i);
    const std::string book = captureAndShow(wide + "\r\n");
    ASSERT_FALSE(book.empty());
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("16,384"), std::string::npos) << notifier->notices[0];
    auto last = workbooktest::sheetXmlCell(book, 1, "XFD1");
    ASSERT_TRUE(last);
    // The last column holds field number 16383; field 16384 is the one reported.
    EXPECT_EQ(last->value, "16383");
}

TEST_F(ThroughCore, AWorkbookDefinitionReachesTheInterpreter) {
    const std::string def = "<Excel>\r\n<Sheet name=\"A\"/>\r\n</Excel>\r\n";
    const std::string book = captureAndShow(def);
    ASSERT_EQ(definitions.size(), 1u);
    // The definition reaches the interpreter double byte for byte, CR LF included.
    EXPECT_EQ(definitions[0], def);
    EXPECT_EQ(fs::path(book).parent_path(), fs::path(bookDir));
    EXPECT_TRUE(captureFilesLeft().empty());
}

// The definition interpreter itself behind the plug-in.
class ThroughCoreWithDefinitions : public ThroughCore {
protected:
    void SetUp() override {
        // Set before the base SetUp, which constructs cExcel from services(), so the plug-in gets
        // the real interpreter instead of the recording double.
        interpreter = zel::sheet::interpretDefinition;
        ThroughCore::SetUp();
    }
};

// A definition whose workbook cannot be saved (more sheets than files the
// process may open) is told with the reason and leaves no file open; its
// capture stays where the notice says.
TEST_F(ThroughCoreWithDefinitions, AWorkbookThatCannotBeSavedKeepsItsCaptureAndIsTold) {
    std::string def = "<excel><workbook>\r\n";
    // 1100 sheets under a soft limit of 1024 open files, so saving cannot succeed.
    for (int k = 1; k <= 1100; ++k) {
        const std::string n = std::to_string(k);
        def += "<sheet Name=\"s" + n + "\"><cell Name=\"A1\">" + n + "</cell>\r\n";
    }
    def += "</excel>\r\n";
    // Counted before the run so the check after it proves the failed save closed every file it
    // opened.
    const size_t before = workbooktest::openDescriptors();
    {
        // The limit lasts only for this block. Processing runs inside it, and the limit is
        // restored before the checks.
        const workbooktest::SoftFileLimit limit(1024);
        ASSERT_TRUE(limit.set());
        host(kOn + def + kOff + kDis);
        letItProcess();
    }
    EXPECT_EQ(workbooktest::openDescriptors(), before);
    EXPECT_TRUE(opener->starts.empty());
    EXPECT_TRUE(workbooksShown().empty());
    const std::vector<std::string> kept = captureFilesLeft();
    ASSERT_EQ(kept.size(), 1u);
    const std::string capture = tmpDir + "/" + kept[0];
    // The capture file still holds exactly the definition that was sent, at the path the notice
    // gives.
    EXPECT_EQ(readFile(capture), def);
    ASSERT_EQ(notifier->notices.size(), 1u);
    const std::string& told = notifier->notices[0];
    for (const std::string& part :
         {std::string("The workbook could not be saved: "), std::string(" files open at once"),
          ". The captured data is kept in " + capture + "."})
        EXPECT_NE(told.find(part), std::string::npos) << told;
}

TEST_F(ThroughCore, XlsOpenTakesEachOfItsBranches) {
    // The four files cover the branches: .xlsx and .ods are opened as they are without being read,
    // .Xml goes to the interpreter, and .txt is read as tab-separated data. Extensions are matched
    // in any case.
    writeFile(dataDir + "/Book.XLSX", "not read, only shown");
    writeFile(dataDir + "/plan.ods", "shown as it is");
    writeFile(dataDir + "/def.Xml", "<excel/>\r\n");
    writeFile(dataDir + "/list.txt", "a\t1\r\n");
    // The host's path differs in case from the file on disk and still resolves.
    host(openEscape("C:\\DATA\\book.xlsx"));
    host(openEscape("c:/data/PLAN.ODS"));
    letItProcess();
    EXPECT_EQ(opener->opened(),
              (std::vector<std::string>{dataDir + "/Book.XLSX", dataDir + "/plan.ods"}));

    host(openEscape("C:\\data\\def.Xml"));
    letItProcess();
    EXPECT_EQ(definitions, std::vector<std::string>{"<excel/>\r\n"});

    host(openEscape("C:\\data\\list.txt"));
    letItProcess();
    ASSERT_EQ(opener->opened().size(), 4u);
    // The .txt becomes a new workbook, the fourth path opened; its "1" lands in B1.
    auto a1 = workbooktest::sheetXmlCell(opener->opened()[3], 1, "B1");
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->value, "1");

    EXPECT_EQ(filesIn(dataDir),
              (std::vector<std::string>{"Book.XLSX", "def.Xml", "list.txt", "plan.ods"}))
        << "opened files are never deleted";
    EXPECT_TRUE(notifier->notices.empty());
    EXPECT_EQ(terminal->received, "");
}

TEST_F(ThroughCore, XlsOpenRefusesWhatIsNotAMappedRegularFile) {
    // A folder named like a workbook, to test the regular-file rule.
    fs::create_directories(dataDir + "/folder.xls");
    const std::string refused[] = {
        "\\\\server\\share\\x.xls", // UNC
        "relative\\x.xls",          // no drive
        "C:\\data\\folder.xls",     // a folder
        "C:\\data\\missing.xls",    "C:\\..\\..\\etc\\passwd",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        notifier->notices.clear();
        // Each refused name gives one notice quoting the name as the host sent it, and the display
        // after it shows nothing.
        host(openEscape(name) + kDis);
        letItProcess();
        ASSERT_EQ(notifier->notices.size(), 1u);
        EXPECT_NE(notifier->notices[0].find(name), std::string::npos);
    }
    EXPECT_TRUE(opener->starts.empty());
}

// A file name from the host with what a terminal acts on (a screen clear,
// a title, a clipboard write) and a forged line: the notice quotes it twice
// (as the host named it and as it maps), each time in the session log's
// notation, and neither the notice nor the log holds a control character.
TEST_F(ThroughCore, AHostFileNameReachesTheNoticeWithoutAControlCharacter) {
    // The tail holds ESC sequences, BEL, CR, LF and the high byte 0x81.
    const std::string tail = "\x1b[2J\x1b]0;title from host\a\x1b]52;c;SGVsbG8=\a\r\n"
                             "FAKE LINE\rb\x81.xlsx";
    // Each such byte is written as its decimal value in angle brackets: ESC is <27>, BEL is <7>,
    // CR is <13>, LF is <10>, 0x81 is <129>.
    const std::string shown = "<27>[2J<27>]0;title from host<7><27>]52;c;SGVsbG8=<7><13><10>"
                              "FAKE LINE<13>b<129>.xlsx";
    host(openEscape("C:\\a" + tail));
    ASSERT_EQ(notifier->notices.size(), 1u);
    const std::string& n = notifier->notices[0];
    EXPECT_EQ(zeltest::controlCharacters(n), std::vector<int>{}) << n;
    EXPECT_NE(n.find("The file C:\\a" + shown + " cannot be opened: "), std::string::npos) << n;
    // Dropping "/data" (five characters) from dataDir leaves the drive-c folder, which is where
    // "C:\a…" maps.
    EXPECT_NE(n.find(dataDir.substr(0, dataDir.size() - 5) + "/a" + shown), std::string::npos) << n;
    // The same text goes to the session log, ended with CR LF.
    EXPECT_EQ(parent->log, n + "\r\n");
}

TEST_F(ThroughCore, FailingToStartTheSpreadsheetProgramTellsTheUserWhy) {
    // The opener fails as it starts, so the error comes back at once.
    opener->failure = "xdg-open: no such program";
    captureAndShow("a\tb\r\n");
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_EQ(notifier->notices[0], "Error Accessing Excel.  You may not have Excel loaded on "
                                    "your machine.\nError: xdg-open: no such program");
    EXPECT_EQ(workbooksShown().size(), 1u) << "the workbook is kept for the user";
}

// The opener starts and fails later (no program for the type): the user
// is told then, with the workbook's path, also when the window has been
// ended meanwhile.
TEST_F(ThroughCore, AnOpenerThatFailsLaterIsToldWithTheWorkbooksPath) {
    captureAndShow("a\tb\r\n");
    ASSERT_EQ(opener->starts.size(), 1u);
    // The start registers a callback for a later failure of the opened program.
    ASSERT_TRUE(opener->starts[0].failed) << "the opener is followed";
    EXPECT_TRUE(notifier->notices.empty());
    // The window is ended before the failure arrives; the notice must still be given.
    excel->OnClose();
    const std::string book = opener->opened()[0];
    // Reported as exit status 3, which the notice quotes.
    opener->starts[0].failed(zel::ProgramFailure{3, 0});
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_EQ(notifier->notices[0],
              "Error Accessing Excel.  You may not have Excel loaded on your machine.\nError: "
              "xdg-open could not open " +
                  book +
                  ": no program to open it was found (exit status 3). The file is kept "
                  "there; it can be opened from its folder.");
    EXPECT_TRUE(fs::exists(book));
}

TEST_F(ThroughCore, CaptureFilesGoAtCloseAndLogOutShownWorkbooksStay) {
    // Both ways of ending the plug-in are run through the same steps via a pointer to member.
    for (auto end : {&zel::sheet::cExcel::OnClose, &zel::sheet::cExcel::OnLogOut}) {
        captureAndShow("shown\r\n");
        // One capture is finished but never displayed, and one is left open at "half". That makes
        // two files besides the shown workbook.
        host(kOn + "waiting\r\n" + kOff + kOn + "half");
        EXPECT_EQ(captureFilesLeft().size(), 2u);
        (excel.get()->*end)();
        EXPECT_TRUE(captureFilesLeft().empty());
        // The trailing capture off ends the half capture, so the next round starts with the
        // terminal as receiver.
        host("x" + kOff); // the stream is still the plug-in's until its Capture Off
    }
    // One shown workbook per round survives both endings.
    EXPECT_EQ(workbooksShown().size(), 2u);
    EXPECT_EQ(notifier->notices.size(), 0u);
}

// Ending the windows while the worker still has a file: nothing is shown
// afterwards, the capture file goes, and the window is let go safely.
TEST_F(ThroughCore, AWindowEndedDuringItsProcessingIsLetGoLater) {
    host(kOn + "1\t2\r\n" + kOff + kDis);
    // After Timer1 the worker holds the file but has not finished.
    clock.advance(100);
    ASSERT_EQ(runner->waiting(), 1u);
    std::weak_ptr<zel::sheet::frmExcel> w = excel->window(excel->currentPlace());
    excel->OnClose();
    // The pending work keeps the window alive after OnClose.
    EXPECT_FALSE(w.expired()) << "the work under way holds it";
    EXPECT_TRUE(captureFilesLeft().empty());
    runner->finishAll();
    // Finishing the work releases the last reference, and nothing is opened for the ended window.
    EXPECT_TRUE(w.expired());
    EXPECT_TRUE(opener->starts.empty());
    EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(ThroughCore, DisplayingAgainShowsTheSameWorkbookWithoutProcessingAgain) {
    const std::string book = captureAndShow("7\r\n");
    ASSERT_FALSE(book.empty());
    host(kDis);
    letItProcess();
    host("\x1fXLSDIS cb\x1f");
    letItProcess();
    // Three opens of one path: the first display and the two later ones, one of them with an
    // argument after XLSDIS.
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{book, book, book}));
    EXPECT_EQ(workbooksShown().size(), 1u);
    EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(ThroughCore, ADisplayWhileTheFileIsBeingProcessedIsCarriedOutOnce) {
    host(kOn + "1\r\n" + kOff + kDis);
    clock.advance(100);
    // A display asked for while the worker has the file must not cause a second processing or a
    // second opening.
    host(kDis); // the worker has the file
    runner->finishAll();
    clock.advance(100);
    runner->finishAll();
    EXPECT_EQ(opener->starts.size(), 1u);
    EXPECT_EQ(workbooksShown().size(), 1u);
}

TEST_F(ThroughCore, PlacesAreUsedAgainOnceTheirCapturesAreShown) {
    // 100 captures, each shown, free their places, so the 101st capture finds one.
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE(captureAndShow(std::to_string(i) + "\r\n").empty()) << i;
    const std::string book = captureAndShow("the 101st\r\n");
    ASSERT_FALSE(book.empty());
    auto a1 = workbooktest::sheetXmlCell(book, 1, "A1");
    ASSERT_TRUE(a1);
    EXPECT_TRUE(notifier->notices.empty());
    EXPECT_EQ(workbooksShown().size(), 101u);
}

TEST_F(ThroughCore, WithAllPlacesBusyACaptureIsTakenFromTheStreamAndDropped) {
    for (int i = 0; i < 100; ++i)
        host(kOn + "kept\r\n" + kOff);
    ASSERT_TRUE(notifier->notices.empty());
    // The 101st capture is still taken out of the stream, so only "next" reaches the terminal; its
    // data is dropped with a notice naming the limit.
    host(kOn + "dropped\r\n" + kOff + "next");
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("100"), std::string::npos);
    EXPECT_EQ(terminal->received, "next");
    EXPECT_EQ(captureFilesLeft().size(), 100u);
    // The dropped capture has no window, so displaying it opens nothing.
    host(kDis); // no window: nothing happens
    letItProcess();
    EXPECT_TRUE(opener->starts.empty());
}

} // namespace
