// A serial line over termios: one terminal device opened without blocking,
// held exclusively, raw, with the profile's settings and flow control;
// output that waits until the line takes it; input handed on in bounded
// chunks as it comes; DTR and RTS control and a timed break.
//
// Everything runs on the event loop's thread: the device's descriptor is
// watched with QSocketNotifier, and the break's length runs on the clock.
// The modem-control lines and the break go through a line layer, which tests
// replace, since a pseudo-terminal carries neither.
#pragma once

#include "platform/serial/SerialSettings.h"
#include "shared/Clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace zel::serial {

enum class ModemLine { dtr, rts };

// What the line asks of the device beyond reading, writing and termios.
class LineLayer {
public:
    virtual ~LineLayer() = default;
    // Raises or drops a modem-control line; false when the device refuses.
    virtual bool setModemLine(int fd, ModemLine line, bool on) = 0;
    // Starts or ends a break condition on the transmit line.
    virtual bool setBreak(int fd, bool on) = 0;
};

// The device's own: TIOCMBIS/TIOCMBIC and TIOCSBRK/TIOCCBRK.
LineLayer& deviceLineLayer();

// How an open ended.
enum class OpenResult {
    opened,
    locked,    // another program holds the port (its lock file, or exclusive use)
    cannotOpen // no such device, not a terminal, no permission, bad settings
};

struct SerialLineOptions {
    // Where lock files go ("LCK.." and the device's name), as every program
    // that uses serial ports looks for them.
    std::string lockFolder = "/var/lock";
    // The device's line layer when none is given.
    LineLayer* lineLayer = nullptr;
    // Output that may wait before reading from the line stops.
    size_t outputBound = 4u << 20;
    // Where a swallowed failure is told; standard error when none is given.
    std::function<void(const std::string&)> log;
};

class SerialLine {
public:
    // A break holds the transmit line low this long, then output goes on.
    static constexpr int kBreakMs = 250;
    // Input taken from the device and not yet handed on stops growing here:
    // reading pauses until the owner takes it.
    static constexpr size_t kInputLimit = 1u << 20;

    explicit SerialLine(Clock& clock, SerialLineOptions options = {});
    // Closes the line.
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens `device` (after closing what is open) and sets it up. On any
    // result other than opened, nothing stays open and errorText() says why.
    OpenResult open(const std::string& device, const SerialSettings& settings,
                    Handshaking handshaking = Handshaking::rtsCtsXonXoff);
    // Drops the break, the device and the lock file. What waits to be sent
    // is discarded with the line.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& device() const { return device_; }
    const std::string& errorText() const { return errorText_; }

    // Output: every byte goes, in order; what the device cannot take now
    // waits and goes as the device takes it. Nothing while not open.
    void write(std::string_view bytes);
    size_t pendingOutput() const { return output_.size() - outputSent_; }
    // Reading from the device is paused while this much output waits.
    bool readingHeldBack() const { return pendingOutput() >= options_.outputBound; }

    // Input: the bytes read so far and not yet taken.
    size_t inputWaiting() const { return input_.size(); }
    // Takes every byte waiting (empty when none); reading resumes if it had
    // paused for a full buffer.
    std::string takeInput();
    // Discards the waiting input, also what the device still holds.
    void flushInput();

    // The modem-control lines; false when the line layer refused.
    bool setDtr(bool on);
    bool setRts(bool on);
    // A break of kBreakMs: output waits until it has ended. A break asked
    // for while one runs is part of it.
    void sendBreak();
    bool breakActive() const { return breakActive_; }

    // Called when input has come (inputWaiting() > 0); may close or destroy
    // the line.
    void setOnInput(std::function<void()> onInput) { onInput_ = std::move(onInput); }
    // Called once when the device reports an error or a hang-up: the line
    // then reads and writes nothing more until it is opened again (it stays
    // open until closed). May close or destroy the line.
    void setOnEnded(std::function<void(const std::string&)> onEnded) {
        onEnded_ = std::move(onEnded);
    }
    bool ended() const { return ended_; }

    // How many times the device woke the line for reading (tests check
    // that a line that hung up does not spin).
    uint64_t readWakeups() const { return readWakeups_; }

private:
    OpenResult takeLock(const std::string& device);
    void releaseLock();
    void readReady();
    void writeReady();
    void sendWaiting();
    void updateWatch();
    void endLine(const std::string& why);
    void breakEnds();
    void log(const std::string& line) const;
    void dropNotifier(std::unique_ptr<QSocketNotifier>& notifier);

    Clock& clock_;
    SerialLineOptions options_;
    LineLayer& lineLayer_;
    int fd_ = -1;
    std::string device_;
    std::string lockFile_;
    std::string errorText_;
    std::string output_;
    size_t outputSent_ = 0;
    std::string input_;
    bool breakActive_ = false;
    bool ended_ = false;
    uint64_t readWakeups_ = 0;
    // Notifier signals running now (shared: the scope that counts one may
    // outlive the line).
    std::shared_ptr<int> inNotifierDepth_ = std::make_shared<int>(0);
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<Timer> breakTimer_;
    std::function<void()> onInput_;
    std::function<void(const std::string&)> onEnded_;
    // Cleared when the object goes: a callback that destroyed the line is
    // noticed before anything else is touched.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zel::serial
