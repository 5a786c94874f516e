// The terminal window's keyboard: a key event becomes what the window does
// with it (bytes for the host, a function key, a break, a copy or a paste).
//
// The window's keys are defined on Windows key codes, so a Qt key is first
// mapped to its Windows key code through one table. Control bytes come from
// the key and the modifiers of the event itself, never from the text the
// desktop puts in the event (Ctrl+A carries "\x01", Delete "\x7f"), so no
// key is sent twice. Characters are sent in Windows-1252; a character with
// no Windows-1252 code is dropped.
#pragma once

#include <QString>
#include <Qt>
#include <string>

namespace zel::TermKeyboard {

// The Windows key code of a Qt key, 0 for a key without one. With the
// keypad flag, digits and operators give the numeric-pad codes.
int windowsKeyCode(int qtKey, bool keypad = false);

enum class KeyAction {
    None,    // nothing is sent
    Send,    // bytes go to the host (only while the terminal is open)
    FuncKey, // the string of function key funcKey goes to the host
    Break,   // a break goes to the host, open or not
    Copy,    // Ctrl+C: copy the shown selection, else send byte 3
    Paste,   // Ctrl+V: send the clipboard text, else byte 22
};

struct KeyResult {
    KeyAction action = KeyAction::None;
    std::string bytes; // for Send (also the fallback byte of Copy and Paste)
    int funcKey = 0;   // for FuncKey: 1 to 48
};

// The X keysym of Break, which X reports for Ctrl+Pause; Qt knows no key
// for it and delivers key 0 with this native key.
constexpr quint32 kXKeysymBreak = 0xff6b;

// What a key press does. text is the event's text (used for characters
// only); crToCrLf appends LF to a typed CR; nativeKey is the event's native
// virtual key (an X keysym under X11), for keys Qt has no code for.
KeyResult translateKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text,
                       bool crToCrLf = false, quint32 nativeKey = 0);

// Clipboard text as it is pasted to the host: Windows-1252, with line ends
// as a Windows clipboard holds them, CR LF (a lone LF or a lone CR becomes
// CR LF), so that the host's line editor sees each line end.
std::string pasteBytes(const QString& clipboardText);

} // namespace zel::TermKeyboard
