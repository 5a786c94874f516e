// The message browser: the commands record sequences and clicks send, the
// panes' geometry, the list's sort state, the message text fetched as the
// user scrolls, activation, and a grab of the three panes.
#include "messages/MListView.h"
#include "messages/frmMsgSum.h"
#include "messages/tests/MsgTestSupport.h"
#include "platform/colours/SystemColours.h"
#include "shared/ZelError.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zel::msg;

namespace {

using Commands = std::vector<std::string>;

struct Browser {
    msgtest::Desk desk;
    zel::ZelPtr<zeltest::RecordingParent> parent = zel::makeObject<zeltest::RecordingParent>();
    std::unique_ptr<frmMsg> popup;
    std::unique_ptr<frmMsgSum> w;

    Browser() {
        // Dates are read by the locale's rules.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        w = std::make_unique<frmMsgSum>([this] {
            if (!popup)
                popup = std::make_unique<frmMsg>(desk.services());
            return popup.get();
        });
        w->setClientParent(parent.get());
    }
    ~Browser() {
        w.reset();
        popup.reset();
    }
    Commands take() {
        Commands c = parent->commands;
        parent->commands.clear();
        return c;
    }
    std::string fit() const { return std::to_string(w->txtMsg().MaxLinesOnScreen()); }
    // A folder with a list of three messages, the newest (12) selected.
    void threeMessages() {
        for (const char* r : {"START", "11|1/1/2005|ann|hi|3", "12|1/3/2005|bob|yo|1",
                              "10|12/31/2004|cy|old|2", "END"})
            w->UpdateMessageList(r);
    }
    // A detail of count rows, rows 1 to n given: "r1", "r2", ...
    void detail(int count, int given) {
        std::string rec = "1|" + std::to_string(count) + "|1";
        for (int r = 1; r <= given; ++r)
            rec += "|r" + std::to_string(r);
        w->UpdateMessageDetail(rec);
    }
    // Rows from..to as a continuation record.
    void rows(int from, int to) {
        std::string rec = "1|100|" + std::to_string(from);
        for (int r = from; r <= to; ++r)
            rec += "|r" + std::to_string(r);
        w->UpdateMessageDetail(rec);
    }
    void scrollTo(int row) { w->txtMsg().verticalBar().setValue(row); }
    QString shown(size_t i) const { return w->txtMsg().shownRows().at(i); }
};

// One step of a record sequence: F folder record, L list record, D detail
// record, S ShowWindow, N click folder node n (1-based), M click message
// row n.
struct Step {
    char kind;
    std::string arg;
};

void run(Browser& b, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
        case 'F':
            b.w->UpdateMessageFolder(s.arg);
            break;
        case 'L':
            b.w->UpdateMessageList(s.arg);
            break;
        case 'D':
            b.w->UpdateMessageDetail(s.arg);
            break;
        case 'S':
            b.w->ShowWindow();
            break;
        case 'N':
            b.w->tvMsgFolder_NodeClick(b.w->tvMsgFolder().topLevelItem(std::stoi(s.arg) - 1));
            break;
        case 'M':
            b.w->lvMsg_ItemClick(b.w->lvMsg().topLevelItem(std::stoi(s.arg) - 1));
            break;
        default:
            FAIL() << s.kind;
        }
    }
}

QString cell(QTreeWidget& list, int row, int column) {
    return list.topLevelItem(row)->text(column);
}

} // namespace

TEST(MsgBrowser, RecordSequencesSendTheseCommands) {
    const std::vector<Step> folders = {
        {'F', "START"}, {'F', "Inbox|7"}, {'F', "Sent|9"}, {'F', "END"}};
    const std::vector<Step> messages = {{'L', "START"},
                                        {'L', "11|1/1/2005|ann|hi|3"},
                                        {'L', "12|1/3/2005|bob|yo|1"},
                                        {'L', "10|12/31/2004|cy|old|2"},
                                        {'L', "END"}};
    struct Case {
        const char* name;
        std::vector<std::vector<Step>> parts;
        Commands expected; // "#" stands for the rows that fit
    };
    const std::vector<Case> cases = {
        {"show with an empty tree asks for the folders each time",
         {{{'S', ""}, {'S', ""}}},
         {"MSG FLD", "MSG FLD"}},
        {"show with folders asks nothing", {folders, {{'S', ""}}}, {"MSG LST 7"}},
        {"the end of the folders selects the first", {folders}, {"MSG LST 7"}},
        {"the end of no folder sends nothing", {{{'F', "START"}, {'F', "END"}}}, {}},
        {"a folder click", {folders, {{'N', "2"}}}, {"MSG LST 7", "MSG LST 9"}},
        {"a folder listed twice is skipped, no empty node",
         {{{'F', "START"},
           {'F', "Inbox|7"},
           {'F', "Again|7"},
           {'F', "Sent|9"},
           {'F', "END"},
           {'N', "2"}}},
         {"MSG LST 7", "MSG LST 9"}},
        {"the end of a list asks for the newest message", {messages}, {"MSG DET 12"}},
        {"the end of an empty list sends nothing", {{{'L', "START"}, {'L', "END"}}}, {}},
        {"a message click asks for the rows that fit",
         {messages, {{'M', "3"}}},
         {"MSG DET 12", "MSG DET 10 1 #"}},
        {"a message listed twice is skipped, no empty row",
         {{{'L', "START"},
           {'L', "11|1/1/2005|a|b|1"},
           {'L', "11|1/2/2005|c|d|1"},
           {'L', "END"},
           {'M', "1"}}},
         {"MSG DET 11", "MSG DET 11 1 #"}},
        {"a detail without its rows fetches those that fit",
         {messages, {{'D', "1|3"}}},
         {"MSG DET 12", "MSG DET 12 1 #"}},
        {"a detail with its rows fetches nothing",
         {messages, {{'D', "1|3|1|a|b|c"}}},
         {"MSG DET 12"}},
        {"a detail answering the rows that fit, short of some, asks no more",
         {messages, {{'D', "1|40|1|a|b"}}},
         {"MSG DET 12"}},
        {"a detail whose flag is 0 has no rows to fetch",
         {messages, {{'D', "0|50"}}},
         {"MSG DET 12"}},
        // A host that answers every request with flag and count only.
        {"a detail without rows answers the request for them: asked once",
         {messages, {{'D', "1|3"}, {'D', "1|3"}, {'D', "1|3"}, {'D', "1|3"}, {'D', "1|3"}}},
         {"MSG DET 12", "MSG DET 12 1 #"}},
        {"a click's request answered without rows is not asked again",
         {messages, {{'M', "3"}, {'D', "1|3"}, {'D', "1|3"}, {'D', "1|3"}}},
         {"MSG DET 12", "MSG DET 10 1 #"}},
        {"a click on the same message asks again",
         {messages, {{'D', "1|3"}, {'D', "1|3"}, {'M', "1"}, {'D', "1|3"}, {'D', "1|3"}}},
         {"MSG DET 12", "MSG DET 12 1 #", "MSG DET 12 1 #"}},
    };
    for (const Case& c : cases) {
        Browser b;
        for (const auto& part : c.parts)
            run(b, part);
        Commands expected = c.expected;
        for (std::string& e : expected) {
            if (const size_t at = e.find('#'); at != std::string::npos)
                e.replace(at, 1, b.fit());
        }
        EXPECT_EQ(b.take(), expected) << c.name;
    }
}

TEST(MsgBrowser, FoldersAndMessagesAsListed) {
    Browser b;
    run(b, {{'F', "START"}, {'F', "Inbox|7"}, {'F', "Inbox again|7"}, {'F', "END"}});
    ASSERT_EQ(b.w->tvMsgFolder().topLevelItemCount(), 1);
    EXPECT_EQ(frmMsgSum::keyOf(*b.w->tvMsgFolder().topLevelItem(0)), "LST 7");
    EXPECT_EQ(b.w->tvMsgFolder().currentItem(), b.w->tvMsgFolder().topLevelItem(0));
    b.threeMessages();
    QTreeWidget& list = b.w->lvMsg();
    // Newest first, the newest selected.
    ASSERT_EQ(list.topLevelItemCount(), 3);
    EXPECT_EQ(cell(list, 0, 2), "bob");
    EXPECT_EQ(cell(list, 2, 2), "cy");
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
    // A new START empties the list and the viewer.
    b.detail(3, 3);
    b.w->UpdateMessageList("START");
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_FALSE(b.w->txtMsg().started());
}

TEST(MsgBrowser, ActionCodesGiveSortTextTooltipAndPicture) {
    struct Case {
        const char* code;
        const char* text;
        const char* tooltip;
    };
    const Case cases[] = {
        {"1", "3", "Please Return Call"},
        {"2", "4", "Will Call Again"},
        {"3", "1", "Urgent"},
        {"4", "6", "Info"},
        {"5", "5", "Returning your call"},
        {"6", "2", "Please Note"},
        {"7", "7", "Report"},
        // Unknown codes, also those that are no 16-bit number, keep the row.
        {"9", "8", "Unknown"},
        {"x", "8", "Unknown"},
        {"70000", "8", "Unknown"},
        {"", "8", "Unknown"},
    };
    for (const Case& c : cases) {
        Browser b;
        b.w->UpdateMessageList(std::string("13|1/4/2005|dee|what|") + c.code);
        QTreeWidget& list = b.w->lvMsg();
        ASSERT_EQ(list.topLevelItemCount(), 1) << c.code;
        QTreeWidgetItem* row = list.topLevelItem(0);
        EXPECT_EQ(row->text(0), c.text) << c.code;
        EXPECT_EQ(row->toolTip(0), c.tooltip) << c.code;
        EXPECT_FALSE(row->icon(0).isNull()) << c.code;
        EXPECT_EQ(row->text(1), "1/4/2005") << c.code;
        EXPECT_EQ(row->text(2), "dee") << c.code;
        EXPECT_EQ(row->text(3), "what") << c.code;
    }
    // A record without the code field keeps its fields too.
    Browser b;
    b.w->UpdateMessageList("14|1/5/2005|eve");
    EXPECT_EQ(b.w->lvMsg().topLevelItem(0)->toolTip(0), "Unknown");
    EXPECT_EQ(b.w->lvMsg().topLevelItem(0)->text(2), "eve");
}

TEST(MsgBrowser, SortStateCyclesAndOnlyTheSortedColumnHasAnArrow) {
    Browser b;
    b.threeMessages();
    QTreeWidget& list = b.w->lvMsg();
    auto arrows = [&] {
        std::vector<int> a; // per column: -1 none, else the order shown
        for (int c = 0; c < 4; ++c) {
            const QVariant v = list.headerItem()->data(c, Qt::UserRole);
            a.push_back(v.isValid() ? v.toInt() : -1);
        }
        return a;
    };
    auto froms = [&] {
        std::vector<QString> f;
        for (int r = 0; r < list.topLevelItemCount(); ++r)
            f.push_back(cell(list, r, 2));
        return f;
    };
    EXPECT_EQ(b.w->sortColumn(), 2);
    EXPECT_EQ(arrows(), (std::vector<int>{-1, 1, -1, -1}));
    struct Click {
        int state;
        std::vector<int> arrows;
        std::vector<QString> froms;
    };
    const Click clicks[] = {
        {2, {-1, -1, 1, -1}, {"cy", "bob", "ann"}},  // descending
        {1, {-1, -1, 0, -1}, {"ann", "bob", "cy"}},  // ascending
        {0, {-1, -1, -1, -1}, {"ann", "bob", "cy"}}, // unsorted: order kept
        {2, {-1, -1, 1, -1}, {"cy", "bob", "ann"}},
    };
    for (const Click& c : clicks) {
        b.w->lvMsg_ColumnClick(3);
        EXPECT_EQ(b.w->sortState(), c.state);
        EXPECT_EQ(arrows(), c.arrows) << c.state;
        EXPECT_EQ(froms(), c.froms) << c.state;
    }
    // A new list sorts by date, newest first; the arrow leaves "From".
    b.threeMessages();
    EXPECT_EQ(arrows(), (std::vector<int>{-1, 1, -1, -1}));
    EXPECT_EQ(froms(), (std::vector<QString>{"bob", "ann", "cy"}));
    // Ascending by action: urgent (3), please note (6), then unknown last.
    b.w->UpdateMessageList("START");
    for (const char* r : {"1|1/1/2005|unknown|s|9", "2|1/1/2005|note|s|6", "3|1/1/2005|urgent|s|3"})
        b.w->UpdateMessageList(r);
    b.w->lvMsg_ColumnClick(1);
    b.w->lvMsg_ColumnClick(1);
    EXPECT_EQ(froms(), (std::vector<QString>{"urgent", "note", "unknown"}));
}

TEST(MsgBrowser, ArrangeControlsGeometry) {
    struct Case {
        const char* name;
        bool attachments;
        int x, y;
        QRect tree, list, viewer, attachment, split1, split2;
    };
    // The window is 8265 twips wide; the tree is 5775 high from 120.
    const Case cases[] = {
        {"the designed splitters",
         true,
         1695,
         1575,
         {0, 120, 1695, 5775},
         {1735, 120, 6390, 1455},
         {1735, 1615, 6390, 3505},
         {1735, 5140, 6390, 615},
         {1695, 120, 40, 5775},
         {1735, 1575, 6390, 40}},
        {"too far left, no attachments",
         false,
         100,
         3000,
         {0, 120, 1500, 5775},
         {1540, 120, 6585, 2880},
         {1540, 3040, 6585, 2735},
         {},
         {1500, 120, 40, 5775},
         {1540, 3000, 6585, 40}},
        {"too far right",
         true,
         8000,
         1575,
         {0, 120, 6765, 5775},
         {6805, 120, 1320, 1455},
         {6805, 1615, 1320, 3505},
         {6805, 5140, 1320, 615},
         {6765, 120, 40, 5775},
         {6805, 1575, 1320, 40}},
        // The viewer would have a negative height: that step fails and the
        // rest stays where it was.
        {"too far down",
         true,
         1695,
         5800,
         {0, 120, 1695, 5775},
         {1735, 120, 6390, 5680},
         {1735, 5840, 6390, 3505},
         {1735, 5140, 6390, 615},
         {1695, 120, 40, 5775},
         {1735, 5800, 6390, 40}},
    };
    for (const Case& c : cases) {
        Browser b;
        ASSERT_EQ(b.w->frameGeometry().width(), 551);
        b.w->UpdateMessageAttachment("START");
        if (c.attachments)
            b.w->UpdateMessageAttachment("5|report.pdf|PDF");
        b.w->UpdateMessageAttachment("END");
        EXPECT_EQ(b.w->lvAttachment().isHidden(), !c.attachments) << c.name;
        b.w->ArrangeControls(c.x, c.y);
        EXPECT_EQ(b.w->twips(b.w->tvMsgFolder()), c.tree) << c.name;
        EXPECT_EQ(b.w->twips(b.w->lvMsg()), c.list) << c.name;
        EXPECT_EQ(b.w->twips(b.w->txtMsg()), c.viewer) << c.name;
        if (c.attachments) {
            EXPECT_EQ(b.w->twips(b.w->lvAttachment()), c.attachment) << c.name;
        }
        EXPECT_EQ(b.w->twips(b.w->imgSplitter(1)), c.split1) << c.name;
        EXPECT_EQ(b.w->twips(b.w->imgSplitter(2)), c.split2) << c.name;
    }
}

TEST(MsgBrowser, AttachmentRecordsFillTheList) {
    Browser b;
    for (const char* r : {"START", "5|report.pdf|PDF", "5|twice.pdf|PDF", "6|memo.txt|Text", "END"})
        b.w->UpdateMessageAttachment(r);
    QTreeWidget& att = b.w->lvAttachment();
    ASSERT_EQ(att.topLevelItemCount(), 2);
    EXPECT_EQ(frmMsgSum::keyOf(*att.topLevelItem(1)), "ATT 6");
    EXPECT_EQ(cell(att, 1, 1), "memo.txt");
    EXPECT_EQ(cell(att, 1, 2), "Text");
    // START hides it; END without rows leaves it hidden and the viewer
    // reaching down to where the tree ends.
    b.w->UpdateMessageAttachment("START");
    b.w->UpdateMessageAttachment("END");
    EXPECT_TRUE(att.isHidden());
    const QRect v = b.w->twips(b.w->txtMsg());
    EXPECT_EQ(v.y() + v.height(), 5775);
}

TEST(MsgBrowser, SplitterDragStopsTheBarAndClampsTheLayout) {
    struct Case {
        int i, moveX, moveY;
        int bar;            // the bar's left (1) or top (2) after the move
        int split1, split2; // the splitters' left and top after the drop
    };
    const Case cases[] = {
        {1, -5000, 0, 500, 1500, 1575}, // far left: bar at 500, splitter at 1500
        {1, 1000, 0, 2695, 2695, 1575}, {1, 9000, 0, 7765, 6765, 1575}, // far right
        {2, 0, 600, 2175, 1695, 2175},  {2, 0, -5000, 500, 1695, 500},
    };
    for (const Case& c : cases) {
        Browser b;
        b.w->imgSplitter_MouseDown(c.i);
        EXPECT_TRUE(b.w->picSplitter(c.i).isVisibleTo(b.w.get()));
        const QRect s = b.w->twips(b.w->imgSplitter(c.i));
        const QRect bar = b.w->twips(b.w->picSplitter(c.i));
        EXPECT_EQ(bar.size(), c.i == 1 ? QSize(20, s.height() - 20) : QSize(s.width() - 20, 20));
        b.w->imgSplitter_MouseMove(c.i, c.moveX, c.moveY);
        const QRect moved = b.w->twips(b.w->picSplitter(c.i));
        EXPECT_EQ(c.i == 1 ? moved.x() : moved.y(), c.bar) << c.i << " " << c.moveX << c.moveY;
        b.w->imgSplitter_MouseUp(c.i);
        EXPECT_FALSE(b.w->picSplitter(c.i).isVisibleTo(b.w.get()));
        EXPECT_EQ(b.w->twips(b.w->imgSplitter(1)).x(), c.split1);
        EXPECT_EQ(b.w->twips(b.w->imgSplitter(2)).y(), c.split2);
    }
}

TEST(MsgBrowser, SplitterFollowsTheMouse) {
    Browser b;
    QWidget& s = b.w->imgSplitter(1);
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, s.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&s, &e);
    };
    mouse(QEvent::MouseButtonPress, QPoint(1, 10), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(61, 10), Qt::LeftButton); // 60 px = 900 twips right
    mouse(QEvent::MouseButtonRelease, QPoint(61, 10), Qt::NoButton);
    EXPECT_EQ(b.w->twips(s).x(), 1695 + 915);
}

TEST(MsgBrowser, MessageTextShownAndFetchedOnScrolling) {
    Browser b;
    b.threeMessages();
    const int fit = b.w->txtMsg().MaxLinesOnScreen();
    ASSERT_GT(fit, 5);
    ASSERT_LT(fit, 30);
    b.detail(100, fit);
    EXPECT_EQ(b.shown(0), "r1");
    EXPECT_EQ(b.shown(static_cast<size_t>(fit - 1)), QString("r%1").arg(fit));
    b.take();

    // A scroll to row 40 asks for the rows from 40 on.
    b.scrollTo(40);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 40 " + b.fit()}));
    EXPECT_EQ(b.shown(0), QString());
    // A second scroll while the first request waits.
    b.scrollTo(70);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 70 " + b.fit()}));
    // A reply to no request is dropped.
    b.rows(55, 60);
    b.scrollTo(55);
    EXPECT_EQ(b.shown(0), QString());
    b.scrollTo(70);
    b.take();
    // The second reply first: matched by its first row; the top row stays.
    b.rows(70, 69 + fit);
    EXPECT_EQ(b.w->txtMsg().topRow(), 70);
    EXPECT_EQ(b.shown(0), "r70");
    b.rows(40, 39 + fit);
    EXPECT_EQ(b.w->txtMsg().topRow(), 70);
    EXPECT_EQ(b.shown(0), "r70");
    b.scrollTo(40);
    EXPECT_EQ(b.shown(0), "r40");
    EXPECT_EQ(b.take(), Commands{});
    // Rows beyond the count are empty and never asked for.
    b.scrollTo(100);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 100 " + b.fit()}));
    b.rows(100, 100);
    EXPECT_EQ(b.shown(0), "r100");
    EXPECT_EQ(b.shown(1), QString());
    b.scrollTo(99);
    b.scrollTo(100);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 99 " + b.fit()}));
}

// The message text scrolls as a text does: a click on it gives it the
// keys, Page Down brings the first row not wholly in view to the top, the
// wheel over it moves it by the desktop's lines per notch; each time the
// browser asks the host for the rows in view it has not asked for (the
// first request asked for rows 1 to fit).
TEST(MsgBrowser, MessageTextScrollsWithTheWheelAndThePageKeys) {
    Browser b;
    b.w->show();
    b.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b.w.get()));
    b.threeMessages();
    b.detail(100, 1);
    b.take();
    ucLabel& text = b.w->txtMsg();
    QTest::mouseClick(&text.viewPort(), Qt::LeftButton);
    ASSERT_TRUE(text.hasFocus());
    const int page = text.viewPort().height() / text.lineHeight();
    const int fit = text.MaxLinesOnScreen();
    QTest::keyClick(b.w->windowHandle(), Qt::Key_PageDown);
    EXPECT_EQ(text.topRow(), 1 + page);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 " + std::to_string(fit + 1) + " " + b.fit()}));
    msgtest::wheelOver(text.viewPort(), -120);
    EXPECT_EQ(text.topRow(), 1 + page + QApplication::wheelScrollLines());
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 " + std::to_string(2 * fit + 1) + " " + b.fit()}));
}

// A host that sends only flag and count: each of its records answers the
// oldest request waiting, the rows asked for count as empty, and no range
// is asked for twice while the message stays selected.
TEST(MsgBrowser, RowlessRepliesAnswerTheRequestsWaiting) {
    Browser b;
    b.threeMessages();
    b.take();
    b.w->UpdateMessageDetail("1|100");
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 1 " + b.fit()}));
    b.w->UpdateMessageDetail("1|100");
    EXPECT_EQ(b.take(), Commands{});
    EXPECT_EQ(b.w->txtMsg().verticalBar().maximum(), 100);
    EXPECT_EQ(b.shown(0), QString());
    // Two scrolls, then their answers in order.
    b.scrollTo(40);
    b.scrollTo(70);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 40 " + b.fit(), "MSG DET 12 70 " + b.fit()}));
    b.w->UpdateMessageDetail("1|100");
    b.w->UpdateMessageDetail("1|100");
    EXPECT_EQ(b.take(), Commands{});
    EXPECT_EQ(b.w->txtMsg().topRow(), 70);
    for (int row : {40, 70, 1, 40})
        b.scrollTo(row);
    EXPECT_EQ(b.take(), Commands{});
    // A record with no request waiting starts the text anew; what was asked
    // for is not asked for again, rows not yet asked for are.
    b.w->UpdateMessageDetail("1|100");
    EXPECT_EQ(b.take(), Commands{});
    EXPECT_EQ(b.w->txtMsg().topRow(), 1);
    b.scrollTo(40);
    EXPECT_EQ(b.take(), Commands{});
    b.scrollTo(90);
    EXPECT_EQ(b.take(), (Commands{"MSG DET 12 90 " + b.fit()}));
    // Rows that do come are shown.
    b.rows(90, 92);
    EXPECT_EQ(b.shown(0), "r90");
    EXPECT_EQ(b.shown(3), QString());
    EXPECT_EQ(b.take(), Commands{});
}

TEST(MsgBrowser, AnotherMessageDropsTheRowsInFlight) {
    Browser b;
    b.threeMessages();
    b.detail(100, 1);
    b.take();
    b.scrollTo(40);
    ASSERT_EQ(b.take().size(), 1u);
    b.w->lvMsg_ItemClick(b.w->lvMsg().topLevelItem(1)); // message 11
    EXPECT_EQ(b.take(), (Commands{"MSG DET 11 1 " + b.fit()}));
    b.rows(40, 45); // the old message's rows: dropped
    b.detail(50, 3);
    b.scrollTo(40);
    EXPECT_EQ(b.shown(0), QString());
    EXPECT_EQ(b.take(), (Commands{"MSG DET 11 40 " + b.fit()}));
}

TEST(MsgBrowser, DetailRecords) {
    struct Case {
        const char* record;
        int rows;          // the viewer's count; -1 when the record fails
        const char* first; // the first row shown
    };
    const Case cases[] = {
        {"1|3", 3, ""},      {"1|3|1|a|b|c|d", 3, "a"}, // rows beyond the count are dropped
        {"0|50", 0, ""},     {"0|x", 0, ""},
        {"x|3", -1, ""},     {"1|x", -1, ""},
        {"1|3|x|a", -1, ""},
    };
    for (const Case& c : cases) {
        Browser b;
        b.threeMessages();
        if (c.rows < 0) {
            EXPECT_THROW(b.w->UpdateMessageDetail(c.record), zel::ZelError) << c.record;
            EXPECT_FALSE(b.w->txtMsg().started()) << c.record;
            continue;
        }
        b.w->UpdateMessageDetail(c.record);
        EXPECT_EQ(b.w->txtMsg().verticalBar().maximum(), std::max(c.rows, 1)) << c.record;
        EXPECT_EQ(b.shown(0), c.first) << c.record;
    }
}

TEST(MsgBrowser, ListRowsGoToThePopUpUnlessActive) {
    Browser b;
    b.popup = std::make_unique<frmMsg>(b.desk.services());
    b.w->UpdateMessageList("11|1/1/2005|ann|hi|3");
    EXPECT_EQ(b.popup->rowCount(), 1);
    b.w->bActiveWindow = true;
    b.w->UpdateMessageList("12|1/2/2005|bob|yo|3");
    EXPECT_EQ(b.popup->rowCount(), 1);
    // Showing the browser empties and hides the pop-up.
    b.w->ShowWindow();
    EXPECT_EQ(b.popup->rowCount(), 0);
    EXPECT_TRUE(b.popup->isHidden());
}

TEST(MsgBrowser, ActiveFlagFollowsActivation) {
    Browser b;
    b.w->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b.w.get()));
    EXPECT_TRUE(b.w->bActiveWindow);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(b.w->bActiveWindow);
    // Hidden and shown again without the activation being granted yet: the
    // flag is the window's real state, not left set.
    b.w->hide();
    b.w->ShowWindow();
    EXPECT_EQ(b.w->bActiveWindow, b.w->isActiveWindow());
}

TEST(MsgBrowser, ThePluginObjectDrivesTheRealBrowser) {
    msgtest::Desk desk;
    MsgServices services = desk.services();
    services.makeBrowser = productionServices().makeBrowser;
    auto parent = zel::makeObject<zeltest::RecordingParent>();
    auto plugin = zel::makeObject<clsMsg>(services);
    zel::IClientParent* p = parent.get();
    ASSERT_EQ(plugin->SetClientParent(&p), zel::kOk);
    // Entries: 6 "MDIS", 7 "MFOLD", 8 "MLST".
    auto escape = [&](int16_t index, const std::string& record) {
        zel::EscArgs args = {"", record};
        int32_t result = 0;
        EXPECT_EQ(plugin->EscTreeProcess(index, &args, &result), zel::kOk);
    };
    escape(6, "");
    for (const char* r : {"START", "Inbox|7", "END"})
        escape(7, r);
    escape(8, "START");
    escape(8, "11|1/1/2005|ann|hi|3");
    escape(8, "END");
    EXPECT_EQ(parent->commands, (Commands{"MSG FLD", "MSG LST 7", "MSG DET 11"}));
    ASSERT_EQ(plugin->DestroyClass(), zel::kOk);
}

TEST(MsgBrowser, GrabShowsTheThreePanes) {
    Browser b;
    b.w->show();
    run(b, {{'F', "START"}, {'F', "Inbox|7"}, {'F', "END"}});
    b.threeMessages();
    b.detail(3, 3);
    const QImage img = b.w->grab().toImage();
    const QColor window = zel::colours::toQColor(zel::colours::systemColour(zel::colours::kWindow));
    auto countIn = [&](QRect r, const QColor& colour) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) == colour;
        return n;
    };
    ucLabel& viewer = b.w->txtMsg();
    const QRect port(viewer.viewPort().mapTo(b.w.get(), QPoint(0, 0)), viewer.viewPort().size());
    const int h = viewer.lineHeight();
    // Text in the first three rows of the viewer, none below them.
    const QRect rows(port.x(), port.y(), port.width() / 2, 3 * h);
    EXPECT_LT(countIn(rows, window), rows.width() * rows.height());
    const QRect below(port.x(), port.y() + 3 * h + 2, port.width(), port.height() - 3 * h - 2);
    EXPECT_EQ(countIn(below, window), below.width() * below.height());
    // The folder tree and the list show their rows at their places.
    QTreeWidget& tree = b.w->tvMsgFolder();
    const QRect node = tree.visualItemRect(tree.topLevelItem(0))
                           .translated(tree.viewport()->mapTo(b.w.get(), QPoint(0, 0)));
    EXPECT_LT(node.right(), port.left());
    // Its name drawn over the row's background.
    const QColor nodeBack = img.pixelColor(node.bottomRight() - QPoint(1, 1));
    EXPECT_LT(countIn(node, nodeBack), node.width() * node.height());
    QTreeWidget& list = b.w->lvMsg();
    const QRect row = list.visualItemRect(list.topLevelItem(2))
                          .translated(list.viewport()->mapTo(b.w.get(), QPoint(0, 0)));
    EXPECT_LT(row.bottom(), port.top());
    const QColor rowBack = img.pixelColor(row.bottomRight() - QPoint(1, 1));
    EXPECT_LT(countIn(row, rowBack), row.width() * row.height());
}
