#include "ScreenModel.h"
#include "ZelError.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) {
    term::ScreenModel m;
    m.InitScreen();
    EXPECT_EQ(m.CharsPerLine(), 80);
}
