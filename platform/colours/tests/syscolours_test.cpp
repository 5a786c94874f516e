#include "platform/colours/SystemColours.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

using namespace zel::colours;

namespace {

Colour paletteValue(QPalette::ColorGroup group, QPalette::ColorRole role) {
    const QColor c = QGuiApplication::palette().color(group, role);
    return fromRgb(c.red(), c.green(), c.blue());
}

bool haveGuiApp() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

// The system colours the label, the list viewer and the frames use follow
// the application's palette.
TEST(SystemColours, IndexesFollowThePalette) {
    ASSERT_TRUE(haveGuiApp());
    struct Row {
        int index;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const Row rows[] = {
        {kWindow, QPalette::Active, QPalette::Base},
        {kWindowText, QPalette::Active, QPalette::Text},
        {kButtonFace, QPalette::Active, QPalette::Button},
        {kButtonShadow, QPalette::Active, QPalette::Dark},
        {kTooltipBack, QPalette::Active, QPalette::ToolTipBase},
        {17, QPalette::Disabled, QPalette::Text},
        {20, QPalette::Active, QPalette::Light},
        {21, QPalette::Active, QPalette::Shadow},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(systemColourValue(r.index), paletteValue(r.group, r.role)) << r.index;
        EXPECT_EQ(resolveColour(systemColour(r.index)), paletteValue(r.group, r.role)) << r.index;
    }
    // The face and the shadow of a frame must differ, or bevels vanish.
    EXPECT_NE(resolveColour(0x8000000F), resolveColour(0x80000010));
}

TEST(SystemColours, ValuesAndBadIndexes) {
    struct Row {
        Colour in;
        Colour out;
    };
    const Row rows[] = {
        {0x000000, 0x000000},   {0xFF0000, 0xFF0000}, // blue stays 0x00BBGGRR
        {0x0000FF, 0x0000FF},                         // red
        {0x12345678, 0x345678},                       // a stray top byte is dropped
        {0x80000019, 0x000000},                       // index 25 names no colour
        {0x8000001F, 0x000000},                       // past the table
        {0x800000FF, 0x000000}, {0x80000000 | 200, 0x000000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(resolveColour(r.in), r.out) << std::hex << r.in;
    // The index is the low byte, whatever stands above it.
    EXPECT_EQ(resolveColour(0x8000FF0F), resolveColour(0x8000000F));
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(toQColor(0x8000001F), QColor(0, 0, 0));
    EXPECT_EQ(toQColor(0x8000000F).alpha(), 255);
}
