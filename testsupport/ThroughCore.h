// Doubles for tests that feed host bytes through the real receive path:
// plug-in 1 standing for the terminal, and the path's services on a manual
// clock.
#pragma once

#include "host/core/ReceivePath.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"

#include <cstdint>
#include <string>

namespace zeltest {

// Plug-in 1, the terminal: keeps what it receives, claims no pattern.
class RecordingTerminal : public QuietPlugin {
public:
    RecordingTerminal() : QuietPlugin("TERM", "Terminal") {}
    std::string received;
    zel::Status ReceiveData(uint8_t ch) noexcept override {
        received += static_cast<char>(ch);
        return zel::kOk;
    }
};

// The receive path's services: time from a manual clock, what the path
// sends the host kept in `sent`.
class ManualReceiveServices : public zel::ReceiveServices {
public:
    explicit ManualReceiveServices(ManualClock& clock) : clock_(clock) {}
    void sendTermData(std::string& text) override { sent += text; }
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    int64_t monotonicMs() override { return clock_.nowMs(); }

    std::string sent;

private:
    ManualClock& clock_;
};

} // namespace zeltest
