#include "terminal/HeadlessTerminalWindow.h"

#include <utility>

namespace zel::term {

// The zero date of a date value: midnight at the start of 30 December 1899.
const std::chrono::system_clock::time_point HeadlessTerminalWindow::kZeroDate =
    std::chrono::system_clock::time_point(std::chrono::seconds(-2209161600LL));

HeadlessTerminalWindow::HeadlessTerminalWindow() {
    screen_.SetObserver(this);
}

void HeadlessTerminalWindow::Load() {
    if (loaded_)
        return;
    loaded_ = true;
    prevWindowState_ = kWindowNormal;
    HeadlessTerminalWindow::ClearKB();
    HeadlessTerminalWindow::ClearRemote();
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
    closeDate_ = wallClock_();
}

void HeadlessTerminalWindow::Logon(bool bLogin) {
    if (bLogin)
        return;
    RemoveHelpBoxes(kAllHelpBoxes);
    HeadlessTerminalWindow::ClearRemote();
}

void HeadlessTerminalWindow::ShowHelpBox(int16_t Index, int16_t Top, int16_t Left, int16_t Width,
                                         int16_t Height, const std::string& HelpInfo) {
    HeadlessTerminalWindow::HideHelpBox(Index);
    if (Index >= 0 && Index < kHelpBoxes) {
        // The value received as Left is the box's top row and Top its left
        // column: the host command gives the column first.
        helpBoxes_[static_cast<size_t>(Index)] = HelpBoxInfo{Left, Top, Width, Height, HelpInfo};
        if (onHelpBox_)
            onHelpBox_(Index, true);
    }
    HeadlessTerminalWindow::SetFocus();
}

void HeadlessTerminalWindow::HideHelpBox(int16_t Index) {
    if (Index >= 0 && Index < kHelpBoxes)
        emptyHelpBox(static_cast<size_t>(Index));
    HeadlessTerminalWindow::SetFocus();
}

void HeadlessTerminalWindow::MoveHelpBox(int index, int16_t top, int16_t left) {
    if (index < 0 || index >= kHelpBoxes)
        return;
    auto& box = helpBoxes_[static_cast<size_t>(index)];
    if (box) {
        box->top = top;
        box->left = left;
    }
}

void HeadlessTerminalWindow::emptyHelpBox(size_t index) {
    auto& box = helpBoxes_[index];
    if (!box)
        return;
    box.reset();
    if (onHelpBox_)
        onHelpBox_(static_cast<int>(index), false);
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
    for (size_t i = 0; i < helpBoxes_.size(); ++i) {
        const auto& box = helpBoxes_[i];
        if (box && (fromRow == kAllHelpBoxes || box->top >= fromRow))
            emptyHelpBox(i);
    }
}

} // namespace zel::term
