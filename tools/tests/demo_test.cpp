// The demo session of tools/demo as the terminal draws it: the bytes of its
// send steps through the terminal plug-in.
#include "terminal/tests/TermHarness.h"
#include "tools/simhost/SimScript.h"
#include "tools/tests/DemoScript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text after the coloured box is drawn as the screen starts, white at
// full intensity: the box's colours and style end with it.
TEST(Demo, TheTextAfterTheBoxIsWhite) {
    const std::vector<zel::simhost::Step> steps = zel::simhost::parseScript(demotest::demoScript());
    ASSERT_FALSE(steps.empty()) << "tools/demo/demo.script not found";
    termtest::TermHarness h;
    // The Telnet opening is the transport's; the screen starts after it.
    for (size_t i = 1; i < steps.size(); ++i)
        if (steps[i].kind == zel::simhost::Step::Send)
            h.Feed(steps[i].bytes);
    const std::vector<std::string> rows = h.Rows();
    int row = -1;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].rfind("This session is played", 0) == 0)
            row = static_cast<int>(r);
    ASSERT_GE(row, 0) << testing::PrintToString(rows);
    const zel::term::CellAttr white{37, 40, 1};
    EXPECT_EQ(h.Screen().AttrAt(0, row), white);
    EXPECT_EQ(h.Screen().AttrAt(0, row + 3), white); // the prompt
    EXPECT_EQ(h.Screen().AttrAt(1, 0).fore, 33);     // the box stays yellow
}

} // namespace
