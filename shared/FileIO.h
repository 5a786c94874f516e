// A small table of open files in numbered slots (1, 2, ...), used for the
// session log by the program (the slave-print library keeps a table of its
// own, slave/FileIO.h). Slots are reused lowest first; the table shrinks
// from its end.
//
// Files are POSIX descriptors. A free slot holds no descriptor at all, so
// closing or writing a free slot can never reach descriptor 0 (stdin) or a
// descriptor that some other part of the process owns.
//
// None of the routines throws or reports an error to its caller beyond the
// slot numbers that OpenFile returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel::FileIO {

// OpenFile's answer when the file itself could not be opened (missing
// folder, no permission, a folder in place of the file).
constexpr int kOpenFailed = -1;
// OpenFile's answer for any other failure (the table is full).
constexpr int kOtherFailure = 0;
// The highest slot number; slot numbers are 16-bit.
constexpr int kMaxSlots = 32767;

class FileTable {
public:
    FileTable() = default;
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
    // Closes whatever is still open.
    ~FileTable();

    // Opens the named file, creating it (mode 0600) when it is missing and
    // never truncating it; returns the slot number, kOpenFailed or
    // kOtherFailure (errno then tells why). The mode "RW" or "WR" opens for reading and writing,
    // "W" for writing only, any other text (compared exactly, so lower case
    // counts as other) for reading only.
    int OpenFile(const std::string& fileName, std::string_view mode);

    // Flushes and closes the slot's file and frees the slot. Closing the
    // last slot lowers the slot count by exactly one, even when free slots
    // lie below it. A slot outside the table does nothing.
    void CloseFile(int slot);

    // Closes every slot, from the slot count down to 1.
    void CloseAllFiles();

    // Writes the text at the file's current position, one byte per
    // character, no line end added. Writes everything, however long; a bad
    // slot or an empty text writes nothing.
    void PrintLine(int slot, std::string_view text);

    // The highest slot number in use (free slots below it included).
    int slotCount() const { return static_cast<int>(fds_.size()); }
    // Whether the slot holds an open file.
    bool isOpen(int slot) const;

private:
    static constexpr int kFree = -1;
    std::vector<int> fds_; // fds_[slot - 1]; kFree marks a free slot
};

// The process-wide table. Each deliverable that links this module keeps its
// own copy of it.
FileTable& Table();

// The module's routines on the process-wide table.
inline int OpenFile(const std::string& fileName, std::string_view mode) {
    return Table().OpenFile(fileName, mode);
}
inline void CloseFile(int slot) {
    Table().CloseFile(slot);
}
inline void CloseAllFiles() {
    Table().CloseAllFiles();
}
inline void PrintLine(int slot, std::string_view text) {
    Table().PrintLine(slot, text);
}

} // namespace zel::FileIO
