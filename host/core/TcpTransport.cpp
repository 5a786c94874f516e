#include "host/core/TcpTransport.h"

#include "plugin-interfaces/ErrorBoundary.h"

#include "connections/TelnetRefusal.h"
#include "shared/ZelError.h"

#include <QPointer>

using zel::net::CSocket;

namespace zel {

TcpTransport::TcpTransport(ITcpOwner& owner, Clock& clock) : owner_(owner), clock_(clock) {}

TcpTransport::~TcpTransport() {
    releaseSocket();
}

void TcpTransport::open(const std::string& host, int32_t port) {
    releaseSocket();
    socket_ = new CSocket(clock_);
    socket_->SetCallback(1, this);
    socket_->SetProtocol(CSocket::kTcp);
    socket_->SetRemoteHost(host);
    socket_->SetRemotePort(port);
    socket_->Connect();
}

void TcpTransport::close() {
    if (socket_ && socket_->State() != CSocket::kClosed) {
        resumeAfterError("TcpTransport.close", [&] { socket_->CloseSocket(); });
    }
    releaseSocket();
}

void TcpTransport::detach() {
    attached_ = false;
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

void TcpTransport::sendData(std::string_view bytes) {
    if (!socket_)
        throw ZelError(CSocket::kErrWrongState,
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
    owner_.tcpLost("Connection closed by the remote computer.");
}

void TcpTransport::OnConnect(int16_t) {
    auto alive = weak_from_this().lock(); // kept alive until the call returns
    if (attached_)
        owner_.tcpConnected();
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
        owner_.tcpLost(std::to_string(Number) + " - " + Description);
}

void TcpTransport::OnSendComplete(int16_t) {}
void TcpTransport::OnSendProgress(int16_t, int32_t, int32_t) {}

void TcpTransport::deliverBuffered() {
    // A chunk that arrives while one is being delivered waits; the
    // delivery that is running takes it as soon as its bracket closes.
    if (owner_.receiving())
        return;
    while (socket_ && attached_ && socket_->BytesReceived() > 0) {
        std::string chunk;
        socket_->GetData(chunk, socket_->BytesReceived());
        deliverChunk(chunk);
    }
}

void TcpTransport::deliverChunk(std::string_view chunk) {
    if (chunkObserver_)
        chunkObserver_(std::string(chunk));
    TelnetRefusal::Result r = TelnetRefusal::Refuse(chunk);
    for (const std::string& reply : r.replies) {
        // Straight to the socket: not chunked, not logged.
        resumeAfterError("TcpTransport.dataArrival", [&] {
            if (socket_)
                socket_->SendData(reply);
        });
    }
    owner_.setReceiving(true);
    deliverData(r.leadingData);
    deliverData(chunk.substr(r.dataStart));
    owner_.setReceiving(false);
}

void TcpTransport::deliverData(std::string_view data) {
    for (char ch : data) {
        if (!attached_)
            return; // the program is ending: nobody is left to take the rest
        owner_.receiveTermData(static_cast<uint8_t>(ch));
    }
}

} // namespace zel
