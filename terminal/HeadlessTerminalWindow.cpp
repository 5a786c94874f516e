#include "terminal/HeadlessTerminalWindow.h"

#include <utility>

namespace term {

HeadlessTerminalWindow::HeadlessTerminalWindow() {
    screen_.SetObserver(this);
}

void HeadlessTerminalWindow::Load() {
    if (loaded_)
        return;
    loaded_ = true;
    prevWindowState_ = kWindowNormal;
    ClearKB();
    ClearRemote();
    screen_.InitScreen();
}

void HeadlessTerminalWindow::Unload() {
    if (!loaded_)
        return;
    loaded_ = false;
    shown_ = false;
    cursorBlinking_ = false;
    RemoveHelpBoxes(kAllHelpBoxes);
    // The callback is dropped before it is called: WindowHasClosed may end
    // the program, and nothing of this window is touched after it.
    if (ITerminalCallBack* cb = std::exchange(callback_, nullptr))
        cb->WindowHasClosed();
}

void HeadlessTerminalWindow::DisplayTerminalWindows() {
    screen_.ClearScreen();
    shown_ = true;
}

void HeadlessTerminalWindow::SetWindowState(int16_t state) {
    windowState_ = state;
    // A resize while not minimised records the state.
    if (state != kWindowMinimized)
        prevWindowState_ = state;
}

void HeadlessTerminalWindow::TerminalOpen() {
    screen_.InitScreen();
    terminalOpen_ = true;
    cursorBlinking_ = true;
}

void HeadlessTerminalWindow::TerminalClose() {
    cursorBlinking_ = false;
    terminalOpen_ = false;
    RemoveHelpBoxes(kAllHelpBoxes);
}

void HeadlessTerminalWindow::Logon(bool bLogin) {
    if (bLogin)
        return;
    RemoveHelpBoxes(kAllHelpBoxes);
    ClearRemote();
}

void HeadlessTerminalWindow::ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width,
                                         int16_t Height, const std::string& HelpInfo) {
    HideHelpBox(Index);
    if (Index >= 0 && Index < kHelpBoxes) {
        // The value received as Left is the box's top row and Top its left
        // column: the host command gives the column first.
        helpBoxes_[static_cast<size_t>(Index)] = HelpBoxInfo{Left, Top, Width, Height, HelpInfo};
    }
    SetFocus();
}

void HeadlessTerminalWindow::HideHelpBox(int16_t Index) {
    if (Index >= 0 && Index < kHelpBoxes)
        helpBoxes_[static_cast<size_t>(Index)].reset();
    SetFocus();
}

const std::optional<HelpBoxInfo>& HeadlessTerminalWindow::HelpBox(int index) const {
    return helpBoxes_.at(static_cast<size_t>(index));
}

int HeadlessTerminalWindow::HelpBoxCount() const {
    int n = 0;
    for (const auto& box : helpBoxes_)
        n += box ? 1 : 0;
    return n;
}

void HeadlessTerminalWindow::RemoveHelpBoxes(int fromRow) {
    for (auto& box : helpBoxes_) {
        if (box && (fromRow == kAllHelpBoxes || box->top >= fromRow))
            box.reset();
    }
}

} // namespace term
