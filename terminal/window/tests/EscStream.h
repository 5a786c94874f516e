// Feeds byte streams to the terminal plug-in object through the host's
// receive path and escape matcher, as the program does with each chunk it
// receives.
#pragma once

#include "host/core/ReceivePath.h"
#include "plugin-interfaces/zelcltsupt.h"
#include "terminal/clsTerminal.h"
#include "testsupport/RecordingParent.h"

#include <string>

using FakeClientParent = zeltest::RecordingParent;

class EscStream : private zel::ReceiveServices {
public:
    // The terminal becomes plug-in 1 of a receive path of its own.
    explicit EscStream(zel::term::clsTerminal& terminal);
    ~EscStream() override;

    // One received chunk, through the host's receive path and matcher.
    void feedChunk(const std::string& bytes) { path_.receiveChunk(bytes); }

private:
    void sendTermData(std::string&) override {}
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    int64_t monotonicMs() override { return now_; }

    zel::PluginTable plugins_;
    zel::ReceivePath path_;
    int64_t now_ = 1000;
};

// A stream written readably: "<ESC>" is byte 27 and "<n>" byte n.
std::string streamBytes(const std::string& text);
