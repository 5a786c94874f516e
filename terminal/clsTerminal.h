// The terminal plug-in object: the one creatable class of zelcltterm.
//
// It registers the terminal's 44 escape patterns with the host, turns each
// recognised pattern into an action on the current terminal window (cursor
// moves, clears, attributes, log-on and log-off, screen size, extra screens,
// function keys, help boxes, Knowledge Base and Remote menus), hands every
// other received byte to that window's screen, and keeps a stack of up to
// 101 windows: the first window and 100 extra screens that the host opens
// and closes. The windows call back through ITerminalCallBack, which the
// object turns into calls of the host's IClientParent.
#pragma once

#include "plugin-interfaces/PlugInBase.h"
#include "plugin-interfaces/zelfastpath.h"
#include "terminal/FunctionKeyTable.h"
#include "terminal/ITerminalCallBack.h"
#include "terminal/ITerminalWindow.h"
#include "terminal/TerminalWindowFactory.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel::term {

class clsTerminal final : public zel::PlugInBase<zel::IClientFastPath>, public ITerminalCallBack {
public:
    static constexpr int kTableSize = 101;   // pattern entries 0 to 100
    static constexpr int kStackPlaces = 101; // window places 0 to 100

    explicit clsTerminal(TerminalWindowFactory factory);
    ~clsTerminal() override;

    // ---- IClientMain
    zel::Status InitializeClass() noexcept override;
    zel::Status DestroyClass() noexcept override;
    zel::Status OnConnection() noexcept override;
    zel::Status OnClose() noexcept override;
    zel::Status get_ClientReceive(zel::IClientReceive** result) noexcept override;
    zel::Status get_ClientEscTree(zel::IClientEscTree** result) noexcept override;
    zel::Status SetClientParent(zel::IClientParent** oParent) noexcept override;
    zel::Status CheckTimer() noexcept override;
    // Always on and not switchable: writes to the flag change nothing.
    zel::Status get_Enabled(zel::VBool* result) noexcept override;
    zel::Status put_Enabled(zel::VBool RHS) noexcept override;
    zel::Status CanEnableDisable(zel::VBool* result) noexcept override;
    zel::Status PlugInDesc(std::string* result) noexcept override;
    zel::Status PlugInID(std::string* result) noexcept override;
    zel::Status OnLogin() noexcept override;
    zel::Status OnLogOut() noexcept override;
    zel::Status PlugInVersion(std::string* result) noexcept override;

    // ---- IClientReceive
    zel::Status ReceiveStart() noexcept override;
    zel::Status ReceiveEnd() noexcept override;
    zel::Status ReceiveData(uint8_t Ch) noexcept override;

    // ---- IClientEscTree
    zel::Status get_EscTreeCount(int16_t* result) noexcept override;
    zel::Status get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept override;
    zel::Status get_EscTreeString(int16_t Index, std::string* result) noexcept override;
    zel::Status get_EscTreeDesc(int16_t Index, std::string* result) noexcept override;
    zel::Status EscTreeProcess(int16_t Index, zel::EscArgs* aEscArg,
                               int32_t* result) noexcept override;

    // ---- IClientFastPath (the host's shortcut): the run lanes of ReceiveData
    // and EscTreeProcess, which do the same; a change to one is made to the
    // other. Held equal by FastPath.* (terminal/tests/fast_path_test.cpp).
    zel::Status ReceiveRun(const uint8_t* bytes, size_t count) noexcept override;
    zel::Status EscTreeProcessViews(int16_t Index, const std::string_view* args, size_t count,
                                    int32_t* result) noexcept override;

    // ---- ITerminalCallBack
    void WindowHasClosed() override;
    std::string FuncKey(int16_t KeyNo) override;
    void SendBreak() override;
    void SendTermData(const std::string& Value) override;
    void SendCommand(const std::string& Value) override;

    // How work is put off until the caller's event handling has returned:
    // closing the first window asks for the connection to close this way,
    // so the window's own close handling ends before the session goes.
    // Without one the work runs at once.
    using Deferral = std::function<void(std::function<void()>)>;
    void SetDeferral(Deferral deferral) { defer_ = std::move(deferral); }

    // ---- state for inspection
    int StackIndex() const { return stackIndex_; }
    ITerminalWindow* CurrentWindow() const { return current_; }
    ITerminalWindow* WindowAt(int place) const;
    bool LoggedIn() const { return loggedIn_ == 1; }
    int16_t KeptColumns() const { return keptCols_; }
    int16_t KeptRows() const { return keptRows_; }
    const FunctionKeyTable& FunctionKeys() const { return functionKeys_; }
    // The number and text of the error that ended the last failed call.
    int LastErrorNumber() const { return lastErrorNumber_; }
    const std::string& LastErrorText() const { return lastErrorText_; }

    // The arguments of a recognised pattern, element 0 empty, as views into
    // whatever holds them (the host's array or its held bytes) for one
    // action. Public, as the pattern table's screen actions are plain
    // functions that take them.
    struct Args {
        const std::string_view* items;
        size_t count;
        size_t size() const { return count; }
        std::string_view operator[](size_t k) const { return items[k]; }
    };

private:
    // What a pattern does. A screen action works on the current window's
    // screen and holds that window's cursor until the chunk ends or an
    // action that is not a screen action runs; a session action works on
    // this object. A pattern with neither is taken out of the stream and
    // does nothing.
    using ScreenAction = void (*)(ScreenModel&, Args);
    using SessionAction = void (*)(clsTerminal&, Args);

    struct EscEntry {
        std::string pattern;
        std::string desc;
        ScreenAction screen = nullptr;
        SessionAction session = nullptr; // neither: an empty entry, which does nothing
    };

    // The patterns the terminal registers, one row each with its action, in
    // the order of their indexes (clsTerminal.cpp).
    struct PatternRow;
    static const PatternRow kPatterns[];

    template <class F> zel::Status Guarded(F&& body) noexcept;
    void RegisterPatterns();
    void AddEsc(const PatternRow& row);
    ITerminalWindow& Current() const {
        if (!current_)
            NoWindow();
        return *current_;
    }
    [[noreturn]] static void NoWindow();
    zel::IClientParent& Parent() const;
    void RunAction(const EscEntry& entry, Args a);
    void HoldWindow(ITerminalWindow& w);
    void ReleaseWindow() noexcept;
    void SizeScreen(Args a);
    void ShowHelp(Args a);
    void NewTerminalWindow();
    // Gives a loaded window the profile, term.ini and this object as its
    // callback.
    void WireWindow(ITerminalWindow& w);
    void NewScreen();
    void CloseScreen();
    void ApplyLogon(bool b);

    zel::ZelPtr<zel::IClientParent> parent_;
    std::string profile_;
    std::string iniFile_;
    std::array<EscEntry, kTableSize> entries_;
    int16_t escCount_ = 0;
    TerminalWindowFactory factory_;
    std::array<std::unique_ptr<ITerminalWindow>, kStackPlaces> windows_;
    int32_t stackIndex_ = -1;
    ITerminalWindow* current_ = nullptr;
    ITerminalWindow* held_ = nullptr; // the window whose cursor the screen actions hold
    int16_t keptCols_ = 0;
    int16_t keptRows_ = 0;
    bool sizeKept_ = false;
    int32_t loggedIn_ = 0;
    FunctionKeyTable functionKeys_;
    int lastErrorNumber_ = 0;
    std::string lastErrorText_;
    Deferral defer_;
    std::vector<std::string_view> argViews_; // EscTreeProcess's array as views, kept
};

} // namespace zel::term
