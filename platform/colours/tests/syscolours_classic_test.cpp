#include "platform/colours/SystemColours.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace zel::colours;

// Without a GUI application (tools, Qt-Core-only tests) the system colours
// take the classic scheme's values.
TEST(SystemColoursClassic, ClassicSchemeWithoutGuiApplication) {
    struct Row {
        int index;
        Colour value;
    };
    const Row rows[] = {
        {kWindow, 0xFFFFFF},      {kWindowText, 0x000000},
        {kButtonFace, 0xC0C0C0},  {kButtonShadow, 0x808080},
        {kTooltipBack, 0xE1FFFF}, {25, 0x000000},
        {31, 0x000000},           {-1, 0x000000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(systemColourValue(r.index), r.value) << r.index;
    EXPECT_EQ(resolveColour(0x8000000F), 0xC0C0C0u);
}
