#include "connections/ModemTransport.h"

#include "platform/serial/CommPorts.h"
#include "platform/serial/SerialSettings.h"
#include "plugin-interfaces/ErrorBoundary.h"

#include <cstdio>

namespace zel::net {

// ------------------------------------------------------------------- port

ModemPort::ModemPort(Clock& clock, serial::SerialLineOptions options)
    : line_(clock, std::move(options)) {
    hangup_ = clock.createTimer(kHangupMs, true, [this] { hangupEnds(); });
}

void ModemPort::hangUp() {
    if (!line_.isOpen() || hangup_->isActive())
        return;
    // The line stays open meanwhile, so that nothing raises DTR again before
    // the modem has seen it low long enough to hang up.
    line_.setOnInput(nullptr);
    line_.flushInput();
    line_.setDtr(false);
    hangup_->start();
}

void ModemPort::hangupEnds() {
    line_.close();
    waiter_ = nullptr;
    if (std::function<void()> fn = std::move(whenFree_)) {
        whenFree_ = nullptr;
        fn();
    }
}

void ModemPort::whenFree(const void* who, std::function<void()> fn) {
    if (!hangup_->isActive()) {
        forget(waiter_);
        fn();
        return;
    }
    whenFree_ = std::move(fn);
    waiter_ = who;
}

void ModemPort::forget(const void* who) {
    if (who == waiter_) {
        whenFree_ = nullptr;
        waiter_ = nullptr;
    }
}

// -------------------------------------------------------------- transport

ModemTransport::ModemTransport(ITransportOwner& owner, Clock& clock,
                               std::shared_ptr<ModemPort> port, ModemContext context,
                               serial::SerialLineOptions lineOptions)
    : owner_(owner), clock_(clock), port_(std::move(port)), context_(std::move(context)),
      lineOptions_(std::move(lineOptions)), wait_(clock) {}

ModemTransport::~ModemTransport() {
    cancelWaits();
}

std::string ModemTransport::device(int port) const {
    return serial::commPortDevice(context_.iniFile, port);
}

void ModemTransport::log(const std::string& line) const {
    if (lineOptions_.log)
        lineOptions_.log(line);
    else
        std::fprintf(stderr, "zelclient: %s\n", line.c_str());
}

const ModemWait* ModemTransport::runningWait() const {
    if (wait_.active())
        return &wait_;
    if (detector_ && detector_->wait().active())
        return &detector_->wait();
    return nullptr;
}

void ModemTransport::open(const ConnectionProfileData& profile) {
    portNo_ = profile.commPort;
    setting_ = profile.commSetting;
    phone_ = cleanPhoneNumber(profile.commPhone);
    if (portNo_ == 0) {
        search();
        return;
    }
    step_ = Step::waitingForPort;
    std::weak_ptr<ModemTransport> self = weak_from_this();
    port_->whenFree(this, [self] {
        if (auto t = self.lock())
            t->initModem();
    });
}

// ----------------------------------------------------------------- search

void ModemTransport::search() {
    step_ = Step::searching;
    std::unique_ptr<ModemDetectionView> view;
    if (context_.makeDetectionView)
        view = context_.makeDetectionView();
    const std::string ini = context_.iniFile;
    detector_ = std::make_unique<ModemDetector>(
        clock_, [ini](int port) { return serial::commPortDevice(ini, port); }, lineOptions_,
        std::move(view));
    std::weak_ptr<ModemTransport> self = weak_from_this();
    detector_->findModem([self](bool found, int port) {
        if (auto t = self.lock())
            t->searchDone(found, port);
    });
}

void ModemTransport::searchDone(bool found, int port) {
    // The detection window has gone in every outcome; the next search
    // starts again from all ten ports. The detector is inside its own call
    // now, so it is kept (inert) until the transport goes.
    retiredDetector_ = std::move(detector_);
    if (!found) {
        fail("Unable to find Modem.  It may not be turned,\r\n or it may currently be in use by "
             "another program.");
        return;
    }
    // For this attempt only: the next one reads the profile again.
    portNo_ = port;
    step_ = Step::waitingForPort;
    std::weak_ptr<ModemTransport> self = weak_from_this();
    port_->whenFree(this, [self] {
        if (auto t = self.lock())
            t->initModem();
    });
}

// --------------------------------------------------------- initialisation

// FlushModemInput: what waits after an answer word is the rest of that
// answer and goes; a wait that ran out discards nothing.
void ModemTransport::flushAfter(const ModemAnswer& answer) {
    if (!answer.word.empty())
        port_->line().flushInput();
}

void ModemTransport::command(const std::string& text) {
    port_->line().write(text + "\r");
}

void ModemTransport::initModem() {
    if (!attached_)
        return;
    owner_.transportStatus("Status: Initializing Modem");
    serial::SerialLine& line = port_->line();
    resumeAfterError("frmMain.InitModem", [&] {
        line.close();
        const serial::OpenResult r =
            line.open(device(portNo_), serial::settingsOrDefault(setting_, lineOptions_.log),
                      serial::Handshaking::rtsCtsXonXoff);
        // A port that cannot be opened shows up as an answer that never
        // comes; why it could not is written down.
        if (r != serial::OpenResult::opened)
            log("COM" + std::to_string(portNo_) + ": " + line.errorText());
        else
            line.setRts(true);
    });
    std::weak_ptr<ModemTransport> self = weak_from_this();
    line.setOnInput([self] {
        if (auto t = self.lock())
            t->lineInput();
    });
    line.setOnEnded([this, self](const std::string& why) {
        // A lost carrier ends nothing by itself: the line stops reading and
        // the user closes the connection.
        if (auto t = self.lock())
            log("modem line ended: " + why);
    });
    step_ = Step::initReset;
    command("AT Z");
    wait_.start(line, kInitSeconds, [this](const ModemAnswer& answer, const std::string&) {
        flushAfter(answer);
        initResetAnswered(answer.word);
    });
}

void ModemTransport::initResetAnswered(const std::string& word) {
    if (word == "ERROR") {
        fail("Status: Init Modem Error");
        return;
    }
    if (word != "OK") {
        fail("Uknown modem response: " + word);
        return;
    }
    step_ = Step::initSetup;
    command("AT X4 V1 E1 S7=60");
    wait_.start(port_->line(), kInitSeconds, [this](const ModemAnswer& answer, const std::string&) {
        flushAfter(answer);
        initSetupAnswered(answer.word);
    });
}

void ModemTransport::initSetupAnswered(const std::string& word) {
    if (word == "ERROR") {
        fail("Status: Init Modem Error");
        return;
    }
    if (word != "OK") {
        fail("Uknown modem response");
        return;
    }
    owner_.transportStatus("Status: Modem Initialized");
    if (!attached_)
        return;
    prefix_ = "Status:";
    dial(1);
}

// ---------------------------------------------------------------- dialling

void ModemTransport::dial(int attempt) {
    step_ = Step::dialling;
    owner_.transportStatus(prefix_ + " Dialing " + std::to_string(attempt) + " of " +
                           std::to_string(kDialAttempts) + "...");
    if (!attached_)
        return;
    command("ATDT " + phone_);
    wait_.start(port_->line(), kDialSeconds,
                [this, attempt](const ModemAnswer& answer, const std::string& gathered) {
                    dialAnswered(attempt, answer, gathered);
                });
}

void ModemTransport::dialAnswered(int attempt, const ModemAnswer& answer,
                                  const std::string& gathered) {
    if (answer.word == "CONNECT") {
        // The rest of the CONNECT line is the modem's; what follows it is
        // the host's, also when it came in the same read.
        hostWaiting_ = connectLine_.take(std::string_view(gathered).substr(answer.end));
        step_ = Step::connected;
        auto keep = shared_from_this();
        owner_.transportConnected();
        deliverHost();
        return;
    }
    flushAfter(answer);
    prefix_ = dialPrefixAfter(answer.word, prefix_);
    if (attempt < kDialAttempts) {
        dial(attempt + 1);
        return;
    }
    fail(prefix_);
}

void ModemTransport::fail(const std::string& text) {
    step_ = Step::failed;
    if (attached_)
        owner_.transportFailed(text);
}

// ---------------------------------------------------------------- receiving

void ModemTransport::lineInput() {
    if (!attached_)
        return;
    if (step_ == Step::connected) {
        deliverHost();
        return;
    }
    // Answers are read by the wait; between waits they stay on the line for
    // the next one.
    if (wait_.active())
        wait_.lineInput();
}

std::string ModemTransport::takeHostBytes() {
    std::string chunk = std::exchange(hostWaiting_, std::string());
    std::string read = port_->line().takeInput();
    chunk += connectLine_.done() ? read : connectLine_.take(read);
    return chunk;
}

void ModemTransport::deliverHost() {
    auto keep = shared_from_this();
    // Nothing is taken while a chunk is being delivered: the delivery that
    // runs takes these bytes right after its own, so none overtakes another.
    deliverWaiting(
        owner_, attached_, [this] { return takeHostBytes(); },
        [this](const std::string& chunk) {
            resumeAfterError("frmMain.MSComm1_OnComm",
                             [&] { deliverChunk(owner_, chunk, attached_); });
        });
}

// --------------------------------------------------------------- sending

void ModemTransport::sendData(std::string_view bytes) {
    if (step_ == Step::connected)
        port_->line().write(bytes);
}

void ModemTransport::sendBreak() {
    if (step_ == Step::connected)
        port_->line().sendBreak();
}

size_t ModemTransport::pendingOutput() const {
    return step_ == Step::connected ? port_->line().pendingOutput() : 0;
}

// ---------------------------------------------------------------- closing

void ModemTransport::cancelWaits() {
    wait_.finish({}, false);
    if (detector_) {
        detector_->cancel();
        detector_.reset();
    }
    if (port_)
        port_->forget(this);
}

void ModemTransport::close() {
    if (step_ == Step::closed)
        return;
    const bool wasAttached = attached_;
    attached_ = false;
    cancelWaits();
    step_ = Step::closed;
    if (wasAttached)
        owner_.transportStatus("Disconnecting from modem...");
    port_->line().setOnEnded(nullptr);
    port_->hangUp();
}

void ModemTransport::detach() {
    attached_ = false;
    cancelWaits();
    port_->line().setOnInput(nullptr);
    port_->line().setOnEnded(nullptr);
}

TransportFactory modemTransportFactory(Clock& clock, std::function<ModemContext()> context,
                                       serial::SerialLineOptions lineOptions) {
    auto port = std::make_shared<ModemPort>(clock, lineOptions);
    return [&clock, port, context = std::move(context),
            lineOptions](ITransportOwner& owner) -> std::shared_ptr<ITransport> {
        return std::make_shared<ModemTransport>(owner, clock, port,
                                                context ? context() : ModemContext{}, lineOptions);
    };
}

} // namespace zel::net
