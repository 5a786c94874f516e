#include "platform/colours/SystemColours.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace zel::colours {

namespace {

// One system colour: where the palette keeps it, and its value in the
// classic scheme for when there is no palette.
struct SystemEntry {
    bool present;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    Colour classic; // 0x00BBGGRR
};

constexpr QPalette::ColorGroup kActive = QPalette::Active;
constexpr QPalette::ColorGroup kDisabled = QPalette::Disabled;

// Indexed by the system colour's index. Index 25 names no colour.
constexpr std::array<SystemEntry, 31> kTable = {{
    {true, kActive, QPalette::Button, 0xC0C0C0},          // 0 scroll bar track
    {true, kActive, QPalette::Dark, 0x808000},            // 1 desktop
    {true, kActive, QPalette::Highlight, 0x800000},       // 2 active caption
    {true, kActive, QPalette::Dark, 0x808080},            // 3 inactive caption
    {true, kActive, QPalette::Window, 0xC0C0C0},          // 4 menu
    {true, kActive, QPalette::Base, 0xFFFFFF},            // 5 window
    {true, kActive, QPalette::WindowText, 0x000000},      // 6 window frame
    {true, kActive, QPalette::WindowText, 0x000000},      // 7 menu text
    {true, kActive, QPalette::Text, 0x000000},            // 8 window text
    {true, kActive, QPalette::HighlightedText, 0xFFFFFF}, // 9 caption text
    {true, kActive, QPalette::Window, 0xC0C0C0},          // 10 active border
    {true, kActive, QPalette::Window, 0xC0C0C0},          // 11 inactive border
    {true, kActive, QPalette::Dark, 0x808080},            // 12 application workspace
    {true, kActive, QPalette::Highlight, 0x800000},       // 13 highlight
    {true, kActive, QPalette::HighlightedText, 0xFFFFFF}, // 14 highlighted text
    {true, kActive, QPalette::Button, 0xC0C0C0},          // 15 button face
    {true, kActive, QPalette::Dark, 0x808080},            // 16 button shadow
    {true, kDisabled, QPalette::Text, 0x808080},          // 17 grey text
    {true, kActive, QPalette::ButtonText, 0x000000},      // 18 button text
    {true, kDisabled, QPalette::WindowText, 0xC0C0C0},    // 19 inactive caption text
    {true, kActive, QPalette::Light, 0xFFFFFF},           // 20 button highlight
    {true, kActive, QPalette::Shadow, 0x000000},          // 21 dark shadow
    {true, kActive, QPalette::Midlight, 0xDFDFDF},        // 22 light edge
    {true, kActive, QPalette::ToolTipText, 0x000000},     // 23 tool-tip text
    {true, kActive, QPalette::ToolTipBase, 0xE1FFFF},     // 24 tool-tip background
    {false, kActive, QPalette::NoRole, 0x000000},         // 25 (none)
    {true, kActive, QPalette::Link, 0x800000},            // 26 hot-tracked item
    {true, kActive, QPalette::Highlight, 0xD08410},       // 27 active caption gradient
    {true, kActive, QPalette::Dark, 0xB5B5B5},            // 28 inactive caption gradient
    {true, kActive, QPalette::Highlight, 0x800000},       // 29 highlighted menu item
    {true, kActive, QPalette::Window, 0xC0C0C0},          // 30 menu bar
}};

Colour fromQColor(const QColor& c) {
    return fromRgb(c.red(), c.green(), c.blue());
}

} // namespace

Colour systemColourValue(int index) {
    if (index < 0 || index >= static_cast<int>(kTable.size()))
        return 0;
    const SystemEntry& e = kTable[static_cast<size_t>(index)];
    if (!e.present)
        return 0;
    // The palette belongs to the GUI application; without one the classic
    // scheme stands in.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return e.classic;
    return fromQColor(QGuiApplication::palette().color(e.group, e.role));
}

Colour resolveColour(Colour colour) {
    if (isSystemColour(colour))
        return systemColourValue(static_cast<int>(colour & 0xFF));
    return colour & 0xFFFFFF;
}

QColor toQColor(Colour colour) {
    const Colour rgb = resolveColour(colour);
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

} // namespace zel::colours
