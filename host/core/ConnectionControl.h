// Connection control: the profile of the connection, read afresh at every
// attempt, opening and closing the transport that ConnectType names, the
// one-second close timer, and the error text shown by the Disconnected
// dialog. The session owns one and calls it from its connection hooks; the
// send path reaches the open transport through it.
#pragma once

#include "host/core/TcpTransport.h"
#include "shared/Clock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

class Session;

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

// A key's text as a whole number (blanks around it allowed), or nothing.
std::optional<long> ParseProfileNumber(std::string_view text);

class ConnectionControl : private ITcpOwner {
public:
    static constexpr int kCloseConnectionMs = 1000;
    static constexpr const char* kDefaultIP = "127.0.0.1";
    static constexpr const char* kDefaultPicLanHost = "PICLAN";

    explicit ConnectionControl(Session& session);
    ~ConnectionControl() override;

    // ReadProfile: every key of the profile (and Misc's SendBuffer) with
    // its default.
    void readProfile();
    const ConnectionProfileData& profile() const { return profile_; }

    // OpenConnection: nothing while an attempt is under way or a connection
    // is open; otherwise the profile is read and the transport of its
    // ConnectType is opened. Other types attempt nothing.
    void openConnection();
    // The transport's share of CloseConnection.
    void closeTransport();
    // Shutdown: no transport reports anything any more.
    void clearSocketCallback();
    void releaseTransport();

    // The open connection for the send path.
    bool connected() const;
    // The transport holds back reading from the host until its output drains.
    bool readingHeldBack() const { return tcp_ && tcp_->readingHeldBack(); }
    // Bytes to the host; a failure to write ends nothing here (the socket
    // reports a lost connection by itself).
    void sendData(std::string_view bytes);
    // A break; a failure is thrown to the caller.
    void sendBreak();

    // Handed to every TCP transport made from now on (tests).
    void setChunkObserver(TcpTransport::ChunkObserver observer) {
        chunkObserver_ = std::move(observer);
    }

    Timer& tmrCloseConnection() { return *tmrCloseConnection_; }
    TcpTransport* tcp() const { return tcp_.get(); }

private:
    void openTcp();
    // ITcpOwner
    void tcpConnected() override;
    void tcpLost(const std::string& errMsg) override;
    bool receiving() const override;
    void setReceiving(bool value) override;
    void receiveTermData(uint8_t ch) override;
    void receiveTermBytes(std::string_view bytes, const bool& attached) override;

    Session& session_;
    ConnectionProfileData profile_;
    std::shared_ptr<TcpTransport> tcp_;
    std::unique_ptr<Timer> tmrCloseConnection_;
    TcpTransport::ChunkObserver chunkObserver_;
};

} // namespace zel
