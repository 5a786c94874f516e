#include "connections/TcpTransport.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <QPointer>

using zel::net::CSocket;

namespace zel {

static_assert(CSocket::kSendLimit == net::ITransport::kOutputBound,
              "the socket stops reading at the transports' output bound");

namespace {

// Why a Telnet subnegotiation was taken as data, told once per cause.
void tellSubnegotiationTakenAsData(const std::string& why) {
    reportSwallowedErrorOnce(
        "TcpTransport.dataArrival",
        {-1, "a Telnet subnegotiation " + why + " was taken as data", CaughtError::Kind::Standard});
}

} // namespace

TcpTransport::TcpTransport(net::ITransportOwner& owner, Clock& clock)
    : owner_(owner), clock_(clock),
      subnegotiationWait_(clock.createTimer(kSubnegotiationWaitMs, true,
                                            [this] { subnegotiationLeftUnfinished(); })) {}

TcpTransport::~TcpTransport() {
    releaseSocket();
}

void TcpTransport::open(const ConnectionProfileData& profile) {
    try {
        open(profile.ip, profile.port);
    } catch (const ZelError& e) {
        owner_.transportFailed("Connection Error: (" + std::to_string(e.number()) + ") " +
                               withPlace(e.description()));
        return;
    }
    owner_.transportStatus("Connecting to remote host...");
}

void TcpTransport::open(const std::string& host, int32_t port) {
    releaseSocket();
    host_ = host;
    port_ = port;
    telnet_ = TelnetRefusal::Stream();
    subnegotiationWait_->stop();
    socket_ = new CSocket(clock_);
    socket_->SetCallback(1, this);
    socket_->SetProtocol(CSocket::kTcp);
    socket_->SetRemoteHost(host);
    socket_->SetRemotePort(port);
    socket_->Connect();
}

void TcpTransport::close() {
    subnegotiationWait_->stop();
    if (socket_ && socket_->State() != CSocket::kClosed) {
        resumeAfterError("TcpTransport.close", [&] { socket_->CloseSocket(); });
    }
    releaseSocket();
}

void TcpTransport::detach() {
    attached_ = false;
    subnegotiationWait_->stop();
    if (socket_)
        socket_->SetCallback(0, nullptr);
}

// The socket may be inside one of its own notifications (a plug-in can end
// the connection from the receive path): it goes once control is back in
// the event loop, and says nothing more meanwhile.
void TcpTransport::releaseSocket() {
    if (!socket_)
        return;
    CSocket* s = socket_;
    socket_ = nullptr;
    s->SetCallback(0, nullptr);
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->deleteLater();
}

size_t TcpTransport::pendingOutput() const {
    if (!socket_)
        return 0;
    const int32_t state = socket_->State();
    return state == CSocket::kConnected || state == CSocket::kClosing ? socket_->PendingSendBytes()
                                                                      : 0;
}

void TcpTransport::sendData(std::string_view bytes) {
    if (!socket_)
        throw ZelError(kErrWrongState,
                       "Wrong protocol or connection state for the requested transaction or "
                       "request.",
                       "CSocket.SendData");
    socket_->SendData(std::string(bytes));
}

void TcpTransport::sendBreak() {
    sendData(std::string_view(&kBreakByte, 1));
}

void TcpTransport::OnClose(int16_t) {
    auto alive = weak_from_this().lock(); // kept alive until the call returns
    if (!attached_)
        return;
    // Bytes that came with the close and were not taken yet still count.
    deliverBuffered();
    owner_.transportLost("Connection closed by the remote computer.");
}

void TcpTransport::OnConnect(int16_t) {
    auto alive = weak_from_this().lock(); // kept alive until the call returns
    if (attached_)
        owner_.transportConnected();
}

void TcpTransport::OnConnectionRequest(int16_t, int32_t) {}

void TcpTransport::OnDataArrival(int16_t, int32_t bytesTotal) {
    auto alive = weak_from_this().lock(); // kept alive until the call returns
    if (!attached_ || bytesTotal < 1)
        return;
    deliverBuffered();
}

void TcpTransport::OnError(int16_t, int16_t Number, std::string& Description, int32_t,
                           const std::string&, const std::string&, int32_t, bool&) {
    auto alive = weak_from_this().lock(); // kept alive until the call returns
    if (attached_)
        owner_.transportLost(std::to_string(Number) + " - " + withPlace(Description));
}

std::string TcpTransport::withPlace(std::string description) const {
    if (!description.empty() && description.back() == '.')
        description.pop_back();
    return description + " (" + host_ + ":" + std::to_string(port_) + ")";
}

void TcpTransport::OnSendComplete(int16_t) {}
void TcpTransport::OnSendProgress(int16_t, int32_t, int32_t) {}

void TcpTransport::deliverBuffered() {
    // A chunk that arrives while one is being delivered waits in the
    // socket; the delivery that is running takes it as soon as its bracket
    // closes.
    net::deliverWaiting(
        owner_, attached_,
        [this] {
            std::string chunk;
            if (socket_ && socket_->BytesReceived() > 0)
                socket_->GetData(chunk, socket_->BytesReceived());
            return chunk;
        },
        [this](const std::string& chunk) { deliverChunk(chunk); });
}

void TcpTransport::deliverChunk(std::string_view chunk) {
    if (chunkObserver_)
        chunkObserver_(std::string(chunk));
    TelnetRefusal::Result r = telnet_.read(chunk);
    if (!r.replies.empty()) {
        // Straight to the socket, the chunk's replies in one write: not
        // chunked, not logged.
        resumeAfterError("TcpTransport.dataArrival", [&] {
            if (socket_)
                socket_->SendData(r.replies);
        });
    }
    if (r.subnegotiationTooLong)
        tellSubnegotiationTakenAsData("longer than " +
                                      std::to_string(TelnetRefusal::kMaxSubnegotiation) + " bytes");
    // One the host leaves unfinished must not hold back what comes after it.
    if (telnet_.inSubnegotiation())
        subnegotiationWait_->start();
    else
        subnegotiationWait_->stop();
    owner_.setReceiving(true);
    deliverData(r.leadingData);
    deliverData(chunk.substr(r.dataStart));
    owner_.setReceiving(false);
}

// The host sent no further byte: what the unfinished subnegotiation holds
// is data, in its place before anything that comes later.
void TcpTransport::subnegotiationLeftUnfinished() {
    auto alive = weak_from_this().lock(); // kept alive until the call returns
    if (!attached_ || !telnet_.inSubnegotiation())
        return;
    if (socket_ && socket_->BytesReceived() > 0) {
        deliverBuffered(); // bytes that came meanwhile go first; they may end it
        return;
    }
    if (owner_.receiving()) {
        subnegotiationWait_->start(); // after the chunk being delivered
        return;
    }
    const std::string held = telnet_.releaseSubnegotiation();
    tellSubnegotiationTakenAsData("left unfinished for a second");
    net::deliverChunk(owner_, held, attached_);
}

void TcpTransport::deliverData(std::string_view data) {
    // Once the program is ending nobody is left to take the rest: the
    // owner stops as soon as attached_ reads false.
    if (attached_ && !data.empty())
        owner_.receiveTermBytes(data, attached_);
}

namespace net {

TransportFactory tcpTransportFactory(Clock& clock,
                                     std::function<TcpTransport::ChunkObserver()> observer) {
    return [&clock,
            observer = std::move(observer)](ITransportOwner& owner) -> std::shared_ptr<ITransport> {
        auto tcp = std::make_shared<TcpTransport>(owner, clock);
        if (observer)
            tcp->setChunkObserver(observer());
        return tcp;
    };
}

} // namespace net
} // namespace zel
