#include "host/core/ConnectionControl.h"

#include "connections/TransportRegistry.h"
#include "host/core/NoticeText.h"
#include "host/core/Session.h"
#include "host/core/SessionView.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"
#include "shared/WholeNumber.h"
#include "shared/ZelError.h"

#include <cstdio>
#include <filesystem>

namespace zel {

namespace {

void readText(Session& s, const char* key, const char* def, std::string& field) {
    field = s.readINIData("", key, def);
}

} // namespace

// A number key: a value outside [low, high] or not a number leaves the
// field as it was; one that is not a number is noted for the attempt and
// named once on standard error.
template <typename Field>
void ConnectionControl::readNumber(const char* section, const char* key, const char* def, long low,
                                   long high, Field& field) {
    const std::string text = session_.readINIData(section, key, def);
    const std::optional<long> v = ParseProfileNumber(text);
    if (v && *v >= low && *v <= high) {
        field = static_cast<Field>(*v);
    } else if (!v && !text.empty()) {
        const std::string note =
            "term.ini [" + visibleText(*section ? section : session_.connectionProfile()) + "] " +
            key + ": \"" + visibleText(text) + "\" is not a number; using " + std::to_string(field);
        attemptNotes_.push_back(note);
        nameOnce(note);
    }
}

void ConnectionControl::nameOnce(const std::string& text) {
    if (named_.insert(text).second)
        std::fprintf(stderr, "zelclient: %s\n", text.c_str());
}

std::optional<long> ParseProfileNumber(std::string_view text) {
    // Blanks of any kind around the number, and a "+" before it.
    return parseWholeNumber(text, wholeNumberRuleFor<long>(kAnyWhitespace, true));
}

ConnectionControl::ConnectionControl(Session& session) : session_(session) {
    tmrCloseConnection_ = session_.clock().createTimer(kCloseConnectionMs, true,
                                                       [this] { session_.closeConnection(2); });
    factories_ = net::transportFactories(
        session_.clock(),
        {[this] { return chunkObserver_; },
         [this] {
             return net::PicLanContext{session_.iniFile(), [this](net::PlanFrm& frm) {
                                           SessionView* view = session_.view();
                                           return view ? view->picLanWindow(frm) : nullptr;
                                       }};
         },
         [this] {
             return net::ModemContext{session_.iniFile(),
                                      [this] { return session_.createModemDetectionWindow(); }};
         }});
}

void ConnectionControl::setTransportFactory(int connectType, net::TransportFactory factory) {
    if (factory)
        factories_[connectType] = std::move(factory);
    else
        factories_.erase(connectType);
}

ConnectionControl::~ConnectionControl() = default;

void ConnectionControl::readProfile() {
    attemptNotes_.clear();
    if (session_.connectionProfile().empty())
        session_.setConnectionProfile("Default");
    Session& s = session_;
    readText(s, "IP", kDefaultIP, profile_.ip);
    // Any port a host can listen on; anything else keeps the last port.
    readNumber("", "Port", "23", 1, 65535, profile_.port);
    readText(s, "PicLanHost", kDefaultPicLanHost, profile_.picLanHost);
    readNumber("", "PicLanPort", "-1", -32768, 32767, profile_.picLanPort);
    readText(s, "CommPhone", "", profile_.commPhone);
    readNumber("", "CommPort", "1", -32768, 32767, profile_.commPort);
    readText(s, "CommSetting", "9600,n,8,1", profile_.commSetting);
    readNumber("", "ConnectType", "1", -32768, 32767, profile_.connectType);
    profile_.sendBufferText = s.readINIData("Misc", "SendBuffer", "250");
    readNumber("Misc", "SendBuffer", "250", -32768, 32767, profile_.sendBuffer);
    s.setSendBuffer(profile_.sendBufferText);
}

std::optional<std::string> ConnectionControl::openConnection() {
    if (session_.connecting())
        return std::nullopt;
    session_.setConnecting(true);
    readProfile();
    // No term.ini, or one that cannot be read: nothing is attempted, and
    // the user is told where it was looked for. No attempt is under way, so
    // a Reconnect once the file is back connects.
    if (!session_.termIniReadable()) {
        session_.setConnecting(false);
        return tellNoTermIni();
    }
    auto factory = factories_.find(profile_.connectType);
    // A type without a transport (any value but 1, 2 and 3) attempts
    // nothing, and the connecting flag stays set. The status line stays as
    // it is, unless a key of the profile is wrong (a ConnectType that is not
    // a number leaves type 0): then it says so.
    if (factory == factories_.end()) {
        if (!attemptNotes_.empty())
            session_.setStatus(1, withAttemptNotes("No connection attempted"));
        return std::nullopt;
    }
    // An earlier attempt that failed at once may have left its transport: it
    // goes quietly, so that Reconnect connects again.
    if (transport_) {
        transport_->detach();
        transport_.reset();
    }
    // A profile that term.ini does not hold is tried with the defaults, as
    // a missing key is; the user is told, so that a misspelt name does not
    // pass for a host that refuses.
    if (!IniFile::HasSection(session_.iniFile(), session_.connectionProfile())) {
        const std::string unknownProfile =
            "profile \"" + visibleText(session_.connectionProfile()) + "\" is not in " +
            visibleText(session_.iniFile()) + "; using the defaults (" + visibleText(profile_.ip) +
            ":" + std::to_string(profile_.port) + ")";
        attemptNotes_.insert(attemptNotes_.begin(), unknownProfile);
        std::fprintf(stderr, "zelclient: %s\n", unknownProfile.c_str());
    }
    transport_ = factory->second(*this);
    if (transport_)
        transport_->open(profile_);
    return std::nullopt;
}

std::string ConnectionControl::tellNoTermIni() {
    const std::string folder = std::filesystem::path(session_.iniFile()).parent_path().string();
    std::string text = "No term.ini in " + folder + " (or it cannot be read): no connection";
    const std::vector<std::string>& searched = session_.termIniSearched();
    for (size_t i = 0; i < searched.size(); ++i)
        text += (i ? ", " : "; folders searched: ") + searched[i];
    session_.notice(text);
    return text;
}

std::string ConnectionControl::withAttemptNotes(const std::string& text) const {
    std::string shown = text;
    for (const std::string& note : attemptNotes_)
        shown += "\n" + note;
    return shown;
}

std::string ConnectionControl::connectedText() const {
    switch (profile_.connectType) {
    case 1:
        return "Connected to " + visibleText(profile_.ip) + ":" + std::to_string(profile_.port);
    case 2:
        return "Connected to PicLan host " + visibleText(profile_.picLanHost) + " (" +
               std::to_string(profile_.picLanPort) + ")";
    case 3:
        return profile_.commPhone.empty()
                   ? "Connected by modem"
                   : "Connected by modem to " + visibleText(profile_.commPhone);
    default:
        return "Connected";
    }
}

void ConnectionControl::closeTransport() {
    // A close already under way makes the pending one-second close moot.
    tmrCloseConnection_->stop();
    if (transport_) {
        // The transport may be the caller (a report that ended the
        // connection): it lives until that report has returned.
        std::shared_ptr<net::ITransport> closing = std::move(transport_);
        closing->close();
    }
}

void ConnectionControl::cancelTransportWaits() {
    if (transport_)
        transport_->cancelWaits();
}

void ConnectionControl::clearSocketCallback() {
    tmrCloseConnection_->stop();
    if (transport_)
        transport_->detach();
}

void ConnectionControl::releaseTransport() {
    transport_.reset();
}

bool ConnectionControl::connected() const {
    return session_.isConnected();
}

void ConnectionControl::sendData(std::string_view bytes) {
    if (!transport_)
        return;
    std::shared_ptr<net::ITransport> keep = transport_;
    // The transport reports a lost connection through its own events.
    resumeAfterError("ConnectionControl.sendData", [&] { keep->sendData(bytes); });
}

void ConnectionControl::sendBreak() {
    if (transport_) {
        std::shared_ptr<net::ITransport> keep = transport_;
        keep->sendBreak();
    }
}

void ConnectionControl::transportConnected() {
    session_.setConnected(true);
    session_.connectionResult(1, "");
}

void ConnectionControl::transportFailed(const std::string& errMsg) {
    session_.setConnecting(false);
    session_.setErrMsg(errMsg);
    session_.connectionResult(2, session_.errMsg());
}

void ConnectionControl::transportLost(const std::string& errMsg) {
    session_.setConnecting(false);
    session_.setConnected(false);
    session_.setErrMsg(errMsg);
    tmrCloseConnection_->start();
}

void ConnectionControl::transportBroken(const std::string& errMsg) {
    session_.setErrMsg(errMsg);
    session_.closeConnection(2);
}

void ConnectionControl::transportStatus(const std::string& text) {
    session_.setStatus(1, withAttemptNotes(text));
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

void ConnectionControl::receiveTermBytes(std::string_view bytes, const bool& attached) {
    session_.receiveTermBytes(bytes, &attached);
}

} // namespace zel
