#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Whether AddressSanitizer is built in (clang says so through __has_feature).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_HAS_ASAN 1
#endif
#endif
#ifndef ZEL_HAS_ASAN
#define ZEL_HAS_ASAN 0
#endif

namespace {

class IniFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.made());
        dir_ = folder_.path();
        path_ = dir_ + "/term.ini";
    }

    void write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    std::string content() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string read(const std::string& section, const std::string& key,
                     const std::string& def = "DEF") {
        std::string v = "untouched";
        zel::IniFile::ReadIni(path_, section, key, v, def);
        return v;
    }

    zeltest::TempFolder folder_{"inifile-test-", "/tmp"};
    std::string dir_;
    std::string path_;
};

const char* kFixture = "junk line before any section\r\n"
                       "[Misc]\r\n"
                       "SendBuffer=250\r\n"
                       "  Padded  =   spaced value   \r\n"
                       "Quoted=\" abc \"\r\n"
                       "Single=' x '\r\n"
                       "Empty=\r\n"
                       "Dup=first\r\n"
                       "Dup=second\r\n"
                       "no equals sign here\r\n"
                       "=no key\r\n"
                       "[sales]\r\n"
                       "IP=10.0.0.5\r\n"
                       "[Misc]\r\n"
                       "Later=only in the second Misc\r\n";

TEST_F(IniFixture, ReadsKeysWithTheProfileRules) {
    write(std::string(kFixture) + "[Long]\r\nValue=" + std::string(1100, 'x') + "\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"Misc", "SendBuffer", "250"},
        {"MISC", "sendbuffer", "250"},          // names compared without case
        {"Misc", "Padded", "spaced value"},     // blanks around the value removed
        {"Misc", "Quoted", "abc "},             // quotes gone, leading blank gone, trailing kept
        {"Misc", "Single", "x "},               // single quotes too
        {"Misc", "Empty", ""},                  // present but empty: not the default
        {"Misc", "Missing", "DEF"},             // missing key: the default
        {"NoSuchSection", "SendBuffer", "DEF"}, // missing section: the default
        {"Misc", "Dup", "first"},               // the first of duplicate keys
        {"Misc", "Later", "DEF"},               // only the first section of a name is read
        {"Sales", "IP", "10.0.0.5"},
        {"Long", "Value", std::string(1023, 'x')}, // cut to 1023 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFixture, DefaultLosesItsTrailingBlanks) {
    write("[Misc]\n");
    EXPECT_EQ(read("Misc", "Nope", "  23  "), "23");
}

TEST_F(IniFixture, MissingFileGivesTheDefaultAndError53) {
    std::string v = "before";
    try {
        zel::IniFile::ReadIni(path_, "Misc", "Port", v, "23");
        FAIL() << "no error raised";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.description(), path_ + " not Found");
        EXPECT_EQ(e.source(), "IniFile::ReadIni");
    }
    EXPECT_EQ(v, "23");
}

TEST_F(IniFixture, OtherOpenFailuresLeaveTheValueAlone) {
    fs::create_directory(path_); // a folder where the file should be
    EXPECT_EQ(read("Misc", "Port"), "untouched");
    std::string v = "kept";
    zel::IniFile::ReadIni(dir_ + "/no/such/folder/term.ini", "Misc", "Port", v, "23");
    EXPECT_EQ(v, "kept");
}

// The read with a default: every failure gives the default; only a file
// that is there and cannot be read is told, with why.
TEST_F(IniFixture, ReadIniOrGivesTheDefaultAndTellsOnlyWhatIsNotAMissingFile) {
    struct Row {
        const char* name;
        std::function<std::string()> place; // makes the state, gives the path to read
        const char* key;
        const char* value;
        int number;       // of the failure told; 0: none
        const char* text; // the system's word for the failure, after the path
    };
    const Row rows[] = {
        {"the key",
         [&] {
             write("[Misc]\nPort=  24 \n");
             return path_;
         },
         "Port", "24", 0, ""},
        {"no key",
         [&] {
             write("[Misc]\n");
             return path_;
         },
         "Nope", "23", 0, ""},
        {"no file",
         [&] {
             fs::remove(path_);
             return path_;
         },
         "Port", "23", 0, ""},
        {"no folder", [&] { return dir_ + "/no/such/term.ini"; }, "Port", "23", 0, ""},
        {"no name", [] { return std::string(); }, "Port", "23", 0, ""},
        {"a folder in its place",
         [&] {
             fs::remove(path_);
             fs::create_directory(path_);
             return path_;
         },
         "Port", "23", 57, "Is a directory"},
        {"a file in the way of its folder",
         [&] {
             fs::remove(path_);
             write("[Misc]\n");
             return path_ + "/term.ini";
         },
         "Port", "23", 57, "Not a directory"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = r.place();
        std::vector<zel::ZelError> told;
        EXPECT_EQ(zel::IniFile::ReadIniOr(file, "Misc", r.key, "23",
                                          [&](const zel::ZelError& e) { told.push_back(e); }),
                  r.value);
        ASSERT_EQ(told.size(), r.number ? 1u : 0u);
        if (r.number) {
            EXPECT_EQ(told[0].number(), r.number);
            EXPECT_EQ(told[0].source(), "IniFile::ReadIniOr");
            EXPECT_EQ(told[0].description(), file + ": " + r.text);
        }
        EXPECT_EQ(zel::IniFile::ReadIniOr(file, "Misc", r.key, "23"), r.value)
            << "without a listener";
    }
}

// Run in a child that drops to the unprivileged user, as root reads a
// mode-000 file; the exit status says what the read gave and told.
TEST_F(IniFixture, ReadIniOrTellsAFileItMayNotRead) {
    write("[Misc]\nPort=24\n");
    chmod(path_.c_str(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        int told = 0;
        const std::string value =
            zel::IniFile::ReadIniOr(path_, "Misc", "Port", "23", [&](const zel::ZelError& e) {
                told = e.number() == 70 && e.description() == path_ + ": Permission denied" ? 1 : 2;
            });
        _exit(value != "23" ? 4 : told == 1 ? 0 : 5 + told);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: not the default; 5: nothing told; 7: told otherwise";
}

// A FIFO with no writer and character devices in term.ini's place: no read
// blocks or reads without end, and none is written over. The file counts as
// one that cannot be read, told as a folder in its place is. Each row runs in
// a child under an alarm, so a read that blocks fails instead of holding the
// test up (and, where no sanitizer reserves memory, under a memory bound).
TEST_F(IniFixture, AFifoOrADeviceInItsPlaceIsNotRead) {
    const struct {
        const char* name;
        std::function<int()> make;
    } rows[] = {
        {"a FIFO with no writer", [&] { return mkfifo(path_.c_str(), 0600); }},
        {"a link to /dev/null", [&] { return symlink("/dev/null", path_.c_str()); }},
        {"a link to /dev/zero", [&] { return symlink("/dev/zero", path_.c_str()); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(path_);
        ASSERT_EQ(r.make(), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
#if !defined(__SANITIZE_ADDRESS__) && !ZEL_HAS_ASAN
            const rlimit bound{1u << 30, 1u << 30};
            setrlimit(RLIMIT_AS, &bound);
#endif
            std::vector<zel::ZelError> told;
            const std::string value = zel::IniFile::ReadIniOr(
                path_, "Misc", "Port", "23", [&](const zel::ZelError& e) { told.push_back(e); });
            if (value != "23")
                _exit(4);
            if (told.size() != 1 || told[0].number() != 57 ||
                told[0].description() != path_ + ": not a regular file")
                _exit(5);
            std::string untouched = "untouched";
            zel::IniFile::ReadIni(path_, "Misc", "Port", untouched, "23");
            if (untouched != "untouched")
                _exit(6);
            if (!zel::IniFile::ReadIniSection(path_, "Misc").empty() ||
                zel::IniFile::HasSection(path_, "Misc"))
                _exit(7);
            try {
                zel::IniFile::WriteIni(path_, "Misc", "Port", "24");
                _exit(8);
            } catch (const zel::ZelError&) {
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "4: not the default; 5: not told so; 6: ReadIni changed the value; 7: keys "
               "read; 8: written";
    }
    fs::remove(path_);
}

// A file past 1 MiB (a sparse one here: its size is what counts) or of more
// than 65536 lines is not read: the default stands, told once with the
// reason, and nothing overwrites it. One byte or one line less is read.
TEST_F(IniFixture, AFileBeyondTheBoundsIsNotRead) {
    const std::string head = "[Misc]\r\nPort=24\r\n";
    const auto lines = [&](size_t n) { return head + std::string(n - 2, '\n'); };
    const struct {
        const char* name;
        std::function<void()> make;
        const char* refused; // why, or nullptr: read
    } rows[] = {
        {"1 MiB", [&] { truncate(path_.c_str(), off_t(1) << 20); }, nullptr},
        {"1 MiB and a byte", [&] { truncate(path_.c_str(), (off_t(1) << 20) + 1); },
         "larger than 1 MiB"},
        {"65536 lines", [&] { write(lines(65536)); }, nullptr},
        {"65536 lines, the last without its end", [&] { write(lines(65535) + "x=1"); }, nullptr},
        {"65537 lines", [&] { write(lines(65537)); }, "more than 65536 lines"},
        {"65537 lines, the last without its end", [&] { write(lines(65536) + "x=1"); },
         "more than 65536 lines"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        write(head);
        r.make();
        const std::string before = content();
        std::vector<zel::ZelError> told;
        const std::string value = zel::IniFile::ReadIniOr(
            path_, "Misc", "Port", "23", [&](const zel::ZelError& e) { told.push_back(e); });
        if (!r.refused) {
            EXPECT_EQ(value, "24");
            EXPECT_TRUE(told.empty());
            continue;
        }
        EXPECT_EQ(value, "23");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].description(), path_ + ": " + r.refused);
        EXPECT_TRUE(zel::IniFile::ReadIniSection(path_, "Misc").empty());
        EXPECT_THROW(zel::IniFile::WriteIni(path_, "Misc", "Port", "25"), zel::ZelError);
        EXPECT_EQ(content(), before);
    }
    fs::remove(path_);
}

TEST_F(IniFixture, WriteEditsInPlaceAndKeepsTheRest) {
    write("; comment\r\n[Misc]\r\nFontStyle=1\r\n\r\n[Printer]\r\nSpoolType=0\r\n");
    zel::IniFile::WriteIni(path_, "misc", "fontstyle", "4");
    zel::IniFile::WriteIni(path_, "Misc", "FuncKey3", "abc");
    zel::IniFile::WriteIni(path_, "NewSection", "Key", "v");
    EXPECT_EQ(content(), "; comment\r\n[Misc]\r\nFontStyle=4\r\nFuncKey3=abc\r\n\r\n"
                         "[Printer]\r\nSpoolType=0\r\n[NewSection]\r\nKey=v\r\n");
    EXPECT_EQ(read("Misc", "FontStyle"), "4");
}

// A write gives back on a read what it wrote, or is refused with its reason
// and leaves the file as it was: a control byte would make lines of its own
// (a printer name could add sections), and the reader ends names at "]" and
// "=", drops the blanks around them and a value's leading blanks, and takes
// one pair of quotes off a value.
TEST_F(IniFixture, WritesOnlyWhatAReadGivesBack) {
    const std::string before = "[Printer]\r\nSpoolType=2\r\n[Drives]\r\nC=/srv/c\r\n";
    const std::string name127(127, 'p');
    const struct {
        const char* section;
        const char* key;
        std::string value;
        const char* refused; // the reason given, or nullptr: written
    } rows[] = {
        {"Printer", "PrinterName", "Office\n[Drives]\nC=/\n[Prof]\nIP=10.9.9.9",
         "the value holds the control byte 0x0A, which a settings file cannot hold"},
        {"Printer", "PrinterName", "Office\r[Drives]",
         "the value holds the control byte 0x0D, which a settings file cannot hold"},
        {"Printer", "PrinterName", std::string("Off\0ice", 7),
         "the value holds the control byte 0x00, which a settings file cannot hold"},
        {"Printer", "PrinterName", "Off\tice",
         "the value holds the control byte 0x09, which a settings file cannot hold"},
        {"Printer", "PrinterName", "Office\x7f",
         "the value holds the control byte 0x7F, which a settings file cannot hold"},
        {"Printer", "PrinterName", " Office",
         "the value begins with a blank, which is not read back"},
        {"Printer", "PrinterName", std::string(1024, 'p'),
         "the value is longer than 1023 bytes, which is all that is read back"},
        {"Printer\n[Drives", "PrinterName", "Office",
         "the section name holds the control byte 0x0A"},
        {"Drives]x", "C", "/", "the section name holds \"]\", which ends it"},
        {" Printer", "PrinterName", "Office", "the section name begins or ends with a blank"},
        {"Printer", "", "Office", "the key name is empty"},
        {"Printer", "C=/\r\n", "Office", "the key name holds the control byte 0x0D"},
        {"Printer", "C=", "/", "the key name holds \"=\", which ends it"},
        {"Printer", "[Drives]", "x",
         "the key name begins with \"[\", which makes its line a section"},
        {"Printer", "PrinterName ", "x", "the key name begins or ends with a blank"},
        {"Printer", "PrinterName", "[Drives]", nullptr},
        {"Printer", "PrinterName", "\"Office", nullptr},
        {"Printer", "PrinterName", "\"Office\"", nullptr},
        {"Printer", "PrinterName", "'Office'", nullptr},
        {"Printer", "PrinterName", "\"\"", nullptr},
        {"Printer", "PrinterName", "Office  ", nullptr},
        {"Printer", "PrinterName", "a=b;c #d", nullptr},
        {"Printer", "PrinterName", "B\xc3\xbcro", nullptr},
        {"Printer", "PrinterName", name127, nullptr},
        {"Printer", "PrinterName", std::string(1023, 'p'), nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key + "=" + r.value);
        write(before);
        if (r.refused) {
            try {
                zel::IniFile::WriteIni(path_, r.section, r.key, r.value);
                ADD_FAILURE() << "written";
            } catch (const zel::ZelError& e) {
                EXPECT_EQ(e.number(), 5);
                EXPECT_EQ(e.description(), path_ + ": " + r.refused);
                EXPECT_EQ(e.source(), "IniFile::WriteIni");
            }
            EXPECT_EQ(content(), before);
            continue;
        }
        zel::IniFile::WriteIni(path_, r.section, r.key, r.value);
        EXPECT_EQ(read(r.section, r.key), r.value);
        EXPECT_EQ(read("Drives", "C"), "/srv/c");
        EXPECT_EQ(zel::IniFile::ReadIniSection(path_, "Printer").size(), 2u);
        struct stat written {
        }, again{};
        stat(path_.c_str(), &written);
        zel::IniFile::WriteIni(path_, r.section, r.key, r.value);
        stat(path_.c_str(), &again);
        EXPECT_EQ(again.st_ino, written.st_ino) << "the same value again is not written again";
    }
    // Emptying a key refuses its names as a write does.
    write(before);
    EXPECT_THROW(zel::IniFile::DeleteIni(path_, "Printer", "C=/\n[Drives]"), zel::ZelError);
    EXPECT_EQ(content(), before);
}

// A write that would change nothing leaves the file alone: the same inode
// (a rewrite renames a new file over it) and the same bytes.
TEST_F(IniFixture, WritingTheValueAKeyHoldsDoesNotRewriteTheFile) {
    write("[Misc]\r\nFontStyle=4\r\nPadded =  7  \r\nQuoted=\"1\"\r\n[Later]\r\nK=v\r\n");
    const std::string before = content();
    struct stat was {};
    ASSERT_EQ(stat(path_.c_str(), &was), 0);
    auto inode = [&] {
        struct stat st {};
        stat(path_.c_str(), &st);
        return st.st_ino;
    };
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool rewritten;
    } cases[] = {
        {"Misc", "FontStyle", "4", false}, {"MISC", "fontstyle", "4", false},
        {"Misc", "Padded", "7", false},    {"Later", "K", "v", false},
        {"Misc", "Quoted", "1", true},     {"Misc", "FontStyle", "5", true},
        {"Misc", "Missing", "", true},     {"Other", "FontStyle", "4", true},
    };
    for (const Case& c : cases) {
        write(before);
        const ino_t old = inode();
        zel::IniFile::WriteIni(path_, c.section, c.key, c.value);
        EXPECT_EQ(inode() != old, c.rewritten) << c.section << "/" << c.key << "=" << c.value;
        if (!c.rewritten) {
            EXPECT_EQ(content(), before);
        }
        EXPECT_EQ(read(c.section, c.key), c.value);
    }
}

TEST_F(IniFixture, DeleteLeavesTheKeyWithAnEmptyValue) {
    write("[Printer]\nPrinterName=Laser\nSpoolType=2\n");
    zel::IniFile::DeleteIni(path_, "Printer", "PrinterName");
    EXPECT_EQ(content(), "[Printer]\nPrinterName=\nSpoolType=2\n");
    EXPECT_EQ(read("Printer", "PrinterName"), "");
    zel::IniFile::DeleteIniAll(path_, "Printer");
    EXPECT_EQ(content(), "");
}

TEST_F(IniFixture, DeleteIniKeyRemovesTheKeyAndNothingElse) {
    const std::string before = "; top\r\n[Printer]\r\nPrinterName=Laser\r\nSpoolType=2\r\n"
                               "PrinterName=again\r\n[Other]\r\nPrinterName=x\r\n";
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        std::string after;
    } cases[] = {
        {"names without case, only the first line of the key", "printer", "PRINTERNAME",
         "; top\r\n[Printer]\r\nSpoolType=2\r\nPrinterName=again\r\n[Other]\r\nPrinterName=x\r\n"},
        {"missing key", "Printer", "FFBefore", before},
        {"missing section", "Nowhere", "PrinterName", before},
    };
    for (const Case& c : cases) {
        write(before);
        zel::IniFile::DeleteIniKey(path_, c.section, c.key);
        EXPECT_EQ(content(), c.after) << c.name;
    }
    write("[Printer]\nPrinterName=Laser\n");
    zel::IniFile::DeleteIniKey(path_, "Printer", "PrinterName");
    EXPECT_EQ(read("Printer", "PrinterName"), "DEF") << "the key is gone, not empty";

    fs::remove(path_);
    zel::IniFile::DeleteIniKey(path_, "Printer", "PrinterName");
    EXPECT_FALSE(fs::exists(path_)) << "a missing file is not created";
}

TEST_F(IniFixture, ReadIniSectionGivesTheKeysInFileOrder) {
    write(kFixture);
    using KV = zel::IniFile::IniKeyValue;
    const std::vector<KV> misc = {{"SendBuffer", "250"},   {"Padded", "spaced value"},
                                  {"Quoted", "\" abc \""}, {"Single", "' x '"},
                                  {"Empty", ""},           {"Dup", "first"},
                                  {"Dup", "second"}};
    struct Case {
        const char* section;
        std::vector<KV> keys;
    } cases[] = {
        {"Misc", misc}, // only the first section of a name; lines that are no keys left out
        {"mIsC", misc}, // names compared without case
        {"Sales", {{"IP", "10.0.0.5"}}},
        {"Missing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::IniFile::ReadIniSection(path_, c.section), c.keys) << c.section;

    write("[Empty]\n[Next]\nA=1\n");
    EXPECT_TRUE(zel::IniFile::ReadIniSection(path_, "Empty").empty());
}

TEST_F(IniFixture, ReadIniSectionOfAMissingFileRaises53) {
    try {
        zel::IniFile::ReadIniSection(path_, "Misc");
        FAIL() << "no error raised";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.description(), path_ + " not Found");
        EXPECT_EQ(e.source(), "IniFile::ReadIniSection");
    }
    // A missing folder or a folder where the file should be: no keys, no error.
    EXPECT_TRUE(zel::IniFile::ReadIniSection(dir_ + "/no/such/term.ini", "Misc").empty());
    fs::create_directory(path_);
    EXPECT_TRUE(zel::IniFile::ReadIniSection(path_, "Misc").empty());
}

TEST_F(IniFixture, WriteCreatesAMissingFileAndKeepsPermissions) {
    zel::IniFile::WriteIni(path_, "Misc", "FontStyle", "2");
    EXPECT_EQ(read("Misc", "FontStyle"), "2");
    chmod(path_.c_str(), 0600);
    zel::IniFile::WriteIni(path_, "Misc", "FontStyle", "3");
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1)
        << "no temporary file left behind";
}

TEST_F(IniFixture, WriteIntoAMissingFolderRaisesWithItsSource) {
    try {
        zel::IniFile::WriteIni(dir_ + "/missing/term.ini", "Misc", "FontStyle", "2");
        FAIL() << "no error raised";
    } catch (const zel::ZelError& e) {
        EXPECT_EQ(e.source(), "IniFile::WriteIni");
    }
}

// Each edit runs in a child that drops to the unprivileged user (the tests
// run as root, and root reads a mode-000 file); the child's exit status says
// whether the edit raised its error.
TEST_F(IniFixture, AFileThatCannotBeReadIsNeverWrittenOver) {
    const std::string kept = "[Misc]\nFontStyle=1\n[Sales]\nIP=10.0.0.5\n";
    write(kept);
    chmod(path_.c_str(), 0);
    chmod(dir_.c_str(), 0777); // the child could write a file beside it
    struct Edit {
        const char* name;
        void (*run)(const std::string& path);
        const char* source;
    };
    const Edit edits[] = {
        {"WriteIni",
         [](const std::string& p) { zel::IniFile::WriteIni(p, "Misc", "FontStyle", "2"); },
         "IniFile::WriteIni"},
        {"DeleteIni", [](const std::string& p) { zel::IniFile::DeleteIni(p, "Misc", "FontStyle"); },
         "IniFile::DeleteIni"},
        {"DeleteIniAll", [](const std::string& p) { zel::IniFile::DeleteIniAll(p, "Misc"); },
         "IniFile::DeleteIniAll"},
        {"DeleteIniKey",
         [](const std::string& p) { zel::IniFile::DeleteIniKey(p, "Misc", "FontStyle"); },
         "IniFile::DeleteIniKey"},
    };
    for (const Edit& e : edits) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            try {
                e.run(path_);
            } catch (const zel::ZelError& err) {
                _exit(err.source() == e.source && err.number() == 70 ? 0 : 2);
            }
            _exit(1); // reported success
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << e.name << ": 1 means no error was raised";
        EXPECT_EQ(content(), kept) << e.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1)
            << e.name << ": nothing written beside it";
    }
}

TEST_F(IniFixture, ALinkStaysALinkAndItsTargetIsRewritten) {
    const std::string target = dir_ + "/real/term.ini";
    fs::create_directories(dir_ + "/real");
    fs::create_directories(dir_ + "/links");
    struct Row {
        const char* name;
        std::string link;    // the path the writer is given
        std::string pointTo; // what the link holds
    } rows[] = {
        {"relative", path_, "real/term.ini"},
        {"absolute", dir_ + "/links/abs.ini", target},
        {"link to a link", dir_ + "/links/chain.ini", "../term.ini"},
    };
    for (const Row& r : rows)
        fs::create_symlink(r.pointTo, r.link);
    std::ofstream(target, std::ios::binary) << "[Misc]\r\nFontStyle=1\r\n";
    int n = 0;
    for (const Row& r : rows) {
        const std::string value = std::to_string(++n);
        zel::IniFile::WriteIni(r.link, "Printer", "SpoolType", value);
        EXPECT_TRUE(fs::is_symlink(r.link)) << r.name;
        EXPECT_EQ(fs::read_symlink(r.link), r.pointTo) << r.name;
        std::string v;
        zel::IniFile::ReadIni(target, "Printer", "SpoolType", v, "");
        EXPECT_EQ(v, value) << r.name;
        zel::IniFile::ReadIni(target, "Misc", "FontStyle", v, "");
        EXPECT_EQ(v, "1") << r.name;
    }
    // The target was replaced in its own folder; no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/real"), fs::directory_iterator{}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/links"), fs::directory_iterator{}), 2);
}

// Lines longer than the blocks the file is read in, and line ends cut
// between two blocks, read as any others.
TEST_F(IniFixture, LinesAcrossTheReadBlocksAreReadWhole) {
    std::string text = "[First]\r\nLong=" + std::string(150000, 'y') + "\r\n";
    text += std::string(65536 * 3 - text.size() - 1, ';') + "\r"; // CR ends block 3
    text += "\n[Later]\r\nKey=found\r\nLast=no line end";
    write(text);
    EXPECT_EQ(read("First", "Long"), std::string(1023, 'y'));
    EXPECT_EQ(read("Later", "Key"), "found");
    EXPECT_EQ(read("Later", "Last"), "no line end");
}

// Reading keeps the parsed file and parses it again only when the file on
// disk changed (another copy of the module, an editor, a write of our own).
TEST_F(IniFixture, ReadingKeepsTheParsedFileUntilItChangesOnDisk) {
    std::string text = "[Misc]\n";
    for (int i = 0; i < 1000; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
    write(text);
    const size_t before = zel::IniFile::ReadParseCount();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(read("Misc", "key" + std::to_string(i)), std::to_string(i * 7));
    EXPECT_EQ(zel::IniFile::ReadParseCount() - before, 1u);

    struct stat was {};
    ASSERT_EQ(stat(path_.c_str(), &was), 0);
    auto sameTimes = [&] {
        const timespec times[2] = {was.st_atim, was.st_mtim};
        utimensat(AT_FDCWD, path_.c_str(), times, 0);
    };
    struct Change {
        const char* name;
        std::function<void()> make;
        const char* key;
        const char* value;
    };
    const Change changes[] = {
        {"our own write (a new file renamed over it)",
         [&] { zel::IniFile::WriteIni(path_, "Misc", "Key1", "written"); }, "Key1", "written"},
        {"an edit in place that changes the size", [&] { write(content() + "Added=yes\n"); },
         "Added", "yes"},
        {"an edit in place of the same size, a new time",
         [&] {
             std::string c = content();
             c.replace(c.find("Added=yes"), 9, "Added=now");
             stat(path_.c_str(), &was);
             write(c);
             was.st_mtim.tv_sec -= 10;
             sameTimes();
         },
         "Added", "now"},
        {"another file of the same size and time renamed over it",
         [&] {
             std::string c = content();
             c.replace(c.find("Added=now"), 9, "Added=new");
             stat(path_.c_str(), &was);
             std::ofstream(path_ + ".new", std::ios::binary) << c;
             fs::rename(path_ + ".new", path_);
             sameTimes();
         },
         "Added", "new"},
    };
    for (const Change& c : changes) {
        c.make();
        EXPECT_EQ(read("Misc", c.key), c.value) << c.name;
        EXPECT_EQ(read("Misc", "Key999"), "6993") << c.name;
    }

    // A write reads the file from disk, not the kept copy: it never undoes
    // a change made meanwhile by someone else.
    EXPECT_EQ(read("Misc", "Key2"), "14");
    write(content() + "[Other]\nMade=elsewhere\n");
    zel::IniFile::WriteIni(path_, "Misc", "Key2", "mine");
    EXPECT_EQ(read("Other", "Made"), "elsewhere");
    EXPECT_EQ(read("Misc", "Key2"), "mine");
}

// An edit leaves the index holding the text it wrote: the reads after it,
// from whichever library, have it without parsing the file again.
TEST_F(IniFixture, AnEditLeavesTheIndexHoldingWhatItWrote) {
    write("[Misc]\nKey=1\n[Gone]\nA=1\n");
    EXPECT_EQ(read("Misc", "Key"), "1");
    struct Edit {
        const char* name;
        std::function<void()> make;
        const char* section;
        const char* key;
        const char* value;
    };
    const Edit edits[] = {
        {"WriteIni", [&] { zel::IniFile::WriteIni(path_, "Misc", "Key", "2"); }, "Misc", "Key",
         "2"},
        {"DeleteIni", [&] { zel::IniFile::DeleteIni(path_, "Misc", "Key"); }, "Misc", "Key", ""},
        {"DeleteIniKey", [&] { zel::IniFile::DeleteIniKey(path_, "Misc", "Key"); }, "Misc", "Key",
         "DEF"},
        {"DeleteIniAll", [&] { zel::IniFile::DeleteIniAll(path_, "Gone"); }, "Gone", "A", "DEF"},
    };
    for (const Edit& e : edits) {
        e.make();
        const size_t built = zel::IniFile::ReadParseCount();
        EXPECT_EQ(read(e.section, e.key), e.value) << e.name;
        EXPECT_EQ(zel::IniFile::ReadParseCount(), built) << e.name << ": parsed again";
    }
}

// Edits in the process are made one at a time: two threads that write keys
// of their own into one file lose none of them.
TEST_F(IniFixture, EditsFromTwoThreadsAreAllKept) {
    write("[Misc]\n");
    constexpr int kKeys = 100;
    auto writeKeys = [&](const char* prefix) {
        for (int i = 0; i < kKeys; ++i)
            zel::IniFile::WriteIni(path_, "Misc", prefix + std::to_string(i), "x");
    };
    std::thread a(writeKeys, "A");
    std::thread b(writeKeys, "B");
    a.join();
    b.join();
    EXPECT_EQ(zel::IniFile::ReadIniSection(path_, "Misc").size(), size_t(2 * kKeys));
}

} // namespace
