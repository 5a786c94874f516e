// The one way out to the database host: plug-ins' keystrokes and commands
// and the host's own reports. Long texts go out in chunks of at most the
// configured size: the first at once, each further one from a three-second
// send timer. Every chunk is logged, then handed to the open transport, or
// dropped when no connection is open.
#pragma once

#include "shared/Clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zel {

class SessionLog;

// The open connection as the send path sees it; the connection control
// implements it for TCP, PicLan and the modem.
class ITransportSink {
public:
    virtual ~ITransportSink() = default;
    virtual bool connected() const = 0;
    // Sends one chunk; the transport deals with its own write failures.
    virtual void sendData(std::string_view bytes) = 0;
    // Sends a break; a failure is thrown back to SendBreak's caller.
    virtual void sendBreak() = 0;
    // Reading from the host is held back until the output drains.
    virtual bool readingHeldBack() const { return false; }
};

// The chunk size from the setting text (key SendBuffer of section Misc):
// a whole number from 1 to 32767; anything else (missing, not a number,
// zero, negative, too large) means the default 250.
int ChunkSizeFromSetting(std::string_view value);

class SendPath {
public:
    static constexpr int kDefaultChunkSize = 250;
    static constexpr int kIntervalMs = 3000;
    static constexpr char kCommandFrame = 31;
    // A break on TCP is this one byte, sent by the transport itself.
    static constexpr char kBreakByte = 28;

    // timer is the send timer, repeating every kIntervalMs and calling
    // tick(); receiving reads the session's receiving flag, during which the
    // timer does nothing.
    SendPath(SessionLog& log, ITransportSink& transport, Timer& timer,
             std::function<bool()> receiving);

    // Sets the chunk size from the SendBuffer setting text.
    void setSendBuffer(std::string_view value) { chunkSize_ = ChunkSizeFromSetting(value); }
    int chunkSize() const { return chunkSize_; }
    const std::string& pending() const { return pending_; }

    // Sends what is pending first, then sData, at most one chunk now; the
    // rest waits for the timer. Leaves in sData the chunk it sent. Never
    // throws.
    void SendTermData(std::string& sData);
    // The plug-ins' ways in: a copy of the text, one byte, a command framed
    // by byte 31 on both sides.
    void SendString(std::string_view text);
    void SendByte(uint8_t value);
    void SendCommand(std::string_view sCmd);
    // A break on the open connection, not chunked, not logged, not held
    // behind pending text; nothing while not connected. A transport's
    // failure goes to the caller.
    void SendBreak();

    // The send timer's tick: unless a chunk is being received, stops the
    // timer and sends the next pending chunk (which starts it again when
    // more remains).
    void tick();

private:
    SessionLog& log_;
    ITransportSink& transport_;
    Timer& timer_;
    std::function<bool()> receiving_;
    int chunkSize_ = kDefaultChunkSize;
    std::string pending_;
};

} // namespace zel
