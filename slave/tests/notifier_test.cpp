// The production notifier must never wait for the user: it is called while
// host bytes are being received.
#include "SlaveServices.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

TEST(QtNotifier, ShowsANonModalPlainTextBoxAndWritesStandardError) {
    slave::QtNotifier n;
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

} // namespace
