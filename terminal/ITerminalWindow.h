// A terminal window as the plug-in object sees it: the members that
// clsTerminal calls on the windows of its stack.
//
// The screen members forward to the window's ScreenModel; a window adds
// what it shows on top (cursor blink, help boxes, menus). Two kinds exist:
// HeadlessTerminalWindow (no display; owns the screen model only) and the
// on-screen window built on it, created through the factory in
// TerminalWindowFactory.h.
//
// Members may raise zel::ZelError; clsTerminal passes it to the host as a
// failed call, after which the host goes on with the next byte.
#pragma once

#include "terminal/ITerminalCallBack.h"
#include "terminal/ScreenModel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::term {

// Window states, as the window system reports them.
enum WindowState : int16_t {
    kWindowNormal = 0,
    kWindowMinimized = 1,
    kWindowMaximized = 2,
};

class ITerminalWindow {
public:
    virtual ~ITerminalWindow() = default;

    // ---- set-up, showing and closing
    // The window's load step: screen initialised, menus emptied.
    virtual void Load() = 0;
    // Closes the window (its closing step calls WindowHasClosed on the
    // callback and drops it). A window unloaded before does nothing.
    virtual void Unload() = 0;
    virtual bool Loaded() const = 0;
    virtual void SetCallback(ITerminalCallBack* oValue) = 0;
    virtual void SetConnectionProfile(const std::string& value) = 0;
    virtual void SetIniFile(const std::string& value) = 0;
    // Reads the window's settings, erases the screen and shows the window.
    virtual void DisplayTerminalWindows() = 0;
    // Brings the window to the top and makes it the active window.
    virtual void MakeActive() = 0;
    virtual void SetFocus() = 0;
    virtual int16_t GetWindowState() const = 0;
    virtual void SetWindowState(int16_t state) = 0;
    // The window state last seen by a resize while not minimised.
    virtual int16_t PrevWindowState() const = 0;

    // ---- terminal open for input, log-on
    virtual void TerminalOpen() = 0;
    virtual void TerminalClose() = 0;
    // False: help boxes and the Remote menu go; True: nothing.
    virtual void Logon(bool bLogin) = 0;

    // ---- host-driven window features
    virtual void ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width,
                             int16_t Height, const std::string& HelpInfo) = 0;
    virtual void HideHelpBox(int16_t Index) = 0;
    virtual void ClearKB() = 0;
    virtual void AddKB(const std::string& sURL, const std::string& sDesc) = 0;
    virtual void ClearRemote() = 0;
    virtual void AddRemote(const std::string& CommandLine, const std::string& Desc) = 0;

    // ---- the screen
    // Brackets an escape action: the cursor is held (not blinked) inside.
    virtual void DataReceiveStart() = 0;
    virtual void DataReceiveEnd() = 0;
    // The end of a received chunk: a view draws what changed.
    virtual void ChunkEnd() = 0;
    virtual void WriteTerm(uint8_t Ch) = 0;
    // As WriteTerm for bytes[done], ..., bytes[count - 1] in turn; done
    // counts the bytes written, so that when one raises an error done is
    // its index. A window may write a run of text in one step: then its
    // WriteText is the run lane of its WriteTerm, and a change to one is
    // made to the other (ScreenModel.TextRunsWriteAsByteByByte holds the
    // screen model's two equal, FastPath.ARunOfBytesActsAsOneByteAtATime
    // the headless window's, TermWindowLanes.WriteTextDrawsAsWriteTerm the
    // on-screen window's).
    virtual void WriteText(const uint8_t* bytes, size_t count, size_t& done) {
        for (; done < count; ++done)
            WriteTerm(bytes[done]);
    }
    virtual void ScreenSize(int16_t Width, int16_t Height) = 0;
    virtual void TurnOnOffCursor(bool OnOff) = 0;
    virtual ScreenModel& Screen() = 0;
};

} // namespace zel::term
