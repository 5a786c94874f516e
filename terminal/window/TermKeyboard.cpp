#include "terminal/window/TermKeyboard.h"

#include "shared/Codepages.h"

#include <QList>
#include <array>

namespace zel::TermKeyboard {

namespace {

// Windows key codes the window acts on.
constexpr int kVkPause = 19;
constexpr int kVkCancel = 3; // Ctrl+Pause on a Windows keyboard
constexpr int kVkF1 = 112;
constexpr int kVkF12 = 123;
constexpr int kVkC = 67;
constexpr int kVkV = 86;

struct KeyCode {
    int qtKey;
    int vk;
};

// Keys that are not letters, digits or keypad keys.
constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_Pause, kVkPause},
    {Qt::Key_Cancel, kVkCancel},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Print, 42},
    {Qt::Key_SysReq, 42},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Meta, 91},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, 186},
    {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},
    {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},
    {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220},
    {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

// The editing and cursor keys and the byte each sends, with or without Ctrl.
constexpr KeyCode kCursorBytes[] = {
    {33, 15}, {34, 16}, {35, 5}, {36, 1}, {37, 21}, {38, 26}, {39, 6}, {40, 10}, {45, 9}, {46, 4},
};

int cursorByte(int vk) {
    for (const KeyCode& k : kCursorBytes) {
        if (k.qtKey == vk) {
            return k.vk;
        }
    }
    return -1;
}

// Ctrl with one of these characters sends the standard control byte.
int controlPunctuation(int qtKey) {
    switch (qtKey) {
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 27;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 28;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 29;
    case Qt::Key_AsciiCircum:
        return 30;
    case Qt::Key_Underscore:
        return 31;
    case Qt::Key_At:
        return 0;
    default:
        return -1;
    }
}

// The function-key offset: Alt 12, Shift 24, both 36; Ctrl plays no part.
int functionKeyOffset(Qt::KeyboardModifiers m) {
    int offset = 0;
    if (m & Qt::AltModifier) {
        offset += 12;
    }
    if (m & Qt::ShiftModifier) {
        offset += 24;
    }
    return offset;
}

// Keys of code 64 or more that give a character: letters, the numeric pad
// and the punctuation keys. With Ctrl they send their code minus 64.
bool isCharacterKey(int vk) {
    return (vk >= 65 && vk <= 90) || (vk >= 96 && vk <= 111) || (vk >= 186 && vk <= 222);
}

KeyResult send(std::string bytes) {
    return KeyResult{KeyAction::Send, std::move(bytes), 0};
}

// A typed character in Windows-1252, or nothing.
KeyResult typedCharacter(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    std::string out;
    for (char32_t ch : text.toUcs4()) {
        if (ch < 32 || ch == 127) {
            return {}; // a control character the key itself did not give
        }
        if (const auto b = Codepages::unicodeToCp1252(ch)) {
            out += static_cast<char>(*b);
        }
    }
    return out.empty() ? KeyResult{} : send(out);
}

} // namespace

int windowsKeyCode(int qtKey, bool keypad) {
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
            return 96 + (qtKey - Qt::Key_0);
        }
        switch (qtKey) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            break; // keypad navigation keys are the ordinary ones
        }
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return 65 + (qtKey - Qt::Key_A);
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return 48 + (qtKey - Qt::Key_0);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        return kVkF1 + (qtKey - Qt::Key_F1);
    }
    for (const KeyCode& k : kKeyCodes) {
        if (k.qtKey == qtKey) {
            return k.vk;
        }
    }
    return 0;
}

KeyResult translateKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text,
                       bool crToCrLf, quint32 nativeKey) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    int vk = windowsKeyCode(qtKey, modifiers & Qt::KeypadModifier);
    if (vk == 0 && nativeKey == kXKeysymBreak) {
        vk = kVkCancel; // Ctrl+Pause as X reports it, the Windows Ctrl+Break
    }

    if (const int b = cursorByte(vk); b >= 0) {
        return send(std::string(1, static_cast<char>(b)));
    }
    if (vk >= kVkF1 && vk <= kVkF12) {
        return KeyResult{KeyAction::FuncKey, {}, functionKeyOffset(modifiers) + vk - kVkF1 + 1};
    }
    if (vk == kVkPause || vk == kVkCancel) {
        return ctrl ? KeyResult{KeyAction::Break, {}, 0} : KeyResult{};
    }
    if (ctrl) {
        if (vk == kVkV) {
            return KeyResult{KeyAction::Paste, std::string(1, '\x16'), 0};
        }
        if (vk == kVkC) {
            return KeyResult{KeyAction::Copy, std::string(1, '\x03'), 0};
        }
        if (const int b = controlPunctuation(qtKey); b >= 0) {
            return send(std::string(1, static_cast<char>(b)));
        }
        if (isCharacterKey(vk)) {
            return send(std::string(1, static_cast<char>(vk - 64)));
        }
        return {}; // Ctrl with a key that is not a character
    }
    if (alt) {
        return {}; // Alt combinations belong to the menus
    }
    switch (vk) {
    case 13:
        return send(crToCrLf ? "\r\n" : "\r");
    case 8:
        return send("\b");
    case 9:
        return send("\t");
    case 27:
        return send("\x1b");
    default:
        break;
    }
    return typedCharacter(text);
}

std::string pasteBytes(const QString& clipboardText) {
    const std::string text = Codepages::utf8ToCp1252(clipboardText.toStdString());
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i; // CR LF is one line end
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zel::TermKeyboard
