#include "shared/cFileIO.h"

#include "shared/HexDigit.h"
#include "shared/IniFile.h"
#include "shared/ZelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <new>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace zel::files {

namespace {

// Run-time error numbers and texts the class records, besides those of
// ZelError.h.
constexpr int kErrBadFile = 52;
constexpr int kErrDiskFull = 61;
constexpr int kErrPermissionDenied = 70;
constexpr int kErrPathFileAccess = 75;
constexpr int kErrDeviceIO = 57;

struct RuntimeError {
    int number;
    const char* description;
};

// The run-time's error for a failed system call.
RuntimeError runtimeError(int err) {
    switch (err) {
    case ENOENT:
        return {kErrFileNotFound, "File not found"};
    case ENOTDIR:
        return {kErrPathNotFound, "Path not found"};
    case EACCES:
    case EPERM:
        return {kErrPermissionDenied, "Permission denied"};
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
        return {kErrPathFileAccess, "Path/File access error"};
    case ENAMETOOLONG:
    case EBADF:
        return {kErrBadFile, "Bad file name or number"};
    case ENOSPC:
    case EDQUOT:
        return {kErrDiskFull, "Disk full"};
    case ENOMEM:
        return {kErrOutOfMemory, "Out of memory"};
    default:
        return {kErrDeviceIO, "Device I/O error"};
    }
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Only an address inside this library: dladdr names the file it was loaded
// from, so each library that links the class finds its own folder.
const char kAnchor = 0;

std::string findLibraryFolder() {
    Dl_info info{};
    link_map* map = nullptr;
    std::string file;
    if (dladdr1(&kAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map &&
        map->l_name && map->l_name[0] != '\0') {
        file = map->l_name;
    } else {
        // Linked into the program itself, whose link map carries no name.
        std::error_code ec;
        file = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    }
    if (!file.empty() && file.front() != '/') {
        std::error_code ec;
        file = std::filesystem::absolute(file, ec).string();
    }
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Where "%apppath%" starts in text at or after from, in any case.
size_t findAppPath(std::string_view text, size_t from) {
    static constexpr std::string_view kAppPath = "%apppath%";
    for (size_t i = from; i + kAppPath.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < kAppPath.size() && lowerAscii(text[i + j]) == kAppPath[j])
            ++j;
        if (j == kAppPath.size())
            return i;
    }
    return std::string_view::npos;
}

// A name split into folder and name as FullFileName is given it.
std::pair<std::string, std::string> splitName(std::string_view text) {
    const size_t cut = text.find_last_of("\\/");
    if (cut == std::string_view::npos)
        return {libraryFolder(), std::string(text)};
    return {expandAppPath(text.substr(0, cut + 1)), std::string(text.substr(cut + 1))};
}

// A folder that ends in a separator.
std::string withSeparator(const std::string& folder) {
    if (!folder.empty() && isSeparator(folder.back()))
        return folder;
    return folder + "/";
}

int32_t low32(int64_t size) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(size)));
}

// Reads up to count bytes at offset into buf; the count read, and err set
// when a read failed.
size_t readAt(int fd, char* buf, size_t count, int64_t offset, int& err) {
    err = 0;
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, buf + done, count - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break; // the file ended early
        done += static_cast<size_t>(n);
    }
    return done;
}

// Writes count bytes at offset; the count written, and err set when a write
// failed.
size_t writeAt(int fd, const char* buf, size_t count, int64_t offset, int& err) {
    err = 0;
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd, buf + done, count - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Renames without replacing a file of the new name, as the Windows move
// does. File systems without the no-replace rename get a new link and the
// old name removed, which fails on an existing name as well.
bool renameNoReplace(const std::string& from, const std::string& to, int& err) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    err = errno;
    if (err != EINVAL && err != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0) {
        err = errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Copies a regular file to target through an exclusive temporary file
// beside the target, which then replaces the target (replace) or takes its
// name only when no file has it. The copy keeps the source's permissions
// and times.
bool copyRegularFile(const std::string& source, const std::string& target, bool replace) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    std::string tmpl = folderOf(target) + "/.zelcopy-XXXXXX";
    const int out = ::mkstemp(tmpl.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (int64_t at = 0;;) {
        int err = 0;
        const size_t n = readAt(in, buf, sizeof buf, at, err);
        if (err != 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (writeAt(out, buf, n, at, err) != n) {
            ok = false;
            break;
        }
        at += static_cast<int64_t>(n);
    }
    ::close(in);
    ::fchmod(out, st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::close(out) != 0)
        ok = false;
    int err = 0;
    if (ok)
        ok = replace ? ::rename(tmpl.c_str(), target.c_str()) == 0
                     : renameNoReplace(tmpl, target, err);
    if (!ok)
        ::unlink(tmpl.c_str());
    return ok;
}

// Creates every missing folder of a path; failures (an existing folder
// among them) are ignored.
void makeFolders(const std::string& path) {
    const std::string p = withSeparator(path);
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == '/')
            ::mkdir(p.substr(0, i).c_str(), 0777);
}

void appendHex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

FileTime fromTimestamp(const statx_timestamp& t) {
    return FileTime{std::chrono::seconds{t.tv_sec}};
}

// Moves a file to the desktop trash. Qt 6.4 moves it into "files" and
// "info" folders under the current folder when it cannot make the home
// trash (for one, when the user's data folder is missing): the home trash is
// made here first, a file is never recycled without one, and a file that
// still went astray is put back where it was.
void moveToTrash(const std::string& path) {
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    if (!QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info"))
        return;
    const QString source = QFile::decodeName(path.c_str());
    QString where;
    if (!QFile::moveToTrash(source, &where) || QDir::isAbsolutePath(where))
        return;
    const QFileInfo astray(where);
    QFile::rename(where, source);
    QDir folder = astray.dir();
    folder.cdUp();
    QFile::remove(folder.filePath("info/" + astray.fileName() + ".trashinfo"));
    folder.rmdir("files");
    folder.rmdir("info");
}

constexpr char kCR = '\r';
constexpr char kLF = '\n';

} // namespace

const std::string& libraryFolder() {
    static const std::string folder = findLibraryFolder();
    return folder;
}

std::string expandAppPath(std::string_view folder) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = findAppPath(folder, from)) != std::string_view::npos;
         from = at + std::string_view("%apppath%").size()) {
        out.append(folder.substr(from, at - from));
        out += libraryFolder();
    }
    out.append(folder.substr(from));
    return out;
}

std::string localPathFor(std::string_view name) {
    auto [folder, file] = splitName(name);
    return withSeparator(folder) + file;
}

cFileIO::cFileIO() : folder_(libraryFolder()) {}

cFileIO::~cFileIO() {
    closeQuietly();
}

void cFileIO::clearError() {
    ErrorMsg.clear();
    ErrorNo = 0;
}

void cFileIO::recordError(const std::string& prefix, int number, const std::string& description) {
    ErrorMsg = prefix + description;
    ErrorNo = number;
}

int cFileIO::writePending() {
    if (pending_.empty())
        return 0;
    readAhead_.clear(); // the file changes under it
    int err = 0;
    const size_t done =
        fd_ >= 0 ? writeAt(fd_, pending_.data(), pending_.size(), pendingAt_, err) : 0;
    if (fd_ < 0)
        err = EBADF;
    // The cursor moved past bytes that never reached the file: it goes back
    // to where they stop, unless the caller has moved it since.
    if (err != 0 && cursor_ == pendingAt_ + static_cast<int64_t>(pending_.size()))
        cursor_ = static_cast<int32_t>(pendingAt_ + static_cast<int64_t>(done));
    pending_.clear();
    return err;
}

void cFileIO::flush() {
    if (const int err = writePending(); err != 0) {
        const RuntimeError e = runtimeError(err);
        recordError("modMain.WriteData():", e.number, e.description);
    }
}

int cFileIO::closeQuietly() {
    if (fd_ < 0)
        return 0;
    int first = 0;
    if (write_) {
        first = writePending();
        // A negative cursor cuts nothing rather than the whole file.
        if (truncate_ && cursor_ >= 0 && ::ftruncate(fd_, cursor_) != 0 && first == 0)
            first = errno;
    }
    if (::close(fd_) != 0 && first == 0 && errno != EINTR)
        first = errno;
    fd_ = -1;
    truncate_ = write_ = read_ = false;
    std::string().swap(pending_);
    std::string().swap(readAhead_);
    return first;
}

void cFileIO::placeCursor(int32_t iOffSet) {
    if (iOffSet != -1)
        cursor_ = iOffSet;
    if (cursor_ < 0)
        cursor_ = 0;
    if (cursor_ == 0 && utf16_)
        cursor_ = 2; // past the byte-order mark
}

std::string cFileIO::readUnits(std::string_view bytes, bool hex) {
    std::string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned char unit[2] = {static_cast<unsigned char>(bytes[i]),
                                       i + 1 < bytes.size()
                                           ? static_cast<unsigned char>(bytes[i + 1])
                                           : static_cast<unsigned char>(0)};
        for (unsigned char b : unit) {
            if (b == 0)
                continue;
            if (hex)
                appendHex(text, b);
            else
                text += static_cast<char>(b);
        }
    }
    return text;
}

void cFileIO::Reset() {
    flush();
    cursor_ = 0;
}

void cFileIO::SetCursorPos(int32_t position) {
    flush();
    cursor_ = position;
}

bool cFileIO::IsEOF() {
    return cursor_ >= FileSize();
}

bool cFileIO::ReadErrorHandler(std::string& message, int32_t& number) const {
    if (ErrorMsg.empty()) {
        message.clear();
        number = 0;
        return false;
    }
    message = ErrorMsg;
    number = ErrorNo;
    return true;
}

int32_t cFileIO::FileSize() {
    flush();
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return low32(st.st_size);
}

std::string cFileIO::FullFileName() const {
    return FilePath() + name_;
}

void cFileIO::FullFileName(const std::string& stFileName) {
    std::tie(folder_, name_) = splitName(stFileName);
}

std::string cFileIO::FileNameNoExt() const {
    const size_t dot = name_.rfind('.');
    return dot == std::string::npos ? name_ : name_.substr(0, dot);
}

std::string cFileIO::FilePathShort() const {
    return FilePath();
}

std::string cFileIO::FilePath() const {
    return withSeparator(folder_);
}

void cFileIO::FilePath(const std::string& folder) {
    folder_ = expandAppPath(folder);
}

std::string cFileIO::FileExt() const {
    const size_t dot = name_.rfind('.');
    return dot == std::string::npos ? std::string() : name_.substr(dot + 1);
}

void cFileIO::FileExt(const std::string& extension) {
    RenameFile(FileNameNoExt() + "." + extension);
}

void cFileIO::ValidateDirectory(const std::string& sValidatePath) {
    makeFolders(sValidatePath.empty() ? FilePath() : expandAppPath(sValidatePath));
}

void cFileIO::ValidateFile(const std::string& sValidateFileName) {
    if (OpenFile(sValidateFileName, "R", "")) {
        CloseFile();
        return;
    }
    if (OpenFile(sValidateFileName, "W", "")) {
        // Closing must not cut the file: the cursor goes to its end, and a
        // file too large for the cursor is not cut either.
        cursor_ = FileSize();
        truncate_ = false;
        CloseFile();
    }
}

void cFileIO::FileDateTime(FileTime& CreationDate, FileTime& AccessDate, FileTime& ModifyDate) {
    CreationDate = AccessDate = ModifyDate = kZeroFileTime;
    flush();
    const bool opened = !IsOpen();
    if (opened && !OpenFile("", "R", ""))
        return;
    struct statx sx {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) == 0) {
        ModifyDate = fromTimestamp(sx.stx_mtime);
        AccessDate = fromTimestamp(sx.stx_atime);
        CreationDate = (sx.stx_mask & STATX_BTIME) ? fromTimestamp(sx.stx_btime) : ModifyDate;
    }
    if (opened)
        CloseFile();
}

void cFileIO::SetTempFileInfo(const std::string& TempPrefix) {
    const std::string prefix = TempPrefix.empty() ? "zel" : TempPrefix.substr(0, 3);
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    std::string path = withSeparator(folder) + prefix + "XXXXXX.TMP";
    // Exclusive, mode 0600, a name nobody can guess.
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        // No file: the object names none, so opening it fails.
        tempPath_.clear();
        folder_ = libraryFolder();
        name_.clear();
        return;
    }
    ::close(fd);
    tempPath_ = path;
    const size_t slash = path.find_last_of('/');
    folder_ = path.substr(0, slash + 1);
    name_ = path.substr(slash + 1);
}

bool cFileIO::OpenTempFile(const std::string& sReadWrite, const std::string& OverridePath,
                           const std::string& TempPrefix) {
    SetTempFileInfo(TempPrefix);
    cursor_ = 0;
    return OpenFile(FullFileName(), sReadWrite, OverridePath);
}

bool cFileIO::OpenFile(const std::string& stFileName, const std::string& sReadWrite,
                       const std::string& OverridePath) {
    closeQuietly();
    clearError();
    std::string path;
    try {
        if (!stFileName.empty()) {
            FullFileName(stFileName);
            if (!OverridePath.empty())
                folder_ = OverridePath;
        }
        folder_ = expandAppPath(folder_);
        path = FullFileName();

        const bool readWrite = sReadWrite == "RW" || sReadWrite == "WR" || sReadWrite.empty();
        const bool writeOnly = sReadWrite == "W";
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // never wait on a pipe or device
        if (readWrite)
            flags |= O_RDWR | O_CREAT;
        else if (writeOnly)
            flags |= O_WRONLY | O_CREAT;
        else
            flags |= O_RDONLY;
        if (name_.empty())
            return false;
        const int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0)
            return false;
        // Only regular files; and none that another cFileIO object holds
        // open. The lock belongs to this open file description and goes
        // with its last close.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        truncate_ = write_ = readWrite || writeOnly;
        read_ = !writeOnly;
        pending_.clear();
        readAhead_.clear();

        utf16_ = false;
        if (read_) {
            unsigned char mark[2] = {0, 0};
            int err = 0;
            const size_t n = readAt(fd_, reinterpret_cast<char*>(mark), 2, 0, err);
            utf16_ = n == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
            if (!utf16_)
                cursor_ = 0;
        }
        return true;
    } catch (const std::exception&) {
        recordError("modMain.OpenFile(" + path + "):", kErrOutOfMemory, "Out of memory");
        if (fd_ >= 0)
            closeQuietly();
        return false;
    }
}

void cFileIO::CloseFile() {
    if (fd_ < 0)
        return;
    clearError();
    flush();
    if (const int err = closeQuietly(); err != 0 && ErrorMsg.empty()) {
        const RuntimeError e = runtimeError(err);
        recordError("modMain.CloseFile():", e.number, e.description);
    }
}

void cFileIO::DeleteFile() {
    CloseFile();
    ::unlink(FullFileName().c_str());
}

void cFileIO::Recycle(int32_t Action, bool Confirm) {
    (void)Confirm; // no dialog here: the caller asks before it recycles
    CloseFile();
    const std::string path = FullFileName();
    if (Action == 1)
        moveToTrash(path);
    else
        ::unlink(path.c_str());
}

bool cFileIO::MoveFile(const std::string& NewPath) {
    CloseFile();
    try {
        const std::string source = FullFileName();
        const std::string target = withSeparator(NewPath) + name_;
        int err = 0;
        bool ok = renameNoReplace(source, target, err);
        if (!ok && err == EXDEV) {
            // Another file system: a copy that never replaces, then the
            // source goes.
            ok = copyRegularFile(source, target, false);
            if (ok)
                ::unlink(source.c_str());
        }
        if (ok)
            folder_ = NewPath;
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool cFileIO::CopyFile(const std::string& NewPath) {
    CloseFile();
    try {
        makeFolders(NewPath);
        return copyRegularFile(FullFileName(), withSeparator(NewPath) + name_, true);
    } catch (const std::exception&) {
        return false;
    }
}

bool cFileIO::RenameFile(const std::string& NewName) {
    CloseFile();
    int err = 0;
    if (!renameNoReplace(FullFileName(), FilePath() + NewName, err))
        return false;
    name_ = NewName;
    return true;
}

void cFileIO::ReadData(std::string& stInput, int32_t iOffSet, int32_t llgBytesToRead,
                       const std::string& ReadOption) {
    clearError();
    stInput.clear();
    try {
        flush();
        placeCursor(iOffSet);
        const int64_t left = static_cast<int64_t>(FileSize()) - cursor_;
        const int64_t n = llgBytesToRead > 0 ? std::min<int64_t>(llgBytesToRead, left) : left;
        if (n <= 0)
            return;
        std::string bytes(static_cast<size_t>(n), '\0');
        int err = 0;
        const size_t got = readAt(fd_, bytes.data(), bytes.size(), cursor_, err);
        bytes.resize(got);
        cursor_ += static_cast<int32_t>(got);
        if (err != 0) {
            const RuntimeError e = runtimeError(err);
            recordError("modMain.ReadData():", e.number, e.description);
        }
        if (utf16_)
            stInput = readUnits(bytes, ReadOption.find_first_of("Xx") != std::string::npos);
        else
            stInput = std::move(bytes);
    } catch (const std::exception&) {
        recordError("modMain.ReadData(" + stInput + "):", kErrOutOfMemory, "Out of memory");
    }
}

std::string_view cFileIO::lineBytes(int64_t at, size_t want, int& err) {
    err = 0;
    if (at < readAheadAt_ ||
        at + static_cast<int64_t>(want) > readAheadAt_ + static_cast<int64_t>(readAhead_.size())) {
        readAhead_.resize(std::max(want, kReadAhead));
        readAhead_.resize(readAt(fd_, readAhead_.data(), readAhead_.size(), at, err));
        readAheadAt_ = at;
    }
    const size_t from = static_cast<size_t>(at - readAheadAt_);
    return std::string_view(readAhead_).substr(std::min(from, readAhead_.size()), want);
}

void cFileIO::InputLine(std::string& stInput) {
    clearError();
    stInput.clear();
    std::string line; // the line's bytes as they are in the file
    auto text = [&] {
        std::string t = utf16_ ? readUnits(line, false) : line;
        std::erase_if(t, [](char c) { return c == kCR || c == kLF; });
        return t;
    };
    try {
        flush();
        const int32_t size = FileSize();
        if (cursor_ < size)
            placeCursor(-1);
        const size_t unit = utf16_ ? 2 : 1;
        // The line end a unit at i of a block stands for: CR or LF when its
        // high byte is 0 (a trailing odd byte has high byte 0), else none.
        auto lineEndAt = [unit](std::string_view block, size_t i) -> char {
            if (unit == 2 && i + 1 < block.size() && block[i + 1] != 0)
                return 0;
            return block[i] == kCR || block[i] == kLF ? block[i] : 0;
        };
        // Where the first line end of a block starts; its size when none.
        auto firstLineEnd = [&](std::string_view block) -> size_t {
            if (unit == 1)
                return std::min(block.find_first_of("\r\n"), block.size());
            size_t i = 0;
            while (i < block.size() && lineEndAt(block, i) == 0)
                i += unit;
            return std::min(i, block.size());
        };
        int err = 0;
        while (cursor_ < size) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(kLineChunk, size - cursor_));
            const std::string_view block = lineBytes(cursor_, want, err);
            if (block.empty())
                break;
            const size_t i = firstLineEnd(block);
            line.append(block.substr(0, i));
            if (i == block.size()) {
                cursor_ += static_cast<int32_t>(block.size());
                if (err != 0)
                    break;
                continue;
            }
            const char end = lineEndAt(block, i);
            cursor_ += static_cast<int32_t>(std::min(i + unit, block.size()));
            err = 0; // the line is whole
            // A CR followed by an LF ends the line once, also when the LF
            // starts the next block.
            if (end == kCR && cursor_ < size) {
                int peekErr = 0;
                const std::string_view next =
                    lineBytes(cursor_, std::min<size_t>(unit, size - cursor_), peekErr);
                if (!next.empty() && lineEndAt(next, 0) == kLF)
                    cursor_ += static_cast<int32_t>(next.size());
            }
            break;
        }
        if (err != 0) {
            const RuntimeError e = runtimeError(err);
            recordError("InputLine(" + text() + "):", e.number, e.description);
        }
        stInput = text();
    } catch (const std::exception&) {
        recordError("InputLine(" + stInput + "):", kErrOutOfMemory, "Out of memory");
    }
}

std::string cFileIO::ReadAllData() {
    std::string all;
    ReadData(all, 0, FileSize(), "");
    return all;
}

void cFileIO::append(std::string_view bytes) {
    static constexpr const char* prefix = "modMain.WriteData():";
    if (fd_ < 0 || !write_) {
        recordError(prefix, kErrBadFile, "Bad file name or number");
        return;
    }
    // The cursor is a signed 32-bit offset: the file cannot grow past it.
    if (static_cast<int64_t>(cursor_) + static_cast<int64_t>(bytes.size()) > INT32_MAX) {
        recordError(prefix, kErrOverflow, "Overflow");
        return;
    }
    if (!pending_.empty() && cursor_ != pendingAt_ + static_cast<int64_t>(pending_.size()))
        flush(); // a write elsewhere: what went before reaches the file first
    if (pending_.empty())
        pendingAt_ = cursor_;
    pending_ += bytes;
    cursor_ += static_cast<int32_t>(bytes.size());
    if (pending_.size() >= kWriteBuffer)
        flush();
}

void cFileIO::WriteData(const std::string& stOutput, int32_t iOffSet,
                        const std::string& WriteOption) {
    clearError();
    static constexpr const char* prefix = "modMain.WriteData():";
    try {
        std::string bytes;
        if (WriteOption.empty()) {
            // The common case, written as it is.
            placeCursor(iOffSet);
            if (!stOutput.empty())
                append(stOutput);
            return;
        }
        if (WriteOption.find('A') != std::string::npos) {
            bytes.reserve(stOutput.size());
            for (char c : stOutput) {
                if (static_cast<unsigned char>(c) == 254)
                    bytes += "\r\n";
                else
                    bytes += c;
            }
        } else {
            bytes = stOutput;
        }
        placeCursor(iOffSet);
        if (WriteOption.find('X') != std::string::npos) {
            // Pairs of hexadecimal digits, each pair one byte; anything else
            // writes nothing.
            if (bytes.size() % 2 != 0) {
                recordError(prefix, kErrInvalidCall, "Invalid procedure call or argument");
                return;
            }
            std::string raw(bytes.size() / 2, '\0');
            for (size_t i = 0; i < raw.size(); ++i) {
                const int hi = hexDigitValue(bytes[2 * i]), lo = hexDigitValue(bytes[2 * i + 1]);
                if (hi < 0 || lo < 0) {
                    recordError(prefix, kErrTypeMismatch, "Type mismatch");
                    return;
                }
                raw[i] = static_cast<char>(hi * 16 + lo);
            }
            bytes = std::move(raw);
        }
        if (!bytes.empty())
            append(bytes);
    } catch (const std::exception&) {
        recordError(prefix, kErrOutOfMemory, "Out of memory");
    }
}

void cFileIO::PrintLine(const std::string& stOutput) {
    try {
        WriteData(stOutput + "\r\n", -1, "");
    } catch (const std::exception&) {
        recordError("modMain.PrintLine():", kErrOutOfMemory, "Out of memory");
    }
}

void cFileIO::ReadINI(const std::string& Section, const std::string& ItemName, std::string& value,
                      const std::string& Default) {
    flush();
    ValidateFile(FullFileName());
    const std::string file = FullFileName();
    try {
        IniFile::ReadIni(file, Section, ItemName, value, Default);
    } catch (const zel::ZelError& e) {
        // Only a missing file is raised; other errors end the member.
        if (e.number() == kErrFileNotFound)
            throw zel::ZelError(kErrFileNotFound, file + " not Found", "IniFile::ReadIni");
    }
}

SectionTable cFileIO::ReadINISection(const std::string& Section) {
    flush();
    const std::string file = FullFileName();
    std::vector<IniFile::IniKeyValue> keys;
    try {
        keys = IniFile::ReadIniSection(file, Section);
    } catch (const zel::ZelError& e) {
        if (e.number() == kErrFileNotFound)
            throw zel::ZelError(kErrFileNotFound, file + " not Found", "IniFile::ReadIni");
        return {};
    }
    // The section is read as the lines "key=value" into a buffer of 32767
    // characters, each line ended by a NUL and the list by another: rows
    // that do not fit are left out. A value ends at a further "=".
    constexpr size_t kSectionBuffer = 32767;
    SectionTable table;
    size_t used = 1;
    for (auto& [key, value] : keys) {
        used += key.size() + 1 + value.size() + 1;
        if (used > kSectionBuffer)
            break;
        table.push_back({std::move(key), value.substr(0, value.find('='))});
    }
    return table;
}

void cFileIO::WriteIni(const std::string& Section, const std::string& ItemName,
                       const std::string& value) {
    flush();
    IniFile::WriteIni(FullFileName(), Section, ItemName, value);
}

void cFileIO::DeleteIni(const std::string& Section, const std::string& ItemName) {
    flush();
    try {
        IniFile::DeleteIniKey(FullFileName(), Section, ItemName);
    } catch (const zel::ZelError& e) {
        throw zel::ZelError(e.number(), e.description(), "IniFile::DeleteIni");
    }
}

void cFileIO::DeleteIniAll(const std::string& Section) {
    flush();
    IniFile::DeleteIniAll(FullFileName(), Section);
}

} // namespace zel::files
