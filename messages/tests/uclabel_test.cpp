// The line viewer: how many rows fit, which rows it asks for, and that it
// asks for nothing while stopped.
#include "messages/tests/MsgTestSupport.h"
#include "messages/ucLabel.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace zel::msg;

namespace {

// A viewer whose host answers "row N" for rows up to count and records
// every row asked for.
struct Viewer {
    explicit Viewer(int16_t count = 100) : rows(count) {
        // An even line height makes half a line a whole number of pixels.
        QFont f = label.viewPort().font();
        for (int px = 10; px < 30; ++px) {
            f.setPixelSize(px);
            label.viewPort().setFont(f);
            if (label.lineHeight() % 2 == 0)
                break;
        }
        label.resize(300, 200);
        label.show();
        label.onNumRows = [this](int16_t& n) { n = rows; };
        label.onGetLine = [this](int16_t row, QString& text) {
            asked.push_back(row);
            if (row <= rows)
                text = QStringLiteral("row %1").arg(row);
            else
                text.clear();
        };
    }
    // Makes the viewport `lines` line heights high.
    void viewportLines(double lines) {
        const int hbar = label.height() - label.viewPort().height();
        label.resize(300, static_cast<int>(lines * label.lineHeight()) + hbar);
        ASSERT_EQ(label.viewPort().height(), static_cast<int>(lines * label.lineHeight()));
        ASSERT_EQ(label.viewportHeight(), label.viewPort().height());
    }
    ucLabel label;
    int16_t rows;
    std::vector<int> asked;
};

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int r = from; r <= to; ++r)
        out.push_back(r);
    return out;
}

} // namespace

TEST(ucLabel, RowsThatFitRoundHalfToEven) {
    struct Case {
        double lines;
        int rows;
    };
    for (const Case& c : {Case{10.5, 10}, Case{11.5, 12}, Case{10.4, 10}, Case{10.6, 11}}) {
        Viewer v;
        v.viewportLines(c.lines);
        EXPECT_EQ(v.label.MaxLinesOnScreen(), c.rows) << c.lines;
        v.asked.clear();
        v.label.StartDisplay();
        EXPECT_EQ(v.asked, range(1, c.rows)) << c.lines;
        EXPECT_EQ(static_cast<int>(v.label.shownRows().size()), c.rows) << c.lines;
    }
}

TEST(ucLabel, AsksForEveryRowThatFitsWhateverTheCount) {
    Viewer v(0);
    v.viewportLines(11);
    v.label.StartDisplay();
    EXPECT_EQ(v.asked, range(1, 11));
    EXPECT_EQ(v.label.shownRows().front(), QString());
}

TEST(ucLabel, ScrollingAsksFromTheNewTopRow) {
    Viewer v;
    v.viewportLines(10);
    v.label.StartDisplay();
    v.asked.clear();
    v.label.verticalBar().setValue(5);
    EXPECT_EQ(v.asked, range(5, 14));
    EXPECT_EQ(v.label.topRow(), 5);
    EXPECT_EQ(v.label.shownRows().front(), QStringLiteral("row 5"));
    // The last row can be put at the top.
    v.asked.clear();
    v.label.verticalBar().setValue(100);
    EXPECT_EQ(v.asked, range(100, 109));
    EXPECT_EQ(v.label.shownRows()[1], QString()); // row 101 does not exist
}

TEST(ucLabel, StoppedViewerAsksForNothing) {
    Viewer v;
    v.viewportLines(10);
    v.label.resize(300, 200); // not started: a resize asks nothing
    v.label.StartDisplay();
    v.label.ClearDisplay();
    v.asked.clear();
    v.label.verticalBar().setValue(5);
    v.label.RefreshDisplay();
    v.label.resize(300, 250);
    EXPECT_TRUE(v.asked.empty());
    EXPECT_TRUE(v.label.shownRows().empty());
    EXPECT_EQ(v.label.topRow(), 0);
}

TEST(ucLabel, HostThatSetsNoTextRepeatsThePreviousRow) {
    Viewer v;
    v.viewportLines(3);
    v.label.onGetLine = [](int16_t row, QString& text) {
        if (row == 1)
            text = QStringLiteral("first");
    };
    v.label.StartDisplay();
    EXPECT_EQ(v.label.shownRows(), std::vector<QString>(3, QStringLiteral("first")));
}

// The rows scroll as a text does: a click on them gives the viewer the
// keys, which move it by a row, by the rows wholly in view (10 of 10.5) or
// to either end; the wheel moves it by the desktop's lines per notch.
TEST(ucLabel, KeysAndTheWheelScrollTheRows) {
    Viewer v;
    v.viewportLines(10.5);
    v.label.StartDisplay();
    v.label.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v.label));
    QTest::mouseClick(&v.label.viewPort(), Qt::LeftButton);
    ASSERT_TRUE(v.label.hasFocus());
    const int notch = QApplication::wheelScrollLines();
    struct Step {
        const char* what;
        std::function<void()> act;
        int top;
    };
    const Step steps[] = {
        {"Page Down", [&] { QTest::keyClick(&v.label, Qt::Key_PageDown); }, 11},
        {"Down", [&] { QTest::keyClick(&v.label, Qt::Key_Down); }, 12},
        {"wheel down", [&] { msgtest::wheelOver(v.label.viewPort(), -120); }, 12 + notch},
        {"wheel up", [&] { msgtest::wheelOver(v.label.viewPort(), 120); }, 12},
        {"Up", [&] { QTest::keyClick(&v.label, Qt::Key_Up); }, 11},
        {"Page Up", [&] { QTest::keyClick(&v.label, Qt::Key_PageUp); }, 1},
        {"End", [&] { QTest::keyClick(&v.label, Qt::Key_End); }, 100},
        {"Page Down at the end", [&] { QTest::keyClick(&v.label, Qt::Key_PageDown); }, 100},
        {"Home", [&] { QTest::keyClick(&v.label, Qt::Key_Home); }, 1},
    };
    for (const Step& step : steps) {
        v.asked.clear();
        step.act();
        EXPECT_EQ(v.label.topRow(), step.top) << step.what;
        EXPECT_EQ(v.label.shownRows().front(), QStringLiteral("row %1").arg(step.top)) << step.what;
    }
}
