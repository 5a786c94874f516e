// The table of open files: slot numbering and reuse, the open modes, and
// writes that go exactly where the slot says.
#include "shared/FileIO.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so NUL, CR and high bytes come back exactly as written.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates on open, so each table row starts again from the same six bytes.
void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Each test gets a fresh temporary folder and its own table; TearDown closes whatever a failed
// assertion left open.
class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.made());
        dir = folder.path();
    }
    void TearDown() override { table.CloseAllFiles(); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    int open(const std::string& name, const char* mode = "RW") {
        return table.OpenFile(file(name), mode);
    }

    zeltest::TempFolder folder{"zelfileio"};
    fs::path dir;
    zel::FileIO::FileTable table;
};

// Slots are numbered from 1. Closing the only open slot empties the table, while closing slot 1
// below an open slot 2 keeps two slots, and the next open takes the free slot 1.
TEST_F(FileIOTest, FirstOpenIsSlotOneAndAClosedSlotIsReused) {
    EXPECT_EQ(table.slotCount(), 0);
    EXPECT_EQ(open("a"), 1);
    table.CloseFile(1);
    EXPECT_EQ(table.slotCount(), 0);
    EXPECT_EQ(open("a"), 1);

    EXPECT_EQ(open("b"), 2);
    table.CloseFile(1);
    EXPECT_EQ(table.slotCount(), 2);
    EXPECT_EQ(open("c"), 1);
}

// Closing slot 2 leaves three slots because it is not the last; closing slot 3 then removes only
// that one, leaving a count of 2 with slot 2 free, which the next open reuses.
TEST_F(FileIOTest, ClosingTheLastSlotShrinksTheTableByExactlyOne) {
    ASSERT_EQ(open("a"), 1);
    ASSERT_EQ(open("b"), 2);
    ASSERT_EQ(open("c"), 3);
    table.CloseFile(2);
    table.CloseFile(3);
    EXPECT_EQ(table.slotCount(), 2);
    EXPECT_FALSE(table.isOpen(2));
    EXPECT_EQ(open("d"), 2);

    table.CloseAllFiles();
    EXPECT_EQ(table.slotCount(), 0);
    EXPECT_EQ(open("e"), 1);
}

// Only an upper-case W makes a slot writable. Lower case, an empty mode and "RW " with a trailing
// blank all open read only, so the write leaves "abcdef" unchanged, and writable modes overwrite
// the start without truncating.
TEST_F(FileIOTest, ModesOpenAnExistingFileWithoutTruncating) {
    // mode, what "XYZ" written at the start leaves of "abcdef"
    const struct {
        const char* mode;
        const char* after;
    } rows[] = {
        {"RW", "XYZdef"}, {"WR", "XYZdef"},  {"W", "XYZdef"}, // writable
        {"R", "abcdef"},  {"rw", "abcdef"},  {"w", "abcdef"}, // read only
        {"", "abcdef"},   {"RW ", "abcdef"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("mode \"") + row.mode + "\"");
        WriteAll(dir / "f", "abcdef");
        int slot = open("f", row.mode);
        ASSERT_GE(slot, 1);
        table.PrintLine(slot, "XYZ");
        table.CloseFile(slot);
        EXPECT_EQ(ReadAll(dir / "f"), row.after);
    }
}

TEST_F(FileIOTest, AMissingFileIsCreatedPrivateInEveryMode) {
    // A umask of 0 makes the observed bits exactly those the table requests; the old mask is
    // restored after the loop.
    mode_t old = ::umask(0);
    for (const char* mode : {"RW", "WR", "W", "R", "x"}) {
        SCOPED_TRACE(mode);
        std::string name = std::string("new-") + (*mode ? mode : "empty");
        int slot = open(name, mode);
        ASSERT_GE(slot, 1);
        struct stat st {};
        ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        table.CloseFile(slot);
    }
    ::umask(old);
}

// Both a directory and a path through a missing folder fail, and neither failure takes a slot, so
// the next good open still gets slot 1.
TEST_F(FileIOTest, AFileThatCannotBeOpenedGivesMinusOneAndTakesNoSlot) {
    fs::create_directory(dir / "folder");
    for (const char* mode : {"RW", "W", "R"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(open("folder", mode), zel::FileIO::kOpenFailed);
        EXPECT_EQ(open("missing/file", mode), zel::FileIO::kOpenFailed);
        EXPECT_EQ(table.slotCount(), 0);
    }
    EXPECT_EQ(open("a"), 1);
}

// The first read happens before the close, so a buffered write would show up here as an empty
// file.
TEST_F(FileIOTest, PrintLineWritesBytesBackToBackWithNoLineEnd) {
    int slot = open("log");
    table.PrintLine(slot, "abc");
    EXPECT_EQ(ReadAll(dir / "log"), "abc"); // reaches the file at once
    table.PrintLine(slot, "abc");
    table.PrintLine(slot, "");
    table.PrintLine(slot, std::string("\r\0\xff", 3));
    table.CloseFile(slot);
    EXPECT_EQ(ReadAll(dir / "log"), std::string("abcabc\r\0\xff", 9));
}

TEST_F(FileIOTest, PrintLineWritesTextsOfAnyLength) {
    int slot = open("big");
    std::string text(100000, 'q');
    text.back() = 'z';
    table.PrintLine(slot, text);
    table.CloseFile(slot);
    EXPECT_EQ(ReadAll(dir / "big"), text);
}

// The loop writes to a free slot (1) and to numbers outside the table. None of these may reach a
// file or change the count, and open slot 2 must survive.
TEST_F(FileIOTest, BadSlotsWriteAndCloseNothing) {
    ASSERT_EQ(open("a"), 1);
    ASSERT_EQ(open("b"), 2);
    table.CloseFile(1); // slot 1 free below an open slot 2
    for (int slot : {-1, 0, 1, 3, 100})
        table.PrintLine(slot, "x");
    for (int slot : {-1, 0, 3, 100}) // outside the table: nothing
        table.CloseFile(slot);
    EXPECT_EQ(table.slotCount(), 2);
    EXPECT_TRUE(table.isOpen(2));
    table.CloseAllFiles();
    EXPECT_EQ(ReadAll(dir / "a"), "");
    EXPECT_EQ(ReadAll(dir / "b"), "");
}

// A free slot must not be taken for descriptor 0: with stdin replaced by a
// file, writing to and closing free slots leaves that file empty and open.
TEST_F(FileIOTest, AFreeSlotIsNeverTakenForDescriptorZero) {
    // Descriptor 0 is saved with dup and then replaced by a file. If a free slot still held
    // descriptor 0, the write to slot 1 would land in that file and CloseAllFiles would close it.
    int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    int fd = ::open(file("stdin").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 0), 0);
    ::close(fd);

    ASSERT_EQ(open("a"), 1);
    ASSERT_EQ(open("b"), 2);
    table.CloseFile(1);
    table.PrintLine(1, "leak");
    table.CloseAllFiles();
    // Checked before stdin is restored, since restoring it would reopen descriptor 0 either way.
    bool stdinStillOpen = ::fcntl(0, F_GETFD) != -1;

    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_TRUE(stdinStillOpen);
    EXPECT_EQ(ReadAll(dir / "stdin"), "");
}

// The free module routines work on the single table that Table() returns, so a slot opened through
// one routine is seen by the others.
TEST(FileIOModule, TheModuleRoutinesShareOneTable) {
    zeltest::TempFolder folder("zelfileio");
    ASSERT_TRUE(folder.made());
    fs::path dir = folder.path();
    int slot = zel::FileIO::OpenFile((dir / "m").string(), "RW");
    ASSERT_GE(slot, 1);
    zel::FileIO::PrintLine(slot, "hi");
    EXPECT_TRUE(zel::FileIO::Table().isOpen(slot));
    zel::FileIO::CloseAllFiles();
    EXPECT_EQ(zel::FileIO::Table().slotCount(), 0);
    EXPECT_EQ(ReadAll(dir / "m"), "hi");
}

} // namespace
