// The session of zelclient: everything frmMain holds apart from its widgets.
// Start-up, the plug-in tables, the File menu's plug-in items, the timers,
// the connection frame and the one shutdown path live here; the escape
// trees and matcher, the receive and send paths, the log and the transports
// plug into the marked hook members below.
//
// One thread: every member runs on the event loop's thread. Plug-ins may
// call back into the session (through CParent) from inside any call the
// session makes to them, and CloseConnection ends the session right there:
// code that calls a plug-in and then goes on checks shuttingDown() first,
// and loops over the plug-ins go through forEachPlugin, which stops once
// the plug-ins have had DestroyClass. Hold a ZelPtr copy of the interface
// for the length of each call into a plug-in (as forEachPlugin does), so the
// object outlives a shutdown that runs inside the call; when the shutdown
// comes through CParent, the table's releases also wait for the event loop.
//
// Each hook member has its body in Session.cpp under its topic's heading;
// a topic keeps its state in its own section at the end of the class.
#pragma once

#include "host/core/CParent.h"
#include "host/core/ConnectionControl.h"
#include "host/core/PluginTable.h"
#include "host/core/ReceivePath.h"
#include "host/core/SendPath.h"
#include "host/core/SessionLog.h"
#include "host/core/SessionView.h"
#include "platform/desktop/DesktopOpener.h"
#include "plugin-interfaces/zelcltsupt.h"
#include "shared/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel {

// Creates a plug-in object from its ProgID; null when it cannot be created.
using PluginFactory = std::function<ZelPtr<IClientMain>(const std::string& progId)>;
// The same, saying in `why` why an object could not be created.
using ExplainingPluginFactory =
    std::function<ZelPtr<IClientMain>(const std::string& progId, std::string& why)>;

// One switchable plug-in as the Plugin submenu shows it.
struct PluginMenuItem {
    int index = 0; // the plug-in's index, kept in the item's tag
    std::string caption;
    bool checked = false;
};

class Session {
public:
    static constexpr int kOpenConnectionMs = 10;
    static constexpr int kReceiveTimerMs = 1000;

    Session(Clock& clock, PluginFactory factory);
    // Runs the shutdown if it has not run, so plug-ins always get their
    // closing calls and are released.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Plug-ins are created by this factory from now on; the notice of an
    // entry that cannot be created gives its reason.
    void setPluginFactory(ExplainingPluginFactory factory) { factory_ = std::move(factory); }

    void setView(SessionView* view) { view_ = view; }
    SessionView* view() const { return view_; }

    // ------------------------------------------------------------ start-up
    // The window's load step after its labels are set: status line steps,
    // plug-in loading and initialisation, trees, tray icon, logging check
    // mark, and the one-shot timer that opens the connection.
    void start(const std::string& profile, const std::string& iniFile);

    const std::string& connectionProfile() const { return connectionProfile_; }
    void setConnectionProfile(const std::string& p) { connectionProfile_ = p; }
    const std::string& iniFile() const { return iniFile_; }
    void setIniFile(const std::string& path) { iniFile_ = path; }

    // A key of term.ini; an empty section means the connection profile.
    // Never fails: a missing key gives the default; a term.ini that is
    // missing or cannot be read (recorded once) gives every key as empty
    // text, so that nothing loads and no connection is attempted.
    std::string readINIData(const std::string& section, const std::string& fieldName,
                            const std::string& defaultValue) const;
    // Whether term.ini is there and can be read.
    bool termIniReadable() const;
    // The folders looked at for term.ini, named when it is not there.
    void setTermIniSearched(std::vector<std::string> folders) {
        termIniSearched_ = std::move(folders);
    }
    const std::vector<std::string>& termIniSearched() const { return termIniSearched_; }

    // What the user must know about start-up or the connection: on the
    // status line and on standard error.
    void notice(const std::string& text);

    // The status line shows the text and under it, from then on, each
    // listed plug-in that could not be loaded.
    void setStatus(int kind, const std::string& text);
    const std::string& statusText() const { return statusText_; }

    PluginTable& plugins() { return plugins_; }
    const PluginTable& plugins() const { return plugins_; }
    IClientParent* clientParent() const { return parent_.get(); }

    // ------------------------------------------------------- File menu
    // Opening the File menu: the switchable plug-ins in load order with
    // their descriptions and check marks. A plug-in whose CanEnableDisable,
    // PlugInDesc or Enabled fails is left out.
    std::vector<PluginMenuItem> pluginMenuItems();
    // Choosing a Plugin item whose check mark is `checked`: switches plug-in
    // `index` to the opposite, rebuilds the trees, reports the switch to the
    // database host once its add-in query was seen, and returns the new
    // check mark (the state the plug-in now reports).
    bool switchPlugin(int index, bool checked);
    // Reset: the stream back to plug-in 1 and the common tree, held bytes dropped.
    void reset();

    // Exit, closing the status window, SIGTERM/SIGHUP, the end of the
    // desktop session and CloseConnection(3) all come here: the one
    // shutdown. A second request while one runs has no effect. Inside a
    // plug-in's call-back the closing calls run at once and the releases
    // wait until that call has returned to the event loop.
    void shutdown();
    bool shuttingDown() const { return unloading_; }
    bool unloaded() const { return unloaded_; }

    // --------------------------------------------- hooks: escape trees
    // Enters every enabled plug-in's patterns and the built-in host commands
    // into the trees; shows "Creating EscString Tree...".
    void buildEscTrees();
    // Empties the matcher's state and releases every tree.
    void destroyEscTrees();
    // Back to the root of the current tree with nothing held; force drops
    // held bytes without delivering them.
    void resetEscMatch(bool force);
    // The Plugin menu's rebuild: destroy, build, forced reset.
    void rebuildEscTrees();

    // ------------------------------------------- hooks: receive path
    bool receiving() const { return receiving_; }
    // Stores the flag first, then ReceiveStart (true) or ReceiveEnd (false)
    // on the current receiver; returns that call's status for the transport.
    Status setReceiving(bool value);
    // One received byte: logged, matched against the escape trees, and
    // handed to the current receiver, a plug-in's action or a built-in
    // command (see ReceivePath).
    void receiveTermData(uint8_t ch, bool bIgnoreLogging = false) {
        receivePath_->ReceiveTermData(ch, bIgnoreLogging);
    }
    // Received bytes, as receiveTermData for each in turn; once *attached
    // reads false (when given) the rest are not taken.
    void receiveTermBytes(std::string_view bytes, const bool* attached = nullptr) {
        receivePath_->receiveBytes(bytes, attached);
    }
    // tmrReceiveTimer's tick: the stale partial match, then CheckTimer on
    // every plug-in.
    void receiveTimerTick();
    // Gives up a partial match that has waited too long (receive timer, step 1).
    void flushStalePartialMatch();
    // The escape trees, the matcher and the receive path behind the hooks.
    ReceivePath& receivePath() { return *receivePath_; }

    // ---------------------------------------------- hooks: send path, log
    // Sends what is pending and then the text, at most one chunk now, the
    // rest from the send timer; leaves in text the chunk it sent.
    void sendTermData(std::string& text);
    // A break on the open connection; a transport's failure is thrown to
    // the caller (CParent turns it into a failing status).
    Status sendBreak();
    void writeLog(const std::string& text);
    bool loggingOn() const { return log_->LoggingOn(); }
    // The File menu's Logging, Rest Log and Edit Log: the check mark goes to
    // the view, and so does a message when something failed.
    void fileLoggingClicked();
    void fileRestLogClicked();
    void fileEditLogClicked();

    SessionLog& sessionLog() { return *log_; }
    SendPath& sendPath() { return *sendPath_; }
    Timer& tmrSendKey() { return *tmrSendKey_; }
    // The chunk size from the SendBuffer key (section Misc) as the profile
    // read it.
    void setSendBuffer(const std::string& value) { sendPath_->setSendBuffer(value); }
    // Where the send path's chunks and breaks go while connected (the
    // connection control's open transport); none drops them.
    void setTransport(ITransportSink* transport) { transport_ = transport; }
    // Edit Log starts the editor through this (tests give a fake).
    void setDesktopOpener(IDesktopOpener* opener) { opener_ = opener ? opener : &processOpener_; }

    // --------------------------------------------- hooks: connection
    void openConnection();
    // Reason 3 ends the program through shutdown(); any other reason (2)
    // shows the Disconnected dialog.
    void closeConnection(int iStatus);
    // Kind 1: the attempt succeeded; any other kind: it failed with text.
    void connectionResult(int kind, const std::string& text);
    // The Disconnected dialog's answer: 1 Close Terminal, 2 Reconnect.
    void disconnectedAnswered(int iStatus);
    void hideStatusWindow();
    void showStatusWindow();
    // The port search's window from the window side (none without one).
    std::unique_ptr<net::ModemDetectionView> createModemDetectionWindow() {
        return view_ ? view_->createModemDetectionWindow() : nullptr;
    }
    bool isConnected() const { return connected_; }
    void setConnected(bool on) { connected_ = on; }
    bool connecting() const { return connecting_; }
    void setConnecting(bool on) { connecting_ = on; }
    const std::string& errMsg() const { return errMsg_; }
    void setErrMsg(const std::string& text) { errMsg_ = text; }

    // The profile, the transport and the close timer.
    ConnectionControl& connection() { return *connection_; }

    Clock& clock() { return clock_; }
    Timer& tmrOpenConnection() { return *tmrOpenConnection_; }
    Timer& tmrReceiveTimer() { return *tmrReceiveTimer_; }

    // CParent brackets every call it serves with these.
    void enterPluginCall() { ++pluginCallDepth_; }
    void leavePluginCall() { --pluginCallDepth_; }

    // Calls fn on every loaded plug-in in load order, stopping once the
    // plug-ins have had DestroyClass; errors are the caller's to ignore.
    void forEachPlugin(const std::function<void(IClientMain&)>& fn);

private:
    void loadPlugins();
    void loadSection(const std::string& section);
    void initializePlugins();
    void queryUnloadStep();
    void unloadStep();
    // Transport hooks of the close step and of shutdown.
    void closeTransport();
    void closeModemDetectionWindow();
    void clearSocketCallback();
    void releaseTransport();
    void closeAllFiles();
    void showDisconnected(const std::string& text);
    // Reconnect: a new attempt, or the dialog again with why none began.
    void reconnect();
    void tellPluginNotLoaded(const std::string& progId, const std::string& why);

    Clock& clock_;
    ExplainingPluginFactory factory_;
    SessionView* view_ = nullptr;

    std::string connectionProfile_;
    std::string iniFile_;
    std::vector<std::string> termIniSearched_;
    std::string statusText_;
    std::vector<std::string> pluginsNotLoaded_; // one notice line each
    std::string errMsg_;
    PluginTable plugins_;
    ZelPtr<CParent> parent_;

    bool started_ = false;
    bool pluginsListed_ = false; // term.ini names at least one plug-in
    bool receiving_ = false;
    bool connected_ = false;
    bool connecting_ = false;

    bool closing_ = false;                  // the close step is running
    bool endRequestedWhileClosing_ = false; // a CloseConnection(3) from inside it
    bool unloading_ = false;                // shutdown has begun
    bool pluginsDestroyed_ = false;         // DestroyClass has gone to every plug-in
    bool unloaded_ = false;                 // references released
    int pluginCallDepth_ = 0;

    std::unique_ptr<Timer> tmrOpenConnection_;
    std::unique_ptr<Timer> tmrReceiveTimer_;
    std::unique_ptr<Timer> deferredUnload_;

    // ---- escape trees and matcher state
    class ReceiveGlue; // the receive path's view of the session
    std::unique_ptr<ReceiveGlue> receiveGlue_;
    std::unique_ptr<ReceivePath> receivePath_;

    // ---- receive path state

    // ---- send path and session log state
    class SendSink; // the send path's view of the connection
    void showLogResult(const SessionLog::MenuResult& result);
    std::unique_ptr<SessionLog> log_;
    std::unique_ptr<SendSink> sendSink_;
    ITransportSink* transport_ = nullptr;
    std::unique_ptr<Timer> tmrSendKey_;
    std::unique_ptr<SendPath> sendPath_;
    ProcessOpener processOpener_;
    IDesktopOpener* opener_ = &processOpener_;

    // ---- connection and transport state
    std::unique_ptr<ConnectionControl> connection_;
};

} // namespace zel
