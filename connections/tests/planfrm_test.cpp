// The PicLan waits and their countdown window, on the manual clock and the
// driver double: block writes, command replies, the window's texts and
// buttons, waits queued behind a running one, and cancelling.
#include "connections/PlanFrm.h"
#include "connections/PlanFrmWindow.h"
#include "connections/tests/PlanDriverDouble.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TestClock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

using zel::net::PlanFrm;
using zel::net::PlanFrmView;
using zel::net::PlanFrmWindow;
using zel::net::PlanReply;
using zeltest::ManualClock;
using zeltest::PlanDriverDouble;

namespace {

constexpr char kMark = '\xFE';
constexpr int64_t kForever = 1000LL * 1000 * 1000;

// The real window, with what the waits asked of it written down.
class SpyView : public PlanFrmView {
public:
    explicit SpyView(PlanFrmWindow& window) : window_(window) {}
    void showWindow() override {
        ++shown;
        window_.showWindow();
    }
    void setTimeMessage(const std::string& text) override {
        messages.push_back(text);
        window_.setTimeMessage(text);
    }
    void closeWindow() override {
        ++closed;
        window_.closeWindow();
    }
    int shown = 0;
    int closed = 0;
    std::vector<std::string> messages;

private:
    PlanFrmWindow& window_;
};

class PlanFrmTest : public ::testing::Test {
protected:
    PlanFrmTest() {
        driver.setClock(&clock);
        window.attach(&frm);
    }

    // Starts a write whose result lands in writeResults, and the count of
    // bytes taken in writeTaken.
    void write(const std::string& text, int shortWindow, int longWindow) {
        frm.PL_WriteBlock(7, text, shortWindow, longWindow, [this](int16_t r, size_t taken) {
            writeResults.push_back(r);
            writeTaken.push_back(taken);
        });
    }
    void read(const std::string& buf, int shortWindow, int longWindow,
              const std::string& delim = "\n") {
        frm.PLS_GetCmd(7, buf, delim, shortWindow, longWindow,
                       [this](const PlanReply& r) { replies.push_back(r); });
    }
    std::string timeMessage() const { return window.TimeMessage->text().toStdString(); }

    ManualClock clock;
    PlanDriverDouble driver;
    PlanFrmWindow window;
    SpyView view{window};
    PlanFrm frm{driver, clock, &view};
    std::vector<int16_t> writeResults;
    std::vector<size_t> writeTaken;
    std::vector<PlanReply> replies;
};

} // namespace

TEST_F(PlanFrmTest, BlockWrites) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<int16_t> takes; // counts the driver returns, in order
        int16_t result;
        std::string written;
        int writeCalls;
        size_t taken; // what the callback reports as taken
    };
    const std::string hello = "hello";
    const Case cases[] = {
        {"an empty text calls no driver", "", {}, 0, "", 0, 0},
        {"taken at once: the last count", hello, {}, 5, hello, 1, 5},
        {"taken in pieces", hello, {2, 1, 2}, 2, hello, 3, 5},
        {"a driver error ends it", hello, {2, -7}, -7, "he", 2, 2},
        {"an error before anything was taken", hello, {-7}, -7, "", 1, 0},
        {"more than the text counts as the text", hello, {9}, 5, hello, 1, 5},
        {"more than the rest counts as the rest", hello, {3, 30000}, 2, hello, 2, 5},
    };
    for (const Case& c : cases) {
        PlanDriverDouble d;
        PlanFrm f(d, clock, &view);
        d.answerWrites(c.takes);
        std::optional<int16_t> result;
        size_t taken = 99;
        f.PL_WriteBlock(1, c.text, 20, 120, [&](int16_t r, size_t t) {
            result = r;
            taken = t;
        });
        // Taken without a pause: the wait ends inside the call.
        ASSERT_TRUE(result.has_value()) << c.what;
        EXPECT_EQ(*result, c.result) << c.what;
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(d.written(), c.written) << c.what;
        EXPECT_EQ(d.writeCalls(), c.writeCalls) << c.what;
        EXPECT_FALSE(f.busy()) << c.what;
    }
    EXPECT_EQ(view.shown, 0);
}

TEST_F(PlanFrmTest, ABusyDriverWithinTheShortWindowShowsNothing) {
    // Short and long windows of 20 s and 120 s; busy for 3 s, then taking.
    driver.busyFor(3000);
    write("LIST CUSTOMERS\r", 20, 120);
    clock.advance(2950);
    EXPECT_TRUE(writeResults.empty());
    EXPECT_TRUE(frm.busy());
    clock.advance(100);
    EXPECT_EQ(writeResults, std::vector<int16_t>{15});
    EXPECT_EQ(driver.written(), "LIST CUSTOMERS\r");
    EXPECT_EQ(view.shown, 0);
    // One attempt at the start and one after each 50 ms pause.
    EXPECT_EQ(driver.writeCalls(), 3000 / PlanFrm::kPauseMs + 1);
}

TEST_F(PlanFrmTest, WindowsOfZeroTimeOutAtTheFirstSecondWithoutProgress) {
    driver.busyFor(kForever);
    write("x", 0, 0);
    clock.advance(950);
    EXPECT_EQ(view.shown, 0);
    EXPECT_TRUE(writeResults.empty());
    clock.advance(50); // the clock's second changes: the window opens
    EXPECT_EQ(view.shown, 1);
    EXPECT_TRUE(window.isVisible());
    clock.advance(50); // its first step without progress ends it
    EXPECT_EQ(writeResults, std::vector<int16_t>{PlanFrm::kTimeout});
    EXPECT_FALSE(window.isVisible());

    driver.queueRead("partial", 0);
    read("", 0, 0);
    clock.advance(2000);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].result, PlanFrm::kTimeout);
    EXPECT_EQ(replies[0].Cmd, "partial");
    EXPECT_EQ(view.shown, 2);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(PlanFrmTest, TheWindowsTexts) {
    EXPECT_EQ(window.windowTitle(), "PicLan KX Timeout Warning");
    EXPECT_EQ(window.Label1->text(),
              "The requested PicLan operation is taking longer than is typical.");
    EXPECT_EQ(timeMessage(), "Operation will timeout in 120 seconds.");
    EXPECT_EQ(window.WaitLonger->text(), "Wait Longer");
    EXPECT_EQ(window.TimeoutNow->text(), "Timeout NOW!");
    EXPECT_EQ(window.WaitLonger->font().family(), "MS Sans Serif");

    // The window shows the time left from the moment it shows; a write
    // counts down when more than one second has passed since the last
    // refresh, a read when at least one has.
    driver.busyFor(kForever);
    write("x", 0, 120);
    clock.advance(1000);
    EXPECT_EQ(timeMessage(), "Operation will timeout in 119 seconds");
    clock.advance(1050);
    EXPECT_EQ(timeMessage(), "Operation will timeout in 119 seconds");
    clock.advance(1000);
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Operation will timeout in 119 seconds",
                                                       "Operation will timeout in 117 seconds"}));
    frm.cancel();

    view.messages.clear();
    read("", 0, 120);
    clock.advance(3050);
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Operation will timeout in 119 seconds",
                                                       "Operation will timeout in 118 seconds",
                                                       "Operation will timeout in 117 seconds"}));
    // Shown again, the window shows its own wait's time left at once.
    frm.cancel();
    write("y", 0, 30);
    clock.advance(900); // shown at the next second
    EXPECT_EQ(timeMessage(), "Operation will timeout in 29 seconds");
    frm.cancel();
}

TEST_F(PlanFrmTest, TimeoutNowAfterAPartialWrite) {
    driver.takeBytes(3);
    driver.busyFor(kForever);
    write("abcdef", 0, 120);
    clock.advance(1050);
    ASSERT_TRUE(window.isVisible());
    QTest::mouseClick(window.TimeoutNow, Qt::LeftButton);
    clock.advance(0);
    EXPECT_EQ(writeResults, std::vector<int16_t>{PlanFrm::kTimeout});
    EXPECT_EQ(driver.written(), "abc");
    // The caller learns what went, so that a new try sends only the rest.
    EXPECT_EQ(writeTaken, std::vector<size_t>{3});
    EXPECT_FALSE(window.isVisible());
}

TEST_F(PlanFrmTest, WaitLongerRestartsTheCount) {
    driver.busyFor(kForever);
    write("x", 0, 5);
    clock.advance(4500); // refreshed at seconds 1 and 3
    EXPECT_EQ(timeMessage(), "Operation will timeout in 2 seconds");
    QTest::mouseClick(window.WaitLonger, Qt::LeftButton); // start = second 4
    clock.advance(500);
    EXPECT_EQ(timeMessage(), "Operation will timeout in 4 seconds");
    clock.advance(4000); // second 9: 5 s since the restart, not more
    EXPECT_TRUE(writeResults.empty());
    EXPECT_EQ(timeMessage(), "Operation will timeout in 0 seconds");
    clock.advance(1000); // more than 5 s since
    EXPECT_EQ(writeResults, std::vector<int16_t>{PlanFrm::kTimeout});
}

TEST_F(PlanFrmTest, ProgressClosesTheWindowAndTheWriteGoesOn) {
    driver.busyFor(1500);
    driver.takeBytes(2);
    driver.busyFor(400);
    write("abcd", 0, 120);
    clock.advance(1000);
    EXPECT_TRUE(window.isVisible());
    clock.advance(500); // the driver takes 2: the window closes
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(view.closed, 1);
    clock.advance(500); // within the same second: no window, then the rest
    EXPECT_EQ(writeResults, std::vector<int16_t>{2});
    EXPECT_EQ(driver.written(), "abcd");
    EXPECT_EQ(view.shown, 1);
}

// A write with several tries goes on after a failed try, after the pause,
// with the text the driver has not taken; it fails with the last try's code.
TEST_F(PlanFrmTest, TriesGoOnWithTheTextNotTaken) {
    struct Case {
        const char* what;
        std::vector<int16_t> takes; // counts the driver returns, in order
        int16_t result;
        std::string written;
        size_t taken;
    };
    const Case cases[] = {
        {"a failed try, then the rest", {2, -7, 3}, 3, "hello", 5},
        {"every try failed", {-7, 1, -9}, -9, "h", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlanDriverDouble d;
        PlanFrm f(d, clock, &view);
        d.answerWrites(c.takes);
        std::optional<int16_t> result;
        size_t taken = 99;
        f.PL_WriteBlock(1, "hello", 20, 120,
                        [&](int16_t r, size_t t) {
                            result = r;
                            taken = t;
                        },
                        {2, 100});
        EXPECT_FALSE(result.has_value());
        clock.advance(99);
        EXPECT_FALSE(result.has_value());
        clock.advance(1); // the second try, after the pause
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(d.written(), c.written);
        EXPECT_EQ(taken, c.taken);
    }
}

// The tries of one write are one wait: the window shows once, stays up over
// the pauses between tries and counts down to the end of the last try.
TEST_F(PlanFrmTest, TheWindowStaysUpOverTheTriesOfAWrite) {
    driver.busyFor(kForever);
    // Each try lasts 3 s (more than its long window of 2 s); the third ends
    // 9 s after the start.
    frm.PL_WriteBlock(7, "x", 0, 2, [this](int16_t r, size_t) { writeResults.push_back(r); },
                      {3, 100});
    clock.advance(999);
    EXPECT_EQ(view.shown, 0);
    clock.advance(1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(timeMessage(), "Operation will timeout in 7 seconds");
    clock.advance(7'999);
    EXPECT_TRUE(writeResults.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(view.shown, 1);
    EXPECT_EQ(view.closed, 0);
    clock.advance(1);
    EXPECT_EQ(writeResults, std::vector<int16_t>{PlanFrm::kTimeout});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Operation will timeout in 7 seconds",
                                                       "Operation will timeout in 5 seconds",
                                                       "Operation will timeout in 3 seconds",
                                                       "Operation will timeout in 1 seconds"}));
}

TEST_F(PlanFrmTest, ClosingTheWindowOtherwiseLeavesTheWaitRunning) {
    driver.busyFor(kForever);
    write("x", 0, 120);
    clock.advance(1050);
    window.close();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(frm.busy());
    frm.cancel();
}

TEST_F(PlanFrmTest, CommandReplies) {
    struct Case {
        const char* what;
        std::string buf;                // given in
        std::vector<std::string> reads; // what the driver hands out, in order
        std::string Cmd;
        std::vector<std::string> Data;
        std::string left;
    };
    const std::string m(1, kMark);
    const Case cases[] = {
        {"a line alone", "", {"OK\n"}, "OK", {""}, ""},
        {"a line and data", "", {"OK" + m + "data\n"}, "OK", {"data"}, ""},
        {"marks inside the data stay", "", {"A" + m + "B" + m + "C\n"}, "A", {"B" + m + "C"}, ""},
        {"split anywhere", "", {"O", "K" + m, "da", "ta\nre"}, "OK", {"data"}, "re"},
        {"split at the mark", "", {"OK", m + "d", "\n"}, "OK", {"d"}, ""},
        {"the rest after the delimiter is kept",
         "",
         {"OK\nX" + m + "Y\n"},
         "OK",
         {""},
         "X" + m + "Y\n"},
        {"a reply already in buf needs no read", "A" + m + "B\nC", {}, "A", {"B"}, "C"},
        {"buf then the driver", "PA", {"RT\n"}, "PART", {""}, ""},
        {"an empty reply", "", {"\n"}, "", {""}, ""},
        {"an empty data part", "", {"OK" + m + "\n"}, "OK", {""}, ""},
    };
    for (const Case& c : cases) {
        PlanDriverDouble d;
        d.setClock(&clock);
        PlanFrm f(d, clock, &view);
        for (const std::string& r : c.reads)
            d.queueRead(r);
        std::optional<PlanReply> reply;
        f.PLS_GetCmd(1, c.buf, "\n", 20, 120, [&](const PlanReply& r) { reply = r; });
        clock.advance(0);
        ASSERT_TRUE(reply.has_value()) << c.what;
        EXPECT_GE(reply->result, 0) << c.what;
        EXPECT_EQ(reply->Cmd, c.Cmd) << c.what;
        EXPECT_EQ(reply->Data, c.Data) << c.what;
        EXPECT_EQ(reply->buf, c.left) << c.what;
        EXPECT_EQ(d.readCalls(), static_cast<int>(c.reads.size())) << c.what;
    }
}

TEST_F(PlanFrmTest, RepliesThatGoWrong) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        int16_t error; // read after the pieces, 0 for none
        std::string delim;
        int16_t result;
        std::string Cmd;
    };
    const Case cases[] = {
        {"a driver error after part of the reply", {"PAR"}, -9, "\n", -9, "PAR"},
        {"no delimiter ever",
         {"NO END", " IN SIGHT"},
         0,
         "\n",
         PlanFrm::kTimeout,
         "NO END IN SIGHT"},
        {"an empty delimiter never matches", {"A\n"}, 0, "", PlanFrm::kTimeout, "A\n"},
    };
    for (const Case& c : cases) {
        PlanDriverDouble d;
        d.setClock(&clock);
        PlanFrm f(d, clock, &view);
        for (const std::string& r : c.reads)
            d.queueRead(r, 100);
        if (c.error)
            d.queueReadError(c.error, 100);
        std::optional<PlanReply> reply;
        f.PLS_GetCmd(1, "", c.delim, 0, 2, [&](const PlanReply& r) { reply = r; });
        clock.advance(10000);
        ASSERT_TRUE(reply.has_value()) << c.what;
        EXPECT_EQ(reply->result, c.result) << c.what;
        EXPECT_EQ(reply->Cmd, c.Cmd) << c.what;
        EXPECT_FALSE(window.isVisible()) << c.what;
    }
}

TEST_F(PlanFrmTest, AReadCountLargerThanTheBufferIsTheBuffer) {
    driver.queueRead("OK\n", 0, 4000); // claims 4000 bytes of a 2048-byte buffer
    read("", 20, 120);
    clock.advance(0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].result, PLAN_READ_SIZE);
    EXPECT_EQ(replies[0].Cmd, "OK");
    // The rest of the buffer, as zeros: nothing beyond it was read.
    EXPECT_EQ(replies[0].buf.size(), static_cast<size_t>(PLAN_READ_SIZE - 3));
    EXPECT_EQ(replies[0].buf.find_first_not_of('\0'), std::string::npos);
}

TEST_F(PlanFrmTest, ALongReplyComesInPiecesWithTheRestKept) {
    std::string data;
    for (int i = 0; i < 70000; ++i)
        data += static_cast<char>('a' + i % 26);
    driver.queueRead(driver.reply("DATA", data) + "NEXT");
    read("", 20, 120);
    clock.advance(0);
    ASSERT_EQ(replies.size(), 1u);
    const PlanReply& r = replies[0];
    EXPECT_EQ(r.Cmd, "DATA");
    ASSERT_EQ(r.Data.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_GT(r.Data[i].size(), PlanFrm::kPieceSize);
        EXPECT_LE(r.Data[i].size(), PlanFrm::kPieceSize + PLAN_READ_SIZE);
    }
    EXPECT_EQ(r.Data[0] + r.Data[1] + r.Data[2], data);
    EXPECT_EQ(r.buf, "NEXT");
    EXPECT_GE(r.result, 0);
}

TEST_F(PlanFrmTest, AReplyPastTheLimitEndsTheRead) {
    frm.setReplyLimit(10);
    driver.queueRead("0123456", 0);
    driver.queueRead("789ABC", 0);
    read("", 20, 120);
    clock.advance(0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].result, PlanFrm::kInvalidResponse);
    EXPECT_EQ(replies[0].Cmd, "0123456");
}

TEST_F(PlanFrmTest, ASecondWaitKeepsItsOwnStateAndIsQueued) {
    driver.busyFor(3000);
    driver.takeBytes(3);
    driver.busyFor(500);
    write("abc", 20, 120);
    clock.advance(1000);
    // Asked for while the write waits: a read, then a write with windows of
    // 0 that the driver keeps waiting for half a second: it would time out
    // if it counted from the first one's start.
    driver.queueRead(driver.reply("R1"));
    read("", 20, 120);
    write("def", 0, 0);
    EXPECT_EQ(frm.queued(), 2u);
    clock.advance(1000);
    EXPECT_EQ(driver.readCalls(), 0);
    EXPECT_TRUE(replies.empty());
    clock.advance(1000); // the first write is taken at second 3, the read follows
    EXPECT_EQ(writeResults, std::vector<int16_t>{3});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Cmd, "R1");
    EXPECT_TRUE(frm.busy());
    clock.advance(500);
    EXPECT_EQ(writeResults, (std::vector<int16_t>{3, 3}));
    EXPECT_EQ(driver.written(), "abcdef");
    EXPECT_FALSE(frm.busy());
    EXPECT_EQ(view.shown, 0);
}

TEST_F(PlanFrmTest, AWaitStartedFromACallbackRunsAfterTheQueue) {
    driver.busyFor(100);
    std::vector<std::string> order;
    frm.PL_WriteBlock(1, "a", 20, 120, [&](int16_t, size_t) {
        order.push_back("a");
        frm.PL_WriteBlock(1, "c", 20, 120, [&](int16_t, size_t) { order.push_back("c"); });
    });
    frm.PL_WriteBlock(1, "b", 20, 120, [&](int16_t, size_t) { order.push_back("b"); });
    clock.advance(200);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(driver.written(), "abc");
}

TEST_F(PlanFrmTest, CancelEndsTheWaitAndClosesTheWindow) {
    driver.busyFor(kForever);
    write("abc", 0, 120);
    read("", 0, 120);
    clock.advance(1050);
    ASSERT_TRUE(window.isVisible());
    const int calls = driver.writeCalls();
    frm.cancel();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(frm.busy());
    EXPECT_EQ(frm.queued(), 0u);
    clock.advance(200000);
    EXPECT_EQ(driver.writeCalls(), calls);
    EXPECT_EQ(driver.readCalls(), 0);
    EXPECT_TRUE(writeResults.empty());
    EXPECT_TRUE(replies.empty());
}

// On the real clock: while a write waits for a busy driver, the event loop
// runs the program's other timers.
TEST(PlanFrmRealClock, AWaitLeavesTheEventLoopRunning) {
    zeltest::TestClock clock(zeltest::TestClock::kReal);
    PlanDriverDouble driver;
    driver.setClock(&clock.clock());
    driver.busyFor(300);
    PlanFrm frm(driver, clock.clock());
    std::optional<int16_t> result;
    bool otherTimer = false;
    QTimer::singleShot(50, [&] { otherTimer = true; });
    frm.PL_WriteBlock(1, "abc", 20, 120, [&](int16_t r, size_t) { result = r; });
    EXPECT_FALSE(result.has_value());
    for (int i = 0; i < 200 && !result; ++i)
        clock.advance(10);
    EXPECT_TRUE(otherTimer);
    EXPECT_EQ(result, std::optional<int16_t>(3));
}
