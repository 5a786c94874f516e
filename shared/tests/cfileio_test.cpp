// The file class: names and folders, the open modes, reading byte ranges
// and lines (also UTF-16), writing at the cursor and the cut on close,
// temporary files, the lock between objects, file operations, and the
// private-profile members.
#include "shared/ZelError.h"
#include "shared/cFileIO.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zel::files::cFileIO;
using zel::files::libraryFolder;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class CFileIOTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.made());
        dir_ = folder_.path();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Every line InputLine gives until the end of the file, which must then
    // give "" with IsEOF true.
    static std::vector<std::string> lines(cFileIO& f) {
        std::vector<std::string> out;
        for (int guard = 0; !f.IsEOF() && guard < 100000; ++guard) {
            std::string line = "untouched";
            f.InputLine(line);
            EXPECT_EQ(f.ErrorNo, 0) << f.ErrorMsg;
            out.push_back(line);
        }
        std::string last = "untouched";
        f.InputLine(last);
        EXPECT_EQ(last, "");
        EXPECT_TRUE(f.IsEOF());
        return out;
    }
    std::vector<std::string> linesOf(const std::string& content) {
        writeAll(path("lines.txt"), content);
        cFileIO f;
        EXPECT_TRUE(f.OpenFile(path("lines.txt"), "R", ""));
        return lines(f);
    }

    zeltest::TempFolder folder_{"zelcfileio"};
    fs::path dir_;
};

std::string testProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

TEST_F(CFileIOTest, TheLibrarysOwnFolderIsTheFolderOfTheLoadedFile) {
    // Linked into this test program: the program's folder.
    EXPECT_EQ(libraryFolder(), testProgramFolder());
    cFileIO f;
    EXPECT_EQ(f.FullFileName(), testProgramFolder() + "/");
    EXPECT_EQ(f.FileName(), "");

    // A plug-in library keeps its own copy of the class, and that copy
    // finds the library's folder, not the program's.
    void* probe = ::dlopen(ZEL_CFILEIO_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << ::dlerror();
    using Folder = const char* (*)(const char*);
    auto localPath = reinterpret_cast<Folder>(::dlsym(probe, "zelCfileioProbeLocalPath"));
    ASSERT_NE(localPath, nullptr);
    const std::string probeFolder = fs::path(ZEL_CFILEIO_PROBE).parent_path().string();
    ASSERT_NE(probeFolder, testProgramFolder());
    EXPECT_EQ(std::string(localPath("PASTEL.DIB")), probeFolder + "/PASTEL.DIB");
    EXPECT_EQ(std::string(localPath("%AppPath%/forms/a.txt")), probeFolder + "/forms/a.txt");
    ::dlclose(probe);
}

TEST_F(CFileIOTest, NamesSplitAtTheLastSeparatorAndFoldersKeepTheirCase) {
    const std::string lib = libraryFolder();
    struct Case {
        std::string given;
        std::string folder; // FilePath
        std::string name;
        std::string noExt;
        std::string ext;
    } cases[] = {
        {"C:\\Data\\Sub/report.txt", "C:\\Data\\Sub/", "report.txt", "report", "txt"},
        {"C:\\Data\\Report.TXT", "C:\\Data\\", "Report.TXT", "Report", "TXT"},
        {"/Home/User/Mixed/a/b\\c.x", "/Home/User/Mixed/a/b\\", "c.x", "c", "x"},
        {"/srv/Data/", "/srv/Data/", "", "", ""},
        {"report.txt", lib + "/", "report.txt", "report", "txt"}, // a bare name
        {"archive.tar.gz", lib + "/", "archive.tar.gz", "archive.tar", "gz"},
        {"readme", lib + "/", "readme", "readme", ""},
        {"/x/.profile", "/x/", ".profile", "", "profile"},
        {"/x/name.", "/x/", "name.", "name", ""},
        {"%apppath%/Forms/a.txt", lib + "/Forms/", "a.txt", "a", "txt"},
        {"%APPPATH%\\a.txt", lib + "\\", "a.txt", "a", "txt"},
        {"%AppPath%/x/%aPPpath%/y", lib + "/x/" + lib + "/", "y", "y", ""},
        {"/a/%apppath%", "/a/", "%apppath%", "%apppath%", ""}, // only the folder is expanded
    };
    for (const Case& c : cases) {
        cFileIO f;
        f.FullFileName(c.given);
        EXPECT_EQ(f.FilePath(), c.folder) << c.given;
        EXPECT_EQ(f.FilePathShort(), c.folder) << c.given;
        EXPECT_EQ(f.FileName(), c.name) << c.given;
        EXPECT_EQ(f.FullFileName(), c.folder + c.name) << c.given;
        EXPECT_EQ(zel::files::localPathFor(c.given), c.folder + c.name) << c.given;
        EXPECT_EQ(f.FileNameNoExt(), c.noExt) << c.given;
        EXPECT_EQ(f.FileExt(), c.ext) << c.given;
    }

    cFileIO f;
    const struct {
        std::string set;
        std::string read;
    } folders[] = {
        {"/Tmp/Mixed", "/Tmp/Mixed/"},
        {"/Tmp/Mixed/", "/Tmp/Mixed/"},
        {"%APPPATH%/Sub", lib + "/Sub/"},
    };
    for (const auto& p : folders) {
        f.FilePath(p.set);
        EXPECT_EQ(f.FilePath(), p.read) << p.set;
    }
}

// The open modes, compared exactly: which create a missing file, which read,
// which write, and which cut the file at the cursor on close.
TEST_F(CFileIOTest, TheModeMatrix) {
    struct Mode {
        const char* mode;
        bool creates; // and writes, and cuts at the cursor on close
        bool reads;
    } modes[] = {
        {"RW", true, true}, {"WR", true, true},   {"", true, true},    {"W", true, false},
        {"R", false, true}, {"r", false, true},   {"rw", false, true}, {"w", false, true},
        {"A", false, true}, {"RW ", false, true},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::string("mode \"") + m.mode + "\"");
        const std::string missing = path("missing.txt");
        fs::remove(missing);
        cFileIO a;
        EXPECT_EQ(a.OpenFile(missing, m.mode, ""), m.creates);
        EXPECT_EQ(a.IsOpen(), m.creates);
        EXPECT_EQ(a.ErrorMsg, "");
        EXPECT_EQ(fs::exists(missing), m.creates);
        a.CloseFile();

        const std::string existing = path("existing.txt");
        writeAll(existing, "0123456789");
        cFileIO f;
        ASSERT_TRUE(f.OpenFile(existing, m.mode, ""));
        std::string got;
        f.ReadData(got, 0, 3, "");
        EXPECT_EQ(got, m.reads ? "012" : "");
        EXPECT_EQ(f.ErrorNo, m.reads ? 0 : 52) << f.ErrorMsg;
        f.WriteData("ab", 0, "");
        EXPECT_EQ(f.ErrorNo, m.creates ? 0 : 52) << f.ErrorMsg;
        f.CloseFile();
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(readAll(existing), m.creates ? "ab" : "0123456789");
    }
}

TEST_F(CFileIOTest, ReadDataClipsToTheFile) {
    writeAll(path("digits.txt"), "0123456789");
    cFileIO f;
    ASSERT_TRUE(f.OpenFile(path("digits.txt"), "R", ""));
    struct Step {
        int32_t cursorBefore; // -1: as the previous step left it
        int32_t offset;
        int32_t count;
        const char* option;
        std::string text;
        int32_t cursorAfter;
    } steps[] = {
        {-1, 0, 3, "", "012", 3},      {-1, -1, 2, "", "34", 5}, // -1 reads at the cursor
        {-1, 8, 5, "", "89", 10},                                // cut to the end of the file
        {-1, -1, 1, "", "", 10},                                 // at the end: nothing, no error
        {-1, 12, 1, "", "", 12},                                 // past the end
        {-1, -5, 2, "", "01", 2},                                // a negative offset reads from 0
        {-1, 4, 0, "", "456789", 10},                            // 0 reads to the end
        {-1, 4, -7, "", "456789", 10},                           // and so does a negative count
        {7, -1, 0, "", "789", 10},     {-3, -1, 2, "", "01", 2}, // a negative cursor reads from 0
        {-1, 0, 3, "X", "012", 3}, // the option acts on UTF-16 files only
    };
    for (const Step& s : steps) {
        if (s.cursorBefore != -1)
            f.SetCursorPos(s.cursorBefore);
        std::string got = "untouched";
        f.ReadData(got, s.offset, s.count, s.option);
        EXPECT_EQ(got, s.text) << s.offset << "," << s.count;
        EXPECT_EQ(f.CurrentPos(), s.cursorAfter) << s.offset << "," << s.count;
        EXPECT_EQ(f.ErrorNo, 0);
    }
    EXPECT_EQ(f.ReadAllData(), "0123456789");

    cFileIO closed;
    std::string got = "untouched";
    closed.ReadData(got, 0, 5, "");
    EXPECT_EQ(got, "");
    EXPECT_EQ(closed.ErrorMsg, "");
    EXPECT_EQ(closed.FileSize(), -1);
    EXPECT_TRUE(closed.IsEOF());
    closed.SetCursorPos(-2);
    EXPECT_FALSE(closed.IsEOF());
}

TEST_F(CFileIOTest, UTF16FilesReadPastTheirMark) {
    const std::string bom = "\xFF\xFE";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text; // ReadData from offset 0 to the end
        std::string hex;  // the same with option "x"
        std::vector<std::string> lines;
    } cases[] = {
        {"two units", bom + std::string("A\0B\0", 4), "AB", "4142", {"AB"}},
        {"an odd last byte", bom + "A", "A", "41", {"A"}},
        // At the mark IsEOF is still false: one empty line.
        {"only the mark", bom, "", "", {""}},
        {"both bytes of a unit, low first", bom + "AB", "AB", "4142", {"AB"}},
        {"a zero unit gives nothing", bom + std::string("A\0\0\0B\0", 6), "AB", "4142", {"AB"}},
        {"line ends",
         bom + std::string("o\0n\0\r\0\n\0t\0\n\0\r\0w\0", 16),
         "on\r\nt\n\rw",
         "6F6E0D0A740A0D77",
         {"on", "t", "", "w"}},
        {"a CR in a unit with a high byte ends no line",
         bom + std::string("a\0\r\x01"
                           "b\0",
                           6),
         "a\r\x01"
         "b",
         "610D0162",
         {"a\x01"
          "b"}},
        {"no mark: single bytes",
         std::string("A\0B", 3),
         std::string("A\0B", 3),
         std::string("A\0B", 3),
         {std::string("A\0B", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path("u.txt"), c.bytes);
        cFileIO f;
        ASSERT_TRUE(f.OpenFile(path("u.txt"), "R", ""));
        std::string got;
        f.ReadData(got, 0, 0, "");
        EXPECT_EQ(got, c.text);
        f.ReadData(got, 0, 0, "x");
        EXPECT_EQ(got, c.hex);
        f.Reset();
        EXPECT_EQ(lines(f), c.lines);
    }

    // Opening keeps the cursor on a marked file; reading from 0 skips the mark.
    writeAll(path("u.txt"), bom + std::string("A\0B\0C\0", 6));
    cFileIO f;
    f.SetCursorPos(4);
    ASSERT_TRUE(f.OpenFile(path("u.txt"), "R", ""));
    EXPECT_EQ(f.CurrentPos(), 4);
    std::string got;
    f.ReadData(got, -1, 0, "");
    EXPECT_EQ(got, "BC");
    f.ReadData(got, 0, 2, "");
    EXPECT_EQ(got, "A");
    EXPECT_EQ(f.CurrentPos(), 4);
}

// A line ends at its first line end of any kind; CR LF counts once.
TEST_F(CFileIOTest, InputLineEndsAtTheFirstLineEndOfAnyKind) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo\nthree", {"one", "two", "three"}},
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"a\rb\r\n\r\nc\n", {"a", "b", "", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\n\n", {"", ""}},
        {"\r\n\r\n", {"", ""}},
        {"\r\r\n", {"", ""}},
        {"x\r", {"x"}},
        {"last", {"last"}},
        {"", {}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOf(c.content), c.lines) << testing::PrintToString(c.content);
}

// Where the chunks the file is read in end makes no difference: line ends
// just before, on and after a chunk's last byte, and lines longer than a
// chunk.
TEST_F(CFileIOTest, InputLineIsTheSameAcrossItsReadChunks) {
    const int32_t chunk = cFileIO::kLineChunk;
    for (const char* end : {"\r\n", "\r", "\n"}) {
        for (int32_t pad = chunk - 2; pad <= chunk + 1; ++pad) {
            const std::string first(static_cast<size_t>(pad), 'x');
            EXPECT_EQ(linesOf(first + end + "next" + end + "last"),
                      (std::vector<std::string>{first, "next", "last"}))
                << testing::PrintToString(end) << " after " << pad;
        }
    }
    const std::string longLine(static_cast<size_t>(chunk) * 3 + 7, 'y');
    EXPECT_EQ(linesOf("a\n" + longLine + "\r\nb"), (std::vector<std::string>{"a", longLine, "b"}));

    // UTF-16: a CR LF pair whose CR is the last unit of a chunk.
    for (int32_t units = chunk / 2 - 2; units <= chunk / 2; ++units) {
        std::string bytes = "\xFF\xFE";
        for (int32_t i = 0; i < units; ++i)
            bytes += std::string("z\0", 2);
        bytes += std::string("\r\0\n\0q\0", 6);
        writeAll(path("u.txt"), bytes);
        cFileIO f;
        ASSERT_TRUE(f.OpenFile(path("u.txt"), "R", ""));
        EXPECT_EQ(lines(f), (std::vector<std::string>{std::string(units, 'z'), "q"})) << units;
    }
}

TEST_F(CFileIOTest, ClosingCutsAWrittenFileAtTheCursor) {
    struct Case {
        const char* mode;
        std::string firstLineEnd;
        size_t sizeAfter;
    } cases[] = {{"RW", "\n", 11}, {"RW", "\r\n", 12}, {"R", "\n", 1000}, {"R", "\r\n", 1000}};
    for (const Case& c : cases) {
        std::string content = "0123456789" + c.firstLineEnd;
        content += std::string(1000 - content.size(), 'z');
        writeAll(path("cut.txt"), content);
        cFileIO f;
        ASSERT_TRUE(f.OpenFile(path("cut.txt"), c.mode, ""));
        std::string line;
        f.InputLine(line);
        EXPECT_EQ(line, "0123456789");
        f.CloseFile();
        EXPECT_EQ(fs::file_size(path("cut.txt")), c.sizeAfter) << c.mode;
    }

    cFileIO f;
    ASSERT_TRUE(f.OpenFile(path("two.txt"), "RW", ""));
    f.WriteData("a", -1, "");
    f.WriteData("b", -1, "");
    f.CloseFile();
    EXPECT_EQ(readAll(path("two.txt")), "ab");
    ASSERT_TRUE(f.OpenFile(path("two.txt"), "RW", ""));
    f.WriteData("c", -1, "");
    f.WriteData("d", 0, ""); // rewrites from the start
    f.CloseFile();
    EXPECT_EQ(readAll(path("two.txt")), "d");
}

TEST_F(CFileIOTest, WriteDataForms) {
    const std::string big(100000, 'w'); // far beyond a 16-bit count
    struct Case {
        const char* name;
        std::string text;
        const char* option;
        std::string onDisk;
        int32_t errorNo;
    } cases[] = {
        {"plain", "L1\xFEL2", "", "L1\xFEL2", 0},
        {"A: byte 254 becomes CR LF", "L1\xFEL2\xFE", "A", "L1\r\nL2\r\n", 0},
        {"X: pairs of digits", "41617A", "X", "Aaz", 0},
        {"X: either case", "41617a00ff", "X", std::string("Aaz\0\xFF", 5), 0},
        {"X with A", "4142", "AX", "AB", 0},
        {"x in lower case is no option", "4142", "x", "4142", 0},
        {"X: an odd number of digits", "416", "X", "", 5},
        {"X: a digit that is not hexadecimal", "41G1", "X", "", 13},
        {"X: a sign is no digit", "+1", "X", "", 13},
        {"empty", "", "", "", 0},
        {"empty hexadecimal", "", "X", "", 0},
        {"any length", big, "", big, 0},
    };
    for (const Case& c : cases) {
        fs::remove(path("w.txt"));
        cFileIO f;
        ASSERT_TRUE(f.OpenFile(path("w.txt"), "RW", ""));
        f.WriteData(c.text, -1, c.option);
        EXPECT_EQ(f.ErrorNo, c.errorNo) << c.name << ": " << f.ErrorMsg;
        EXPECT_EQ(f.ErrorMsg.empty(), c.errorNo == 0) << c.name;
        if (c.errorNo != 0) {
            EXPECT_EQ(f.ErrorMsg.rfind("modMain.WriteData():", 0), 0u) << f.ErrorMsg;
        }
        EXPECT_EQ(f.CurrentPos(), static_cast<int32_t>(c.onDisk.size())) << c.name;
        f.CloseFile();
        EXPECT_EQ(readAll(path("w.txt")), c.onDisk) << c.name;
    }

    cFileIO f;
    ASSERT_TRUE(f.OpenFile(path("w.txt"), "RW", ""));
    f.PrintLine("first");
    f.PrintLine("");
    f.CloseFile();
    EXPECT_EQ(readAll(path("w.txt")), "first\r\n\r\n");

    // Nowhere to write: the error is recorded and nothing changes.
    ASSERT_TRUE(f.OpenFile(path("w.txt"), "R", ""));
    f.WriteData("zz", 0, "");
    EXPECT_EQ(f.ErrorNo, 52);
    f.CloseFile();
    f.WriteData("zz", 0, "");
    EXPECT_EQ(f.ErrorNo, 52);
    EXPECT_EQ(readAll(path("w.txt")), "first\r\n\r\n");

    // The cursor is a signed 32-bit offset: a write that would carry it past
    // that writes nothing.
    ASSERT_TRUE(f.OpenFile(path("w.txt"), "RW", ""));
    f.WriteData("x", INT32_MAX, "");
    EXPECT_EQ(f.ErrorNo, zel::kErrOverflow);
    EXPECT_EQ(f.FileSize(), 9);
    f.SetCursorPos(9);
    f.CloseFile();
}

// Writes one byte at a time collect in a buffer; every other use of the
// object sees them in the file.
TEST_F(CFileIOTest, BufferedWritesAreInTheFileForEveryOtherUse) {
    cFileIO f;
    ASSERT_TRUE(f.OpenFile(path("b.txt"), "RW", ""));
    for (char c : std::string("abc"))
        f.WriteData(std::string(1, c), -1, "");
    EXPECT_EQ(f.FileSize(), 3);
    EXPECT_TRUE(f.IsEOF());
    std::string got;
    f.ReadData(got, 0, 0, "");
    EXPECT_EQ(got, "abc");

    // A write elsewhere keeps the order of what went before.
    f.WriteData("d", -1, "");
    f.WriteData("X", 1, "");
    f.WriteData("e", 4, "");
    f.WriteData("f", -1, "");
    f.ReadData(got, 0, 0, "");
    EXPECT_EQ(got, "aXcdef");

    // More than the buffer holds, one byte per call.
    const size_t n = cFileIO::kWriteBuffer * 3 + 5;
    f.Reset();
    for (size_t i = 0; i < n; ++i)
        f.WriteData(std::string(1, static_cast<char>('a' + i % 26)), -1, "");
    f.CloseFile();
    const std::string content = readAll(path("b.txt"));
    ASSERT_EQ(content.size(), n);
    for (size_t i = 0; i < n; i += 4099)
        ASSERT_EQ(content[i], static_cast<char>('a' + i % 26)) << i;

    // Line input after writes on the same object.
    ASSERT_TRUE(f.OpenFile(path("c.txt"), "RW", ""));
    f.PrintLine("one");
    f.WriteData("two", -1, "");
    f.Reset();
    EXPECT_EQ(lines(f), (std::vector<std::string>{"one", "two"}));
    f.CloseFile();

    // Renaming and time stamps see everything written.
    ASSERT_TRUE(f.OpenFile(path("b.txt"), "RW", ""));
    f.WriteData("renamed", -1, "");
    EXPECT_TRUE(f.RenameFile("b2.txt"));
    EXPECT_EQ(readAll(path("b2.txt")), "renamed");
}

// Bytes that never reach the file are reported, by WriteData when it
// writes them and otherwise by the member that did (here CloseFile), and
// the cursor goes back to where they stop. The file size limit stands in
// for a full disk.
TEST_F(CFileIOTest, AFailedWriteIsRecordedAndTheCursorGoesBack) {
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    cFileIO f;
    ASSERT_TRUE(f.OpenFile(path("full.txt"), "RW", ""));
    for (int i = 0; i < 200; ++i)
        f.WriteData("x", -1, "");
    EXPECT_EQ(f.ErrorNo, 0) << "still in the buffer";
    f.CloseFile();
    EXPECT_EQ(f.ErrorNo, 57);
    EXPECT_EQ(f.ErrorMsg, "modMain.WriteData():Device I/O error");
    EXPECT_EQ(f.CurrentPos(), 100);

    ASSERT_TRUE(f.OpenFile(path("full.txt"), "RW", ""));
    f.WriteData(std::string(cFileIO::kWriteBuffer + 1, 'y'), 50, "");
    EXPECT_EQ(f.ErrorNo, 57) << "a write of a whole buffer reaches the file at once";
    EXPECT_EQ(f.CurrentPos(), 100);
    f.CloseFile();

    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readAll(path("full.txt")), std::string(50, 'x') + std::string(50, 'y'));
}

TEST_F(CFileIOTest, TemporaryFiles) {
    fs::create_directory(path("tmp"));
    ScopedEnv tmpdir("TMPDIR", path("tmp"));
    struct Case {
        const char* prefix;
        const char* expected;
    } cases[] = {{"", "zel"}, {"zel", "zel"}, {"xls", "xls"}, {"xlsdata", "xls"}, {"p", "p"}};
    std::set<std::string> names;
    for (const Case& c : cases) {
        cFileIO f;
        f.SetTempFileInfo(c.prefix);
        EXPECT_EQ(f.FilePath(), path("tmp") + "/") << c.prefix;
        const std::string name = f.FileName();
        EXPECT_EQ(name.rfind(c.expected, 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string(c.expected).size() + 6 + 4) << name;
        EXPECT_EQ(f.FileExt(), "TMP");
        EXPECT_TRUE(names.insert(name).second) << "a name given twice: " << name;
        struct stat st {};
        ASSERT_EQ(::stat(f.FullFileName().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_FALSE(f.IsOpen());
    }

    cFileIO f;
    f.SetCursorPos(17);
    ASSERT_TRUE(f.OpenTempFile("RW", "", ""));
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.CurrentPos(), 0);
    EXPECT_EQ(f.FileName().rfind("zel", 0), 0u);
    f.WriteData("spooled", -1, "");
    f.CloseFile();
    EXPECT_EQ(readAll(f.FullFileName()), "spooled");

    // Setting the extension renames the file on disk and closes it (cut at
    // the cursor, here its end).
    ASSERT_TRUE(f.OpenFile("", "RW", ""));
    EXPECT_EQ(f.ReadAllData(), "spooled");
    const std::string base = f.FileNameNoExt();
    f.FileExt("xml");
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.FileName(), base + ".xml");
    EXPECT_EQ(readAll(path("tmp/" + base + ".xml")), "spooled");
    EXPECT_FALSE(fs::exists(path("tmp/" + base + ".TMP")));

    // No temporary folder: nothing is named and opening fails.
    ScopedEnv gone("TMPDIR", path("no-such-folder"));
    cFileIO g;
    EXPECT_FALSE(g.OpenTempFile("RW", "", ""));
    EXPECT_EQ(g.ErrorMsg, "");
    EXPECT_FALSE(g.IsOpen());
}

TEST_F(CFileIOTest, ASecondOpenFailsWhileTheFileIsOpen) {
    writeAll(path("held.txt"), "held");
    fs::create_symlink(path("held.txt"), path("link.txt"));
    for (const char* first : {"RW", "W", "R"}) {
        cFileIO a;
        ASSERT_TRUE(a.OpenFile(path("held.txt"), first, ""));
        for (const char* second : {"RW", "W", "R"}) {
            for (const char* name : {"held.txt", "link.txt"}) {
                cFileIO b;
                EXPECT_FALSE(b.OpenFile(path(name), second, ""))
                    << first << " then " << second << " through " << name;
                EXPECT_EQ(b.ErrorMsg, "");
                EXPECT_FALSE(b.IsOpen());
            }
        }
        a.WriteData("kept", 0, "");
        a.CloseFile();
        cFileIO b;
        EXPECT_TRUE(b.OpenFile(path("held.txt"), "R", "")) << "after " << first << " closed";
    }
    EXPECT_EQ(readAll(path("held.txt")), "kept");
}

TEST_F(CFileIOTest, RenameMoveCopyDelete) {
    fs::create_directory(path("Out"));
    writeAll(path("a.txt"), "alpha");
    writeAll(path("taken.txt"), "taken");
    cFileIO f;
    ASSERT_TRUE(f.OpenFile(path("a.txt"), "RW", ""));
    f.SetCursorPos(5);

    // Never over an existing file.
    EXPECT_FALSE(f.RenameFile("taken.txt"));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(readAll(path("taken.txt")), "taken");
    EXPECT_TRUE(f.RenameFile("b.txt"));
    EXPECT_EQ(f.FileName(), "b.txt");
    EXPECT_EQ(readAll(path("b.txt")), "alpha");

    // Copies go into a folder, made when missing, over a file there.
    EXPECT_TRUE(f.CopyFile(path("Copies/Deeper")));
    EXPECT_EQ(readAll(path("Copies/Deeper/b.txt")), "alpha");
    writeAll(path("Out/b.txt"), "older");
    EXPECT_TRUE(f.CopyFile(path("Out") + "/"));
    EXPECT_EQ(readAll(path("Out/b.txt")), "alpha");
    EXPECT_EQ(f.FullFileName(), path("b.txt")) << "the object keeps its own file";

    // Moves never replace a file in the target folder.
    EXPECT_FALSE(f.MoveFile(path("Out")));
    EXPECT_EQ(f.FilePath(), dir_.string() + "/");
    fs::remove(path("Out/b.txt"));
    EXPECT_TRUE(f.MoveFile(path("Out")));
    EXPECT_EQ(f.FilePath(), path("Out") + "/");
    EXPECT_FALSE(fs::exists(path("b.txt")));
    EXPECT_EQ(readAll(path("Out/b.txt")), "alpha");

    f.DeleteFile();
    EXPECT_FALSE(fs::exists(path("Out/b.txt")));
    EXPECT_EQ(f.FileName(), "b.txt") << "name and folder remain";
    f.DeleteFile(); // the file is gone already: nothing to report
    EXPECT_EQ(f.ErrorMsg, "");
    EXPECT_FALSE(f.RenameFile("c.txt"));
    EXPECT_FALSE(f.MoveFile(path("Copies")));
    EXPECT_FALSE(f.CopyFile(path("Copies")));
}

// Runs a test step in another current folder and puts the old one back.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST_F(CFileIOTest, RecycleMovesToTheTrashOrDeletes) {
    fs::create_directory(path("cwd"));
    ScopedCwd cwd(path("cwd"));
    ScopedEnv home("HOME", dir_.string());
    writeAll(path("plain"), "");
    struct Case {
        const char* name;
        std::string dataHome;
        int32_t action;
        bool inTrash;
        bool stays;
    } cases[] = {
        {"to the trash, its folders made", path("share"), 1, true, false},
        {"to the trash again", path("share"), 1, true, false},
        {"no trash can be made: the file stays", path("plain/share"), 1, false, true},
        {"deleted for good", path("share"), 0, false, false},
        {"any other action deletes", path("share"), 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        fs::remove_all(path("share"));
        writeAll(path("keep.txt"), "recycled");
        cFileIO f;
        ASSERT_TRUE(f.OpenFile(path("keep.txt"), "RW", ""));
        f.SetCursorPos(8);
        f.Recycle(c.action, true);
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(fs::exists(path("keep.txt")), c.stays);
        EXPECT_EQ(readAll(path("share/Trash/files/keep.txt")), c.inTrash ? "recycled" : "");
        EXPECT_TRUE(fs::is_empty(path("cwd"))) << "nothing lands in the current folder";
        f.Recycle(c.action, false); // again: ends quietly
    }
}

TEST_F(CFileIOTest, ValidateDirectoryAndValidateFile) {
    cFileIO f;
    f.ValidateDirectory(path("One/Two/Three"));
    EXPECT_TRUE(fs::is_directory(path("One/Two/Three")));
    f.FilePath(path("Four/Five"));
    f.ValidateDirectory("");
    EXPECT_TRUE(fs::is_directory(path("Four/Five")));
    f.ValidateDirectory(path("One/Two/Three")); // already there: nothing happens

    f.ValidateFile(path("Four/new.txt"));
    EXPECT_TRUE(fs::exists(path("Four/new.txt")));
    EXPECT_EQ(fs::file_size(path("Four/new.txt")), 0u);
    EXPECT_EQ(f.FullFileName(), path("Four/new.txt")) << "it becomes the object's file";
    EXPECT_FALSE(f.IsOpen());

    writeAll(path("Four/old.txt"), "contents");
    f.ValidateFile(path("Four/old.txt"));
    EXPECT_EQ(readAll(path("Four/old.txt")), "contents");
    // A file that can only be written is not cut either.
    ::chmod(path("Four/old.txt").c_str(), 0200);
    if (::access(path("Four/old.txt").c_str(), R_OK) != 0) {
        f.ValidateFile(path("Four/old.txt"));
        EXPECT_EQ(f.CurrentPos(), 8);
        ::chmod(path("Four/old.txt").c_str(), 0600);
        EXPECT_EQ(readAll(path("Four/old.txt")), "contents");
    }
}

TEST_F(CFileIOTest, TimeStamps) {
    using namespace std::chrono;
    writeAll(path("t.txt"), "t");
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("t.txt").c_str(), times, 0), 0);
    const auto now = time_point_cast<seconds>(system_clock::now());

    cFileIO f;
    f.FullFileName(path("t.txt"));
    f.SetCursorPos(1);
    zel::files::FileTime created, accessed, modified;
    f.FileDateTime(created, accessed, modified);
    // Opening the file to read its stamps may itself touch the access time.
    EXPECT_TRUE(accessed.time_since_epoch() == seconds(1000000000) ||
                (accessed >= now - minutes(1) && accessed <= now + minutes(1)))
        << accessed.time_since_epoch().count();
    EXPECT_EQ(modified.time_since_epoch(), seconds(1200000000)); // to the second
    // The birth time where the file system keeps it, else the last write.
    EXPECT_TRUE(created == modified || (created >= now - minutes(1) && created <= now + minutes(1)))
        << created.time_since_epoch().count();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.CurrentPos(), 0) << "opened and closed again for the stamps";

    f.FullFileName(path("missing.txt"));
    f.FileDateTime(created, accessed, modified);
    for (auto t : {created, accessed, modified})
        EXPECT_EQ(t, zel::files::kZeroFileTime);
    EXPECT_EQ(zel::files::kZeroFileTime, time_point_cast<seconds>(sys_days{year{1601} / 1 / 1}));
}

// Missing files, folders, pipes, names too long, vanished files: every
// member returns normally, and a member that records errors records them.
TEST_F(CFileIOTest, BadInputIsRecordedNeverThrown) {
    fs::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const std::string tooLong = path(std::string(5000, 'n'));
    const struct {
        std::string name;
        bool creatable; // a write mode would create it
        bool exists;    // a folder or pipe: renamed, moved or deleted as files are
    } badNames[] = {{path("missing.txt"), true, false},
                    {path("folder"), false, true},
                    {path("pipe"), false, true},
                    {tooLong, false, false},
                    {path("missing/inside.txt"), false, false}};
    for (const auto& [name, creatable, exists] : badNames) {
        SCOPED_TRACE(name.substr(0, 80));
        cFileIO f;
        EXPECT_FALSE(f.OpenFile(name, "R", ""));
        if (!creatable) {
            for (const char* mode : {"RW", "W", ""})
                EXPECT_FALSE(f.OpenFile(name, mode, ""));
        }
        EXPECT_EQ(f.ErrorMsg, "");
        EXPECT_FALSE(f.IsOpen());
        std::string s = "untouched";
        f.ReadData(s, 0, 10, "");
        EXPECT_EQ(s, "");
        f.InputLine(s);
        EXPECT_EQ(s, "");
        EXPECT_EQ(f.ReadAllData(), "");
        f.WriteData("x", -1, "");
        EXPECT_EQ(f.ErrorNo, 52);
        f.PrintLine("x");
        EXPECT_EQ(f.ErrorNo, 52);
        EXPECT_EQ(f.FileSize(), -1);
        f.CloseFile();
        zel::files::FileTime c, a, m;
        f.FileDateTime(c, a, m);
        EXPECT_EQ(m, zel::files::kZeroFileTime);
        EXPECT_FALSE(f.CopyFile(path("elsewhere")));
        if (exists)
            continue;
        EXPECT_FALSE(f.RenameFile("other.txt"));
        EXPECT_FALSE(f.MoveFile(path("elsewhere")));
        f.Recycle(0, false);
        f.Recycle(1, false);
        f.DeleteFile();
    }
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    cFileIO f;
    f.ValidateFile(path("folder"));
    f.ValidateFile(tooLong);
    EXPECT_FALSE(f.IsOpen());

    // A file deleted while it is open is still read and written through the
    // object; closing and deleting it then report nothing.
    cFileIO v;
    ASSERT_TRUE(v.OpenFile(path("vanish.txt"), "RW", ""));
    v.WriteData("still here", -1, "");
    fs::remove(path("vanish.txt"));
    std::string got;
    v.ReadData(got, 0, 0, "");
    EXPECT_EQ(got, "still here");
    v.CloseFile();
    EXPECT_EQ(v.ErrorMsg, "");
    v.DeleteFile();
    EXPECT_EQ(v.ErrorMsg, "");

    // A write-only file cannot be read: the read records its error.
    cFileIO w;
    writeAll(path("wo.txt"), "secret\nline\n");
    ASSERT_TRUE(w.OpenFile(path("wo.txt"), "W", ""));
    w.InputLine(got);
    EXPECT_EQ(got, "");
    EXPECT_EQ(w.ErrorNo, 52);
    EXPECT_EQ(w.ErrorMsg, "InputLine():Bad file name or number");
    w.ReadData(got, 0, 0, "");
    EXPECT_EQ(w.ErrorMsg, "modMain.ReadData():Bad file name or number");
    std::string message = "x";
    int32_t number = 1;
    EXPECT_TRUE(w.ReadErrorHandler(message, number));
    EXPECT_EQ(message, w.ErrorMsg);
    EXPECT_EQ(number, 52);
    w.ErrorMsg.clear();
    EXPECT_FALSE(w.ReadErrorHandler(message, number));
    EXPECT_EQ(message, "");
    EXPECT_EQ(number, 0);
}

TEST_F(CFileIOTest, PrivateProfileMembers) {
    writeAll(path("p.ini"), "[Forms]\r\nFirst=1\r\nPaper = A4 \r\nEq=a=b=c\r\n"
                            "not a key\r\nfirst=again\r\n[Other]\r\nX=y\r\n");
    cFileIO f;
    f.FullFileName(path("p.ini"));
    struct Case {
        const char* section;
        zel::files::SectionTable rows;
    } cases[] = {
        {"forms", {{"First", "1"}, {"Paper", "A4"}, {"Eq", "a"}, {"first", "again"}}},
        {"Other", {{"X", "y"}}},
        {"Missing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.ReadINISection(c.section), c.rows) << c.section;

    std::string value = "untouched";
    f.ReadINI("Forms", "Paper", value, "Letter");
    EXPECT_EQ(value, "A4");
    f.ReadINI("Forms", "Missing", value, "Letter");
    EXPECT_EQ(value, "Letter");

    f.WriteIni("Forms", "Paper", "Legal");
    f.ReadINI("Forms", "Paper", value, "");
    EXPECT_EQ(value, "Legal");
    f.DeleteIni("Forms", "Paper");
    f.ReadINI("Forms", "Paper", value, "gone");
    EXPECT_EQ(value, "gone");
    f.DeleteIniAll("Other");
    EXPECT_TRUE(f.ReadINISection("Other").empty());
    EXPECT_EQ(readAll(path("p.ini")), "[Forms]\r\nFirst=1\r\nEq=a=b=c\r\n"
                                      "not a key\r\nfirst=again\r\n");

    // ReadINI makes sure the file exists, so a missing one reads as empty.
    cFileIO n;
    n.FullFileName(path("new.ini"));
    n.ReadINI("S", "K", value, "D");
    EXPECT_EQ(value, "D");
    EXPECT_TRUE(fs::exists(path("new.ini")));

    // A section never holds more than the 32767 characters its lines take.
    std::string big = "[Big]\n";
    for (int i = 0; i < 5000; ++i)
        big += "Key" + std::to_string(i) + "=value\n";
    writeAll(path("p.ini"), big);
    const zel::files::SectionTable rows = f.ReadINISection("Big");
    size_t used = 1;
    for (const auto& r : rows)
        used += r[0].size() + 1 + r[1].size() + 1;
    EXPECT_LE(used, 32767u);
    EXPECT_GT(used, 32767u - 20);
    EXPECT_EQ(rows.front()[0], "Key0");
}

TEST_F(CFileIOTest, PrivateProfileMembersRaiseWithTheirSources) {
    cFileIO f;
    f.FullFileName(path("missing.ini"));
    try {
        f.ReadINISection("Forms");
        FAIL() << "no error raised";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.description(), path("missing.ini") + " not Found");
        EXPECT_EQ(e.source(), "IniFile::ReadIni");
    }

    // A file where the folder should be: every edit fails.
    writeAll(path("plain"), "");
    f.FullFileName(path("plain/p.ini"));
    struct Edit {
        const char* source;
        std::function<void()> run;
    } edits[] = {
        {"IniFile::WriteIni", [&] { f.WriteIni("S", "K", "V"); }},
        {"IniFile::DeleteIni", [&] { f.DeleteIni("S", "K"); }},
        {"IniFile::DeleteIniAll", [&] { f.DeleteIniAll("S"); }},
    };
    for (const Edit& e : edits) {
        try {
            e.run();
            ADD_FAILURE() << e.source << ": no error raised";
        } catch (const zel::ZelError& err) {
            EXPECT_EQ(err.source(), e.source);
        }
    }
    // ReadINI of such a path gives no error and leaves the value.
    std::string value = "kept";
    EXPECT_NO_THROW(f.ReadINI("S", "K", value, "D"));
    EXPECT_EQ(value, "kept");
}

} // namespace
