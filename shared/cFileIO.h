// One file of the form-print and spreadsheet libraries: its folder and name,
// an open descriptor, a byte cursor at which reads and writes happen, and the
// text and number of the last error one of its error-recording members
// caught. It makes unique temporary files, reads byte ranges and lines
// (single-byte text, or text behind a UTF-16 byte-order mark), writes text
// as bytes, cuts a written file at the cursor when it is closed, and
// renames, moves, copies, recycles and deletes the file.
//
// Text is host text: one byte per character (Windows-1252), the same bytes
// as on disk. Paths are local paths; names the host gives are mapped by the
// caller before they reach this class.
//
// Errors: the opening, reading, line, writing and printing members never
// throw; they record the error in ErrorMsg and ErrorNo and report failure
// by their result. Only the five private-profile members throw
// zel::ZelError. Each library that links this class keeps its own copy of
// it, and "its own folder" is the folder of that library.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::files {

// The folder of the library (or program) this copy of the class is built
// into, found from the loaded file itself; without a trailing "/" (except
// the root "/").
const std::string& libraryFolder();

// folder with every "%apppath%", in any case, replaced by libraryFolder().
std::string expandAppPath(std::string_view folder);

// The local path that OpenFile opens for a name: a bare name (neither "\"
// nor "/") stands in the library's own folder; otherwise the name is split
// at its last "\" or "/" and "%apppath%" in the folder is expanded.
std::string localPathFor(std::string_view name);

// A temporary file that the host fills byte by byte until it says the data
// has ended (a form's spool file, a capture) holds at most this many bytes,
// so that a host that never says so cannot fill the disk.
inline constexpr int64_t kMaxHostFileBytes = int64_t(2) * (64 << 20);

// A time stamp of a file: UTC, to the second.
using FileTime = std::chrono::sys_seconds;
// What the time stamps read when the file cannot be opened: the zero of the
// Windows file time, 1601-01-01 00:00:00 UTC.
inline constexpr FileTime kZeroFileTime{std::chrono::seconds{-11644473600}};

// The keys and values of a private-profile section: row i is {key, value}.
using SectionTable = std::vector<std::array<std::string, 2>>;

class cFileIO {
public:
    // InputLine looks for a line end in chunks of this many bytes (an even
    // number, so that UTF-16 units never straddle two chunks). What it
    // returns does not depend on the chunk size.
    static constexpr int32_t kLineChunk = 4096;
    // Sequential writes collect up to this many bytes before they reach the
    // file.
    static constexpr size_t kWriteBuffer = 64 * 1024;

    // No file open, an empty name, the library's own folder, cursor 0.
    cFileIO();
    // Closes an open file as CloseFile does.
    ~cFileIO();
    cFileIO(const cFileIO&) = delete;
    cFileIO& operator=(const cFileIO&) = delete;

    // Text and number of the last error an error-recording member caught;
    // "" and 0 when that member succeeded. Callers may reset them.
    std::string ErrorMsg;
    int32_t ErrorNo = 0;

    // The cursor.
    void Reset();
    void SetCursorPos(int32_t position);
    int32_t CurrentPos() const { return cursor_; }
    // Whether the cursor stands at or past FileSize().
    bool IsEOF();
    // Copies ErrorMsg and ErrorNo out and returns true when ErrorMsg holds
    // an error; else gives "" and 0 and returns false.
    bool ReadErrorHandler(std::string& message, int32_t& number) const;
    // Size of the open file (its low 32 bits); -1 with no file open.
    int32_t FileSize();

    // Folder and name.
    std::string FullFileName() const;
    // Splits a path at its last "\" or "/" into folder and name; a bare name
    // keeps the library's own folder. "%apppath%" in the folder is expanded.
    // Folders keep their case.
    void FullFileName(const std::string& stFileName);
    const std::string& FileName() const { return name_; }
    std::string FileNameNoExt() const;
    // The folder as it is (there are no short names here), as FilePath().
    std::string FilePathShort() const;
    // The folder, ending in a separator ("/" added when it ends in neither
    // "/" nor "\").
    std::string FilePath() const;
    void FilePath(const std::string& folder);
    // The text after the last "." of the name; "" when there is none.
    std::string FileExt() const;
    // Renames the file on disk to the new extension (closing it first).
    void FileExt(const std::string& extension);

    // Creates every missing folder of the path ("" means FilePath());
    // failures are ignored.
    void ValidateDirectory(const std::string& sValidatePath);
    // Makes sure the file exists (creating it empty) and makes it the
    // object's file; an existing file stays as it was. Failures are ignored.
    void ValidateFile(const std::string& sValidateFileName);
    bool IsOpen() const { return fd_ >= 0; }
    // The file's creation (birth, where the file system keeps it, else last
    // modification), last-access and last-write times; kZeroFileTime for all
    // three when the file cannot be opened.
    void FileDateTime(FileTime& CreationDate, FileTime& AccessDate, FileTime& ModifyDate);

    // Names a new unique temporary file in $TMPDIR (else /tmp), created empty,
    // exclusively and with mode 0600: the first three characters of the
    // prefix ("zel" when empty), six random characters and ".TMP". It
    // becomes the object's file.
    void SetTempFileInfo(const std::string& TempPrefix);
    // SetTempFileInfo, cursor 0, then OpenFile of that file.
    bool OpenTempFile(const std::string& sReadWrite, const std::string& OverridePath,
                      const std::string& TempPrefix);
    // Opens a regular file; sReadWrite (compared exactly) "RW", "WR" or ""
    // read and write, "W" write only (both create a missing file and cut the
    // file at the cursor on close), anything else read only. "" as the name
    // opens the object's current file and ignores OverridePath; otherwise a
    // non-empty OverridePath replaces the name's folder. The file is locked
    // against every other cFileIO object (other programs are not kept out).
    // A file that cannot be opened gives false with ErrorMsg "". A readable
    // file beginning with FF FE is read as UTF-16; otherwise the cursor goes
    // to 0 (write-only files keep the cursor). An object with a file open
    // closes it first.
    bool OpenFile(const std::string& stFileName, const std::string& sReadWrite,
                  const std::string& OverridePath);
    // Writes what is buffered, cuts a written file at the cursor, closes.
    // Failures to write are recorded; nothing else is.
    void CloseFile();
    // CloseFile, then deletes the file; failures are ignored.
    void DeleteFile();
    // CloseFile, then Action 1 moves the file to the desktop trash and any
    // other value deletes it. Confirm is not asked here: the caller confirms
    // before it calls. Failures end the member quietly.
    void Recycle(int32_t Action, bool Confirm);
    // CloseFile, then moves the file into another folder, never over an
    // existing file; on success the folder becomes NewPath.
    bool MoveFile(const std::string& NewPath);
    // CloseFile, then copies the file into another folder (created when
    // missing), replacing a file of that name there. The object keeps its
    // own file.
    bool CopyFile(const std::string& NewPath);
    // CloseFile, then renames the file within its folder, never over an
    // existing file.
    bool RenameFile(const std::string& NewName);

    // Reads up to llgBytesToRead bytes (0 or less: to the end) at iOffSet
    // (-1: the cursor), past a UTF-16 byte-order mark. UTF-16 text gives
    // each unit's nonzero bytes, as hexadecimal pairs when ReadOption holds
    // "X" in either case.
    void ReadData(std::string& stInput, int32_t iOffSet = -1, int32_t llgBytesToRead = 0,
                  const std::string& ReadOption = "");
    // Reads the next line: up to the first CR, LF or CR LF, and moves the
    // cursor past that line end. At the end of the file gives "".
    void InputLine(std::string& stInput);
    // The whole file.
    std::string ReadAllData();
    // Writes the text at iOffSet (-1: the cursor). WriteOption "A" turns
    // each byte 254 into CR LF first; "X" takes the text as pairs of
    // hexadecimal digits (an odd count or a digit that is not hexadecimal
    // writes nothing and records an error).
    void WriteData(const std::string& stOutput, int32_t iOffSet = -1,
                   const std::string& WriteOption = "");
    // Writes the text and CR LF at the cursor.
    void PrintLine(const std::string& stOutput);

    // The object's file as a private-profile file. These throw
    // zel::ZelError as IniFile does, with the sources "IniFile::ReadIni",
    // "IniFile::WriteIni", "IniFile::DeleteIni" and "IniFile::DeleteIniAll".
    void ReadINI(const std::string& Section, const std::string& ItemName, std::string& value,
                 const std::string& Default);
    SectionTable ReadINISection(const std::string& Section);
    void WriteIni(const std::string& Section, const std::string& ItemName,
                  const std::string& value);
    void DeleteIni(const std::string& Section, const std::string& ItemName);
    void DeleteIniAll(const std::string& Section);

private:
    void clearError();
    void recordError(const std::string& prefix, int number, const std::string& description);
    // Writes the buffered bytes; the errno of a failure, else 0.
    int writePending();
    // writePending, recording a failure as WriteData's.
    void flush();
    // Writes what is buffered, cuts a written file at the cursor and closes
    // it; the errno of the first failure, else 0. Records nothing.
    int closeQuietly();
    // The cursor for a read or write at iOffSet.
    void placeCursor(int32_t iOffSet);
    // Writes bytes at the cursor through the buffer; records WriteData's
    // errors.
    void append(std::string_view bytes);
    // Up to want bytes of the file at offset at, through the read-ahead.
    std::string_view lineBytes(int64_t at, size_t want, int& err);
    // UTF-16 little-endian bytes as text: each unit's nonzero bytes, low
    // byte first, or their hexadecimal pairs.
    static std::string readUnits(std::string_view bytes, bool hex);

    bool utf16_ = false;
    int fd_ = -1;
    bool truncate_ = false;
    bool write_ = false;
    bool read_ = false;
    int32_t cursor_ = 0;
    std::string tempPath_;
    std::string name_;
    std::string folder_;
    // Bytes written but not yet in the file, which start at pendingAt_.
    std::string pending_;
    int64_t pendingAt_ = 0;
    // Bytes of the file read ahead for line input, from readAheadAt_;
    // dropped whenever the object writes, opens or closes.
    static constexpr size_t kReadAhead = 64 * 1024;
    std::string readAhead_;
    int64_t readAheadAt_ = 0;
};

} // namespace zel::files
