// The plug-in library's choice of terminal window. Until the on-screen
// window exists, the plug-in keeps each screen in a headless window; the
// on-screen window replaces the line below.
#include "HeadlessTerminalWindow.h"
#include "TerminalWindowFactory.h"

namespace term {

std::unique_ptr<ITerminalWindow> MakeDefaultTerminalWindow() {
    return std::make_unique<HeadlessTerminalWindow>();
}

} // namespace term
