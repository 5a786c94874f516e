// The messages plug-in object. It registers ten patterns in the common tree
// (message records framed by byte 31, and an instant message as the host
// prints it in the terminal stream), hands the records to the message
// pop-up, the instant-message pop-up and the message browser, and polls the
// host for new messages once a minute ("MSG") while it is switched on, the
// user is logged in and message checking is on. It never holds the stream.
//
// The windows are made when first needed and deleted when the connection
// closes, the user logs out or the plug-in is destroyed; a pop-up the user
// closed is never used again (the next message makes a new one). The
// object hands its parent to a window before every call into it, so a
// window made after a log-out or a reconnect can still reach the host.
#pragma once

#include "messages/MsgSupport.h"
#include "plugin-interfaces/PlugInBase.h"

#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace zel::msg {

class frmMsg;
class frmInstantMsg;
class MsgPopup;

class clsMsg : public PlugInBase<> {
public:
    static constexpr int kMaxEntries = 100;
    static constexpr double kPollSeconds = 60;

    clsMsg(); // production services
    explicit clsMsg(MsgServices services);
    ~clsMsg() override;

    // IClientMain
    Status InitializeClass() noexcept override;
    Status DestroyClass() noexcept override;
    Status OnConnection() noexcept override;
    Status OnClose() noexcept override;
    Status get_ClientReceive(IClientReceive** result) noexcept override;
    Status get_ClientEscTree(IClientEscTree** result) noexcept override;
    Status SetClientParent(IClientParent** oParent) noexcept override;
    Status CheckTimer() noexcept override;
    // Off until the host switches it on; the flag gates the poll.
    Status get_Enabled(VBool* result) noexcept override;
    Status put_Enabled(VBool RHS) noexcept override;
    Status PlugInDesc(std::string* result) noexcept override;
    Status PlugInID(std::string* result) noexcept override;
    Status OnLogin() noexcept override;
    Status OnLogOut() noexcept override;
    Status OnCommandAccepted() noexcept override;
    Status OnCommandHold() noexcept override;
    Status PlugInVersion(std::string* result) noexcept override;

    // IClientReceive: the plug-in never holds the stream.
    Status ReceiveData(uint8_t Ch) noexcept override;

    // IClientEscTree
    Status get_EscTreeCount(int16_t* result) noexcept override;
    Status get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept override;
    Status get_EscTreeString(int16_t Index, std::string* result) noexcept override;
    Status get_EscTreeDesc(int16_t Index, std::string* result) noexcept override;
    Status EscTreeProcess(int16_t Index, EscArgs* aEscArg, int32_t* result) noexcept override;

    // For tests: the flags, and the windows as they are now (null when none).
    bool loggedIn() const { return loggedIn_; }
    bool checking() const { return checking_; }
    frmMsg* popupIfAny() const;
    frmInstantMsg* instantIfAny() const;
    IMsgBrowser& browser();

private:
    struct Entry {
        std::string pattern;
        std::string desc;
        int16_t action = 0;
    };

    void AddEscapeEntry(const char* pattern, const char* desc, int16_t action);
    const Entry& entryAt(int16_t index) const;
    void dispatch(int16_t action, const EscArgs& args);
    void poll();
    void closeWindows();
    // The pop-ups, made when missing or closed by the user; null where the
    // program has no widgets.
    frmMsg* popup();
    frmInstantMsg* instant();
    void setListEnabled(bool on);

    MsgServices services_;
    std::array<Entry, kMaxEntries + 1> entries_; // entry 0 is never used
    int16_t count_ = 0;
    ZelPtr<IClientParent> oClientParent_;
    bool enabled_ = false;
    bool loggedIn_ = false;
    bool checking_ = false;
    std::optional<double> nextPoll_; // the clock's seconds; none: no poll scheduled
    QPointer<frmMsg> popup_;
    QPointer<frmInstantMsg> instant_;
    std::unique_ptr<IMsgBrowser> browser_;
};

} // namespace zel::msg
