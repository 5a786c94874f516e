#include "platform/serial/SerialLine.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::serial {

namespace {

class DeviceLineLayer : public LineLayer {
public:
    bool setModemLine(int fd, ModemLine line, bool on) override {
        int bits = line == ModemLine::dtr ? TIOCM_DTR : TIOCM_RTS;
        return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    bool setBreak(int fd, bool on) override { return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0; }
};

std::string errnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// The lock file's name: the device's path below /dev with "/" as "_", as
// programs that share serial ports name it ("LCK..ttyS0", "LCK..pts_3").
std::string lockName(const std::string& device) {
    std::string real = device;
    if (char* r = ::realpath(device.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    if (real.rfind("/dev/", 0) == 0)
        real.erase(0, 5);
    for (char& c : real) {
        if (c == '/')
            c = '_';
    }
    return "LCK.." + real;
}

// The process named in a lock file: the ASCII number in it (blanks around
// it allowed), or 0 when there is none.
pid_t lockOwner(int fd) {
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    while (end && (*end == ' ' || *end == '\n' || *end == '\t'))
        ++end;
    if (pid <= 0 || pid > INT_MAX || !end || *end != '\0')
        return 0;
    return static_cast<pid_t>(pid);
}

// Counts the notifier signals that are running. The count lives apart
// from the line, which a callback may destroy.
struct NotifierScope {
    explicit NotifierScope(std::shared_ptr<int>& depth) : depth_(depth) { ++*depth_; }
    ~NotifierScope() { --*depth_; }
    std::shared_ptr<int> depth_;
};

// A process that exists (also one of another user, which we may not signal).
bool processLives(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

LineLayer& deviceLineLayer() {
    static DeviceLineLayer layer;
    return layer;
}

SerialLine::SerialLine(Clock& clock, SerialLineOptions options)
    : clock_(clock), options_(std::move(options)),
      lineLayer_(options_.lineLayer ? *options_.lineLayer : deviceLineLayer()) {
    breakTimer_ = clock_.createTimer(kBreakMs, true, [this] { breakEnds(); });
}

SerialLine::~SerialLine() {
    *alive_ = false;
    close();
}

// A notifier may be the one whose signal is running (a callback closed the
// line): it goes once that has returned. Outside its signal it goes now.
void SerialLine::dropNotifier(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
    if (*inNotifierDepth_ > 0)
        notifier.release()->deleteLater();
    else
        notifier.reset();
}

void SerialLine::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::fprintf(stderr, "zelclient: %s\n", line.c_str());
}

// ------------------------------------------------------------------ opening

OpenResult SerialLine::open(const std::string& device, const SerialSettings& settings,
                            Handshaking handshaking) {
    close();
    errorText_.clear();
    device_ = device;
    if (device.empty()) {
        errorText_ = "no device for this port";
        return OpenResult::cannotOpen;
    }
    // Only a character device is opened at all: opening anything else could
    // have effects of its own (a fifo waits, some devices act on open).
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        errorText_ = errnoText(device, errno);
        return OpenResult::cannotOpen;
    }
    if (!S_ISCHR(st.st_mode)) {
        errorText_ = device + ": not a terminal device";
        return OpenResult::cannotOpen;
    }
    if (OpenResult r = takeLock(device); r != OpenResult::opened)
        return r;
    // Without blocking (a modem line would wait for carrier) and without
    // becoming our controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        releaseLock();
        errorText_ = errnoText(device, err);
        // Another program has it for itself.
        return err == EBUSY ? OpenResult::locked : OpenResult::cannotOpen;
    }
    termios t{};
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        releaseLock();
        errorText_ = device + ": not a terminal device";
        return OpenResult::cannotOpen;
    }
    // Nobody else opens it while we hold it (root excepted: the lock file
    // covers that).
    if (::ioctl(fd, TIOCEXCL) != 0)
        log(errnoText(device + ": exclusive use not granted", errno));
    applySettings(t, settings, handshaking);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int err = errno;
        ::close(fd);
        releaseLock();
        errorText_ = errnoText(device + ": settings refused", err);
        return OpenResult::cannotOpen;
    }
    fd_ = fd;
    ended_ = false;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, [this] {
        NotifierScope scope(inNotifierDepth_);
        readReady();
    });
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, [this] {
        NotifierScope scope(inNotifierDepth_);
        writeReady();
    });
    updateWatch();
    return OpenResult::opened;
}

OpenResult SerialLine::takeLock(const std::string& device) {
    const std::string path = options_.lockFolder + "/" + lockName(device);
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%10d\n", static_cast<int>(::getpid()));
    // Two rounds: a stale lock found in the first is removed and the lock
    // taken in the second.
    for (int round = 0; round < 2; ++round) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written = ::write(fd, pidText, 11) == 11;
            ::close(fd);
            if (written) {
                lockFile_ = path;
                return OpenResult::opened;
            }
            ::unlink(path.c_str());
            break;
        }
        if (errno != EEXIST)
            break;
        const int existing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (existing < 0)
            continue; // gone meanwhile
        const pid_t owner = lockOwner(existing);
        ::close(existing);
        if (owner > 0 && processLives(owner)) {
            errorText_ = device + ": in use by process " + std::to_string(owner);
            return OpenResult::locked;
        }
        // No live process behind it: a lock its program left behind.
        log("removing stale lock file " + path);
        ::unlink(path.c_str());
    }
    // A lock folder we cannot write in leaves exclusive use to the device.
    log(errnoText("no lock file " + path, errno));
    return OpenResult::opened;
}

void SerialLine::releaseLock() {
    if (lockFile_.empty())
        return;
    // Only a lock that still names us is ours to remove.
    const int fd = ::open(lockFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const pid_t owner = lockOwner(fd);
        ::close(fd);
        if (owner == ::getpid())
            ::unlink(lockFile_.c_str());
    }
    lockFile_.clear();
}

void SerialLine::close() {
    breakTimer_->stop();
    if (fd_ >= 0) {
        if (breakActive_)
            lineLayer_.setBreak(fd_, false);
        dropNotifier(readNotifier_);
        dropNotifier(writeNotifier_);
        ::close(fd_);
        fd_ = -1;
    }
    breakActive_ = false;
    output_.clear();
    outputSent_ = 0;
    input_.clear();
    releaseLock();
}

// ------------------------------------------------------------------- output

void SerialLine::write(std::string_view bytes) {
    if (fd_ < 0 || ended_ || bytes.empty())
        return;
    if (outputSent_ > 0 && outputSent_ == output_.size()) {
        output_.clear();
        outputSent_ = 0;
    }
    output_.append(bytes);
    sendWaiting();
}

void SerialLine::sendWaiting() {
    while (fd_ >= 0 && !ended_ && !breakActive_ && pendingOutput() > 0) {
        const ssize_t n = ::write(fd_, output_.data() + outputSent_, pendingOutput());
        if (n > 0) {
            outputSent_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break; // the rest goes when the device can take it
        endLine(errnoText(device_ + ": write failed", n < 0 ? errno : EIO));
        return;
    }
    if (pendingOutput() == 0) {
        output_.clear();
        outputSent_ = 0;
    } else if (outputSent_ >= (1u << 16) && outputSent_ * 2 >= output_.size()) {
        // Sent bytes at the front go once they are the larger part.
        output_.erase(0, outputSent_);
        outputSent_ = 0;
    }
    updateWatch();
}

void SerialLine::writeReady() {
    sendWaiting();
}

// -------------------------------------------------------------------- input

void SerialLine::readReady() {
    ++readWakeups_;
    std::weak_ptr<bool> alive = alive_;
    char buf[16384];
    while (fd_ >= 0 && input_.size() < kInputLimit) {
        const size_t room = std::min(sizeof buf, kInputLimit - input_.size());
        const ssize_t n = ::read(fd_, buf, room);
        if (n > 0) {
            input_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of input or an error (a hang-up reads as EIO): the device
        // would wake us for ever, so the line stops reading.
        const std::string why = n == 0 ? device_ + ": hang-up" : errnoText(device_, errno);
        if (!input_.empty() && onInput_) {
            onInput_();
            if (alive.expired() || fd_ < 0)
                return;
        }
        endLine(why);
        return;
    }
    updateWatch();
    if (!input_.empty() && onInput_)
        onInput_();
}

std::string SerialLine::takeInput() {
    std::string out;
    out.swap(input_);
    updateWatch();
    return out;
}

void SerialLine::flushInput() {
    input_.clear();
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
    updateWatch();
}

// ------------------------------------------------------ modem lines, break

bool SerialLine::setDtr(bool on) {
    return fd_ >= 0 && lineLayer_.setModemLine(fd_, ModemLine::dtr, on);
}

bool SerialLine::setRts(bool on) {
    return fd_ >= 0 && lineLayer_.setModemLine(fd_, ModemLine::rts, on);
}

void SerialLine::sendBreak() {
    if (fd_ < 0 || ended_ || breakActive_)
        return;
    // Not drained first: waiting for the device to send what it holds could
    // take seconds on a slow line, and a break is meant to interrupt.
    if (!lineLayer_.setBreak(fd_, true)) {
        log(errnoText(device_ + ": break refused", errno));
        return;
    }
    breakActive_ = true;
    updateWatch();
    breakTimer_->start();
}

void SerialLine::breakEnds() {
    if (!breakActive_)
        return;
    breakActive_ = false;
    if (fd_ >= 0 && !lineLayer_.setBreak(fd_, false))
        log(errnoText(device_ + ": break not ended", errno));
    sendWaiting();
}

// ------------------------------------------------------------------ watching

void SerialLine::updateWatch() {
    if (fd_ < 0 || !readNotifier_)
        return;
    readNotifier_->setEnabled(!ended_ && input_.size() < kInputLimit && !readingHeldBack());
    writeNotifier_->setEnabled(!ended_ && !breakActive_ && pendingOutput() > 0);
}

void SerialLine::endLine(const std::string& why) {
    if (ended_)
        return;
    ended_ = true;
    updateWatch();
    log(why);
    if (onEnded_)
        onEnded_(why);
}

} // namespace zel::serial
