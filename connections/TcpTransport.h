// The TCP side of a profile connection: one CSocket per attempt, the
// Telnet option refusal (read as one stream per connection, so that where
// TCP cuts a Telnet host's bytes changes nothing and a raw host's data
// keeps every byte), received chunks into the receive path inside the
// receiving bracket, and a lost connection turned into an error text.
//
// It is the transport of ConnectType 1 (connections/Transport.h) and reports
// to its owner (the connection control), so it can be driven without the
// rest of the session.
#pragma once

#include "connections/CSocket.h"
#include "connections/ISocketServer.h"
#include "connections/TelnetRefusal.h"
#include "connections/Transport.h"
#include "shared/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zel {

using net::CSocket;
using net::ISocketServer;

// The TCP transport's own narrower vocabulary for an owner that hears only
// of the socket's reports (the transport's tests and its fuzz target): the
// connection, its loss, and the receive path. A failure known at once and
// the status line only come through open(profile), which such an owner does
// not use.
class ITcpOwner : public net::ITransportOwner {
public:
    virtual void tcpConnected() = 0;
    virtual void tcpLost(const std::string& errMsg) = 0;

    void transportConnected() final { tcpConnected(); }
    void transportFailed(const std::string& errMsg) final { tcpLost(errMsg); }
    void transportLost(const std::string& errMsg) final { tcpLost(errMsg); }
    void transportBroken(const std::string& errMsg) final { tcpLost(errMsg); }
    void transportStatus(const std::string&) final {}
};

// Held by shared_ptr: a plug-in can end the connection from inside a
// notification, and the transport stays alive until that notification
// has returned.
class TcpTransport final : public net::ITransport,
                           public ISocketServer,
                           public std::enable_shared_from_this<TcpTransport> {
public:
    static constexpr char kBreakByte = 28;
    // A Telnet subnegotiation the host leaves unfinished for this long after
    // its last byte is given as data.
    static constexpr int kSubnegotiationWaitMs = 1000;

    // The socket's connect time-out runs on `clock`.
    TcpTransport(net::ITransportOwner& owner, Clock& clock);
    ~TcpTransport();
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // The attempt with the profile's IP and Port: a failure known at once
    // goes to the owner as "Connection Error: (number) description";
    // otherwise the status line reads "Connecting to remote host..." and
    // the socket reports the outcome later. Error texts name the place:
    // the description without its final "." and " (host:port)".
    void open(const ConnectionProfileData& profile) override;
    // Creates the socket and starts connecting. A failure that is known at
    // once is thrown as zel::ZelError (number and description).
    void open(const std::string& host, int32_t port);
    // The close step: a socket that is not closed is closed (a connected
    // one is shut down for sending), then released.
    void close() override;
    // Stops every further notification to the owner.
    void detach() override;

    bool hasSocket() const { return socket_ != nullptr; }
    // What waits in the socket's send buffer while it has a connection to
    // send it on (the socket stops reading at the interface's bound).
    size_t pendingOutput() const override;
    int32_t socketState() const { return socket_ ? socket_->State() : CSocket::kClosed; }
    CSocket* socket() const { return socket_; }

    // Output: bytes as they are. Throws zel::ZelError when the socket
    // refuses them (no connection, peer gone).
    void sendData(std::string_view bytes) override;
    // A break over TCP is the single byte 28.
    void sendBreak() override;

    // Sees every received chunk whole, before the refusal reads it (for
    // tests that check the replies against real servers).
    using ChunkObserver = std::function<void(const std::string& chunk)>;
    void setChunkObserver(ChunkObserver observer) { chunkObserver_ = std::move(observer); }

    // One read from the socket, after the reads before it on the same
    // connection: the Telnet replies go straight back to the socket (when
    // there is one), the data bytes to the receive path inside one
    // receiving bracket, in order. Public so that reads can be fed without
    // a socket (the fuzz target).
    void deliverChunk(std::string_view chunk);

    // ISocketServer
    void OnClose(int16_t Index) override;
    void OnConnect(int16_t Index) override;
    void OnConnectionRequest(int16_t Index, int32_t requestID) override;
    void OnDataArrival(int16_t Index, int32_t bytesTotal) override;
    void OnError(int16_t Index, int16_t Number, std::string& Description, int32_t Scode,
                 const std::string& Source, const std::string& HelpFile, int32_t HelpContext,
                 bool& CancelDisplay) override;
    void OnSendComplete(int16_t Index) override;
    void OnSendProgress(int16_t Index, int32_t bytesSent, int32_t bytesRemaining) override;

private:
    // Takes every buffered byte as one chunk and delivers it; repeats while
    // bytes arrived during the delivery, so none waits for a later arrival.
    void deliverBuffered();
    // Data bytes into the receive path, one at a time, while attached.
    void deliverData(std::string_view data);
    void releaseSocket();
    void subnegotiationLeftUnfinished();
    // "Connection refused." becomes "Connection refused (127.0.0.1:23)".
    std::string withPlace(std::string description) const;

    net::ITransportOwner& owner_;
    Clock& clock_;
    CSocket* socket_ = nullptr;
    std::string host_; // of the attempt, for error texts
    int32_t port_ = 0;
    // How the current connection's host stream is read; new with each
    // attempt.
    TelnetRefusal::Stream telnet_;
    std::unique_ptr<Timer> subnegotiationWait_;
    bool attached_ = true;
    ChunkObserver chunkObserver_;
};

namespace net {

// The factory of ConnectType 1: a new TcpTransport for each attempt, its
// connect time-out on `clock`; `observer`, when given, is asked at each
// attempt for the chunk observer the transport gets.
TransportFactory tcpTransportFactory(Clock& clock,
                                     std::function<TcpTransport::ChunkObserver()> observer = {});

} // namespace net
} // namespace zel
