#include "messages/clsMsg.h"

#include "messages/frmInstantMsg.h"
#include "messages/frmMsg.h"
#include "shared/ZelError.h"

#include <QApplication>

namespace zel::msg {

namespace {

enum Action : int16_t {
    kAddMessage = 1,
    kMessageClear = 2,
    kCheckingOff = 3,
    kCheckingOn = 4,
    kShowBrowser = 5,
    kFolders = 6,
    kList = 7,
    kDetail = 8,
    kInstantMessage = 9,
};

[[noreturn]] void subscriptError(const char* source) {
    raiseSubscript(source);
}

// Element i of the captured arguments.
const std::string& arg(const EscArgs& args, size_t i) {
    if (i >= args.size())
        subscriptError("clsMsg.EscTreeProcess");
    return args[i];
}

bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           !QCoreApplication::closingDown();
}

// Closes a window the program made: hidden at once, deleted now, or by the
// event loop when the close comes from inside one of its own handlers.
template <class W> void discard(QPointer<W>& window) {
    W* w = window.data();
    window = nullptr;
    // Without the application its windows are gone or cannot be touched.
    if (!w || !QCoreApplication::instance())
        return;
    resumeAfterError("clsMsg", "hide a window", [&] { w->HideWindow(); });
    if (w->busy())
        w->deleteLater();
    else
        delete w;
}

} // namespace

clsMsg::clsMsg() : clsMsg(MsgServices{}) {}

clsMsg::clsMsg(MsgServices services) : services_(completed(std::move(services))) {
    AddEscapeEntry("<31>MA {x}<31>", "Add Message", kAddMessage);
    AddEscapeEntry("<31>MC<31>", "Message Clear", kMessageClear);
    AddEscapeEntry("<31>MC {x}<31>", "Message Clear", kMessageClear);
    AddEscapeEntry("<31>MOFF<31>", "TurnOff Message Checking", kCheckingOff);
    AddEscapeEntry("<31>MON<31>", "Turn On Message Checking", kCheckingOn);
    AddEscapeEntry("<31>MDIS<31>", "Display Message Screen", kShowBrowser);
    AddEscapeEntry("<31>MFOLD {x}<31>", "Message Folders", kFolders);
    AddEscapeEntry("<31>MLST {x}<31>", "Message List for folder", kList);
    AddEscapeEntry("<31>MDET {x}<31>", "Message Detail", kDetail);
    AddEscapeEntry("<13><10>{n}:{n}:{n} {n} {A} {n}<7>{x}from user{x}<13><10>{x}<13><10>",
                   "Instant Message", kInstantMessage);
}

// The instant-message pop-up, the message pop-up and the browser close in
// this order.
clsMsg::~clsMsg() {
    closeWindows();
}

void clsMsg::AddEscapeEntry(const char* pattern, const char* desc, int16_t action) {
    if (count_ == INT16_MAX)
        throw ZelError(kErrOverflow, "Overflow", "clsMsg.AddEscapeEntry");
    ++count_;
    if (count_ > kMaxEntries)
        subscriptError("clsMsg.AddEscapeEntry");
    entries_[static_cast<size_t>(count_)] = Entry{pattern, desc, action};
}

const clsMsg::Entry& clsMsg::entryAt(int16_t index) const {
    if (index < 0 || index > kMaxEntries)
        subscriptError("clsMsg.EscTree");
    return entries_[static_cast<size_t>(index)];
}

frmMsg* clsMsg::popupIfAny() const {
    return popup_ && !popup_->closedByUser() ? popup_.data() : nullptr;
}

frmInstantMsg* clsMsg::instantIfAny() const {
    return instant_ && !instant_->closedByUser() ? instant_.data() : nullptr;
}

// A pop-up the user closed is on its way out (the event loop deletes it):
// the next use makes a new one, empty, placed and topmost.
frmMsg* clsMsg::popup() {
    if (!popupIfAny() && haveWidgets())
        popup_ = new frmMsg(services_);
    if (popup_)
        popup_->setClientParent(oClientParent_.get());
    return popupIfAny();
}

frmInstantMsg* clsMsg::instant() {
    if (!instantIfAny() && haveWidgets())
        instant_ = new frmInstantMsg(services_);
    return instantIfAny();
}

IMsgBrowser& clsMsg::browser() {
    if (!browser_) {
        browser_ = services_.makeBrowser([this] { return popup(); });
        if (!browser_)
            browser_ = std::make_unique<NullMsgBrowser>();
    }
    browser_->setClientParent(oClientParent_.get());
    return *browser_;
}

void clsMsg::setListEnabled(bool on) {
    if (frmMsg* w = popup())
        w->lvMsg().setEnabled(on);
}

void clsMsg::closeWindows() {
    discard(instant_);
    if (popup_)
        popup_->setClientParent(nullptr);
    discard(popup_);
    if (browser_) {
        browser_->setClientParent(nullptr);
        browser_->closeWindow();
    }
}

// ------------------------------------------------------------- IClientMain

Status clsMsg::InitializeClass() noexcept {
    return kOk;
}

Status clsMsg::DestroyClass() noexcept {
    const Status closed = OnClose();
    browser_.reset();
    oClientParent_.reset();
    return closed;
}

Status clsMsg::OnConnection() noexcept {
    return kOk;
}

Status clsMsg::OnClose() noexcept {
    return guarded("OnClose", [&] {
        checking_ = false;
        nextPoll_.reset();
        closeWindows();
    });
}

Status clsMsg::get_ClientReceive(IClientReceive** result) noexcept {
    return answerInterface(result, this);
}

Status clsMsg::get_ClientEscTree(IClientEscTree** result) noexcept {
    return answerInterface(result, this);
}

// The windows get the parent with every call into them, so it is only kept.
Status clsMsg::SetClientParent(IClientParent** oParent) noexcept {
    if (!oParent)
        return kPointer;
    oClientParent_ = ZelPtr<IClientParent>(*oParent);
    return kOk;
}

Status clsMsg::CheckTimer() noexcept {
    return guarded("CheckTimer", [&] { poll(); });
}

// Sent at the first tick after the three flags are true, then at the first
// tick more than a minute after the one that sent the last poll. A poll
// that could not be handed over is tried again at the next tick.
void clsMsg::poll() {
    if (!enabled_ || !loggedIn_ || !checking_)
        return;
    const double now = services_.clock->seconds();
    if (nextPoll_ && !(*nextPoll_ < now))
        return;
    if (!oClientParent_)
        throw ZelError(91, "Object variable or With block variable not set", "clsMsg.CheckTimer");
    const Status sent = oClientParent_->SendCommand("MSG");
    if (failed(sent))
        throw ZelError(sent, "The poll could not be sent", "clsMsg.CheckTimer");
    nextPoll_ = now + kPollSeconds;
}

Status clsMsg::get_Enabled(VBool* result) noexcept {
    return answer(result, toVBool(enabled_));
}

Status clsMsg::put_Enabled(VBool RHS) noexcept {
    enabled_ = fromVBool(RHS);
    return kOk;
}

Status clsMsg::PlugInDesc(std::string* result) noexcept {
    return answer(result, "Message Display");
}

Status clsMsg::PlugInID(std::string* result) noexcept {
    return answer(result, "MSG");
}

Status clsMsg::OnLogin() noexcept {
    loggedIn_ = true;
    return kOk;
}

Status clsMsg::OnLogOut() noexcept {
    loggedIn_ = false;
    return OnClose();
}

Status clsMsg::OnCommandAccepted() noexcept {
    return guarded("OnCommandAccepted", [&] {
        checking_ = true;
        setListEnabled(true);
    });
}

Status clsMsg::OnCommandHold() noexcept {
    return guarded("OnCommandHold", [&] {
        checking_ = false;
        setListEnabled(false);
    });
}

Status clsMsg::PlugInVersion(std::string* result) noexcept {
    return answer(result, ZEL_MSG_VERSION);
}

// ---------------------------------------------------------- IClientReceive

Status clsMsg::ReceiveData(uint8_t) noexcept {
    return kOk;
}

// ---------------------------------------------------------- IClientEscTree

Status clsMsg::get_EscTreeCount(int16_t* result) noexcept {
    return answer(result, count_);
}

Status clsMsg::get_EscTreeCreateFlag(int16_t, int32_t* result) noexcept {
    return answer(result, 0);
}

Status clsMsg::get_EscTreeString(int16_t Index, std::string* result) noexcept {
    if (!result)
        return kPointer;
    return guarded("EscTreeString", [&] { *result = entryAt(Index).pattern; });
}

Status clsMsg::get_EscTreeDesc(int16_t Index, std::string* result) noexcept {
    if (!result)
        return kPointer;
    return guarded("EscTreeDesc", [&] { *result = entryAt(Index).desc; });
}

Status clsMsg::EscTreeProcess(int16_t Index, EscArgs* aEscArg, int32_t* result) noexcept {
    if (!result || !aEscArg)
        return kPointer;
    *result = 0; // never takes the stream
    return guarded("EscTreeProcess", [&] { dispatch(entryAt(Index).action, *aEscArg); });
}

void clsMsg::dispatch(int16_t action, const EscArgs& args) {
    switch (action) {
    case kAddMessage: {
        const std::string& record = arg(args, 1);
        if (browser().bActiveWindow())
            return; // the browser lists it
        if (frmMsg* w = popup())
            w->AddMessage(record);
        return;
    }
    case kMessageClear:
        if (args.size() == 2) {
            if (frmMsg* w = popup())
                w->RemoveMessage(args[1]);
        } else if (frmMsg* w = popup()) {
            w->MsgClear();
        }
        return;
    case kCheckingOff:
        checking_ = false;
        setListEnabled(false);
        return;
    case kCheckingOn:
        checking_ = true;
        setListEnabled(true);
        return;
    case kShowBrowser:
        browser().ShowWindow();
        return;
    case kFolders:
        browser().UpdateMessageFolder(arg(args, 1));
        return;
    case kList:
        browser().UpdateMessageList(arg(args, 1));
        return;
    case kDetail:
        browser().UpdateMessageDetail(arg(args, 1));
        return;
    case kInstantMessage: {
        // Time as received, sender, message line; the date and the text
        // before "from user" are dropped. All five are read before the
        // window is touched.
        const std::string record = "|" + arg(args, 1) + ":" + arg(args, 2) + ":" + arg(args, 3) +
                                   "|" + arg(args, 8) + "|" + arg(args, 9);
        if (frmInstantMsg* w = instant())
            w->AddMessage(record);
        return;
    }
    default:
        return; // no action
    }
}

} // namespace zel::msg
