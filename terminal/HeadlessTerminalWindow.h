// A terminal window without a display: it owns the screen model and keeps
// the window-side state (open flag, help boxes, menus, window state) as
// plain data. The plug-in uses it where no window can be shown, and tests
// read its state directly.
//
// It is also the core of the on-screen window (frmTerm), which derives from
// it: the members the plug-in calls are written once, here, and the
// on-screen window overrides only those it adds a view to, calling these.
// So a step of one member that needs another calls this class's own
// (HeadlessTerminalWindow::ClearKB(), not ClearKB()): the view's override
// of the member runs once, when the plug-in calls it.
#pragma once

#include "terminal/HostMenus.h"
#include "terminal/ITerminalWindow.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace zel::term {

struct HelpBoxInfo {
    int16_t top = 0;  // top row of the box, in cells
    int16_t left = 0; // left column of the box, in cells
    int16_t width = 0;
    int16_t height = 0;
    std::string text;
};

class HeadlessTerminalWindow : public ITerminalWindow, private IScreenObserver {
public:
    HeadlessTerminalWindow();

    void Load() override;
    void Unload() override;
    bool Loaded() const override { return loaded_; }
    void SetCallback(ITerminalCallBack* oValue) override { callback_ = oValue; }
    void SetConnectionProfile(const std::string& value) override { profile_ = value; }
    void SetIniFile(const std::string& value) override { iniFile_ = value; }
    void DisplayTerminalWindows() override;
    void MakeActive() override { ++activations_; }
    void SetFocus() override { ++focusCount_; }
    int16_t GetWindowState() const override { return windowState_; }
    void SetWindowState(int16_t state) override;
    int16_t PrevWindowState() const override { return prevWindowState_; }

    void TerminalOpen() override;
    void TerminalClose() override;
    void Logon(bool bLogin) override;

    void ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width, int16_t Height,
                     const std::string& HelpInfo) override;
    void HideHelpBox(int16_t Index) override;
    void ClearKB() override { kb_.Clear(); }
    void AddKB(const std::string& sURL, const std::string& sDesc) override { kb_.Add(sURL, sDesc); }
    void ClearRemote() override { remote_.Clear(); }
    void AddRemote(const std::string& CommandLine, const std::string& Desc) override {
        remote_.Add(CommandLine, Desc);
    }

    void DataReceiveStart() override { busy_ = true; }
    void DataReceiveEnd() override { busy_ = false; }
    void ChunkEnd() override {}
    void WriteTerm(uint8_t Ch) override { screen_.WriteTerm(Ch); }
    void WriteText(const uint8_t* bytes, size_t count, size_t& done) override {
        screen_.WriteText(bytes, count, done);
    }
    void ScreenSize(int16_t Width, int16_t Height) override { screen_.ScreenSize(Width, Height); }
    void TurnOnOffCursor(bool OnOff) override { cursorBlinking_ = OnOff; }
    ScreenModel& Screen() override { return screen_; }

    // A view's reaction to a bell byte (a window beeps).
    void SetBellHandler(std::function<void()> handler) { onBell_ = std::move(handler); }

    // A view's reaction to the help-box places: called with the index and
    // true after a place was filled, false after a filled place was emptied
    // (HideHelpBox, the screen's clears, TerminalClose, Logon(false),
    // Unload). A box shown again in its place is emptied first.
    using HelpBoxHandler = std::function<void(int index, bool filled)>;
    void SetHelpBoxHandler(HelpBoxHandler handler) { onHelpBox_ = std::move(handler); }
    // The user moved a shown box: its place keeps it at the new cell, so
    // the clears compare the row where it now is. Not a new box: the
    // handler is not called. An empty place stays empty.
    void MoveHelpBox(int index, int16_t top, int16_t left);

    // The moment of the last TerminalClose; kZeroDate before any. Read from
    // the wall clock, which tests replace.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    static const std::chrono::system_clock::time_point kZeroDate; // 30 Dec 1899, 00:00
    std::chrono::system_clock::time_point CloseDate() const { return closeDate_; }
    void SetWallClock(WallClock clock) { wallClock_ = std::move(clock); }

    // ---- state for inspection
    const ScreenModel& Screen() const { return screen_; }
    bool Shown() const { return shown_; }
    bool IsTerminalOpen() const { return terminalOpen_; }
    bool Busy() const { return busy_; }
    bool CursorBlinking() const { return cursorBlinking_; }
    int Activations() const { return activations_; }
    int FocusCount() const { return focusCount_; }
    int Bells() const { return bells_; }
    const std::string& ConnectionProfile() const { return profile_; }
    const std::string& IniFile() const { return iniFile_; }
    ITerminalCallBack* Callback() const { return callback_; }
    const std::optional<HelpBoxInfo>& HelpBox(int index) const;
    int HelpBoxCount() const;
    const KnowledgeBaseList& KnowledgeBase() const { return kb_; }
    const RemoteList& Remote() const { return remote_; }

private:
    void ScreenDamaged() override {}
    void Bell() override {
        ++bells_;
        if (onBell_)
            onBell_();
    }
    void RemoveHelpBoxes(int fromRow) override;
    void emptyHelpBox(size_t index);

    ScreenModel screen_;
    ITerminalCallBack* callback_ = nullptr;
    std::string profile_;
    std::string iniFile_;
    bool loaded_ = false;
    bool shown_ = false;
    bool terminalOpen_ = false;
    bool busy_ = false;
    bool cursorBlinking_ = false;
    int16_t windowState_ = kWindowNormal;
    int16_t prevWindowState_ = kWindowNormal;
    int activations_ = 0;
    int focusCount_ = 0;
    int bells_ = 0;
    std::array<std::optional<HelpBoxInfo>, kHelpBoxes> helpBoxes_;
    KnowledgeBaseList kb_;
    RemoteList remote_;
    std::function<void()> onBell_;
    HelpBoxHandler onHelpBox_;
    std::chrono::system_clock::time_point closeDate_ = kZeroDate;
    WallClock wallClock_ = [] { return std::chrono::system_clock::now(); };
};

} // namespace zel::term
