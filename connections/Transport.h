// The transport interface: what connection control asks of the transport
// that carries a profile connection (TCP for ConnectType 1, PicLan for 2,
// the modem for 3), and what a transport reports back.
//
// Connection control makes one transport per attempt, from the factory
// registered for the profile's ConnectType (ConnectionControl::
// setTransportFactory), and keeps it until the connection is closed or the
// next attempt begins. The transport is held by shared_ptr, so one that
// ends the connection from inside its own report outlives that report.
// Each transport of this folder offers its factory beside it:
// tcpTransportFactory (TcpTransport.h), picLanTransportFactory
// (PicLanTransport.h) and modemTransportFactory (ModemTransport.h);
// TransportRegistry.h registers them by ConnectType.
//
//   open(profile)   starts the attempt. The outcome arrives through the
//                   owner: transportConnected() once the connection stands
//                   (it may come from inside open), transportFailed(text)
//                   for an attempt that ends before that (also from inside
//                   open, for a failure known at once).
//   sendData/Break  the send path's chunks and breaks while connected.
//   close()         the transport's share of CloseConnection; it reports
//                   nothing more afterwards.
//   detach()        shutdown: it reports nothing more, whatever happens.
//
// Received bytes go to the receive path in chunks, each chunk inside one
// receiving bracket (deliverChunk below), and a transport follows the
// receiving-flag rule (deliverWaiting below): while a chunk is being
// delivered it delivers nothing, keeps the bytes, and the delivery that is
// running takes them right after its own bracket.
//
// What waits to be sent has one bound for every transport, kOutputBound:
// output is never dropped, and while pendingOutput() is at the bound the
// transport reads nothing more from the host (its connection holds the host
// back) until the output has drained below it. readingHeldBack() tells the
// session so, which then does not take a pattern cut at the end of the last
// chunk for a stale one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zel {

// The profile keys as the last ReadProfile left them. A number key that is
// not a number (or out of range) keeps the value it had, 0 at first.
struct ConnectionProfileData {
    std::string ip;
    int32_t port = 0; // 1..65535 once read
    std::string picLanHost;
    int16_t picLanPort = 0;
    std::string commPhone;
    int16_t commPort = 0;
    std::string commSetting;
    int16_t connectType = 0;
    int16_t sendBuffer = 0;
    std::string sendBufferText; // the SendBuffer key as read, for the send path
};

namespace net {

// What a transport tells connection control. Every member runs on the event
// loop's thread; a transport calls none of them after close() or detach().
class ITransportOwner {
public:
    virtual ~ITransportOwner() = default;

    // The connection stands: the connected flag is set and the plug-ins are
    // told.
    virtual void transportConnected() = 0;
    // The attempt failed before a connection stood: the connecting flag is
    // cleared, the text kept for the Disconnected dialog and shown at once.
    virtual void transportFailed(const std::string& errMsg) = 0;
    // The connection ended on its own (closed by the host, lost): the flags
    // are cleared, the text kept, and the connection is closed one second
    // later.
    virtual void transportLost(const std::string& errMsg) = 0;
    // The transport gave up on the connection in the middle of its work (a
    // write that failed for good): the text is kept and the connection is
    // closed now, with the Disconnected dialog.
    virtual void transportBroken(const std::string& errMsg) = 0;
    // A step of the attempt for the status line.
    virtual void transportStatus(const std::string& text) = 0;

    // The receive path: the receiving bracket, and one byte at a time.
    virtual bool receiving() const = 0;
    virtual void setReceiving(bool value) = 0;
    virtual void receiveTermData(uint8_t ch) = 0;
    // A run of received bytes: receiveTermData for each in turn, as long as
    // attached reads true before it. The session takes a run whole.
    virtual void receiveTermBytes(std::string_view bytes, const bool& attached) {
        for (char ch : bytes) {
            if (!attached)
                return;
            receiveTermData(static_cast<uint8_t>(ch));
        }
    }
};

class ITransport {
public:
    // What may wait to be sent before reading from the host stops.
    static constexpr size_t kOutputBound = 4u << 20;

    virtual ~ITransport() = default;

    virtual void open(const ConnectionProfileData& profile) = 0;
    virtual void close() = 0;
    virtual void detach() = 0;
    // Bytes to the host, all of them, in order: what the line cannot take
    // now waits. A failure may be thrown as zel::ZelError; connection
    // control ignores it (the transport reports a lost connection itself).
    virtual void sendData(std::string_view bytes) = 0;
    // The transport's break; a failure is thrown as zel::ZelError to the
    // caller of SendBreak.
    virtual void sendBreak() = 0;
    // Bytes handed to sendData that have not gone out yet.
    virtual size_t pendingOutput() const = 0;
    // Shutdown, before anything is torn down: a write waiting on the line
    // is dropped with the output behind it.
    virtual void cancelWaits() {}

    bool readingHeldBack() const { return pendingOutput() >= kOutputBound; }
};

// Makes the transport of one ConnectType for an attempt.
using TransportFactory = std::function<std::shared_ptr<ITransport>(ITransportOwner& owner)>;

// One chunk into the receive path: the bracket, then its bytes in order. A
// transport that is detached meanwhile (`attached` turns false: the program
// is ending) hands on nothing more; the bracket is still closed.
inline void deliverChunk(ITransportOwner& owner, std::string_view chunk, const bool& attached) {
    owner.setReceiving(true);
    if (attached)
        owner.receiveTermBytes(chunk, attached);
    owner.setReceiving(false);
}

// The receiving-flag rule. `take()` hands out the bytes waiting at the
// transport as one chunk (empty when none wait) and `deliver(chunk)` gives
// one chunk to the receive path. Nothing is taken while a chunk is being
// delivered; otherwise every waiting chunk is delivered in turn, also bytes
// that arrived during the delivery before.
template <class Take, class Deliver>
void deliverWaiting(const ITransportOwner& owner, const bool& attached, Take take,
                    Deliver deliver) {
    if (owner.receiving())
        return;
    while (attached) {
        std::string chunk = take();
        if (chunk.empty())
            return;
        deliver(chunk);
    }
}

} // namespace net
} // namespace zel
