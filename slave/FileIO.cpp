#include "slave/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zel::slave::FileIO {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

struct Slot {
    int fd = -1;
    std::vector<char> pending;
    int failure = 0; // errno of the first write that failed; 0 while none has
};

// Slots numbered from 1; index 0 is never used.
std::vector<Slot> slots(1);

std::string lastError;
int lastErrorNumber = 0;

void keepError(const std::string& routine, const std::string& argument, int number,
               const std::string& description) {
    lastError = "modMain." + routine + "(" + argument + "):" + description;
    lastErrorNumber = number;
}

inline bool inUse(int16_t slot) {
    return slot >= 1 && static_cast<size_t>(slot) < slots.size() && slots[slot].fd >= 0;
}

// Writes the slot's pending bytes; false when the file refused some of them.
// A partial write keeps what it wrote: the file holds the job's first bytes.
bool flushPending(Slot& s) {
    size_t done = 0;
    while (done < s.pending.size()) {
        ssize_t n = ::write(s.fd, s.pending.data() + done, s.pending.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s.failure = n < 0 && errno != 0 ? errno : ENOSPC;
            s.pending.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    s.pending.clear();
    return true;
}

} // namespace

int16_t OpenFile(const std::string& FileName, const std::string& Mode) {
    int flags = O_RDONLY;
    if (Mode == "RW" || Mode == "WR")
        flags = O_RDWR | O_CREAT;
    else if (Mode == "W")
        flags = O_WRONLY | O_CREAT;
    int fd = ::open(FileName.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        keepError("OpenFile", FileName, errno, std::strerror(errno));
        return -1;
    }
    size_t index = 1;
    while (index < slots.size() && slots[index].fd >= 0)
        ++index;
    if (index >= 32767) {
        ::close(fd);
        keepError("OpenFile", FileName, 67, "Too many files");
        return -1;
    }
    if (index == slots.size())
        slots.emplace_back();
    slots[index] = Slot{};
    slots[index].fd = fd;
    slots[index].pending.reserve(kBufferSize);
    return static_cast<int16_t>(index);
}

bool CloseFile(int16_t Slot, std::string* reason) {
    if (!inUse(Slot)) {
        keepError("CloseFile", std::to_string(Slot), kErrBadFileNumber, "Bad File Number");
        return false;
    }
    auto& s = slots[Slot];
    if (s.failure == 0)
        flushPending(s);
    if (s.failure == 0 && ::fsync(s.fd) != 0 && errno != EINVAL)
        s.failure = errno;
    if (::close(s.fd) != 0 && s.failure == 0)
        s.failure = errno;
    bool whole = s.failure == 0;
    if (!whole) {
        keepError("CloseFile", std::to_string(Slot), s.failure, std::strerror(s.failure));
        if (reason)
            *reason = std::strerror(s.failure);
    }
    s = {};
    // The table shrinks when its highest slot is emptied.
    if (static_cast<size_t>(Slot) == slots.size() - 1)
        slots.pop_back();
    return whole;
}

void PrintLine(int16_t Slot, uint8_t Ch, const std::string& /*Options*/) {
    lastError.clear();
    lastErrorNumber = 0;
    if (!inUse(Slot)) {
        keepError("PrintLine", std::to_string(Slot), kErrBadFileNumber, "Bad File Number");
        return;
    }
    auto& s = slots[Slot];
    if (s.failure != 0)
        return; // what follows a failed write would leave a gap in the file
    s.pending.push_back(static_cast<char>(Ch));
    if (s.pending.size() >= kBufferSize && !flushPending(s))
        keepError("PrintLine", std::to_string(Slot), s.failure, std::strerror(s.failure));
}

const std::string& LastError() {
    return lastError;
}

int LastErrorNumber() {
    return lastErrorNumber;
}

} // namespace zel::slave::FileIO
