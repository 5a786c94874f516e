#include "host/core/SendPath.h"

#include "plugin-interfaces/ErrorBoundary.h"

#include "host/core/SessionLog.h"
#include "shared/WholeNumber.h"

namespace zel {

int ChunkSizeFromSetting(std::string_view value) {
    // A size below 1 would send nothing at all; above 16 bits it never was valid.
    const std::optional<long long> n = parseWholeNumber(value, {" \t", false, 1, 32767});
    return n ? static_cast<int>(*n) : SendPath::kDefaultChunkSize;
}

SendPath::SendPath(SessionLog& log, ITransportSink& transport, Timer& timer,
                   std::function<bool()> receiving)
    : log_(log), transport_(transport), timer_(timer), receiving_(std::move(receiving)) {}

void SendPath::SendTermData(std::string& sData) {
    std::string text;
    if (!pending_.empty()) {
        text = std::move(pending_);
        text += sData;
        pending_.clear();
    } else {
        text = sData;
    }
    size_t chunk = static_cast<size_t>(chunkSize_);
    if (text.size() > chunk) {
        pending_.assign(text, chunk);
        text.resize(chunk);
        // Starting a running timer again would put the next chunk off.
        resumeAfterError("SendPath.SendTermData", [&] {
            if (!timer_.isActive())
                timer_.start();
        });
    }
    sData = text;
    if (text.empty())
        return;
    resumeAfterError("SendPath.SendTermData", [&] { log_.logSent(text); });
    // A write failure is the transport's to handle; nothing is retried here.
    resumeAfterError("SendPath.SendTermData", [&] {
        if (transport_.connected())
            transport_.sendData(text); // else logged, then dropped
    });
}

void SendPath::SendString(std::string_view text) {
    std::string copy(text);
    SendTermData(copy);
}

void SendPath::SendByte(uint8_t value) {
    std::string one(1, static_cast<char>(value));
    SendTermData(one);
}

void SendPath::SendCommand(std::string_view sCmd) {
    std::string framed;
    framed.reserve(sCmd.size() + 2);
    framed += kCommandFrame;
    framed += sCmd;
    framed += kCommandFrame;
    SendTermData(framed);
}

void SendPath::SendBreak() {
    if (!transport_.connected())
        return;
    transport_.sendBreak();
}

void SendPath::tick() {
    if (receiving_ && receiving_())
        return; // try again at the next tick
    timer_.stop();
    if (!pending_.empty()) {
        std::string none;
        SendTermData(none);
    }
}

} // namespace zel
