// The print-job spooler: exact spool bytes under the form-feed rules, the
// output modes and what the user is told when a mode cannot print.
#include "shared/ZelError.h"
#include "slave/FileIO.h"
#include "slave/clsPrinter.h"
#include "slave/tests/SlaveTestSupport.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

using slavetest::fileExists;
using slavetest::readFile;

namespace {

class PrinterTest : public slavetest::SlaveFixture {
protected:
    // Builds a printer on the fixture's services whose notices go to the recording notifier; mode
    // 0, the default, sends raw bytes, as the form-feed rows show.
    std::unique_ptr<zel::slave::clsPrinter> makePrinter(int32_t mode = 0) {
        auto p = std::make_unique<zel::slave::clsPrinter>(
            services().printer, [this](const std::string& t) { notifier->show(t); });
        p->setIniFile(ini);
        p->setSpoolDataType(mode);
        return p;
    }
    // Writes one job and returns what reached the printer.
    std::string job(zel::slave::clsPrinter& p, const std::string& bytes) {
        for (char c : bytes)
            p.WriteSpool(static_cast<uint8_t>(c));
        // The jobs are counted before StopSpool, so the check sees that StopSpool added exactly
        // one.
        size_t before = spooler->jobs().size();
        p.StopSpool();
        EXPECT_EQ(spooler->jobs().size(), before + 1);
        // Returns an empty string when there is no job, so back() is never called on an empty
        // list.
        return spooler->jobs().empty() ? "" : spooler->jobs().back().bytes;
    }
};

TEST_F(PrinterTest, FormFeedRulesGiveExactSpoolBytes) {
    struct Row {
        const char* ffBefore; // nullptr: key missing
        const char* ffAfter;
        std::string in, out;
    };
    // The rows show the rules. FFBefore is on for "1", empty or "yes" and off for "0". It adds a
    // form feed first unless the first byte that counts already is one. FFAfter is on only for a
    // number such as "1" or " 1", not for "" or "yes". It adds one unless the last byte that
    // counts is a form feed; trailing CR, LF and NUL don't count. Leading NULs are dropped, so
    // "\0\0A\0B" spools as "A\0B", and with FFBefore "\0A" becomes "\fA".
    const Row rows[] = {
        {nullptr, nullptr, "AB", "AB"},
        {"0", "0", "AB", "AB"},
        {"1", nullptr, "AB", "\fAB"},
        {"", nullptr, "AB", "\fAB"},
        {"yes", nullptr, "AB", "\fAB"},
        {"1", nullptr, "\fAB", "\fAB"},
        {nullptr, nullptr, std::string("\0\0A\0B", 5), std::string("A\0B", 3)},
        {"1", nullptr, std::string("\0A", 2), "\fA"},
        {nullptr, "1", "AB", "AB\f"},
        {nullptr, "1", "AB\f", "AB\f"},
        {nullptr, "1", "AB\f\r\n", "AB\f\r\n"},
        {nullptr, "1", std::string("AB\f\0", 4), std::string("AB\f\0", 4)},
        {nullptr, "0", "AB", "AB"},
        {nullptr, "", "AB", "AB"},
        {nullptr, "yes", "AB", "AB"},
        {nullptr, " 1", "AB", "AB\f"},
        {"1", "1", "AB", "\fAB\f"},
        {"1", "1", "\f", "\f"},
    };
    for (const Row& r : rows) {
        // The trace names the input and both keys, so a failing row can be identified.
        SCOPED_TRACE(testing::PrintToString(r.in) +
                     " FFBefore=" + (r.ffBefore ? r.ffBefore : "(none)") +
                     " FFAfter=" + (r.ffAfter ? r.ffAfter : "(none)"));
        setPrinterKeys({{"FFBefore", r.ffBefore}, {"FFAfter", r.ffAfter}});
        auto p = makePrinter(); // a new spooler: no last byte carried over
        EXPECT_EQ(job(*p, r.in), r.out);
    }
}

// A file spooler that keeps the bound each job was given.
class BoundSpooler : public zel::platform::FilePrintSpooler {
public:
    using FilePrintSpooler::FilePrintSpooler;
    // Only records the bound; the base class's setBound is not called.
    void setBound(std::chrono::milliseconds bound) override { bounds.push_back(bound); }
    std::vector<std::chrono::milliseconds> bounds;
};

// PrintServerTimeout bounds each job in whole seconds; blanks around the
// number count for nothing (mended: a blank after it, kept by quotes, gave
// the default of 30 s).
TEST_F(PrinterTest, PrintServerTimeoutBoundsEachJob) {
    using namespace std::chrono_literals;
    // Blanks inside the quotes or after the number still give 12 s. A missing key, an empty value,
    // "0" or text that is not a number all fall back to 30 s.
    const struct {
        const char* value; // nullptr: key missing
        std::chrono::milliseconds bound;
    } rows[] = {
        {"12", 12s},    {"\"12 \"", 12s}, {"\"12\t\"", 12s}, {"12 ", 12s},
        {nullptr, 30s}, {"", 30s},        {"0", 30s},        {"twelve", 30s},
    };
    // One spooler is shared by every row, so the bounds pile up and each row checks only the last
    // one.
    auto bounds = std::make_shared<BoundSpooler>(jobsDir, std::vector<std::string>{"lab", "office"},
                                                 "office");
    zel::slave::PrinterServices s = services().printer;
    s.spooler = bounds;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(none)");
        setPrinterKeys({{"PrintServerTimeout", row.value}});
        // A fresh printer for each row reads the key again; its notices are thrown away.
        zel::slave::clsPrinter p(s, [](const std::string&) {});
        p.setIniFile(ini);
        p.WriteSpool('x');
        p.StopSpool();
        ASSERT_FALSE(bounds->bounds.empty());
        EXPECT_EQ(bounds->bounds.back(), row.bound);
    }
}

// A term.ini that cannot be read prints with the defaults, and why is
// recorded once, however many keys and jobs read it.
TEST_F(PrinterTest, AnUnreadableTermIniIsRecordedOnce) {
    // With a directory in place of the ini, every read fails with "Is a directory".
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);
    auto p = makePrinter();
    // Capturing across both jobs shows that the error line is printed once, not once per key or
    // per job.
    testing::internal::CaptureStderr();
    EXPECT_EQ(job(*p, "AB"), "AB");
    EXPECT_EQ(job(*p, "CD"), "CD");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "clsPrinter.readPrinterKey: error 57: " + ini + ": Is a directory\n");
    std::filesystem::remove(ini);
}

TEST_F(PrinterTest, LastByteCarriesOverToTheNextJob) {
    setPrinterKeys({{"FFAfter", "1"}});
    auto p = makePrinter();
    // This job ends in a form feed, so FFAfter adds nothing.
    EXPECT_EQ(job(*p, "page\f"), "page\f");
    // The CR LF of the second job doesn't count, and the form feed carried over from the first job
    // still does, so again nothing is added.
    EXPECT_EQ(job(*p, "\r\n"), "\r\n") << "the last byte that counts is still the form feed";
    setPrinterKeys({{"FFAfter", "0"}});
    // With FFAfter off, "x" becomes the last byte that counts, and it carries into the next job.
    EXPECT_EQ(job(*p, "x"), "x");
    setPrinterKeys({{"FFAfter", "1"}});
    // The next job has only CR LF, so the carried "x" decides, and a form feed is added.
    EXPECT_EQ(job(*p, "\r\n"), "\r\n\f") << "now the last byte that counts is x";
}

TEST_F(PrinterTest, FormFeedSettingsAreReadAtEachJobStartAndEnd) {
    auto p = makePrinter();
    // The first byte opens the job while FFBefore is still missing, so no leading form feed is
    // added; FFAfter is read only when the job stops.
    p->WriteSpool('a');
    setPrinterKeys({{"FFBefore", "1"}, {"FFAfter", "1"}});
    EXPECT_EQ(job(*p, "b"), "ab\f") << "FFBefore was read when the job opened";
    // The next job opens after the keys changed and gets both form feeds.
    EXPECT_EQ(job(*p, "c"), "\fc\f");
}

TEST_F(PrinterTest, BlockBoundariesAndEveryByteValueReachTheRawJob) {
    // The lengths sit just under, at and just over 16384; 70000 is four full blocks of 16384 plus
    // 4464 bytes.
    for (size_t length : {size_t{16383}, size_t{16384}, size_t{16385}, size_t{70000}}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>((i + 1) % 256);
        auto p = makePrinter();
        EXPECT_EQ(job(*p, bytes), bytes) << length;
    }
}

TEST_F(PrinterTest, PrinterNameFallsBackToTheDefault) {
    auto p = makePrinter();
    // With no name set, the name is the spooler's default, "office".
    EXPECT_EQ(p->PrinterName(), "office");
    EXPECT_EQ(p->GetDefaultPrinter(), "office");
    p->setPrinterName("lab");
    EXPECT_EQ(p->PrinterName(), "lab");
}

TEST_F(PrinterTest, KillSpoolDiscardsTheJob) {
    auto p = makePrinter();
    p->WriteSpool('k');
    // The spool file exists as soon as the first byte is written.
    std::string file = p->spoolFileName();
    EXPECT_TRUE(fileExists(file));
    p->KillSpool();
    EXPECT_FALSE(p->SpoolOpen());
    EXPECT_FALSE(fileExists(file));
    // StopSpool after KillSpool has nothing to send.
    p->StopSpool();
    EXPECT_TRUE(spooler->jobs().empty());
}

// The pages go to the default printer as a PDF made beside the spool file;
// the printer named for raw jobs gets nothing.
TEST_F(PrinterTest, RenderedModeFeedsEveryBytePrintsThePdfAndSendsNoRawJob) {
    auto p = makePrinter(1);
    // "lab" is named only to show that the rendered PDF ignores it.
    p->setPrinterName("lab");
    std::string bytes = "\x1b&l6D line\r\n\f";
    for (char c : bytes)
        p->WriteSpool(static_cast<uint8_t>(c));
    std::string file = p->spoolFileName();
    p->StopSpool();
    // The renderer gets every byte, escape and form feed included, between start and end.
    EXPECT_EQ(rendered, "<start>" + bytes + "<end>");
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].format, "pdf");
    EXPECT_EQ(spooler->jobs()[0].printer, "office");
    EXPECT_EQ(spooler->jobs()[0].bytes, "%PDF-rendered\n" + bytes);
    // The PDF's path is the spool file's path plus ".pdf".
    EXPECT_EQ(readFile(file + ".pdf"), "%PDF-rendered\n" + bytes);
    EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(PrinterTest, ModesWithoutTheirLibraryTellTheUserAndKeepTheJob) {
    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        auto s = services().printer;
        // Factories that return null make each of modes 1 to 3 unable to print; each mode must
        // give one "not available" notice naming the file, keep the spool file, send no job and
        // close the spool.
        s.makeRenderer = [] { return std::unique_ptr<zel::slave::ITextPageRenderer>(); };
        s.makeConverter = [] { return std::unique_ptr<zel::slave::IPclToPdf>(); };
        notifier->notices.clear();
        zel::slave::clsPrinter p(s, [this](const std::string& t) { notifier->show(t); });
        p.setIniFile(ini);
        p.setSpoolDataType(mode);
        p.WriteSpool('Q');
        std::string file = p.spoolFileName();
        p.StopSpool();
        ASSERT_EQ(notifier->notices.size(), 1u);
        EXPECT_NE(notifier->notices[0].find("not available"), std::string::npos);
        EXPECT_NE(notifier->notices[0].find(file), std::string::npos);
        EXPECT_EQ(readFile(file), "Q");
        EXPECT_TRUE(spooler->jobs().empty());
        EXPECT_FALSE(p.SpoolOpen());
    }
}

TEST_F(PrinterTest, RendererFailureIsToldWithTheKeptFile) {
    class Failing : public zel::slave::ITextPageRenderer {
    public:
        void StartRender(const std::string&) override {}
        // Throws on the byte, so the notice must carry the error's text.
        void RenderByte(uint8_t) override { throw zel::ZelError(6, "Overflow", "clsPrinter"); }
        void EndRender() override {}
    };
    auto s = services().printer;
    s.makeRenderer = [] { return std::make_unique<Failing>(); };
    zel::slave::clsPrinter p(s, [this](const std::string& t) { notifier->show(t); });
    p.setSpoolDataType(1);
    p.WriteSpool('x');
    std::string file = p.spoolFileName();
    p.StopSpool();
    EXPECT_FALSE(p.SpoolOpen()) << "the job is over even though its output failed";
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("Overflow"), std::string::npos);
    EXPECT_NE(notifier->notices[0].find(file), std::string::npos);
}

TEST_F(PrinterTest, PdfModesPrintOrOpenThePdfBesideTheSpoolFile) {
    auto printed = makePrinter(2);
    printed->setPrinterName("lab"); // not used: the PDF goes to the default printer
    printed->WriteSpool('P');
    std::string file = printed->spoolFileName();
    printed->StopSpool();
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].format, "pdf");
    EXPECT_EQ(spooler->jobs()[0].printer, "office");
    // The fake converter's output is printed, and the spool file is kept beside the PDF.
    EXPECT_EQ(spooler->jobs()[0].bytes, "%PDF-fake\nP");
    EXPECT_TRUE(fileExists(file + ".pdf"));
    EXPECT_TRUE(fileExists(file));

    auto shown = makePrinter(3);
    shown->WriteSpool('O');
    file = shown->spoolFileName();
    shown->StopSpool();
    // Mode 3 opens the PDF instead of printing, so the count stays at the one job of the mode-2
    // printer.
    EXPECT_EQ(spooler->jobs().size(), 1u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], file + ".pdf");
    EXPECT_EQ(readFile(opened[0]), "%PDF-fake\nO");
    EXPECT_TRUE(notifier->notices.empty());
}

// The viewer of an opened PDF fails after the desktop's opener started:
// the user is told then, with the PDF's path.
TEST_F(PrinterTest, AViewerThatFailsLaterIsToldWithThePdfsPath) {
    auto shown = makePrinter(3);
    shown->WriteSpool('O');
    const std::string pdf = shown->spoolFileName() + ".pdf";
    shown->StopSpool();
    ASSERT_EQ(opened, std::vector<std::string>{pdf});
    // Mode 3 uses startFollowed, which stores the failure callback in openerFailures.
    ASSERT_EQ(openerFailures.size(), 1u) << "the opener is followed";
    EXPECT_TRUE(notifier->notices.empty());
    // Calling the stored callback acts as the viewer failing later; exit status 3 gives the "no
    // program" wording.
    openerFailures[0](zel::ProgramFailure{3, 0});
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_EQ(notifier->notices[0], "xdg-open could not open " + pdf +
                                        ": no program to open it was found (exit status 3). The "
                                        "file is kept there; it can be opened from its folder.");
    EXPECT_TRUE(fileExists(pdf));
}

TEST_F(PrinterTest, ConverterStatusIsShownAsANumber) {
    // Set before the printer is made, since the converter reads the status when it is built.
    converterStatus = 2;
    auto p = makePrinter(2);
    p->WriteSpool('E');
    p->StopSpool();
    ASSERT_EQ(notifier->notices.size(), 1u);
    // The status appears as a plain number, and a failed conversion neither prints nor opens
    // anything.
    EXPECT_EQ(notifier->notices[0], "PCL to PDF conversion error: 2");
    EXPECT_TRUE(spooler->jobs().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(PrinterTest, SpoolFolderThatCannotBeUsedIsToldOnce) {
    auto s = services().printer;
    // The spool folder does not exist, so no spool file can be created.
    s.tempFolder = folder + "/missing";
    zel::slave::clsPrinter p(s, [this](const std::string& t) { notifier->show(t); });
    for (char c : std::string("lost"))
        p.WriteSpool(static_cast<uint8_t>(c));
    // Four failed bytes give a single notice.
    EXPECT_FALSE(p.SpoolOpen());
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find(folder + "/missing"), std::string::npos);
    // Once the folder exists, the next byte opens the spool.
    std::filesystem::create_directory(folder + "/missing");
    p.WriteSpool('k');
    EXPECT_TRUE(p.SpoolOpen()) << "each further byte tries again";
}

// A full disk in the middle of a job. Once a write has failed, nothing more
// goes into the spool file, even when there is room again (a job with a gap
// in it would print wrong); the part that was written is printed and the
// notice says so. The disk is a file-size limit in a child process.
TEST_F(PrinterTest, FullDiskStopsTheSpoolFileAndPrintsWhatWasWritten) {
    // The file-size limit of 100000 bytes is reached partway through the first 150000 bytes; the
    // 300000-byte job is three times the limit.
    constexpr rlim_t kLimit = 100000;
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + (i * 7) % 26);
    // Runs in a death-test child, so the limit and the ignored signal stay out of the test
    // process; the results come back through the exit code and standard error, not through EXPECT.
    auto child = [&] {
        std::string problems;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok)
                problems += what + "\n";
        };
        // With SIGXFSZ ignored, going past the limit makes the write fail with "File too large"
        // instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is set, with the hard limit unbounded, so the child can lift it
        // later.
        rlimit lim{kLimit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto p = makePrinter();
        for (size_t i = 0; i < 150000; ++i) // a block write crosses the limit
            p->WriteSpool(static_cast<uint8_t>(data[i]));
        lim.rlim_cur = RLIM_INFINITY; // room again
        ::setrlimit(RLIMIT_FSIZE, &lim);
        for (size_t i = 150000; i < data.size(); ++i)
            p->WriteSpool(static_cast<uint8_t>(data[i]));
        const std::string file = p->spoolFileName();
        p->StopSpool();
        const std::string kept = readFile(file);
        // The file holds exactly the limit's worth of bytes, the first bytes of the job, even
        // though more bytes came after the limit was lifted.
        check(kept.size() == kLimit, "spool file of " + std::to_string(kept.size()) + " bytes");
        check(kept == data.substr(0, kept.size()), "spool file is not the job's first bytes");
        check(spooler->jobs().size() == 1 && spooler->jobs()[0].bytes == kept,
              "the written part was not printed");
        check(notifier->notices.size() == 1, "not one notice");
        if (notifier->notices.size() == 1) {
            const std::string& n = notifier->notices[0];
            check(n.find(file) != std::string::npos, "notice without the file: " + n);
            check(n.find("File too large") != std::string::npos, "no reason: " + n);
            check(n.find("the part that was written is printed") != std::string::npos,
                  "does not say what is printed: " + n);
        }
        std::fputs(problems.c_str(), stderr);
        // _Exit ends the child at once, with 0 only if every check passed.
        std::_Exit(problems.empty() ? 0 : 1);
    };
    // The empty pattern accepts any output; the child's problems appear in it when the exit code
    // is not 0.
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(SlaveFileIO, SlotsAreReusedAndBadSlotsKeepAnError) {
    zeltest::TempFolder folder("zelfileio", "/tmp");
    ASSERT_TRUE(folder.made());
    std::string dir = folder.path();
    // Slots start at 1, and the next open takes the next slot.
    int16_t a = zel::slave::FileIO::OpenFile(dir + "/a", "RW");
    int16_t b = zel::slave::FileIO::OpenFile(dir + "/b", "RW");
    ASSERT_GE(a, 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_TRUE(zel::slave::FileIO::CloseFile(a));
    // A closed slot is handed out again, the lowest one first.
    EXPECT_EQ(zel::slave::FileIO::OpenFile(dir + "/c", "W"), a) << "the lowest free slot";
    zel::slave::FileIO::PrintLine(b, 'z', "");
    EXPECT_EQ(zel::slave::FileIO::LastErrorNumber(), 0);
    // A bad slot sets kErrBadFileNumber and a message naming the call and the slot.
    zel::slave::FileIO::PrintLine(-1, 'z', "");
    EXPECT_EQ(zel::slave::FileIO::LastErrorNumber(), zel::slave::FileIO::kErrBadFileNumber);
    EXPECT_EQ(zel::slave::FileIO::LastError(), "modMain.PrintLine(-1):Bad File Number");
    EXPECT_TRUE(zel::slave::FileIO::CloseFile(b));
    EXPECT_TRUE(zel::slave::FileIO::CloseFile(a));
    // Closing a slot that is already closed returns false.
    EXPECT_FALSE(zel::slave::FileIO::CloseFile(a));
    // File b holds only the "z" written through its slot.
    EXPECT_EQ(readFile(dir + "/b"), "z");
    // A path in a missing folder gives -1, and the error names the call and the path.
    EXPECT_EQ(zel::slave::FileIO::OpenFile(dir + "/none/x", "RW"), -1);
    EXPECT_NE(zel::slave::FileIO::LastError().find("modMain.OpenFile(" + dir + "/none/x):"),
              std::string::npos);
}

} // namespace
