// The descriptor count and the start-up raise of the soft limit, checked
// against the kernel's own view of the process.
#include "platform/descriptors/Descriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace zel::descriptors;

// The count is taken through openNow and leftNow only, and checked again after one more descriptor
// is opened and then closed.
TEST(Descriptors, CountsFollowWhatIsOpenedAndClosed) {
    const size_t before = openNow();
    const size_t leftBefore = leftNow();
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(openNow(), before + 1);
    // leftNow gives the all-ones size when the soft limit is unlimited or cannot be read, and then
    // there is no count left to check against.
    if (leftBefore != static_cast<size_t>(-1)) {
        EXPECT_EQ(leftNow(), leftBefore - 1);
    }
    ::close(fd);
    EXPECT_EQ(openNow(), before);
}

TEST(Descriptors, TheSoftLimitIsRaisedToTheHardOne) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The soft limit is lowered to 256 first so that the raise has something to do; a hard limit
    // at or below 256 leaves no room for that.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    struct rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(leftNow(), 256 - openNow());
    EXPECT_TRUE(raiseSoftLimit());
    struct rlimit now {};
    getrlimit(RLIMIT_NOFILE, &now);
    // The saved limits are put back before any expectation, so a failing check does not leave the
    // process at 256 descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);
    if (saved.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    } else {
        EXPECT_GT(now.rlim_cur, 256u);
    }
}

} // namespace
