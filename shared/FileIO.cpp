#include "shared/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::FileIO {

namespace {

int AccessFlags(std::string_view mode) {
    if (mode == "RW" || mode == "WR")
        return O_RDWR;
    if (mode == "W")
        return O_WRONLY;
    return O_RDONLY;
}

// Opens as the table needs it: created when missing, never truncated,
// private to the user when created, not inherited by started programs.
int OpenDescriptor(const std::string& fileName, std::string_view mode) {
    int fd;
    do {
        fd = ::open(fileName.c_str(), AccessFlags(mode) | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // A folder opens for reading on POSIX; the table holds files only.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

} // namespace

FileTable::~FileTable() {
    CloseAllFiles();
}

bool FileTable::isOpen(int slot) const {
    return slot >= 1 && slot <= slotCount() && fds_[static_cast<size_t>(slot - 1)] != kFree;
}

int FileTable::OpenFile(const std::string& fileName, std::string_view mode) {
    int fd = OpenDescriptor(fileName, mode);
    if (fd < 0)
        return kOpenFailed;
    for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] == kFree) {
            fds_[i] = fd;
            return static_cast<int>(i + 1);
        }
    }
    if (slotCount() >= kMaxSlots) {
        ::close(fd);
        return kOtherFailure;
    }
    fds_.push_back(fd);
    return slotCount();
}

void FileTable::CloseFile(int slot) {
    if (slot < 1 || slot > slotCount())
        return;
    int& fd = fds_[static_cast<size_t>(slot - 1)];
    if (fd != kFree) {
        ::fsync(fd); // failures ignored, as for the close itself
        ::close(fd);
        fd = kFree;
    }
    if (slot == slotCount())
        fds_.pop_back();
}

void FileTable::CloseAllFiles() {
    for (int slot = slotCount(); slot >= 1; --slot)
        CloseFile(slot);
}

void FileTable::PrintLine(int slot, std::string_view text) {
    if (!isOpen(slot))
        return;
    int fd = fds_[static_cast<size_t>(slot - 1)];
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a write error is not reported; what is left is dropped
        p += n;
        left -= static_cast<size_t>(n);
    }
}

FileTable& Table() {
    static FileTable table;
    return table;
}

} // namespace zel::FileIO
