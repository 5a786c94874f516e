// What a terminal window asks of the plug-in object: keyboard text,
// function-key strings, break, commands, and that it has closed.
// Implemented by clsTerminal; called by every terminal window. Inside the
// library only: a member may raise zel::ZelError to the calling window.
#pragma once

#include <cstdint>
#include <string>

namespace zel::term {

class ITerminalCallBack {
public:
    // The window is closing, whatever closes it.
    virtual void WindowHasClosed() = 0;
    // The decoded string of function key KeyNo (0 to 48).
    virtual std::string FuncKey(int16_t KeyNo) = 0;
    virtual void SendBreak() = 0;
    // Keyboard or pasted text for the host.
    virtual void SendTermData(const std::string& Value) = 0;
    // A command for the host, sent framed by byte 31.
    virtual void SendCommand(const std::string& Value) = 0;

protected:
    ~ITerminalCallBack() = default;
};

} // namespace zel::term
