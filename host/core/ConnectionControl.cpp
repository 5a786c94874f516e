#include "host/core/ConnectionControl.h"

#include "host/core/Session.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <cctype>
#include <charconv>

namespace zel {

namespace {

void readText(Session& s, const char* key, const char* def, std::string& field) {
    field = s.readINIData("", key, def);
}

// A 16-bit number key: a value outside -32768..32767 or not a number
// leaves the field as it was.
void readShort(Session& s, const char* section, const char* key, const char* def, int16_t& field) {
    std::optional<long> v = ParseProfileNumber(s.readINIData(section, key, def));
    if (v && *v >= -32768 && *v <= 32767)
        field = static_cast<int16_t>(*v);
}

} // namespace

std::optional<long> ParseProfileNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

ConnectionControl::ConnectionControl(Session& session) : session_(session) {
    tmrCloseConnection_ = session_.clock().createTimer(kCloseConnectionMs, true,
                                                       [this] { session_.closeConnection(2); });
}

ConnectionControl::~ConnectionControl() = default;

void ConnectionControl::readProfile() {
    if (session_.connectionProfile().empty())
        session_.setConnectionProfile("Default");
    Session& s = session_;
    readText(s, "IP", kDefaultIP, profile_.ip);
    // Any port a host can listen on; anything else keeps the last port.
    std::optional<long> port = ParseProfileNumber(s.readINIData("", "Port", "23"));
    if (port && *port >= 1 && *port <= 65535)
        profile_.port = static_cast<int32_t>(*port);
    readText(s, "PicLanHost", kDefaultPicLanHost, profile_.picLanHost);
    readShort(s, "", "PicLanPort", "-1", profile_.picLanPort);
    readText(s, "CommPhone", "", profile_.commPhone);
    readShort(s, "", "CommPort", "1", profile_.commPort);
    readText(s, "CommSetting", "9600,n,8,1", profile_.commSetting);
    readShort(s, "", "ConnectType", "1", profile_.connectType);
    profile_.sendBufferText = s.readINIData("Misc", "SendBuffer", "250");
    readShort(s, "Misc", "SendBuffer", "250", profile_.sendBuffer);
    s.setSendBuffer(profile_.sendBufferText);
}

void ConnectionControl::openConnection() {
    if (session_.connecting())
        return;
    session_.setConnecting(true);
    readProfile();
    switch (profile_.connectType) {
    case 1:
        openTcp();
        break;
    default:
        // PicLan (2) and the modem (3) have transports of their own; any
        // other value attempts nothing and the connecting flag stays set.
        break;
    }
}

void ConnectionControl::openTcp() {
    // An earlier attempt that failed at once may have left its socket: it
    // goes quietly, so that Reconnect connects again.
    if (tcp_) {
        tcp_->detach();
        tcp_.reset();
    }
    tcp_ = std::make_shared<TcpTransport>(static_cast<ITcpOwner&>(*this), session_.clock());
    tcp_->setChunkObserver(chunkObserver_);
    try {
        tcp_->open(profile_.ip, profile_.port);
    } catch (const ZelError& e) {
        session_.setConnecting(false);
        session_.setErrMsg("Connection Error: (" + std::to_string(e.number()) + ") " +
                           e.description());
        session_.connectionResult(2, session_.errMsg());
        return;
    }
    session_.setStatus(1, "Connecting to remote host...");
}

void ConnectionControl::closeTransport() {
    // A close already under way makes the pending one-second close moot.
    tmrCloseConnection_->stop();
    if (profile_.connectType == 1 && tcp_) {
        tcp_->close();
        tcp_.reset();
    }
}

void ConnectionControl::clearSocketCallback() {
    tmrCloseConnection_->stop();
    if (tcp_)
        tcp_->detach();
}

void ConnectionControl::releaseTransport() {
    tcp_.reset();
}

bool ConnectionControl::connected() const {
    return session_.isConnected();
}

void ConnectionControl::sendData(std::string_view bytes) {
    if (!tcp_)
        return;
    // The socket reports a lost connection through its own events.
    resumeAfterError("ConnectionControl.sendData", [&] { tcp_->sendData(bytes); });
}

void ConnectionControl::sendBreak() {
    if (tcp_)
        tcp_->sendBreak();
}

void ConnectionControl::tcpConnected() {
    session_.setConnected(true);
    session_.connectionResult(1, "");
}

void ConnectionControl::tcpLost(const std::string& errMsg) {
    session_.setConnecting(false);
    session_.setConnected(false);
    session_.setErrMsg(errMsg);
    tmrCloseConnection_->start();
}

bool ConnectionControl::receiving() const {
    return session_.receiving();
}

void ConnectionControl::setReceiving(bool value) {
    session_.setReceiving(value);
}

void ConnectionControl::receiveTermData(uint8_t ch) {
    session_.receiveTermData(ch, false);
}

} // namespace zel
