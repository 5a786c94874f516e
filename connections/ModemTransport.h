// The modem transport of a profile connection (ConnectType 3): the port
// search when CommPort is 0, initialisation ("AT Z", then
// "AT X4 V1 E1 S7=60"), dialling up to three times, the bytes of the
// connection both ways, and the hang-up when the connection closes.
//
// Every wait is a step of a state machine on the line's input and one-shot
// timers on the clock: open() returns at once and the outcome reaches the
// owner later (transportConnected, or transportFailed with the texts the
// user knows). Closing during a wait cancels it.
//
// The connection's serial line is one ModemPort shared by the transports
// that one factory makes, as the program has one port for its connection:
// a hang-up holds DTR low for kHangupMs on a timer, and the next attempt
// opens the port only after it.
#pragma once

#include "connections/ModemDetector.h"
#include "connections/ModemWait.h"
#include "connections/Transport.h"
#include "platform/serial/SerialLine.h"
#include "shared/Clock.h"

#include <functional>
#include <memory>
#include <string>

namespace zel::net {

// The connection's serial line and its hang-up.
class ModemPort {
public:
    static constexpr int kHangupMs = 1000;

    ModemPort(Clock& clock, serial::SerialLineOptions options);
    serial::SerialLine& line() { return line_; }

    // Drops DTR (the modem hangs up) and closes the line once DTR has been
    // low for kHangupMs. A line that is not open is free at once.
    void hangUp();
    bool hangingUp() const { return hangup_->isActive(); }
    // Runs fn when the port is free: at once, or when the hang-up ends.
    // A later call replaces a waiting fn.
    void whenFree(const void* who, std::function<void()> fn);
    // Drops the waiting fn when `who` gave it.
    void forget(const void* who);

private:
    void hangupEnds();

    serial::SerialLine line_;
    std::unique_ptr<Timer> hangup_;
    std::function<void()> whenFree_;
    const void* waiter_ = nullptr;
};

// What a modem attempt takes from the program when it starts.
struct ModemContext {
    // term.ini, for the CommPorts mapping.
    std::string iniFile;
    // Makes the detection window; empty (or returning null) without a
    // window side.
    std::function<std::unique_ptr<ModemDetectionView>()> makeDetectionView;
};

class ModemTransport final : public ITransport,
                             public std::enable_shared_from_this<ModemTransport> {
public:
    static constexpr int kInitSeconds = 5;
    static constexpr int kDialSeconds = 60;
    static constexpr int kDialAttempts = 3;

    enum class Step {
        idle,
        searching,
        waitingForPort,
        initReset,
        initSetup,
        dialling,
        connected,
        failed,
        closed
    };

    ModemTransport(ITransportOwner& owner, Clock& clock, std::shared_ptr<ModemPort> port,
                   ModemContext context, serial::SerialLineOptions lineOptions);
    ~ModemTransport() override;

    void open(const ConnectionProfileData& profile) override;
    // The modem's share of CloseConnection: "Disconnecting from modem...",
    // every wait cancelled, and the hang-up.
    void close() override;
    void detach() override;
    void sendData(std::string_view bytes) override;
    // A timed break on the line.
    void sendBreak() override;
    size_t pendingOutput() const override;

    // Shutdown, before anything is torn down: the detection window closes
    // and a running probe or wait ends without a report.
    void cancelWaits() override;

    Step step() const { return step_; }
    int portNumber() const { return portNo_; }
    // The wait that runs now, of the connection or of a probe (tests).
    const ModemWait* runningWait() const;
    ModemDetector* detector() const { return detector_.get(); }

    // The line's input: answers while waiting, the host's bytes once
    // connected. Public so that tests can hand in a read while a chunk is
    // being delivered.
    void lineInput();

private:
    void search();
    void searchDone(bool found, int port);
    void initModem();
    void initResetAnswered(const std::string& word);
    void initSetupAnswered(const std::string& word);
    void dial(int attempt);
    void dialAnswered(int attempt, const ModemAnswer& answer, const std::string& gathered);
    void fail(const std::string& text);
    void command(const std::string& text);
    void flushAfter(const ModemAnswer& answer);
    void deliverHost();
    std::string takeHostBytes();
    std::string device(int port) const;
    void log(const std::string& line) const;

    ITransportOwner& owner_;
    Clock& clock_;
    std::shared_ptr<ModemPort> port_;
    ModemContext context_;
    serial::SerialLineOptions lineOptions_;
    ModemWait wait_;
    std::unique_ptr<ModemDetector> detector_;
    std::unique_ptr<ModemDetector> retiredDetector_;
    Step step_ = Step::idle;
    bool attached_ = true;
    int portNo_ = 0;
    std::string setting_;
    std::string phone_;
    std::string prefix_;
    // Host bytes that came in the read that carried "CONNECT".
    std::string hostWaiting_;
    ConnectLineEnd connectLine_;
};

// The factory of ConnectType 3: the transports it makes share one port.
// `context` is asked at each attempt.
TransportFactory modemTransportFactory(Clock& clock, std::function<ModemContext()> context,
                                       serial::SerialLineOptions lineOptions = {});

} // namespace zel::net
