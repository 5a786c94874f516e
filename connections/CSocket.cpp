/*
 * Wraps one non-blocking IPv4 socket, stream or datagram, that the event loop drives. Connect,
 * Listen, Bind and Accept set the socket up and set state_. UpdateWatch then tells the support
 * service which readiness to watch for. SocketReady turns each readiness into a code for
 * PostSocketEvent, which sends it to one Handle method, and each report leaves through a Raise
 * method to the indexed callback or, without one, to a Qt signal. The send buffer with its offset,
 * the receive buffer bounded by kReceiveLimit, the lookup handle and the connect timer are shared
 * by all paths, so UpdateWatch must follow any change to state_ or to either buffer.
 */
#include "connections/CSocket.h"

#include "connections/MSocketSupport.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::net {

using namespace MSocketSupport;

namespace {

// The description comes from the support module for the same number; source names the public
// method, so the caller sees where the failure came from.
[[noreturn]] void raise(int number, const std::string& source) {
    throw zel::ZelError(number, GetErrorDescription(number), source);
}

// errno is read here, at once, before any other call can change it.
[[noreturn]] void raiseErrno(const std::string& source) {
    raise(ErrorFromErrno(errno), source);
}

// Takes an address in network order; if inet_ntop fails, the zero-filled buffer yields an empty
// string.
std::string dotted(uint32_t networkAddress) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkAddress;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The forms that the classic address parser accepts ("10.1.2.3", "10.1").
bool parseDotted(const std::string& text, uint32_t& networkAddress) {
    // Empty text is refused before parsing; inet_aton also takes short forms, e.g. "10.1" gives
    // 10.0.0.1.
    in_addr a{};
    if (text.empty() || inet_aton(text.c_str(), &a) == 0)
        return false;
    networkAddress = a.s_addr;
    return true;
}

// Bind wraps any ZelError thrown while this is built, so the port check belongs to the caller's
// error.
sockaddr_in endpoint(uint32_t networkAddress, int32_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(UnsignedToInteger(port)));
    sa.sin_addr.s_addr = networkAddress;
    return sa;
}

// When the name call fails, port and ip keep their earlier values.
void readName(int fd, bool peer, int32_t& port, std::string& ip) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc == 0) {
        port = ntohs(sa.sin_port);
        ip = dotted(sa.sin_addr.s_addr);
    }
}

} // namespace

// maxDatagram_ later sets how much a datagram read takes; the connect timer is made once and
// reused by every Connect.
CSocket::CSocket(zel::Clock& clock, QObject* parent) : QObject(parent) {
    maxDatagram_ = InitWinsockService();
    connectTimer_ = clock.createTimer(kConnectTimeoutMs, true, [this] { ConnectTimedOut(); });
}

CSocket::~CSocket() {
    // A destructor never throws: a socket whose close fails is gone all the
    // same, so the failure is only told.
    try {
        if (socket_ != -1)
            DestroySocket();
    } catch (const zel::ZelError& e) {
        std::fprintf(stderr, "%s: %d %s\n", e.source().c_str(), e.number(),
                     e.description().c_str());
    }
    // Pairs with InitWinsockService in the constructor and runs even when the close failed.
    CleanupWinsockService();
}

// A null callback also clears the index, so every Raise method falls back to its signal.
void CSocket::SetCallback(int16_t Index, ISocketServer* callback) {
    if (!callback) {
        callbackIndex_ = 0;
        callback_ = nullptr;
        return;
    }
    callbackIndex_ = Index;
    callback_ = callback;
}

// The protocol picks the socket type when the socket is made, so it stays fixed while a socket
// exists.
void CSocket::SetProtocol(int32_t NewValue) {
    if (socket_ == -1)
        protocol_ = NewValue;
}

void CSocket::SetRemoteHost(const std::string& NewValue) {
    remoteHost_ = NewValue;
    uint32_t address = 0;
    if (!parseDotted(NewValue, address))
        return;
    remoteHostIP_ = NewValue;
    if (protocol_ != kUdp || !EnsureSocket())
        return;
    bool wantBroadcast =
        NewValue.size() >= 4 && NewValue.compare(NewValue.size() - 4, 4, ".255") == 0;
    if (wantBroadcast == broadcast_)
        return;
    int on = wantBroadcast ? 1 : 0;
    if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        raiseErrno("CSocket.RemoteHost");
    broadcast_ = wantBroadcast;
}

// ----------------------------------------------------------------- sending

void CSocket::SendData(const std::string& varData) {
    try {
        // A datagram socket is made on demand; a stream socket must already exist, from Connect or
        // Accept.
        if (protocol_ == kUdp) {
            if (!EnsureSocket())
                return;
        } else if (socket_ == -1) {
            throw zel::ZelError(
                kErrWrongState,
                "Wrong protocol or connection state for the requested transaction or request.",
                "CSocket.SendData");
        }
        // Bytes of an earlier call that still wait go out first: a new call
        // adds to the buffer, it never replaces what is in it.
        if (protocol_ == kUdp) {
            // A datagram goes out whole, so the buffer holds only this call's bytes.
            sendBuffer_ = varData;
            sendOffset_ = 0;
        } else {
            AppendToSendBuffer(varData);
        }
        SendBufferedData();
    } catch (const zel::ZelError& e) {
        // A not-a-socket error is reported as wrong state; any other keeps its number and
        // description under this method's name.
        if (e.number() == kErrNotSocket)
            throw zel::ZelError(
                kErrWrongState,
                "Wrong protocol or connection state for the requested transaction or request.",
                "CSocket.SendData");
        throw zel::ZelError(e.number(), e.description(), "CSocket.SendData");
    }
}

// What has gone out stays at the front until it is half the buffer, so
// that a partial send costs no move of the rest.
void CSocket::AppendToSendBuffer(const std::string& bytes) {
    // Example: with a 100-byte buffer and offset 60, 60 >= 50, so 60 bytes are erased before the
    // append; at offset 30 they stay.
    if (sendOffset_ > 0 && sendOffset_ >= sendBuffer_.size() / 2) {
        sendBuffer_.erase(0, sendOffset_);
        sendOffset_ = 0;
    }
    sendBuffer_ += bytes;
}

void CSocket::SendBufferedData() {
    // The flag lets HandleWriteEvent raise send complete once nothing is pending.
    sendInProgress_ = true;
    ssize_t n = -1;
    if (protocol_ == kUdp) {
        uint32_t address = 0;
        // A host name is looked up with lookupPurpose_ 1, so PostGetHostEvent calls this method
        // again instead of connecting; the bytes wait in the buffer meanwhile.
        if (!parseDotted(remoteHostIP_, address)) {
            lookupPurpose_ = 1;
            lookupHandle_ = ResolveHost(remoteHost_, this);
            if (lookupHandle_ == 0)
                raise(LastError().number, "CSocket.SendData");
            return;
        }
        sockaddr_in sa = endpoint(address, remotePort_);
        n = sendto(socket_, sendBuffer_.data() + sendOffset_, PendingSendBytes(), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        // MSG_NOSIGNAL: a peer that has gone is an error number, not SIGPIPE.
        n = send(socket_, sendBuffer_.data() + sendOffset_, PendingSendBytes(), MSG_NOSIGNAL);
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            UpdateWatch(); // the rest goes on the next write notification
            return;
        }
        raiseErrno("CSocket.SendData");
    }
    auto sent = static_cast<size_t>(n);
    // On a full send the buffer and offset reset; on a partial one only the offset moves, and the
    // rest goes on a later write notification.
    if (sent >= PendingSendBytes()) {
        sendBuffer_.clear();
        sendOffset_ = 0;
        PostWriteEvent(socket_);
    } else {
        sendOffset_ += sent;
    }
    UpdateWatch(); // reading resumes once the backlog is under its bound
    RaiseSendProgress(static_cast<int32_t>(sent), static_cast<int32_t>(PendingSendBytes()));
}

// --------------------------------------------------------------- receiving

void CSocket::PeekData(std::string& varData, int32_t maxLen) {
    TakeReceivedData(varData, true, maxLen);
}

void CSocket::GetData(std::string& varData, int32_t maxLen) {
    TakeReceivedData(varData, false, maxLen);
}

// An empty buffer leaves data as it was. maxLen of zero or less, or beyond the buffer, takes
// everything: with 10 bytes held, maxLen 4 takes 4 and maxLen 20 takes 10.
void CSocket::TakeReceivedData(std::string& data, bool peek, int32_t maxLen) {
    if (receiveBuffer_.empty())
        return;
    size_t count = receiveBuffer_.size();
    if (maxLen > 0 && static_cast<size_t>(maxLen) <= count)
        count = static_cast<size_t>(maxLen);
    data.assign(receiveBuffer_, 0, count);
    if (!peek) {
        // Checked before the erase, because reading was paused only at the bound.
        bool wasFull = receiveBuffer_.size() >= kReceiveLimit;
        receiveBuffer_.erase(0, count);
        if (wasFull)
            UpdateWatch(); // reading resumes
    }
    bytesReceived_ = static_cast<int32_t>(receiveBuffer_.size());
}

int32_t CSocket::RecvToBuffer() {
    if (socket_ == -1)
        return 0;
    // Returns -1 when the buffer is at its bound or nothing is ready now, 0 when a stream peer has
    // closed, else the bytes read. Each read asks for at least 4096 bytes, capped by the room
    // left.
    size_t room = kReceiveLimit > receiveBuffer_.size() ? kReceiveLimit - receiveBuffer_.size() : 0;
    size_t want = std::min(static_cast<size_t>(std::max(receiveSize_, 4096)), room);
    if (want == 0)
        return -1;
    size_t old = receiveBuffer_.size();
    // The buffer grows first so the bytes land in it directly, then it is cut back to what
    // arrived.
    receiveBuffer_.resize(old + want);
    ssize_t n;
    if (protocol_ == kUdp) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        n = recvfrom(socket_, receiveBuffer_.data() + old, want, 0,
                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
            // Each datagram's sender becomes the remote host, so a reply goes back to it.
            remotePort_ = ntohs(from.sin_port);
            remoteHostIP_ = dotted(from.sin_addr.s_addr);
            remoteHost_ = remoteHostIP_;
        }
    } else {
        n = recv(socket_, receiveBuffer_.data() + old, want, 0);
    }
    // Saved before the resize, which could change errno.
    int saved = errno;
    receiveBuffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) {
        if (saved == EAGAIN || saved == EWOULDBLOCK || saved == EINTR)
            return -1;
        raise(ErrorFromErrno(saved), "CSocket.RecvToBuffer");
    }
    return static_cast<int32_t>(n);
}

// ------------------------------------------------------------- connecting

void CSocket::Connect(std::optional<std::string> strRemoteHost,
                      std::optional<int32_t> lngRemotePort) {
    const std::string source = "CSocket.CSocket.Connect";
    try {
        // A socket that cannot be made is reported like any other failure
        // of the attempt, so that the caller shows it.
        if (!EnsureSocket())
            raise(LastError().number, source);
        // An empty or missing host keeps the earlier one; a missing port keeps the earlier port.
        if (strRemoteHost && !strRemoteHost->empty())
            remoteHost_ = *strRemoteHost;
        if (lngRemotePort)
            remotePort_ = *lngRemotePort;
        if (remoteHost_.empty())
            raise(kErrAddrNotAvail, source);
        uint32_t address = 0;
        // The timer starts before the parse, so a name lookup counts toward the timeout.
        connectTimer_->setInterval(connectTimeoutMs_);
        connectTimer_->start();
        if (parseDotted(remoteHost_, address)) {
            remoteHostIP_ = remoteHost_;
            lookupPurpose_ = 0;
            StartConnect(address);
            return;
        }
        state_ = kResolving;
        lookupPurpose_ = 0;
        lookupHandle_ = ResolveHost(remoteHost_, this);
        // The number is read before DestroySocket, which also cancels the lookup.
        if (lookupHandle_ == 0) {
            int number = LastError().number;
            DestroySocket();
            raise(number, source);
        }
    } catch (const zel::ZelError& e) {
        // While the attempt is still under way the timer runs on, so that it can end the attempt.
        if (state_ != kConnecting && state_ != kResolving)
            connectTimer_->stop();
        throw zel::ZelError(e.number(), e.description(), source);
    }
}

void CSocket::StartConnect(uint32_t address) {
    sockaddr_in sa = endpoint(address, remotePort_);
    // EINPROGRESS is the usual answer of a non-blocking connect.
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 &&
        errno != EINPROGRESS && errno != EAGAIN)
        raiseErrno("CSocket.CSocket.Connect");
    // Also after an immediate success: the connect notification follows
    // from the event loop, as it does for a connect still under way.
    state_ = kConnecting;
    UpdateWatch();
}

// Ignored once the attempt is over. A pending lookup is cancelled so its answer cannot start a
// connect later, then the timeout is reported as a connect event carrying kErrTimedOut.
void CSocket::ConnectTimedOut() {
    if (state_ != kResolving && state_ != kResolved && state_ != kConnecting)
        return;
    if (lookupHandle_ != 0) {
        CancelLookup(lookupHandle_);
        lookupHandle_ = 0;
    }
    PostSocketEvent(kFdConnect, kErrTimedOut);
}

void CSocket::CloseSocket() {
    connectTimer_->stop();
    if (socket_ == -1)
        return;
    // Only the write half closes; the socket stays, so the peer's last data and its close still
    // arrive, and HandleCloseEvent removes it without raising a close.
    if (state_ == kConnected) {
        state_ = kClosing;
        ::shutdown(socket_, SHUT_WR); // a failure here changes nothing
        return;
    }
    DestroySocket();
    state_ = kClosed;
}

// --------------------------------------------------------- the other roles

void CSocket::Listen() {
    if (!EnsureSocket())
        return;
    // Without an earlier Bind, the stored local port and IP are used; a port of 0 lets the system
    // choose. The backlog is 5.
    if (!bound_)
        Bind(0, "");
    if (::listen(socket_, 5) != 0) {
        state_ = kError;
        raiseErrno("CSocket.Listen");
    }
    state_ = kListening;
    UpdateWatch();
}

void CSocket::Bind(int32_t lngLocalPort, const std::string& strLocalIP) {
    if (!EnsureSocket())
        return;
    // An empty IP or a port of zero or less keeps the stored value; an empty stored IP binds to
    // every local address.
    if (!strLocalIP.empty())
        localIP_ = strLocalIP;
    if (lngLocalPort > 0)
        localPort_ = lngLocalPort;
    uint32_t address = INADDR_ANY;
    if (!localIP_.empty() && !parseDotted(localIP_, address))
        raise(kErrAddrNotAvail, "CSocket.Bind");
    sockaddr_in sa{};
    try {
        sa = endpoint(address, localPort_);
    } catch (const zel::ZelError& e) {
        throw zel::ZelError(e.number(), e.description(), "CSocket.Bind");
    }
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        raiseErrno("CSocket.Bind");
    bound_ = true;
    // A port chosen by the system is worth knowing.
    readName(socket_, false, localPort_, localIP_);
    UpdateWatch();
}

// requestID is a descriptor already accepted, such as the one HandleAcceptEvent passes to the
// owner. Any socket this object held is closed first, and the protocol is read from the new
// socket's type.
void CSocket::Accept(int32_t requestID) {
    if (socket_ != -1)
        DestroySocket();
    socket_ = requestID;
    readName(socket_, false, localPort_, localIP_);
    localHostName_ = localIP_;
    readName(socket_, true, remotePort_, remoteHostIP_);
    remoteHost_ = remoteHostIP_;
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(socket_, SOL_SOCKET, SO_TYPE, &type, &len) == 0)
        protocol_ = type == SOCK_STREAM ? kTcp : kUdp;
    ReadBufferSizes();
    if (!RegisterSocket(socket_, this))
        raise(LastError().number, "CSocket.Accept");
    state_ = kConnected;
    UpdateWatch();
}

int32_t CSocket::kxSocket() {
    // Failures are recorded for LastError, not thrown; callers such as Connect raise them. A
    // descriptor that cannot be registered is closed.
    int type = (protocol_ == kUdp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    int fd = ::socket(AF_INET, type, protocol_ == kUdp ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0) {
        RecordError(ErrorFromErrno(errno), "CSocket.kxSocket");
        return -1;
    }
    if (!RegisterSocket(fd, this)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// --------------------------------------------------------------- private

bool CSocket::EnsureSocket() {
    if (socket_ != -1)
        return true;
    socket_ = kxSocket();
    if (socket_ == -1)
        return false;
    ReadBufferSizes();
    UpdateWatch();
    return true;
}

// Datagram reads take the largest datagram; stream reads take the kernel receive size, kept as it
// was if getsockopt fails.
void CSocket::ReadBufferSizes() {
    if (protocol_ == kUdp) {
        receiveSize_ = maxDatagram_;
        return;
    }
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, &len) == 0)
        receiveSize_ = size;
}

// Received data, the timer and any lookup are cleared even when no socket exists. The descriptor
// is unregistered before it closes, and broadcast_ resets so a new socket sets its option again;
// an EINTR close is not an error.
void CSocket::DestroySocket() {
    receiveBuffer_.clear();
    bytesReceived_ = 0;
    connectTimer_->stop();
    if (lookupHandle_ != 0) {
        CancelLookup(lookupHandle_);
        lookupHandle_ = 0;
    }
    if (socket_ == -1)
        return;
    int fd = socket_;
    UnregisterSocket(fd);
    socket_ = -1;
    bound_ = false;
    broadcast_ = false;
    if (::close(fd) != 0 && errno != EINTR)
        raiseErrno("CSocket.DestroySocket");
}

// Connecting watches only writability, since the end of a connect shows as writable; listening
// watches only readability, for pending connections.
void CSocket::UpdateWatch() {
    if (socket_ == -1)
        return;
    bool read = false;
    bool write = false;
    switch (state_) {
    case kConnecting:
        write = true;
        break;
    case kListening:
        read = true;
        break;
    case kConnected:
    case kClosing:
        // The peer waits while either buffer is at its bound.
        read = receiveBuffer_.size() < kReceiveLimit && !ReadingHeldBack();
        write = PendingSendBytes() > 0;
        break;
    default:
        // A datagram socket hears from anyone as soon as it exists.
        read = protocol_ == kUdp && receiveBuffer_.size() < kReceiveLimit;
        write = protocol_ == kUdp && PendingSendBytes() > 0;
        break;
    }
    WatchSocket(socket_, read, write);
}

// ---------------------------------------------------------- notifications

void CSocket::SocketReady(bool readable) {
    // Like a window procedure, the service drops whatever a notification
    // raises: nothing of it may leave the event loop.
    zel::resumeAfterError("CSocket.SocketReady", [&] {
        // On a listening socket, readable means a connection waits.
        if (readable) {
            PostSocketEvent(state_ == kListening ? kFdAccept : kFdRead, 0);
        } else if (state_ == kConnecting) {
            // SO_ERROR gives the connect's result; zero means it succeeded.
            int error = 0;
            socklen_t len = sizeof error;
            if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
            PostSocketEvent(kFdConnect, error == 0 ? 0 : ErrorFromErrno(error));
        } else {
            PostSocketEvent(kFdWrite, 0);
        }
    });
}

void CSocket::PostSocketEvent(int eventCode, int errorCode) {
    // Any positive error code goes to HandleErrorEvent, whatever the event.
    if (errorCode >= 1) {
        HandleErrorEvent(errorCode);
        return;
    }
    switch (eventCode) {
    case kFdRead:
        HandleReadEvent();
        break;
    case kFdWrite:
        HandleWriteEvent();
        break;
    case kFdAccept:
        HandleAcceptEvent();
        break;
    case kFdConnect:
        HandleConnectEvent();
        break;
    case kFdClose:
        HandleCloseEvent();
        break;
    default:
        break;
    }
}

// A failed connection loses its socket and tells the listener why.
void CSocket::HandleErrorEvent(int errorCode) {
    state_ = kError;
    DestroySocket();
    RaiseError(errorCode, "");
}

void CSocket::HandleReadEvent() {
    // A listener may delete this object during RaiseDataArrival; the guard stops UpdateWatch from
    // touching it afterwards.
    QPointer<CSocket> self(this);
    int32_t n = 0;
    try {
        n = RecvToBuffer();
    } catch (const zel::ZelError& e) {
        // A failed receive ends the connection like any other error,
        // so that the owner hears of it.
        PostSocketEvent(kFdRead, e.number());
        return;
    }
    bytesReceived_ = static_cast<int32_t>(receiveBuffer_.size());
    // A result of -1 means nothing to read now and raises nothing.
    if (n > 0)
        RaiseDataArrival(bytesReceived_);
    else if (n == 0 && protocol_ == kTcp && socket_ != -1)
        PostSocketEvent(kFdClose, 0); // the peer's orderly close
    if (self && socket_ != -1)
        UpdateWatch();
}

// The rest of the send buffer goes out; once it is all gone, the send is
// complete.
void CSocket::HandleWriteEvent() {
    // The flag set by SendBufferedData makes send complete follow only a send, never a bare write
    // notification.
    if (PendingSendBytes() > 0) {
        try {
            SendBufferedData();
        } catch (const zel::ZelError& e) {
            // The rest cannot go out: the connection has failed.
            PostSocketEvent(kFdWrite, e.number());
        }
    } else if (sendInProgress_) {
        sendInProgress_ = false;
        RaiseSendComplete();
    }
}

void CSocket::HandleAcceptEvent() {
    // The new descriptor is non-blocking and close-on-exec, as sockets made here are.
    int fd = accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        RaiseConnectionRequest(fd);
}

void CSocket::HandleConnectEvent() {
    connectTimer_->stop();
    // Bind is not needed first: the system gave the port during connect, and it is read here.
    readName(socket_, false, localPort_, localIP_);
    // No blocking reverse lookup on the GUI thread: the address stands
    // for the name.
    localHostName_ = localIP_;
    state_ = kConnected;
    UpdateWatch();
    RaiseConnect();
}

// The peer has closed: what it sent before is reported, the rest of the
// output goes out if it can, and the socket goes. A close this side began
// with CloseSocket is not reported.
void CSocket::HandleCloseEvent() {
    if (!ReportRemainingData())
        return;
    // Tells a peer-started close from one begun by CloseSocket, which set kClosing.
    int32_t was = state_;
    if (was != kClosing) {
        state_ = kClosing;
        if (PendingSendBytes() > 0) {
            // Pending output gets one try; its errors are dropped so the close goes on.
            zel::resumeAfterError("CSocket.PostSocketEvent", [&] { SendBufferedData(); });
        }
    }
    // Data the owner has not taken yet is kept for it; only the socket goes.
    std::string unread = std::move(receiveBuffer_);
    DestroySocket();
    receiveBuffer_ = std::move(unread);
    bytesReceived_ = static_cast<int32_t>(receiveBuffer_.size());
    state_ = kClosed;
    if (was != kClosing)
        RaiseClose();
}

// Reads until nothing is left, reporting each read as data arrival. False
// when the listener released this object or its socket meanwhile.
bool CSocket::ReportRemainingData() {
    // Ends on -1 (nothing now, or a failed read) or 0 (no more data); the owner hears each read
    // before the next.
    QPointer<CSocket> self(this);
    for (;;) {
        int32_t n = 0;
        try {
            n = RecvToBuffer();
        } catch (const zel::ZelError&) {
            n = -1;
        }
        if (n <= 0)
            return true;
        bytesReceived_ = static_cast<int32_t>(receiveBuffer_.size());
        RaiseDataArrival(bytesReceived_);
        if (!self || socket_ == -1)
            return false;
    }
}

void CSocket::PostGetHostEvent(int32_t taskHandle, uint32_t address, const std::string& hostName,
                               int errorCode) {
    // An error is reported before the handle check, so it ends the attempt whichever lookup it
    // came from.
    if (errorCode > 0) {
        lookupHandle_ = 0;
        connectTimer_->stop();
        state_ = kError;
        RaiseError(errorCode, "");
        return;
    }
    // Answers to cancelled or replaced lookups do not match lookupHandle_ and are dropped.
    if (taskHandle == 0 || taskHandle != lookupHandle_)
        return;
    lookupHandle_ = 0;
    state_ = kResolved;
    remoteHost_ = hostName;
    remoteHostIP_ = dotted(address);
    // Purpose 1 came from SendBufferedData: the datagram now goes to the resolved address instead
    // of connecting.
    if (lookupPurpose_ == 1) {
        zel::resumeAfterError("CSocket.PostGetHostEvent", [&] { SendBufferedData(); });
        return;
    }
    try {
        StartConnect(address);
    } catch (const zel::ZelError& e) {
        connectTimer_->stop();
        RaiseError(e.number(), "CSocket.PostGetHostEvent");
    }
}

// ------------------------------------------------------------- reporting

void CSocket::RaiseClose() {
    // Each Raise method has this shape: the callback when an index and callback are set, else the
    // Qt signal.
    if (callbackIndex_ != 0 && callback_)
        callback_->OnClose(callbackIndex_);
    else
        emit CloseEvent();
}

void CSocket::RaiseConnect() {
    if (callbackIndex_ != 0 && callback_)
        callback_->OnConnect(callbackIndex_);
    else
        emit ConnectEvent();
}

void CSocket::RaiseConnectionRequest(int32_t handle) {
    if (callbackIndex_ != 0 && callback_)
        callback_->OnConnectionRequest(callbackIndex_, handle);
    else
        emit ConnectionRequestEvent(handle);
}

void CSocket::RaiseDataArrival(int32_t total) {
    if (callbackIndex_ != 0 && callback_)
        callback_->OnDataArrival(callbackIndex_, total);
    else
        emit DataArrivalEvent(total);
}

void CSocket::RaiseError(int number, const std::string& source) {
    std::string description = GetErrorDescription(number);
    // The number is cut to 16 bits for both paths; cancelDisplay is not read after the call.
    auto shortNumber = static_cast<int16_t>(number);
    if (callbackIndex_ != 0 && callback_) {
        bool cancelDisplay = false;
        callback_->OnError(callbackIndex_, shortNumber, description, 0, source, "", 0,
                           cancelDisplay);
    } else {
        emit ErrorEvent(shortNumber, QString::fromStdString(description));
    }
}

void CSocket::RaiseSendComplete() {
    if (callbackIndex_ != 0 && callback_)
        callback_->OnSendComplete(callbackIndex_);
    else
        emit SendCompleteEvent();
}

void CSocket::RaiseSendProgress(int32_t sent, int32_t remaining) {
    if (callbackIndex_ != 0 && callback_)
        callback_->OnSendProgress(callbackIndex_, sent, remaining);
    else
        emit SendProgressEvent(sent, remaining);
}

} // namespace zel::net
