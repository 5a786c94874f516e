#include "host/core/Session.h"

#include "connections/ModemTransport.h"
#include "host/core/NoticeText.h"
#include "host/core/Version.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace zel {

namespace {

constexpr char kUS = 31; // frames the commands exchanged with the database host

} // namespace

Session::Session(Clock& clock, PluginFactory factory) : clock_(clock) {
    if (factory)
        factory_ = [f = std::move(factory)](const std::string& progId, std::string&) {
            return f(progId);
        };
    tmrOpenConnection_ = clock_.createTimer(kOpenConnectionMs, true, [this] { openConnection(); });
    tmrReceiveTimer_ = clock_.createTimer(kReceiveTimerMs, false, [this] { receiveTimerTick(); });
    connection_ = std::make_unique<ConnectionControl>(*this);
    log_ = std::make_unique<SessionLog>(std::string());
    sendSink_ = std::make_unique<SendSink>(*this);
    tmrSendKey_ = clock_.createTimer(SendPath::kIntervalMs, false, [this] { sendPath_->tick(); });
    sendPath_ =
        std::make_unique<SendPath>(*log_, *sendSink_, *tmrSendKey_, [this] { return receiving_; });
    receiveGlue_ = std::make_unique<ReceiveGlue>(*this);
    receivePath_ = std::make_unique<ReceivePath>(plugins_, *receiveGlue_);
}

Session::~Session() {
    if (started_ && !unloaded_) {
        shutdown();
        if (!unloaded_)
            unloadStep();
    }
}

// ------------------------------------------------------------------ start-up

void Session::start(const std::string& profile, const std::string& iniFile) {
    started_ = true;
    setStatus(1, "Reading INI Information...");
    connectionProfile_ = profile;
    iniFile_ = iniFile;
    // zellog.txt lives beside term.ini, in the base folder.
    log_->setBaseFolder(std::filesystem::path(iniFile_).parent_path().string());

    setStatus(1, "Creating Main Terminal Window...");
    parent_ = makeObject<CParent>(*this);
    plugins_.currentReceiver = 1;

    loadPlugins();
    initializePlugins();
    // A plug-in may have ended the program from inside its start-up calls.
    if (unloading_)
        return;

    buildEscTrees();
    resetEscMatch(true);
    if (view_) {
        view_->addTrayIcon();
        view_->setLoggingChecked(loggingOn());
    }
    setStatus(1, "Opening Connection...");
    tmrOpenConnection_->start();
    tmrReceiveTimer_->start();
}

std::string Session::readINIData(const std::string& section, const std::string& fieldName,
                                 const std::string& defaultValue) const {
    // Without a file to read every key is empty, not its default: no
    // plug-in list and no connection type, so nothing is attempted.
    return IniFile::ReadIniIfThere(iniFile_, section.empty() ? connectionProfile_ : section,
                                   fieldName, defaultValue,
                                   recordOnceAs("Session.readINIData", clientParent()))
        .value_or(std::string());
}

bool Session::termIniReadable() const {
    // Any key tells; why the file cannot be read was recorded by the reads.
    return IniFile::ReadIniIfThere(iniFile_, "AddIn", "1", "").has_value();
}

void Session::notice(const std::string& text) {
    setStatus(1, text);
    std::fprintf(stderr, "zelclient: %s\n", text.c_str());
}

void Session::setStatus(int /*kind*/, const std::string& text) {
    statusText_ = text;
    for (const std::string& notLoaded : pluginsNotLoaded_)
        statusText_ += "\n" + notLoaded;
    if (view_)
        view_->statusChanged(statusText_);
}

// A listed plug-in that is missing leaves the host's bytes to another one
// (the screen to a printer, or to no one): the user is told on the status
// line, which keeps saying it, and the status window stays up once
// connected.
void Session::tellPluginNotLoaded(const std::string& progId, const std::string& why) {
    std::string text = "plug-in " + visibleText(progId) + " not loaded";
    if (!why.empty())
        text += ": " + visibleText(why);
    pluginsNotLoaded_.push_back(text);
    std::fprintf(stderr, "zelclient: %s\n", text.c_str());
}

void Session::loadPlugins() {
    loadSection("AddIn");
    loadSection("AddIn-" + connectionProfile_);
}

// Keys "1", "2", ... up to the first empty one; each value a ProgID with an
// optional ":flag". An entry that cannot be created takes no index.
void Session::loadSection(const std::string& section) {
    for (int key = 1;; ++key) {
        const std::string value = readINIData(section, std::to_string(key), "");
        if (value.empty())
            return;
        pluginsListed_ = true;
        setStatus(1, "Loading Addin " + visibleText(value) + "...");
        // The tables hold 100 plug-ins; further entries are not created.
        if (plugins_.full())
            continue;
        const size_t colon = value.find(':');
        const std::string progId = value.substr(0, colon);
        const std::string flag = colon == std::string::npos ? "" : value.substr(colon + 1);

        std::string why;
        ZelPtr<IClientMain> main = factory_ ? factory_(progId, why) : nullptr;
        if (!main) {
            tellPluginNotLoaded(progId, why);
            continue;
        }
        const int index = plugins_.add(main);
        ZelPtr<IClientReceive> receiver;
        if (succeeded(main->get_ClientReceive(receiver.put()))) {
            plugins_.at(index).receiverRun = receiver.query<IClientFastPath>();
            plugins_.at(index).receiver = receiver;
        }
        if (flag == "1")
            main->put_Enabled(kTrue);
        else if (flag == "2")
            main->put_Enabled(kFalse);
    }
}

void Session::initializePlugins() {
    for (int i = 1; i <= plugins_.count() && !unloading_; ++i) {
        ZelPtr<IClientMain> main = plugins_.at(i).main;
        IClientParent* parent = parent_.get();
        main->SetClientParent(&parent);
        if (unloading_)
            return;
        main->InitializeClass();
    }
}

void Session::forEachPlugin(const std::function<void(IClientMain&)>& fn) {
    for (int i = 1; i <= plugins_.count() && !pluginsDestroyed_; ++i) {
        // Our own reference for the call: the plug-in may end the session inside it.
        ZelPtr<IClientMain> main = plugins_.at(i).main;
        if (main)
            fn(*main.get());
    }
}

// ----------------------------------------------------------------- File menu

std::vector<PluginMenuItem> Session::pluginMenuItems() {
    std::vector<PluginMenuItem> items;
    for (int i = 1; i <= plugins_.count() && !unloading_; ++i) {
        ZelPtr<IClientMain> main = plugins_.at(i).main;
        VBool canSwitch = kFalse;
        if (failed(main->CanEnableDisable(&canSwitch)) || !fromVBool(canSwitch))
            continue;
        PluginMenuItem item;
        item.index = i;
        VBool enabled = kFalse;
        if (failed(main->PlugInDesc(&item.caption)) || failed(main->get_Enabled(&enabled)))
            continue;
        item.checked = fromVBool(enabled);
        items.push_back(std::move(item));
    }
    return items;
}

bool Session::switchPlugin(int index, bool checked) {
    if (!plugins_.valid(index) || unloading_)
        return checked;
    ZelPtr<IClientMain> main = plugins_.at(index).main;
    main->put_Enabled(toVBool(!checked));
    rebuildEscTrees();

    VBool enabled = kFalse;
    main->get_Enabled(&enabled);
    const bool newCheck = fromVBool(enabled);

    if (plugins_.addInQuerySeen) {
        VBool reported = kFalse;
        std::string id;
        // As in the add-in reply, a plug-in that cannot say its state or
        // identity is not reported.
        if (failed(main->get_Enabled(&reported)) || failed(main->PlugInID(&id)))
            return newCheck;
        std::string report = std::string(1, kUS) + "ZEL ADDIN " + id + " " +
                             (fromVBool(reported) ? "1" : "0") + std::string(1, kUS);
        sendTermData(report);
    }
    return newCheck;
}

void Session::reset() {
    plugins_.currentTree = 0;
    plugins_.currentReceiver = 1;
    resetEscMatch(true);
}

// ------------------------------------------------------------------ shutdown

void Session::shutdown() {
    if (unloading_)
        return;
    unloading_ = true;
    // A write waiting on the line would hold the rest up: it goes first.
    connection_->cancelTransportWaits();
    if (view_)
        view_->shutdownStarting();
    tmrOpenConnection_->stop();
    tmrReceiveTimer_->stop();
    queryUnloadStep();
    if (pluginCallDepth_ > 0) {
        // A plug-in asked for this from inside a call: it must get back a
        // living object, so the releases run once control is back in the
        // event loop.
        deferredUnload_ = clock_.createTimer(0, true, [this] {
            if (!unloaded_)
                unloadStep();
        });
        deferredUnload_->start();
    } else {
        unloadStep();
    }
}

void Session::queryUnloadStep() {
    closeConnection(3);
    if (view_)
        view_->removeTrayIcon();
    destroyEscTrees();
    closeModemDetectionWindow();
    forEachPlugin([](IClientMain& p) { p.DestroyClass(); });
    pluginsDestroyed_ = true;
    clearSocketCallback();
}

void Session::unloadStep() {
    unloaded_ = true;
    plugins_.releaseAll();
    if (parent_) {
        parent_->detach();
        parent_.reset();
    }
    releaseTransport();
    closeAllFiles();
    if (view_)
        view_->programEnded();
}

// --------------------------------------------------------- escape-tree hooks

// What the receive path needs of the session: the send path for the add-in
// report, the log for received bytes, the version, the clock and the
// status line.
class Session::ReceiveGlue : public ReceiveServices {
public:
    explicit ReceiveGlue(Session& s) : s_(s) {}
    void sendTermData(std::string& sData) override { s_.sendTermData(sData); }
    void logReceivedByte(uint8_t ch) override { s_.log_->logReceived(ch, false); }
    const bool* receivedBytesLogged() override { return s_.log_->loggingFlag(); }
    std::string clientVersion() override { return clientVersionText(); }
    int64_t monotonicMs() override { return std::llround(s_.clock_.seconds() * 1000.0); }
    void setStatus(const std::string& text) override { s_.setStatus(1, text); }

private:
    Session& s_;
};

void Session::buildEscTrees() {
    // Shows "Creating EscString Tree..." and leaves the current tree at 0.
    // Patterns a plug-in could not give are told on standard error, as the
    // loader's failures are; the build goes on without them.
    for (const EscBuildIssue& issue : receivePath_->BuildEscTrees())
        std::fprintf(stderr, "zelclient: escape patterns of plug-in %d (pattern %d) left out: %s\n",
                     issue.plugin, issue.pattern, issue.what.c_str());
}

void Session::destroyEscTrees() {
    // At shutdown the receive path calls no plug-in any more, also when the
    // shutdown runs inside one of its calls.
    if (unloading_)
        receivePath_->stop();
    receivePath_->DestroyEscTrees();
}

void Session::resetEscMatch(bool force) {
    receivePath_->ResetEscMatch(force);
}

void Session::rebuildEscTrees() {
    destroyEscTrees();
    buildEscTrees();
    resetEscMatch(true);
}

// --------------------------------------------------------- receive-path hooks

Status Session::setReceiving(bool value) {
    receiving_ = value;
    // The chunk's bytes reach the log before anyone looks at it.
    if (!value)
        log_->endReceivedChunk();
    return receivePath_->setReceiving(value);
}

void Session::receiveTimerTick() {
    flushStalePartialMatch();
    forEachPlugin([](IClientMain& p) { p.CheckTimer(); });
}

void Session::flushStalePartialMatch() {
    // While the host's bytes wait for our output to drain, a pattern cut at
    // the end of the last chunk is not stale: its next bytes are held back
    // on our side, not late from the host.
    const bool heldBack =
        transport_ ? transport_->readingHeldBack() : connection_->readingHeldBack();
    if (heldBack) {
        receivePath_->partialMatchAwaitsHeldBackBytes();
        return;
    }
    receivePath_->flushStalePartialMatch();
}

// ------------------------------------------------------------ send/log hooks

// The connection as the send path sees it: the session's connected flag and
// the open transport of the connection control (or one set by a test).
class Session::SendSink : public ITransportSink {
public:
    explicit SendSink(Session& s) : s_(s) {}
    bool connected() const override { return s_.connected_; }
    void sendData(std::string_view bytes) override {
        if (s_.transport_)
            s_.transport_->sendData(bytes);
        else
            s_.connection_->sendData(bytes);
    }
    void sendBreak() override {
        if (s_.transport_)
            s_.transport_->sendBreak();
        else
            s_.connection_->sendBreak();
    }

private:
    Session& s_;
};

void Session::sendTermData(std::string& text) {
    sendPath_->SendTermData(text);
}

Status Session::sendBreak() {
    sendPath_->SendBreak();
    return kOk;
}

void Session::writeLog(const std::string& text) {
    log_->WriteLog(text);
}

void Session::showLogResult(const SessionLog::MenuResult& result) {
    if (!view_)
        return;
    view_->setLoggingChecked(result.checked);
    if (!result.message.empty())
        view_->showMessage(result.message);
}

void Session::fileLoggingClicked() {
    showLogResult(log_->Logging());
}

void Session::fileRestLogClicked() {
    showLogResult(log_->RestLog());
}

void Session::fileEditLogClicked() {
    // The session owns its opener (tests hand theirs), so what the opener
    // reports later finds the session.
    const std::string message = log_->EditLog(*opener_, [this](const std::string& text) {
        if (view_)
            view_->showMessage(text);
    });
    if (!message.empty() && view_)
        view_->showMessage(message);
}

// ---------------------------------------------------------- connection hooks

void Session::openConnection() {
    if (unloading_)
        return;
    connection_->openConnection();
}

void Session::closeConnection(int iStatus) {
    if (closing_) {
        // A plug-in asked from inside the close step (from its OnClose):
        // closing once is enough, but its request to end the program counts.
        // It waits until every plug-in has had its OnClose, since ending the
        // program now would leave the later ones with DestroyClass alone.
        if (iStatus == 3)
            endRequestedWhileClosing_ = true;
        return;
    }
    closing_ = true;
    endRequestedWhileClosing_ = false;
    setStatus(1, "Closing Connection");
    // Bytes held for a pattern that the end of the connection cut short
    // belong to whoever holds the stream, before it hears of the close.
    receivePath_->deliverHeldBytes();
    forEachPlugin([](IClientMain& p) { p.OnClose(); });
    closeTransport();
    connecting_ = false;
    connected_ = false;
    closing_ = false;
    if (iStatus == 3 || endRequestedWhileClosing_) {
        shutdown();
        return;
    }
    if (unloading_)
        return;
    if (errMsg_.empty())
        errMsg_ = "Connect Closed";
    showDisconnected(errMsg_);
}

// The status line says what the dialog says, so the status window tells
// what happened to the last attempt; both add what the user must know about
// the profile that attempt used.
void Session::showDisconnected(const std::string& text) {
    const std::string shown = connection_->withAttemptNotes(text);
    setStatus(1, shown);
    if (view_)
        view_->showDisconnected(shown);
}

void Session::connectionResult(int kind, const std::string& text) {
    if (kind == 1) {
        // A new connection starts as Reset leaves the stream: with plug-in 1
        // and the common tree, nothing held, whoever held it when the last
        // connection ended.
        reset();
        // Every plug-in hears of the connection: one that fails does not
        // keep the others uninformed or the status window up.
        for (int i = 1; i <= plugins_.count() && !pluginsDestroyed_; ++i) {
            ZelPtr<IClientMain> main = plugins_.at(i).main;
            if (main)
                main->OnConnection();
        }
        if (unloading_)
            return;
        // The status line says where to, for when the window is shown
        // again. Without a plug-in there is no terminal: the status window,
        // the only window, stays and says why; it stays too while a listed
        // plug-in is missing, which it names.
        const std::string connected = connection_->connectedText();
        if (plugins_.count() == 0) {
            const std::string why =
                connected + (pluginsListed_
                                 ? ", but no plug-in listed in term.ini's [AddIn] could be loaded"
                                 : ", but no plug-in is listed in term.ini's [AddIn]");
            std::fprintf(stderr, "zelclient: %s\n", why.c_str());
            setStatus(1, connection_->withAttemptNotes(why));
        } else {
            setStatus(1, connection_->withAttemptNotes(connected));
            if (pluginsNotLoaded_.empty())
                hideStatusWindow();
        }
        return;
    }
    showDisconnected(text.empty() ? "Connect Closed" : text);
}

void Session::disconnectedAnswered(int iStatus) {
    if (iStatus == 1) {
        shutdown();
    } else if (iStatus == 2) {
        showStatusWindow();
        reconnect();
    }
}

// Reconnect reads term.ini afresh. When it cannot be read no attempt
// begins, and the dialog comes back with why, so that Reconnect stays at
// hand for when the file is back.
void Session::reconnect() {
    if (unloading_)
        return;
    if (std::optional<std::string> why = connection_->openConnection()) {
        errMsg_ = *why;
        showDisconnected(*why);
    }
}

void Session::hideStatusWindow() {
    if (view_)
        view_->hideStatusWindow();
}

void Session::showStatusWindow() {
    if (view_)
        view_->showStatusWindow();
}

void Session::closeTransport() {
    connection_->closeTransport();
}
void Session::closeModemDetectionWindow() {
    // A port search, a probe or a wait for the modem that still runs stops
    // here, and the detection window goes with it.
    if (auto* modem = dynamic_cast<net::ModemTransport*>(connection_->transport()))
        modem->cancelWaits();
}
void Session::clearSocketCallback() {
    connection_->clearSocketCallback();
}
void Session::releaseTransport() {
    connection_->releaseTransport();
}
void Session::closeAllFiles() {
    // The log's last bytes first; then every slot of the file table.
    log_->setLoggingOn(false);
    FileIO::CloseAllFiles();
}

// -------------------------------------------------------------------- CParent

namespace {

// Brackets one call from a plug-in, so that a shutdown it starts keeps the
// plug-in alive until the call has returned.
class PluginCall {
public:
    explicit PluginCall(Session& s) : s_(s) { s_.enterPluginCall(); }
    ~PluginCall() { s_.leavePluginCall(); }

private:
    Session& s_;
};

} // namespace

Status CParent::SendString(const std::string& text) noexcept {
    if (!session_)
        return kOk;
    // A write that fails is ignored (and recorded): the plug-in goes on.
    resumeAfterError(
        "CParent.SendString",
        [&] {
            PluginCall call(*session_);
            std::string copy = text;
            session_->sendTermData(copy);
        },
        this);
    return kOk;
}

Status CParent::SendByte(uint8_t value) noexcept {
    if (!session_)
        return kOk;
    resumeAfterError(
        "CParent.SendByte",
        [&] {
            PluginCall call(*session_);
            std::string one(1, static_cast<char>(value));
            session_->sendTermData(one);
        },
        this);
    return kOk;
}

Status CParent::CloseConnection() noexcept {
    if (!session_)
        return kOk;
    resumeAfterError(
        "CParent.CloseConnection",
        [&] {
            PluginCall call(*session_);
            session_->closeConnection(3);
        },
        this);
    return kOk;
}

Status CParent::SendBreak() noexcept {
    if (!session_)
        return kOk;
    return guarded([&] {
        PluginCall call(*session_);
        return session_->sendBreak();
    });
}

Status CParent::WriteLog(const std::string& text) noexcept {
    if (!session_)
        return kOk;
    // A log that cannot be written is reported on standard error only.
    resumeAfterError("CParent.WriteLog", [&] {
        PluginCall call(*session_);
        session_->writeLog(text);
    });
    return kOk;
}

Status CParent::get_ConnectionName(std::string* result) noexcept {
    if (!result)
        return kPointer;
    return guarded([&] { *result = session_ ? session_->connectionProfile() : std::string(); });
}

Status CParent::get_IniFile(std::string* result) noexcept {
    if (!result)
        return kPointer;
    return guarded([&] { *result = session_ ? session_->iniFile() : std::string(); });
}

Status CParent::SendCommand(const std::string& sCmd) noexcept {
    if (!session_)
        return kOk;
    resumeAfterError(
        "CParent.SendCommand",
        [&] {
            PluginCall call(*session_);
            std::string framed = std::string(1, kUS) + sCmd + std::string(1, kUS);
            session_->sendTermData(framed);
        },
        this);
    return kOk;
}

} // namespace zel
