// Where the plug-in object gets its terminal windows from.
//
// clsTerminal creates every window of its stack through a factory. The
// library's default factory (DefaultTerminalWindow.cpp) decides which kind
// of window the plug-in shows; tests hand clsTerminal a factory of their own.
#pragma once

#include "terminal/ITerminalWindow.h"

#include <functional>
#include <memory>

namespace term {

using TerminalWindowFactory = std::function<std::unique_ptr<ITerminalWindow>()>;

// The window kind the plug-in library uses in production.
std::unique_ptr<ITerminalWindow> MakeDefaultTerminalWindow();

} // namespace term
