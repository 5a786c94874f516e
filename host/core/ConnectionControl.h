// Connection control: the profile of the connection, read afresh at every
// attempt, opening and closing the transport that ConnectType names, the
// one-second close timer, and the error text shown by the Disconnected
// dialog. The session owns one and calls it from its connection hooks; the
// send path reaches the open transport through it.
//
// Transports plug in through the interface of connections/Transport.h, one
// factory per ConnectType. The transports and their factories live in
// connections/: TCP (1), PicLan (2) and the modem (3) are registered from
// the start; a type without a factory attempts nothing and leaves the
// connecting flag set.
#pragma once

#include "connections/TcpTransport.h"
#include "connections/Transport.h"
#include "shared/Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class Session;

// A key's text as a whole number (blanks around it allowed), or nothing.
std::optional<long> ParseProfileNumber(std::string_view text);

class ConnectionControl : private net::ITransportOwner {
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
    // ConnectType is opened. Types without a transport attempt nothing.
    // Without a readable term.ini nothing is attempted either, the user is
    // told (status line and standard error) and the connecting flag is
    // cleared: the notice is returned, so that Reconnect can show it.
    std::optional<std::string> openConnection();

    // What the user must know about the profile the last attempt used (a
    // profile term.ini does not hold, a number key that is not a number),
    // one line each; the status line and the Disconnected dialog show them
    // under their own text.
    const std::vector<std::string>& attemptNotes() const { return attemptNotes_; }
    std::string withAttemptNotes(const std::string& text) const;
    // The status line once connected: where to.
    std::string connectedText() const;
    // The transport that ConnectType `connectType` opens from now on; an
    // empty factory takes the type's transport away.
    void setTransportFactory(int connectType, net::TransportFactory factory);
    // The transport's share of CloseConnection.
    void closeTransport();
    // Shutdown begins: a write waiting on the line is dropped.
    void cancelTransportWaits();
    // Shutdown: no transport reports anything any more.
    void clearSocketCallback();
    void releaseTransport();

    // The open connection for the send path.
    bool connected() const;
    // The transport holds back reading from the host until its output drains.
    bool readingHeldBack() const { return transport_ && transport_->readingHeldBack(); }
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
    // The open transport (of the last attempt), or none.
    net::ITransport* transport() const { return transport_.get(); }
    TcpTransport* tcp() const { return dynamic_cast<TcpTransport*>(transport_.get()); }

private:
    std::string tellNoTermIni();
    // A number key of the profile (section "") or of another section.
    template <typename Field>
    void readNumber(const char* section, const char* key, const char* def, long low, long high,
                    Field& field);
    // Writes the text to standard error the first time only.
    void nameOnce(const std::string& text);

    // ITransportOwner
    void transportConnected() override;
    void transportFailed(const std::string& errMsg) override;
    void transportLost(const std::string& errMsg) override;
    void transportBroken(const std::string& errMsg) override;
    void transportStatus(const std::string& text) override;
    bool receiving() const override;
    void setReceiving(bool value) override;
    void receiveTermData(uint8_t ch) override;
    void receiveTermBytes(std::string_view bytes, const bool& attached) override;

    Session& session_;
    ConnectionProfileData profile_;
    std::map<int, net::TransportFactory> factories_;
    // Held by shared_ptr: a transport may end the connection from inside
    // one of its own reports and must outlive that report.
    std::shared_ptr<net::ITransport> transport_;
    std::unique_ptr<Timer> tmrCloseConnection_;
    TcpTransport::ChunkObserver chunkObserver_;
    std::set<std::string> named_; // texts nameOnce has written
    std::vector<std::string> attemptNotes_;
};

} // namespace zel
