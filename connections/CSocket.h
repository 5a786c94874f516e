// An asynchronous socket: one POSIX non-blocking socket (TCP stream or UDP
// datagram) with a send buffer and a receive buffer, reporting what happens
// on it to one listener: an ISocketServer given with SetCallback and a
// non-zero index, or else the object's own Qt signals.
//
// All members run on the GUI thread. Failures of the methods are thrown as
// zel::ZelError with a Winsock-style number and text (MSocketSupport);
// failures that happen later (refused, lost, timed out) arrive as OnError.
//
// A listener may release the socket from inside a notification only with
// deleteLater(); the object checks after each call out whether it still has
// a socket before it goes on.
#pragma once

#include "connections/ISocketServer.h"
#include "shared/Clock.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zel::net {

class CSocket : public QObject {
    Q_OBJECT
public:
    // State values.
    static constexpr int32_t kClosed = 0;
    static constexpr int32_t kListening = 2;
    static constexpr int32_t kResolving = 4;
    static constexpr int32_t kResolved = 5;
    static constexpr int32_t kConnecting = 6;
    static constexpr int32_t kConnected = 7;
    static constexpr int32_t kClosing = 8;
    static constexpr int32_t kError = 9;

    // Protocol values.
    static constexpr int32_t kTcp = 0;
    static constexpr int32_t kUdp = 1;

    // The receive buffer stops growing at this size: reading pauses until
    // the listener takes data, and the peer is held back by TCP itself.
    static constexpr size_t kReceiveLimit = 4u << 20;
    // Output waiting to be sent has a bound: once this much waits, reading
    // from the peer pauses until it has taken some (back-pressure: a peer
    // that sends and never reads is held back, and nothing is dropped).
    static constexpr size_t kSendLimit = 4u << 20;
    // A connect (with its name lookup) that gets no answer in this time
    // fails with 10060.
    static constexpr int kConnectTimeoutMs = 30000;

    // The connect time-out runs on the clock's timer: the real clock unless
    // the owner (or a test) hands its own.
    explicit CSocket(zel::Clock& clock = zel::qtClock(), QObject* parent = nullptr);
    ~CSocket() override;

    void SetCallback(int16_t Index, ISocketServer* callback);
    // Appends bytes to the send buffer and sends what the system takes now.
    void SendData(const std::string& varData);
    // Copies (PeekData) or takes (GetData) up to maxLen received bytes; 0
    // or more than are buffered means all of them.
    void PeekData(std::string& varData, int32_t maxLen = 0);
    void GetData(std::string& varData, int32_t maxLen = 0);
    void Listen();
    void Connect(std::optional<std::string> strRemoteHost = std::nullopt,
                 std::optional<int32_t> lngRemotePort = std::nullopt);
    void CloseSocket();
    void Bind(int32_t lngLocalPort, const std::string& strLocalIP);
    void Accept(int32_t requestID);

    int32_t State() const { return state_; }
    int32_t SocketHandle() const { return socket_; }
    int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(int32_t NewValue) { remotePort_ = NewValue; }
    const std::string& RemoteHostIP() const { return remoteHostIP_; }
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& NewValue);
    int32_t Protocol() const { return protocol_; }
    void SetProtocol(int32_t NewValue);
    int32_t LocalPort() const { return localPort_; }
    void SetLocalPort(int32_t NewValue) { localPort_ = NewValue; }
    const std::string& LocalIP() const { return localIP_; }
    const std::string& LocalHostName() const { return localHostName_; }
    int32_t BytesReceived() const { return bytesReceived_; }
    // Creates and registers a new socket; -1 on failure (error recorded
    // in MSocketSupport::LastError()).
    int32_t kxSocket();

    // Bytes still waiting to go out (for tests and the send path).
    size_t PendingSendBytes() const { return sendBuffer_.size() - sendOffset_; }
    // Reading from the peer is held back until the output drains.
    bool ReadingHeldBack() const {
        return (state_ == kConnected || state_ == kClosing) && PendingSendBytes() >= kSendLimit;
    }
    // Shortens the connect time-out (tests).
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

    // For the socket service only.
    void SocketReady(bool readable);
    void PostSocketEvent(int eventCode, int errorCode);
    void PostGetHostEvent(int32_t taskHandle, uint32_t address, const std::string& hostName,
                          int errorCode);

signals:
    // Raised instead of the callback when the callback index is 0.
    void CloseEvent();
    void ConnectEvent();
    void ConnectionRequestEvent(int32_t requestID);
    void DataArrivalEvent(int32_t bytesTotal);
    void ErrorEvent(int16_t Number, const QString& Description);
    void SendCompleteEvent();
    void SendProgressEvent(int32_t bytesSent, int32_t bytesRemaining);

private:
    bool EnsureSocket();
    void ReadBufferSizes();
    int32_t RecvToBuffer();
    void TakeReceivedData(std::string& data, bool peek, int32_t maxLen);
    void DestroySocket();
    void AppendToSendBuffer(const std::string& bytes);
    void SendBufferedData();
    void StartConnect(uint32_t address);
    void UpdateWatch();
    void ConnectTimedOut();

    // The steps of PostSocketEvent, one per notification.
    void HandleErrorEvent(int errorCode);
    void HandleReadEvent();
    void HandleWriteEvent();
    void HandleAcceptEvent();
    void HandleConnectEvent();
    void HandleCloseEvent();
    bool ReportRemainingData();

    void RaiseClose();
    void RaiseConnect();
    void RaiseConnectionRequest(int32_t handle);
    void RaiseDataArrival(int32_t total);
    void RaiseError(int number, const std::string& source);
    void RaiseSendComplete();
    void RaiseSendProgress(int32_t sent, int32_t remaining);

    int32_t lookupPurpose_ = 0;
    int32_t protocol_ = kTcp;
    int32_t state_ = kClosed;
    int32_t bytesReceived_ = 0;
    std::string localHostName_;
    std::string localIP_;
    int32_t localPort_ = 0;
    std::string remoteHost_;
    std::string remoteHostIP_;
    int32_t remotePort_ = 0;
    int32_t socket_ = -1;
    int32_t lookupHandle_ = 0;
    std::string sendBuffer_;
    size_t sendOffset_ = 0; // bytes at the front of sendBuffer_ already sent
    std::string receiveBuffer_;
    int32_t receiveSize_ = 0;
    int32_t maxDatagram_ = 0;
    bool bound_ = false;
    bool sendInProgress_ = false;
    bool broadcast_ = false;
    int16_t callbackIndex_ = 0;
    ISocketServer* callback_ = nullptr;

    std::unique_ptr<zel::Timer> connectTimer_;
    int connectTimeoutMs_ = kConnectTimeoutMs;
};

} // namespace zel::net
