// The print document: settings, the record file, definitions, the record
// store and its bounds.
#include "formprint/PrintPreview.h"

#include "shared/ZelError.h"
#include "shared/cFileIO.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace zel::formprint;

namespace {

class Document : public ::testing::Test {
protected:
    // Writes the bytes in binary mode so CR and LF reach the file unchanged; the unnamed stream is
    // flushed and closed at the end of its statement, before the path is returned.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Page indexes here count from 0, while Page() counts from 1, so records(2) is the page Page()
    // calls 3. at() throws std::out_of_range for a page that does not exist, so the test fails
    // instead of reading past the table.
    const std::vector<std::string>& records(int page = 0) {
        return module.document().pages.at(size_t(page)).records;
    }

    QTemporaryDir dir;
    modPrintPreview module;
    // Declared after module because members are built in declaration order and doc takes a
    // reference to module.
    PrintPreview doc{module};
};

TEST_F(Document, ANewObjectHasTheInitialSettings) {
    EXPECT_EQ(doc.PrintType(), 3);
    EXPECT_EQ(doc.ScaleMode(), 1);
    EXPECT_EQ(doc.PaperWidth(), 8.5f);
    EXPECT_EQ(doc.PaperHeight(), 11.0f);
    EXPECT_EQ(doc.PaperSize(), 1);
    EXPECT_EQ(doc.PaperBin(), 7);
    EXPECT_EQ(doc.Orientation(), 1);
    EXPECT_EQ(doc.Page(), 0);
    EXPECT_FALSE(module.document().toPrinter);

    // A second object resets the settings but not the pages.
    doc.PVInit();
    doc.PVNewPage();
    doc.PaperBin(3);
    doc.PrintType(1);
    // A second PrintPreview on the same module puts the bin, the type and the output flag back to
    // their initial values. The pages stay, because they belong to the module: PVInit gave page 1
    // and PVNewPage page 2.
    PrintPreview again(module);
    EXPECT_EQ(again.PaperBin(), 7);
    EXPECT_EQ(again.PrintType(), 3);
    EXPECT_FALSE(module.document().toPrinter);
    EXPECT_EQ(again.Page(), 2);
}

TEST_F(Document, PaperWidthOrHeightMakeThePaperUserDefined) {
    doc.PaperWidth(7.0f);
    EXPECT_EQ(doc.PaperSize(), 256);
    doc.PaperSize(1);
    doc.PaperHeight(9.0f);
    EXPECT_EQ(doc.PaperSize(), 256);
    EXPECT_EQ(doc.PaperHeight(), 9.0f);
}

TEST_F(Document, PrintTypeSwitchesTheOutputOnlyForKnownTypes) {
    struct Step {
        int16_t type;
        bool toPrinter;
    } steps[] = {{1, true}, {3, false}, {1, true}, {0, true}, {2, false}, {7, false}};
    for (const Step& s : steps) {
        doc.PrintType(s.type);
        EXPECT_EQ(doc.PrintType(), s.type);
        EXPECT_EQ(module.document().toPrinter, s.toPrinter) << "after " << s.type;
    }
}

TEST_F(Document, PaperSizeCodesSetThePaperAndUnknownCodesLeaveIt) {
    struct Row {
        int16_t code;
        float width, height;
    } rows[] = {
        {9, 8.2677f, 11.6929f},
        {1, 8.5f, 11},
        {25, 8.5f, 11}, // 24 to 26 are not in the table
        {4, 17, 11},
        {100, 17, 11},
        {5, 8.5f, 14}, // Legal, as the printer gets it
        {7, 7.5f, 10.5f},
        {13, 7.1654f, 10.1181f},
        {39, 17.875f, 11},
        {35, 6.9291f, 4.9213f},
        {41, 8.5f, 13},
    };
    // Unknown codes such as 25 and 100 are still returned by PaperSize(), but the width and height
    // stay as the row before left them. For example, 100 after 4 keeps 17 by 11. Floats are
    // compared within 0.0001 because the metric sizes are not exact in inches.
    for (const Row& r : rows) {
        doc.PaperSize(r.code);
        EXPECT_EQ(doc.PaperSize(), r.code);
        EXPECT_NEAR(doc.PaperWidth(), r.width, 0.0001) << "code " << r.code;
        EXPECT_NEAR(doc.PaperHeight(), r.height, 0.0001) << "code " << r.code;
    }
}

// PVInit makes one page and each PVNewPage adds one. Definitions go to the last, current page. A
// second PVInit drops the table back to a single page.
TEST_F(Document, InitAndNewPageCountPages) {
    doc.PVInit();
    EXPECT_EQ(doc.Page(), 1);
    doc.PVNewPage();
    doc.PVNewPage();
    EXPECT_EQ(doc.Page(), 3);
    ASSERT_EQ(module.document().pages.size(), 3u);
    doc.PVDefinition("TEXT");
    EXPECT_EQ(records(2), std::vector<std::string>{"TEXT"});
    EXPECT_TRUE(records(0).empty());
    doc.PVInit();
    EXPECT_EQ(doc.Page(), 1);
    EXPECT_EQ(module.document().pages.size(), 1u);
}

// The loop runs 32766 times, taking the count from 1 to 32767, the largest int16_t. One more page
// throws ZelError and leaves the count where it was.
TEST_F(Document, PageCountStopsAtSixteenBits) {
    doc.PVInit();
    for (int i = 1; i < 32767; ++i)
        doc.PVNewPage();
    EXPECT_EQ(doc.Page(), 32767);
    EXPECT_THROW(doc.PVNewPage(), zel::ZelError);
    EXPECT_EQ(doc.Page(), 32767);
}

// A CR counts as a line end only before LF or as the file's last byte; lone CRs are dropped inside
// the record. A last line without an end is still a record. An empty file gives no records, but a
// single LF gives one empty record. Group separators and bytes above 0x7F are kept.
TEST_F(Document, RecordFileLineEnds) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> records;
    } rows[] = {
        {"CR LF", "A\r\nB\r\nC\r\n", {"A", "B", "C"}},
        {"empty line", "A\r\n\r\nB\r\nC\r\n", {"A", "", "B", "C"}},
        {"LF only", "A\nB\nC\n", {"A", "B", "C"}},
        {"last line open", "A\r\nB\r\nC", {"A", "B", "C"}},
        {"CR only", "A\rB\rC\r", {"ABC"}},
        {"CR inside", "T\rE\r\nXT\n", {"TE", "XT"}},
        {"empty file", "", {}},
        {"one empty line", "\n", {""}},
        {"trailing empty line", "A\n\n", {"A", ""}},
        {"CR at the end only", "A\nB\r", {"A", "B"}},
        {"fields and high bytes", "TEXT\x1d\x31\x1d\xc4\xfd\r\n", {"TEXT\x1d\x31\x1d\xc4\xfd"}},
    };
    for (const Row& r : rows) {
        // PVInit for every row because reading adds to the current page; without it each row would
        // see the records of the rows before.
        doc.PVInit();
        doc.PVReadPrintFile(write("lines.txt", r.bytes));
        EXPECT_EQ(records(), r.records) << r.name;
    }
}

TEST_F(Document, RecordsAcrossReadBlocksArriveWhole) {
    // Records of varying length over several of the reader's blocks, so
    // that block ends fall inside records and between CR and LF.
    std::string bytes;
    std::vector<std::string> expected;
    // Records are added until the file reaches 300 KiB. Each record carries its own number plus 0
    // to 96 'x', so lengths vary and block ends fall at many different offsets.
    for (int i = 0; bytes.size() < 300 * 1024; ++i) {
        std::string rec = "TEXT\x1d" + std::to_string(i) + std::string(size_t(i % 97), 'x');
        expected.push_back(rec);
        bytes += rec + "\r\n";
    }
    doc.PVInit();
    doc.PVReadPrintFile(write("big.txt", bytes));
    EXPECT_EQ(records(), expected);
    // An empty notice shows that no bound was reached on the way.
    EXPECT_EQ(doc.notice(), "");
}

TEST_F(Document, RecordFileAddsToTheCurrentPage) {
    doc.PVInit();
    doc.PVDefinition("FONTNAME\x1d"
                     "Arial");
    // The file's records follow the definition already on the page; nothing is cleared first.
    doc.PVReadPrintFile(write("a.txt", "A\nB\n"));
    EXPECT_EQ(records(), (std::vector<std::string>{"FONTNAME\x1d"
                                                   "Arial",
                                                   "A", "B"}));
}

TEST_F(Document, MissingOrUnreadableFilesLeaveTheDocumentAndSayNothing) {
    doc.PVInit();
    doc.PVDefinition("KEEP");
    doc.PVReadPrintFile(dir.filePath("missing.txt").toStdString());
    doc.PVReadPrintFile(dir.path().toStdString()); // a folder
    // The empty name falls back to the library's folder, which is a folder and not a file, so
    // nothing is read.
    doc.PVReadPrintFile("");                       // the library's folder itself
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Under POSIX, opening a FIFO for reading without O_NONBLOCK blocks until a writer appears, so
    // a plain open would stop the test here.
    doc.PVReadPrintFile(fifo); // a pipe with no writer must not hang the reading
    EXPECT_EQ(records(), std::vector<std::string>{"KEEP"});
    EXPECT_EQ(doc.notice(), "");
}

TEST_F(Document, ABareNameIsReadFromTheLibrarysOwnFolder) {
    // The process id keeps the name apart from other test runs that share the library's folder.
    const std::string name = "formprint-records-" + std::to_string(::getpid()) + ".txt";
    const std::string own = zel::files::libraryFolder() + "/" + name;
    std::ofstream(own, std::ios::binary) << "FROM LIBRARY\n";
    // A file of the same name in the working folder is not the one read.
    const std::string here = std::string(QDir::currentPath().toStdString()) + "/" + name;
    // When the working folder is the library's folder, the second write would replace the first
    // file, so it is only written when the paths differ.
    const bool hereDiffers = here != own;
    if (hereDiffers)
        std::ofstream(here, std::ios::binary) << "FROM WORKING FOLDER\n";
    doc.PVInit();
    doc.PVReadPrintFile(name);
    // Both files are removed before the check, so they do not stay behind whatever the result.
    std::remove(own.c_str());
    if (hereDiffers)
        std::remove(here.c_str());
    EXPECT_EQ(records(), std::vector<std::string>{"FROM LIBRARY"});
}

TEST_F(Document, DefinitionsSetThePaperAndStoreOtherTexts) {
    // "office" differs from "Office" only in case, to show that printer names are matched
    // case-sensitively.
    std::vector<std::string> printers{"Office", "Label", "office"};
    // The printer is chosen once the print service has listed its printers,
    // when the form is printed: here at once after each name.
    auto printed = [&] {
        module.setCurrentPrinter(zel::formprint::modPrintPreview::chooseInstalled(
            module.currentPrinter(), module.takeWantedPrinters(), printers));
    };
    doc.PVInit();
    // Keys match in any case, and the value follows a 0xFD separator.
    doc.PVDefinition("orientation\xfd"
                     "2");
    EXPECT_EQ(doc.Orientation(), 2);
    doc.PVDefinition("PAGESIZE\xfd"
                     "9");
    EXPECT_EQ(doc.PaperSize(), 9);
    EXPECT_NEAR(doc.PaperWidth(), 8.2677, 0.0001);
    doc.PVDefinition("PAGEWIDTH\xfd"
                     "4.5");
    doc.PVDefinition("PageHeight\xfd"
                     "6.25");
    EXPECT_EQ(doc.PaperWidth(), 4.5f);
    EXPECT_EQ(doc.PaperHeight(), 6.25f);
    // The PaperWidth and PaperHeight properties switch the code to 256, but these definitions
    // leave it at 9.
    EXPECT_EQ(doc.PaperSize(), 9); // unlike the properties
    doc.PVDefinition("BIN\xfd"
                     "2.5");
    // 2.5 rounds to 2, not 3.
    EXPECT_EQ(doc.PaperBin(), 2); // half to even
    doc.PVDefinition("NEWPAGE");
    EXPECT_EQ(doc.Page(), 2);

    EXPECT_EQ(module.currentPrinter(), "");
    doc.PVDefinition("PRINTERNAME\xfd"
                     "Nowhere");
    printed();
    EXPECT_EQ(module.currentPrinter(), "");
    doc.PVDefinition("PRINTERNAME\xfd"
                     "Office");
    printed();
    EXPECT_EQ(module.currentPrinter(), "Office"); // case-sensitive
    doc.PVDefinition("PRINTERNAME\xfd"
                     "Nowhere");
    printed();
    EXPECT_EQ(module.currentPrinter(), "Office");
    // Several names before a print: the last installed one counts.
    doc.PVDefinition("PRINTERNAME\xfd"
                     "Label");
    doc.PVDefinition("PRINTERNAME\xfd"
                     "office");
    doc.PVDefinition("PRINTERNAME\xfd"
                     "Nowhere");
    EXPECT_EQ(module.currentPrinter(), "Office") << "nothing is chosen before the print";
    printed();
    // Of Label, office and Nowhere, the last name that is installed is office; Nowhere is skipped.
    EXPECT_EQ(module.currentPrinter(), "office");

    const std::string file = write("def.txt", "X\n");
    // FILE reads the named file into the current page, page 2. An unknown key such as LOGO is
    // stored as it came.
    doc.PVDefinition("FILE\xfd" + file);
    doc.PVDefinition("LOGO\xfd"
                     "a.bmp");
    EXPECT_EQ(records(1), (std::vector<std::string>{"X", "LOGO\xfd"
                                                         "a.bmp"}));
}

// A key without a value counts as a type mismatch. 40000 does not fit a 16-bit value and 1e40 does
// not fit a float, so both raise an overflow.
TEST_F(Document, DefinitionValuesThatAreNoNumbersRaise) {
    doc.PVInit();
    struct Row {
        const char* text;
        int error;
    } rows[] = {
        {"PAGEWIDTH\xfd"
         "wide",
         zel::kErrTypeMismatch},
        {"PAGEHEIGHT", zel::kErrTypeMismatch},
        {"BIN\xfd"
         "40000",
         zel::kErrOverflow},
        {"ORIENTATION\xfd"
         "x",
         zel::kErrTypeMismatch},
        {"PAGESIZE\xfd"
         "1e40",
         zel::kErrOverflow},
    };
    for (const Row& r : rows) {
        try {
            doc.PVDefinition(r.text);
            // Reached only if the definition did not throw.
            ADD_FAILURE() << r.text;
        } catch (const zel::ZelError& e) {
            EXPECT_EQ(e.number(), r.error) << r.text;
        }
    }
    // The failed definitions changed nothing: width and bin still have their initial values.
    EXPECT_EQ(doc.PaperWidth(), 8.5f);
    EXPECT_EQ(doc.PaperBin(), 7);
}

TEST_F(Document, StoreRecordJoinsValuesUpToTheFirstMissingOne) {
    doc.PVInit();
    // The missing second value ends the record, so "c" after it is dropped. Values are joined with
    // 0xFD, and numbers are written as 1440 and 0.5.
    module.StoreRecord("TEXT", {RecordValue("a"), std::nullopt, RecordValue("c")});
    module.StoreRecord("BOX", {RecordValue(1440), RecordValue(0.5), RecordValue("in:1")});
    EXPECT_EQ(records(), (std::vector<std::string>{"TEXT\xfd"
                                                   "a",
                                                   "BOX\xfd"
                                                   "1440\xfd"
                                                   "0.5\xfd"
                                                   "in:1"}));
    // Without a current page there is nowhere to store.
    modPrintPreview fresh;
    // A module with no PVInit has no current page, so storing throws.
    EXPECT_THROW(fresh.StoreRecord("TEXT"), zel::ZelError);
}

TEST_F(Document, BuildersWriteRecordsInTheRenderersFormat) {
    doc.PVInit();
    doc.PVCurrentX(1440);
    doc.PVFontName("Arial");
    doc.PVPrint("Total");
    doc.PVBox("in:1", "in:2", "in:3", "in:4");
    doc.PVBox("in:1", "in:2", "in:3", "in:4", RecordValue(4));
    doc.PVLine(0, 0, "in:7", "in:0.02");
    doc.PVCircle("in:4", "in:5", "in:1");
    doc.PVPrintPicture("logo.bmp", "in:1", "in:1", "", "");
    // Builders separate fields with 0x1D, unlike StoreRecord's 0xFD. PVPrint leaves six empty
    // fields before the text. PVBox adds a fifth field only when one is given. Empty picture
    // arguments still leave their separators.
    const std::vector<std::string> expected{
        "CurrentX\x1d"
        "1440",
        "FONTNAME\x1d"
        "Arial",
        "TEXT\x1d\x1d\x1d\x1d\x1d\x1d\x1dTotal",
        "BOX\x1din:1\x1din:2\x1din:3\x1din:4",
        "BOX\x1din:1\x1din:2\x1din:3\x1din:4\x1d"
        "4",
        "LINE\x1d"
        "0\x1d"
        "0\x1din:7\x1din:0.02",
        "CIRCLE\x1din:4\x1din:5\x1din:1",
        "BMP\x1dlogo.bmp\x1din:1\x1din:1\x1d\x1d",
    };
    EXPECT_EQ(records(), expected);
}

// The record bound: a page holds many more records than 16 bits count, and
// past the bound the reading stops with a notice for the user.
TEST_F(Document, RecordsPastTheBoundStopTheReadingWithANotice) {
    const size_t bound = modPrintPreview::kMaxRecordsPerPage;
    // The bound must be above 32767 so the test shows records are not counted in 16 bits.
    ASSERT_GT(bound, 32767u);
    std::string bytes;
    // Each record is two bytes, "x" and LF; reserving once avoids growing the string again and
    // again.
    bytes.reserve((bound + 10) * 2);
    for (size_t i = 0; i < bound + 10; ++i)
        bytes += "x\n";
    doc.PVInit();
    doc.PVReadPrintFile(write("many.txt", bytes));
    EXPECT_EQ(records().size(), bound);
    // The notice names the bound itself.
    EXPECT_NE(doc.notice().find(std::to_string(bound)), std::string::npos) << doc.notice();
    // A builder past the bound raises the overflow; the notice stays the first.
    const std::string first = doc.notice();
    // Once the bound is reached, a builder throws, but the first notice is not replaced.
    EXPECT_THROW(doc.PVPrint("more"), zel::ZelError);
    EXPECT_EQ(doc.notice(), first);
    // A new document starts without a notice.
    doc.PVInit();
    EXPECT_EQ(doc.notice(), "");
    doc.PVReadPrintFile(write("few.txt", "x\ny\n"));
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(Document, AnOverlongRecordStopsTheReadingWithANotice) {
    // One byte past the record bound. The reading stops at this record, so "B" after it is not
    // read either.
    const std::string longRecord(modPrintPreview::kMaxRecordBytes + 1, 'x');
    doc.PVInit();
    doc.PVReadPrintFile(write("long.txt", "A\n" + longRecord + "\nB\n"));
    EXPECT_EQ(records(), std::vector<std::string>{"A"});
    EXPECT_NE(doc.notice(), "");
    // A record of exactly the bound is taken.
    doc.PVInit();
    // substr(1) is exactly the bound; the CR LF after it does not count toward the record's
    // length.
    doc.PVReadPrintFile(write("edge.txt", longRecord.substr(1) + "\r\n"));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(doc.notice(), "");
}

TEST_F(Document, TheDocumentsBytesAreBounded) {
    doc.PVInit();
    const std::string big(modPrintPreview::kMaxRecordBytes, 'x');
    // Integer division gives how many records of the largest size fit the byte budget. The one
    // after them throws and sets the notice.
    const size_t fit = modPrintPreview::kMaxDocumentBytes / big.size();
    for (size_t i = 0; i < fit; ++i)
        module.StoreRecord(big);
    EXPECT_EQ(doc.notice(), "");
    EXPECT_THROW(module.StoreRecord(big), zel::ZelError);
    EXPECT_NE(doc.notice(), "");
    EXPECT_EQ(records().size(), fit);
    // Discarding the document frees its budget.
    doc.PVKillDoc();
    doc.PVInit();
    module.StoreRecord(big);
    EXPECT_EQ(records().size(), 1u);
}

// A discarded document is one empty page that is also the current one: the
// page count never names a page the table no longer holds.
TEST_F(Document, DiscardLeavesOneEmptyCurrentPage) {
    doc.PVInit();
    doc.PVNewPage();
    doc.PVDefinition("A");
    doc.PVKillDoc();
    // After the discard there is one empty page and it is the current one. The next definition
    // lands at index 0, and the next new page is page 2.
    EXPECT_EQ(doc.Page(), 1);
    ASSERT_EQ(module.document().pages.size(), 1u);
    EXPECT_TRUE(records().empty());
    doc.PVDefinition("B");
    EXPECT_EQ(records(0), std::vector<std::string>{"B"});
    doc.PVNewPage();
    EXPECT_EQ(doc.Page(), 2);
}

TEST_F(Document, TextHeightIsMeasuredInTwips) {
    const float one = doc.PVTextHeight("Total");
    // A point is 20 twips, so a 10-point line is 200 twips; the wide range allows for the font's
    // own line spacing.
    EXPECT_GT(one, 150.0f); // a 10-point line is more than 10 points high
    EXPECT_LT(one, 400.0f);
}

} // namespace
