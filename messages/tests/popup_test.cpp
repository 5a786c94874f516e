// The message pop-ups on a manual clock, a recording tone and a work area
// the test sets. Offscreen windows are all "active", so showing without
// activation is checked through the window's attribute and flags.
#include "messages/PopupPlacement.h"
#include "messages/tests/MsgTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using msgtest::Desk;
using msgtest::Tone;
using zel::msg::frmInstantMsg;
using zel::msg::frmMsg;

namespace {

// ---------------------------------------------------------------- placement

struct PlacementCase {
    const char* name;
    std::optional<QRect> workArea;
    QPoint expected;
};

// A 1920 x 1080 screen and the message pop-up's client area (4710 x 1380
// twips: 314 x 92 pixels). Across: 1920 - 314 - 100/15 = 1599.3; down:
// height - 92 - 405/15 = height - 119.
TEST(PopupPlacement, CornerOfTheWorkAreaBySize) {
    const PlacementCase cases[] = {
        {"no panel", QRect(0, 0, 1920, 1080), {1599, 961}},
        {"panel below", QRect(0, 0, 1920, 1040), {1599, 921}},
        // From the work area's size, not its edges: a panel above or at the
        // left moves the pop-up up or left by the panel's size.
        {"panel above", QRect(0, 40, 1920, 1040), {1599, 921}},
        {"panel at the left", QRect(64, 0, 1856, 1080), {1535, 961}},
        {"no work area: the screen", std::nullopt, {1599, 961}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::msg::cornerPosition(c.workArea, QSize(1920, 1080), QSize(314, 92)),
                  c.expected)
            << c.name;
    }
}

class Popups : public testing::Test {
protected:
    Desk desk;
    std::unique_ptr<frmMsg> msg = std::make_unique<frmMsg>(desk.services());
    zel::ZelPtr<zeltest::RecordingParent> parent = zel::makeObject<zeltest::RecordingParent>();
};

TEST_F(Popups, LoadingMakesItTopmostAndPlacedButNotShown) {
    EXPECT_FALSE(msg->isVisible());
    EXPECT_TRUE(msg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(msg->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(msg->windowTitle(), "Messages");
    EXPECT_EQ(msg->size(), QSize(314, 92));
    EXPECT_EQ(msg->pos(), QPoint(1599, 921));
    frmInstantMsg instant(desk.services());
    EXPECT_EQ(instant.windowTitle(), "Instant Message");
    EXPECT_EQ(instant.size(), QSize(315, 94));
    EXPECT_FALSE(instant.isVisible());
}

TEST_F(Popups, NewestFirstRepeatsIgnoredFieldsAsGiven) {
    msg->AddMessage("17|10:15|JOE|Hi");
    msg->AddMessage("18|10:16|ANN");           // no text: its cell stays empty
    msg->AddMessage("17|11:00|BOB|again");     // listed already: nothing changes
    msg->AddMessage("19|10:17|SUE|a|b|extra"); // "|" splits the text
    msg->AddMessage("");                       // no field 0: no row
    ASSERT_EQ(msg->rowCount(), 3);
    using Cells = std::vector<std::string>;
    EXPECT_EQ(msgtest::rowTexts(*msg, 0), (Cells{"10:17", "SUE", "a"}));
    EXPECT_EQ(msgtest::rowTexts(*msg, 1), (Cells{"10:16", "ANN", ""}));
    EXPECT_EQ(msgtest::rowTexts(*msg, 2), (Cells{"10:15", "JOE", "Hi"}));
    EXPECT_EQ(msg->messageId(2), "17");
}

TEST_F(Popups, HostTextIsWindows1252AndPlain) {
    msg->AddMessage("1|09:00|Jos\xe9|<b>Price</b> \x80 5");
    EXPECT_EQ(msg->lvMsg().topLevelItem(0)->text(1), QString::fromUtf8("José"));
    EXPECT_EQ(msg->lvMsg().topLevelItem(0)->text(2), QString::fromUtf8("<b>Price</b> € 5"));
}

TEST_F(Popups, ARepeatedIdNeitherMovesNorSounds) {
    msg->AddMessage("17|10:15|JOE|Hi");
    ASSERT_EQ(desk.tones.size(), 1u);
    msg->move(10, 10); // the user moved it
    desk.seconds(3);
    msg->AddMessage("17|10:15|JOE|Hi");
    EXPECT_EQ(msg->pos(), QPoint(10, 10));
    EXPECT_EQ(desk.tones.size(), 1u);
    msg->AddMessage("18|10:16|JOE|Back to the corner");
    EXPECT_EQ(msg->pos(), QPoint(1599, 921));
}

TEST_F(Popups, OneToneForTwoMessagesASecondApartAnotherAfterTwoSeconds) {
    msg->AddMessage("1|a|b|c");
    desk.seconds(1);
    msg->AddMessage("2|a|b|c");
    EXPECT_EQ(desk.tones, (std::vector<Tone>{{700, 250}}));
    desk.seconds(1.5); // 2.5 s after the first
    msg->AddMessage("3|a|b|c");
    EXPECT_EQ(desk.tones, (std::vector<Tone>{{700, 250}, {700, 250}}));
}

TEST_F(Popups, ShownOnTopAndHiddenWithoutTheTopmostState) {
    msg->AddMessage("1|a|b|c");
    EXPECT_TRUE(msg->isVisible());
    EXPECT_TRUE(msg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    msg->HideWindow();
    EXPECT_FALSE(msg->isVisible());
    EXPECT_FALSE(msg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    msg->showMinimized();
    msg->AddMessage("2|a|b|c"); // shown again in the normal state, on top
    EXPECT_TRUE(msg->isVisible());
    EXPECT_FALSE(msg->isMinimized());
    EXPECT_TRUE(msg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(msg->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(Popups, RemovingTheLastRowHidesRemovingAnUnknownIdShowsAgain) {
    msg->AddMessage("1|a|b|c");
    msg->AddMessage("2|a|b|c");
    msg->RemoveMessage("1");
    EXPECT_EQ(msg->rowCount(), 1);
    msg->HideWindow();
    msg->move(5, 5);
    msg->RemoveMessage("99");
    EXPECT_TRUE(msg->isVisible());
    EXPECT_EQ(msg->pos(), QPoint(1599, 921));
    msg->RemoveMessage("2");
    EXPECT_EQ(msg->rowCount(), 0);
    EXPECT_FALSE(msg->isVisible());
    EXPECT_TRUE(msg->isEnabled());
    EXPECT_EQ(desk.tones.size(), 1u) << "a removal sounds no tone";
}

TEST_F(Popups, HiddenIsNotClosedClearIs) {
    msg->AddMessage("1|a|b|c");
    msg->HideWindow();
    msg->AddMessage("2|a|b|c");
    EXPECT_EQ(msg->rowCount(), 2);
    msg->MsgClear();
    EXPECT_FALSE(msg->isVisible());
    EXPECT_EQ(msg->rowCount(), 0);
    msg->AddMessage("1|a|b|c"); // an id cleared away may come again
    EXPECT_EQ(msg->rowCount(), 1);
}

TEST_F(Popups, DoubleClickMarksTheSelectedMessageRead) {
    msg->setClientParent(parent.get());
    msg->AddMessage("17|10:15|JOE|Hi");
    msg->lvMsg().clearSelection();
    msg->lvMsg_DblClick(); // nothing selected: nothing sent
    EXPECT_TRUE(parent->commands.empty());
    msgtest::doubleClickFirstRow(*msg);
    EXPECT_EQ(parent->commands, std::vector<std::string>{"MSG MR 17"});
}

TEST_F(Popups, ClosedByTheUserIsFinished) {
    msg->AddMessage("1|a|b|c");
    frmMsg* w = msg.release(); // the event loop deletes it now
    QPointer<frmMsg> watch(w);
    w->close();
    EXPECT_TRUE(w->closedByUser());
    EXPECT_FALSE(w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(Popups, RowsAreBoundedTheOldestGo) {
    for (int i = 0; i <= frmMsg::kMaxRows; ++i)
        msg->AddMessage(std::to_string(i) + "|t|s|m");
    EXPECT_EQ(msg->rowCount(), frmMsg::kMaxRows);
    EXPECT_EQ(msg->messageId(0), std::to_string(frmMsg::kMaxRows));
    EXPECT_EQ(msg->messageId(frmMsg::kMaxRows - 1), "1");
    msg->AddMessage("0|t|s|m"); // its row went, so it is new again
    EXPECT_EQ(msg->messageId(0), "0");
}

// ------------------------------------------------------- instant messages

TEST_F(Popups, InstantMessagesAppendUnderTheirHeading) {
    frmInstantMsg w(desk.services());
    w.AddMessage("|10:15:32| JOE|Call me");
    EXPECT_EQ(w.text(), "\r\n----> 10:15:32  JOE <-----\r\nCall me");
    desk.seconds(1);
    w.AddMessage("|10:15:33|ANN|Lunch|ignored");
    EXPECT_EQ(w.text(), "\r\n----> 10:15:32  JOE <-----\r\nCall me"
                        "\r\n----> 10:15:33 ANN <-----\r\nLunch");
    EXPECT_EQ(w.lvMsg().toPlainText(),
              "\n----> 10:15:32  JOE <-----\nCall me\n----> 10:15:33 ANN <-----\nLunch");
    EXPECT_EQ(w.lvMsg().textCursor().position(), w.lvMsg().toPlainText().size());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(desk.tones.size(), 1u);
}

TEST_F(Popups, InstantMessageWithoutItsTextStillShowsAndSounds) {
    frmInstantMsg w(desk.services());
    w.AddMessage("|10:15:32|JOE");
    EXPECT_EQ(w.text(), "");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(desk.tones.size(), 1u);
    w.MsgClear();
    EXPECT_FALSE(w.isVisible());
}

// The text is bounded, and so is the box's memory: a read-only box keeps
// no undo history of the lines that came and went.
TEST_F(Popups, InstantTextIsBoundedTheOldestLinesGo) {
    frmInstantMsg w(desk.services());
    const std::string line(10000, 'x');
    for (int i = 0; i < frmInstantMsg::kMaxText / 10000 + 10; ++i)
        w.AddMessage("|t|s|" + std::to_string(i) + line);
    EXPECT_LE(w.text().size(), frmInstantMsg::kMaxText);
    EXPECT_TRUE(w.text().startsWith("\r\n"));
    EXPECT_TRUE(w.text().endsWith(QString::fromStdString(line)));
    const QTextDocument& box = *w.lvMsg().document();
    EXPECT_EQ(box.availableUndoSteps(), 0);
    w.MsgClear();
    w.AddMessage("|t|s|after clearing");
    EXPECT_EQ(box.availableUndoSteps(), 0);
}

// The box changes at its two ends only: past the bound its oldest lines go
// from its start and the message is appended at its end. The box lays out
// what changed, so no change may cover more than the new message (laying
// the whole text out again is what made long messages hold the window).
TEST_F(Popups, InstantTextPastItsBoundChangesTheBoxAtItsEndsOnly) {
    frmInstantMsg w(desk.services());
    std::string words;
    while (words.size() < 60000)
        words += "word " + std::to_string(words.size()) + " ";
    for (int i = 0; i < 4; ++i)
        w.AddMessage("|t|s|" + std::to_string(i) + words);
    ASSERT_LT(w.text().size(), frmInstantMsg::kMaxText);
    struct Change {
        int from, removed, added;
    };
    std::vector<Change> changes;
    QTextDocument& box = *w.lvMsg().document();
    QObject::connect(&box, &QTextDocument::contentsChange, [&](int from, int removed, int added) {
        changes.push_back({from, removed, added});
    });
    const int length = box.characterCount();
    w.AddMessage("|t|s|4" + words);
    ASSERT_TRUE(w.text().startsWith("\r\n----> t s <-----\r\n1word"));
    const int message = static_cast<int>(
        (QStringLiteral("\n----> t s <-----\n4") + QString::fromStdString(words)).size());
    int added = 0, removed = 0;
    for (const Change& c : changes) {
        EXPECT_LE(c.added, message);
        EXPECT_TRUE(c.from == 0 || c.from == length - 1 - removed) << c.from;
        added += c.added;
        removed += c.removed;
    }
    EXPECT_EQ(added, message);
    EXPECT_EQ(removed, length - box.characterCount() + message);
}

// What the user copies from the box: all of its text.
QString copiedText(frmInstantMsg& w) {
    w.lvMsg().selectAll();
    w.lvMsg().copy();
    return QGuiApplication::clipboard()->text();
}

// The bounded text as the box shows it: CR LF, a CR alone and an LF alone
// each a line break.
QString asShown(const QString& text) {
    return QString(text).replace("\r\n", "\n").replace('\r', '\n');
}

TEST_F(Popups, InstantBoxShowsTheBoundedText) {
    frmInstantMsg w(desk.services());
    for (size_t size : {10u, 100000u, 200000u, 10u, 300000u, 5u, 70000u}) {
        w.AddMessage("|t|s|" + std::string(size, 'x'));
        EXPECT_LE(w.text().size(), frmInstantMsg::kMaxText) << size;
        EXPECT_EQ(copiedText(w), asShown(w.text())) << size;
    }
    // Lines broken by a CR or an LF alone go from the box's start as whole
    // lines too.
    std::string lines;
    while (lines.size() < 90000)
        lines += "word\rline\nend ";
    for (int i = 0; i < 5; ++i) {
        w.AddMessage("|t|s|" + std::to_string(i) + lines);
        EXPECT_EQ(copiedText(w), asShown(w.text())) << i;
    }
}

// Bands of pixel rows that hold text (dark on the box's light ground).
int inkLines(const QImage& image) {
    int lines = 0;
    bool previous = false;
    for (int y = 0; y < image.height(); ++y) {
        bool row = false;
        for (int x = 0; x < image.width() && !row; ++x)
            row = qGray(image.pixel(x, y)) < 128;
        lines += row && !previous ? 1 : 0;
        previous = row;
    }
    return lines;
}

// The longest stretch of a text with no place where a line may wrap.
qsizetype longestWithoutAWrap(const QString& text) {
    QTextBoundaryFinder places(QTextBoundaryFinder::Line, text);
    qsizetype last = 0, longest = 0;
    while (places.toNextBoundary() != -1) {
        longest = std::max(longest, places.position() - last);
        last = places.position();
    }
    return longest;
}

// A message is shown whole within the box's width whatever its words: a
// word wider than the box wraps inside it, however long, and nothing lies
// past the right edge. The box, scrolled to the newest message, is full of
// its lines; what the user copies is the message as it came. A line is
// laid out by looking ahead to the next place where it may wrap: in the
// box no such stretch is longer than a wide window's line, so a message
// of one long word costs what a message of words does (bench/instantmsg).
// Words of ordinary length are never cut at a line's end.
TEST_F(Popups, InstantMessageOfOneLongWordWrapsInsideTheBox) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string words;
    while (words.size() < 5000)
        words += "word" + std::to_string(words.size()) + " ";
    const Case cases[] = {
        {"a word somewhat wider than the box", std::string(120, 'x')},
        {"a word of 5000 letters", std::string(5000, 'x')},
        {"a word of 61440 letters", std::string(61440, 'x')},
        {"5000 letters of words", words},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmInstantMsg w(desk.services());
        w.AddMessage("|10:15:32|JOE|" + c.text);
        ASSERT_TRUE(w.isVisible());
        QPlainTextEdit& box = w.lvMsg();
        EXPECT_EQ(box.horizontalScrollBar()->maximum(), 0);
        const QImage shown = box.viewport()->grab().toImage();
        EXPECT_GE(inkLines(shown), 3) << "the box shows lines of the message";
        EXPECT_EQ(copiedText(w),
                  QStringLiteral("\n----> 10:15:32 JOE <-----\n") + QString::fromStdString(c.text));
        EXPECT_LE(longestWithoutAWrap(box.toPlainText()), 300);
        if (c.text == words) {
            const QTextBlock message = box.document()->lastBlock();
            for (int i = 0; i + 1 < message.layout()->lineCount(); ++i) {
                const QTextLine line = message.layout()->lineAt(i);
                EXPECT_EQ(message.text().at(line.textStart() + line.textLength() - 1), u' ') << i;
            }
        }
    }
}

} // namespace
