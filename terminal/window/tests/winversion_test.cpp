/*
 * Checks CWindowsVersion against fixed expectations: codeFor maps each platform, major and minor
 * triple to a code, triples outside the table give 0, usesAnsiText holds only for codes 1 to 3,
 * and the running system reports 0.
 */
#include "terminal/window/CWindowsVersion.h"

#include <gtest/gtest.h>

using zel::term::CWindowsVersion;

namespace {

struct VersionRow {
    int32_t platform, major, minor, code;
};

TEST(CWindowsVersion, CodeForEveryRowOfTheTable) {
    // Unlisted triples, such as platform 2 version 6.0, platform 0 or platform 3, expect code 0.
    const VersionRow rows[] = {
        {1, 4, 0, 1}, {1, 9, 0, 1},  {1, 4, 10, 2}, {1, 4, 90, 3}, {1, 4, 20, 0},
        {1, 4, 1, 0}, {2, 3, 51, 4}, {2, 4, 0, 5},  {2, 5, 0, 6},  {2, 5, 1, 7},
        {2, 5, 2, 8}, {2, 6, 0, 0},  {2, 10, 0, 0}, {0, 5, 1, 0},  {3, 4, 0, 0},
    };
    for (const VersionRow& r : rows) {
        EXPECT_EQ(CWindowsVersion::codeFor({r.platform, r.major, r.minor}), r.code)
            << "platform " << r.platform << " version " << r.major << "." << r.minor;
    }
}

TEST(CWindowsVersion, OnlyTheSingleByteFamilyUsesTheByteTextPath) {
    for (int32_t code = 0; code <= 8; ++code) {
        EXPECT_EQ(CWindowsVersion::usesAnsiText(code), code >= 1 && code <= 3) << code;
    }
}

TEST(CWindowsVersion, ThisSystemTakesTheWideTextPath) {
    // A default-constructed object reads the running system.
    const int32_t code = CWindowsVersion().GetVersion();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(CWindowsVersion::usesAnsiText(code));
}

} // namespace
