// The production notifier must never wait for the user: it is called while
// host bytes are being received.
#include "platform/notify/Notifier.h"
#include "testsupport/ManualClock.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(QtNotifier, ShowsANonModalPlainTextBoxAndWritesStandardError) {
    zel::notify::QtNotifier n("zelcltslave");
    testing::internal::CaptureStderr();
    n.show("Printer <b>attic</b> is not there.");
    std::string err = testing::internal::GetCapturedStderr();
    // The offscreen platform may add remarks of its own after the line.
    EXPECT_EQ(err.rfind("zelcltslave: Printer <b>attic</b> is not there.\n", 0), 0u) << err;

    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_TRUE(box) << "the call returned with the box still open";
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "Printer <b>attic</b> is not there.");
    box->close();
}

TEST(QtNotifier, TheLibraryNamesTheLineAndMayCaptionTheBox) {
    zel::notify::QtNotifier n("zelcltrental", "zelcltrental");
    testing::internal::CaptureStderr();
    n.show("no printer");
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("zelcltrental: no printer\n", 0), 0u);
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "zelcltrental");
    box->close();
}

std::vector<QMessageBox*> openBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            boxes.push_back(b);
    return boxes;
}

// A host that keeps sending jobs to a missing printer: one box, counting
// the notices that came while it was open and saying where they are (on
// standard error, where each is written; not the session log, which has
// them only while logging is on, and never a capture window's); once the
// user has closed it, the next notice opens a box of its own.
TEST(QtNotifier, OneBoxAtATimeCountsTheNoticesThatFollow) {
    zeltest::ManualClock clock;
    zel::notify::QtNotifier n("zelcltslave", {}, &clock);
    testing::internal::CaptureStderr();
    n.show("first failure");
    n.show("second failure");
    n.show("third failure");
    clock.advance(zel::notify::QtNotifier::kCountUpdateMs);
    std::string err = testing::internal::GetCapturedStderr();
    // Each is written where the box says the ones it counts are.
    EXPECT_NE(err.find("zelcltslave: second failure\n"), std::string::npos) << err;
    EXPECT_NE(err.find("zelcltslave: third failure\n"), std::string::npos) << err;

    auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "first failure");
    EXPECT_EQ(boxes[0]->informativeText(),
              "2 more notices came while this one was open; they are on standard error.");
    boxes[0]->close();
    QApplication::processEvents(); // the closed box is deleted later

    testing::internal::CaptureStderr();
    n.show("fourth failure");
    testing::internal::GetCapturedStderr();
    boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "fourth failure");
    EXPECT_EQ(boxes[0]->informativeText(), "");
    testing::internal::CaptureStderr();
    n.show("fifth failure");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes[0]->informativeText(),
              "1 more notice came while this one was open; it is on standard error.");
    boxes[0]->close();
}

// A host that sends thousands of notices in one read: each is on standard
// error at once, but the box lays its count out again at most once per
// tick of the clock, not once per notice.
TEST(QtNotifier, AFloodOfNoticesLaysTheCountOutOncePerTick) {
    zeltest::ManualClock clock;
    zel::notify::QtNotifier n("zelclexcel", {}, &clock);
    const int tick = zel::notify::QtNotifier::kCountUpdateMs;
    testing::internal::CaptureStderr();
    n.show("first");
    for (int i = 0; i < 1000; ++i)
        n.show("again");
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("zelclexcel: again\n"); at != std::string::npos;
         at = err.find("zelclexcel: again\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1000u);

    auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    auto count = [&] { return boxes[0]->informativeText().toStdString(); };
    // The first count is shown at once; the rest wait for the tick.
    EXPECT_EQ(count(), "1 more notice came while this one was open; it is on standard error.");
    clock.advance(tick - 1);
    EXPECT_EQ(count(), "1 more notice came while this one was open; it is on standard error.");
    clock.advance(1);
    EXPECT_EQ(count(),
              "1000 more notices came while this one was open; they are on standard error.");
    testing::internal::CaptureStderr();
    n.show("late");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(),
              "1000 more notices came while this one was open; they are on standard error.");
    clock.advance(tick);
    EXPECT_EQ(count(),
              "1001 more notices came while this one was open; they are on standard error.");
    boxes[0]->close();
}

// Host text with the sequences a terminal acts on: what reaches standard
// error and the box holds no control byte, C0 or C1, but the line's end.
TEST(QtNotifier, NoControlByteReachesStandardErrorOrTheBox) {
    zel::notify::QtNotifier n("zelclexcel");
    testing::internal::CaptureStderr();
    n.show("The file C:\\a\x1b[2J\x1b]0;title from host\a\xc2\x9b\r\nFAKE LINE\rb.xlsx "
           "cannot be opened.");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = err.substr(0, err.find('\n') + 1);
    EXPECT_EQ(line, "zelclexcel: The file C:\\a<27>[2J<27>]0;title from host<7><155><13><10>"
                    "FAKE LINE<13>b.xlsx cannot be opened.\n");
    auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0]->text();
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    })) << text.toStdString();
    EXPECT_EQ(text.toStdString(), line.substr(12, line.size() - 13));
    boxes[0]->close();
}

} // namespace
