// Where the plug-in object gets its terminal windows from.
//
// clsTerminal creates every window of its stack through a factory. The
// library's default factory (DefaultTerminalWindow.cpp) decides which kind
// of window the plug-in shows and hands it the clock its timers run on;
// tests hand clsTerminal a factory of their own, with a manual clock.
#pragma once

#include "shared/Clock.h"
#include "terminal/ITerminalWindow.h"

#include <functional>
#include <memory>

namespace zel::term {

using TerminalWindowFactory = std::function<std::unique_ptr<ITerminalWindow>()>;

// The window kind the plug-in library uses in production, on `clock`.
std::unique_ptr<ITerminalWindow> MakeDefaultTerminalWindow(zel::Clock& clock);

} // namespace zel::term
