/*
 * Simulates a modem on a pseudo-terminal: a client opens the device path, and the bytes it writes
 * arrive at the master end. In command mode, readReady collects lines ended by CR. command matches
 * each line against scripted answers by case-insensitive prefix and queues the answer's parts in
 * pending_ with due times, and writeDue writes them from a single-shot timer. A written part
 * containing CONNECT puts the modem online and, when bridgePort_ is positive, connects it to a
 * host on the loopback, with bytes relayed both ways through Outboxes that hold what a
 * non-blocking descriptor does not take at once. The notifiers and the timer need a running Qt
 * event loop.
 */
#include "tools/simmodem/SimModem.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::sim {

namespace {

// Milliseconds since the first call; the one static clock puts every due time on the same scale.
long long nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

SimModem::SimModem() {
    // On failure master_ is -1, device_ stays empty and no notifier or timer is made.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        return;
    }
    // The path of the terminal side, which the client opens.
    device_ = ::ptsname(master_);
    toClient_.fd = master_;
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readReady(); });
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { writeDue(); });
}

// The notifiers go first, so none is left watching a descriptor that is closed below.
SimModem::~SimModem() {
    notifier_.reset();
    bridgeNotifier_.reset();
    closeOutbox(toClient_);
    closeOutbox(toHost_);
    if (bridge_ >= 0)
        ::close(bridge_);
    if (master_ >= 0)
        ::close(master_);
}

// Counts the bytes the client has written that the modem has not yet read.
int SimModem::unread() const {
    if (master_ < 0)
        return 0;
    // The kernel hands the client's bytes to this end a moment after they
    // were written, on a worker of its own; a poll waits for that, so the
    // count below has every byte written before the call.
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    int n = 0;
    return ::ioctl(master_, FIONREAD, &n) == 0 ? n : 0;
}

// Prefixes are stored in upper case, in the order first added. Answers given for the same prefix
// queue up in order, and each is used once.
void SimModem::answer(const std::string& prefix, Answer a) {
    const std::string key = upper(prefix);
    for (auto& [p, queue] : script_) {
        if (p == key) {
            queue.push_back(std::move(a));
            return;
        }
    }
    script_.push_back({key, {std::move(a)}});
}

void SimModem::hangUp() {
    notifier_.reset();
    closeOutbox(toClient_);
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void SimModem::readReady() {
    char buf[4096];
    for (;;) {
        // The master is non-blocking, so the loop reads until EAGAIN.
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            // The terminal side closed (EIO): nothing more to read until it
            // opens again. Stop watching briefly so the loop does not spin.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The client closed its port, which drops DTR: the modem
                // hangs up and takes commands again.
                connected_ = false;
                line_.clear();
                notifier_->setEnabled(false);
                // notifier_ is the context of the single shot, so the re-enable is dropped if the
                // notifier is deleted first.
                QTimer::singleShot(20, notifier_.get(), [this] { notifier_->setEnabled(true); });
            }
            return;
        }
        const std::string bytes(buf, static_cast<size_t>(n));
        received_ += bytes;
        // Online, the client's bytes are not parsed as commands. hostReceived_ gets them even when
        // no bridge is open.
        if (connected_) {
            hostReceived_ += bytes;
            if (bridge_ >= 0)
                send(toHost_, bytes);
            continue;
        }
        if (echo_)
            send(toClient_, bytes);
        for (char c : bytes) {
            // CR ends a command and LF is ignored, so "ATD123\r\n" gives the line "ATD123".
            if (c == '\r') {
                command(line_);
                line_.clear();
            } else if (c != '\n') {
                line_ += c;
            }
        }
    }
}

void SimModem::command(const std::string& line) {
    commands_.push_back(line);
    const std::string key = upper(line);
    for (auto& [prefix, queue] : script_) {
        // The first prefix in script_ order that still has an answer wins. With "AT" added before
        // "ATD", the line "ATD5" takes AT's answer while one is left. A line that matches none is
        // kept in commands_ and gets no answer.
        if (key.rfind(prefix, 0) != 0 || queue.empty())
            continue;
        Answer a = std::move(queue.front());
        queue.pop_front();
        // The first part is due after delayMs and each later part gapMs after the one before it: a
        // delay of 100 and a gap of 50 put three parts at +100, +150 and +200.
        long long at = nowMs() + a.delayMs;
        for (size_t i = 0; i < a.parts.size(); ++i) {
            if (i > 0)
                at += a.gapMs;
            pending_.push_back({a.parts[i], static_cast<int>(at)});
        }
        schedule();
        return;
    }
}

void SimModem::schedule() {
    if (pending_.empty())
        return;
    // The timer is set for the front entry, and writeDue writes from the front in queue order
    // while entries are due, then sets it again.
    timer_->start(static_cast<int>(std::max<long long>(0, pending_.front().atMs - nowMs())));
}

void SimModem::writeDue() {
    while (!pending_.empty() && pending_.front().atMs <= nowMs()) {
        const std::string bytes = std::move(pending_.front().bytes);
        pending_.pop_front();
        if (master_ >= 0)
            send(toClient_, bytes);
        // Any written part containing CONNECT, in any case, switches the modem online, for example
        // "\r\nCONNECT 2400\r\n".
        if (!connected_ && upper(bytes).find("CONNECT") != std::string::npos) {
            connected_ = true;
            startBridge();
        }
    }
    schedule();
}

void SimModem::sendToClient(const std::string& bytes) {
    if (master_ >= 0)
        send(toClient_, bytes);
}

// Bytes for an outbox with no descriptor are dropped.
void SimModem::send(Outbox& out, const std::string& bytes) {
    if (out.fd < 0)
        return;
    out.queued += bytes;
    flush(out);
}

void SimModem::flush(Outbox& out) {
    size_t at = 0;
    while (at < out.queued.size()) {
        const ssize_t n = ::write(out.fd, out.queued.data() + at, out.queued.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break; // the rest when the descriptor takes more
        } else {
            // A zero-length write or any other error: the rest is dropped.
            at = out.queued.size(); // the far side is gone: the rest is lost
        }
    }
    // Only what was written is removed; the remainder waits for the write notifier.
    out.queued.erase(0, at);
    if (out.queued.empty()) {
        if (out.writable)
            out.writable->setEnabled(false);
        return;
    }
    // The write notifier is made on the first short write and reused after that. It holds out by
    // reference, so the Outbox must stay in place while the notifier exists.
    if (!out.writable) {
        out.writable = std::make_unique<QSocketNotifier>(out.fd, QSocketNotifier::Write);
        QObject::connect(out.writable.get(), &QSocketNotifier::activated,
                         [this, &out] { flush(out); });
    }
    out.writable->setEnabled(true);
}

// Does not close the descriptor; the callers close it themselves.
void SimModem::closeOutbox(Outbox& out) {
    out.writable.reset();
    out.queued.clear();
    out.fd = -1;
}

// Without a positive bridge port, or if connect fails, the modem stays online with no bridge, and
// client bytes only collect in hostReceived_.
void SimModem::startBridge() {
    if (bridgePort_ <= 0)
        return;
    bridge_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(bridgePort_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bridge_ < 0 || ::connect(bridge_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (bridge_ >= 0)
            ::close(bridge_);
        bridge_ = -1;
        return;
    }
    ::fcntl(bridge_, F_SETFL, ::fcntl(bridge_, F_GETFL) | O_NONBLOCK);
    toHost_.fd = bridge_;
    bridgeNotifier_ = std::make_unique<QSocketNotifier>(bridge_, QSocketNotifier::Read);
    QObject::connect(bridgeNotifier_.get(), &QSocketNotifier::activated, [this] { bridgeReady(); });
}

void SimModem::bridgeReady() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(bridge_, buf, sizeof buf);
        if (n > 0) {
            if (master_ >= 0)
                send(toClient_, std::string(buf, static_cast<size_t>(n)));
            continue;
        }
        // connected_ is left as it is, so the client's later bytes still go to hostReceived_ but
        // are no longer relayed.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The host closed: the modem loses its carrier.
            bridgeNotifier_.reset();
            closeOutbox(toHost_);
            ::close(bridge_);
            bridge_ = -1;
        }
        return;
    }
}

} // namespace zel::sim
