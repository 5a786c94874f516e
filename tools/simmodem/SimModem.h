// A simulated Hayes-style modem on the far end of a pseudo-terminal pair,
// for tests of the modem transport: the client opens device() as its
// serial port, and this side reads its commands (up to each carriage
// return) and answers them by script, with delays, silence, answers split
// over several writes, and the command's echo on or off. After an answer
// that carries "CONNECT" the line is bridged: the client's bytes go to the
// host (a TCP host such as zelsimhost, or the test through hostReceived())
// and the host's bytes come back on the line.
//
// Runs on the Qt event loop of the test (QSocketNotifier on the controlling
// side); the pacing of answers uses real timers, short ones.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace zel::sim {

class SimModem {
public:
    // One answer: written in parts, the first after delayMs, each further
    // part gapMs after the one before.
    struct Answer {
        std::vector<std::string> parts;
        int delayMs = 0;
        int gapMs = 20;
    };

    SimModem();
    ~SimModem();
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    bool ok() const { return master_ >= 0; }
    // The terminal side's path, for the client to open.
    const std::string& device() const { return device_; }

    // The command's bytes are written back as they come (a modem's E1).
    void setEcho(bool on) { echo_ = on; }
    // The next command that begins with `prefix` (without regard to case)
    // gets this answer; answers for one prefix are used in the order given.
    // A command with no answer waiting gets none (silence).
    void answer(const std::string& prefix, Answer a);
    void answer(const std::string& prefix, const std::string& text, int delayMs = 0) {
        answer(prefix, Answer{{text}, delayMs, 20});
    }

    // After CONNECT: the line is bridged to a TCP host on 127.0.0.1.
    void bridgeTo(int port) { bridgePort_ = port; }
    // Bytes for the client as if from the host (after CONNECT, or any time).
    void sendToClient(const std::string& bytes);

    // Everything the client wrote, and its commands (without the carriage
    // return), in order; once bridged, the client's bytes are the host's.
    const std::string& received() const { return received_; }
    const std::vector<std::string>& commands() const { return commands_; }
    const std::string& hostReceived() const { return hostReceived_; }
    bool connected() const { return connected_; }
    // No answer is waiting to be written, and every byte written so far is
    // on the line.
    bool idle() const { return pending_.empty() && toClient_.queued.empty(); }
    // Bytes the client wrote that this side has not read yet: every byte
    // written before the call is counted.
    int unread() const;

    // The far end goes away (the client's line sees a hang-up).
    void hangUp();
    // The client dropped DTR (which a pseudo-terminal does not carry; the
    // test's line layer tells): the call ends and commands are taken again.
    void dtrDropped() {
        connected_ = false;
        line_.clear();
    }

private:
    struct Pending {
        std::string bytes;
        int atMs;
    };
    void readReady();
    void bridgeReady();
    void command(const std::string& line);
    void schedule();
    void writeDue();
    // Bytes for one descriptor, written in order: what the descriptor does
    // not take at once waits for it to become writable again (a full
    // pseudo-terminal or socket), on the event loop.
    struct Outbox {
        int fd = -1;
        std::string queued;
        std::unique_ptr<QSocketNotifier> writable;
    };
    void send(Outbox& out, const std::string& bytes);
    void flush(Outbox& out);
    static void closeOutbox(Outbox& out);
    void startBridge();

    int master_ = -1;
    int bridge_ = -1;
    int bridgePort_ = 0;
    std::string device_;
    bool echo_ = true;
    bool connected_ = false;
    std::string line_;
    std::string received_;
    std::string hostReceived_;
    std::vector<std::string> commands_;
    std::vector<std::pair<std::string, std::deque<Answer>>> script_;
    std::deque<Pending> pending_;
    long long startMs_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QSocketNotifier> bridgeNotifier_;
    std::unique_ptr<QTimer> timer_;
    Outbox toClient_; // master_
    Outbox toHost_;   // bridge_
};

} // namespace zel::sim
