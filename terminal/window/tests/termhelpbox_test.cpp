// The terminal window's help boxes: the host's HELPBOX command shows a box
// over the screen at a cell, the clears, HIDE and log-off close it, and the
// user drags it and closes it from its menu.
#include "htmllabel/ViewPort.h"
#include "platform/colours/SystemColours.h"
#include "terminal/window/frmHelp.h"
#include "terminal/window/tests/InputHarness.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Boxes that went are deleted on the next turn of the event loop.
void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int boxWidgets(frmTerm& w) {
    return static_cast<int>(w.findChildren<frmHelp*>().size());
}

// A mouse event on the box's label, at a pixel of its viewport.
void mouse(frmHelp& box, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
           QPoint at) {
    QWidget* vp = box.txtHelp()->viewport();
    QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

void drag(frmHelp& box, QPoint from, QPoint to) {
    mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    mouse(box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, (from + to) / 2);
    mouse(box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}

// The box's rectangle for its cells in the window's cell geometry now.
QRect expectedPlace(frmTerm& w, int row, int column, int width, int height) {
    const auto g = w.cellGeometry();
    const double left = (column - 1) * g.cellWidth + g.xOffset - g.cellWidth / 2;
    const double top = row * g.cellHeight + g.yOffset - g.cellHeight / 2;
    return QRect(qRound(left), qRound(top), qRound((width + 3) * g.cellWidth),
                 qRound((height + 1) * g.cellHeight) + 7);
}

// The same rectangle moved into the window, as a box is shown.
QRect inside(const QRect& place, const QWidget& window) {
    QRect r = place;
    r.moveLeft(std::clamp(r.left(), 0, std::max(0, window.width() - r.width())));
    r.moveTop(std::clamp(r.top(), 0, std::max(0, window.height() - r.height())));
    return r;
}

// What the box's label shows: its viewport, grabbed.
QImage shown(frmHelp& box) {
    return box.txtHelp()->viewport()->grab().toImage();
}

// Text pixels: dark on the light tool-tip background.
bool isInk(QRgb pixel) {
    return qGray(pixel) < 128;
}

int inkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += isInk(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The first and last columns with text, and the lines of text: bands of
// rows that hold any.
struct InkExtent {
    int left = -1, right = -1;
    int lines = 0;
};

InkExtent inkExtent(const QImage& image) {
    InkExtent e;
    bool previous = false;
    for (int y = 0; y < image.height(); ++y) {
        bool row = false;
        for (int x = 0; x < image.width(); ++x) {
            if (!isInk(image.pixel(x, y)))
                continue;
            row = true;
            e.left = e.left < 0 ? x : std::min(e.left, x);
            e.right = std::max(e.right, x);
        }
        e.lines += row && !previous ? 1 : 0;
        previous = row;
    }
    return e;
}

} // namespace

TEST(HelpBoxText, Conversion) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"one^two", "one<br>two"},
        {"a < b > c", "a&nbsp;&lt;&nbsp;b&nbsp;&gt;&nbsp;c"},
        {"x\r\ny", "x<br>y"},
        {"lone\rcr\nlf", "lone\rcr\nlf"},
        {"&amp; stays", "&amp;&nbsp;stays"},
        {"<html><b>bold</b>^two words</html>", "<html><b>bold</b>\r\ntwo words</html>"},
        {"<HTML><b>x</b></HTML>", "&lt;HTML&gt;&lt;b&gt;x&lt;/b&gt;&lt;/HTML&gt;"},
        {"", ""},
        {"^^", "<br><br>"},
        {std::string("\0\xff", 2), std::string("\0\xff", 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frmHelp::helpText(c.in), c.out) << c.in;
}

TEST(HelpBoxPlace, CellsToPixels) {
    InputHarness h;
    struct Case {
        int16_t top, left, width, height;
        int16_t xOffset, yOffset;
        float cellWidth, cellHeight;
        QRect place;
    };
    const std::vector<Case> cases = {
        // 10 cells at 8 pixels: (10 + 3) x 8; 3 rows at 16: 4 x 16 + 7.
        {0, 1, 10, 3, 0, 0, 8, 16, QRect(-4, -8, 104, 71)},
        {2, 5, 10, 3, 6, 20, 8, 16, QRect(6 + 32 - 4, 20 + 32 - 8, 104, 71)},
        // Halves to even: 2.5 cells of 3 pixels (left 0 - 1.5 rounds to -2).
        {0, 1, 1, 0, 0, 0, 3, 3, QRect(-2, -2, 12, 3 + 7)},
        // Absurd cells from the host: far outside the window, and no
        // larger than the window (800 x 600), which clips it.
        {30000, 30000, 30000, 30000, 0, 0, 8, 16, QRect(239988, 479992, 800, 600)},
        {-30000, -30000, 90, 50, 0, 0, 8, 16, QRect(-240012, -480008, 744, 600)},
    };
    for (const auto& c : cases) {
        frmHelp box(h.clock().clock(), &h.window());
        box.SetBase(c.xOffset, c.yOffset, c.cellWidth, c.cellHeight);
        box.SetBoxCord(c.top, c.left, c.width, c.height);
        EXPECT_EQ(box.placement(), c.place) << c.top << "," << c.left;
    }
}

TEST(HelpBoxPlace, AnAbsurdBoxIsNoLargerThanTheWindow) {
    InputHarness h;
    h.window().show();
    h.feed("<31>HELPBOX 1 30000,30000,30000,30000 text<31>");
    frmHelp* box = h.window().helpBox(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), h.window().size());
    const QImage* page = box->txtHelp()->page().pixels();
    ASSERT_NE(page, nullptr);
    EXPECT_LE(page->width(), box->width());
    EXPECT_LE(page->height(), box->height());
}

// The face and the size of the window's font, one point less, no spacing.
TEST(HelpBoxPlace, TakesTheWindowsFaceAndFont) {
    InputHarness h;
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31>");
    frmHelp* box = h.window().helpBox(0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->txtHelp()->DefaultFontName(),
              zel::FontFit::face(h.window().fontFace()).fontName);
    EXPECT_EQ(box->txtHelp()->DefaultFontSize(), h.window().ScreenFontSize() - 1);
    EXPECT_EQ(box->txtHelp()->DefaultSpacing(), 0);
    // The box's stored label settings.
    EXPECT_EQ(box->txtHelp()->BackColor(), zel::colours::systemColour(24));
    EXPECT_TRUE(box->txtHelp()->EnableScroll());
    EXPECT_FALSE(box->txtHelp()->EnableTooltips());
    EXPECT_FALSE(box->txtHelp()->EnableAnchors());
    EXPECT_EQ(box->txtHelp()->BorderStyle(), 1);
    EXPECT_EQ(box->txtHelp()->DefaultPadding(), 4);
}

TEST(HelpBoxShow, AtItsCellInTheWindow) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    // The column comes first, then the row.
    h.feed("<31>HELPBOX 7 5,2,10,3 Help text<31>");
    frmHelp* box = w.helpBox(7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), expectedPlace(w, 2, 5, 10, 3));
    EXPECT_TRUE(box->isVisible());
    // The grab shows the tool-tip background inside the box, the screen
    // (black) left of it.
    const QImage grab = w.grab().toImage();
    const QColor tip = zel::colours::toQColor(zel::colours::systemColour(24));
    const QRect r = box->geometry();
    EXPECT_EQ(grab.pixelColor(r.right() - 4, r.bottom() - 4), tip);
    EXPECT_NE(grab.pixelColor(r.left() - 3, r.center().y()), tip);
}

TEST(HelpBoxShow, BoxNumber51IsIgnoredAndTheSameNumberReplaces) {
    InputHarness h;
    frmTerm& w = h.window();
    h.feed("<31>HELPBOX 51 1,1,5,2 none<31>");
    runDeferredDeletes();
    EXPECT_EQ(boxWidgets(w), 0);
    h.feed("<31>HELPBOX 3 1,1,5,2 first<31>");
    QPointer<frmHelp> first = w.helpBox(3);
    ASSERT_TRUE(first);
    h.feed("<31>HELPBOX 3 4,6,5,2 second<31>");
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(boxWidgets(w), 1);
    EXPECT_EQ(w.helpBox(3)->BoxTop(), 6);
    EXPECT_EQ(w.helpBox(3)->BoxLeft(), 4);
}

// Whatever empties a place deletes its box: no widget stays for an empty one.
TEST(HelpBoxShow, ClearsHideAndLogOffCloseBoxes) {
    struct Case {
        const char* bytes;
        std::vector<int> left; // boxes still shown
    };
    const std::vector<Case> cases = {
        // The cursor's row counts from 0: ESC[11;1H puts it on row 10.
        {"<ESC>[11;1H<ESC>[J", {1}}, // boxes on rows 10 and 20 go
        {"<ESC>[12;1H<ESC>[J", {1, 2}},     {"<ESC>[2J", {}},
        {"<31>HELPBOX 2 HIDE<31>", {1, 3}}, {"<ESC><8>L0<13>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        InputHarness h;
        frmTerm& w = h.window();
        h.feed("<31>HELPBOX 1 0,2,5,2 a<31><31>HELPBOX 2 0,10,5,2 b<31>"
               "<31>HELPBOX 3 0,20,5,2 c<31>");
        h.feed(c.bytes);
        runDeferredDeletes();
        std::vector<int> left;
        for (int i = 0; i < zel::term::kHelpBoxes; ++i) {
            if (w.helpBox(i))
                left.push_back(i);
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(boxWidgets(w), static_cast<int>(c.left.size()));
    }
}

TEST(HelpBoxShow, TerminalCloseClosesBoxes) {
    InputHarness h;
    h.feed("<31>HELPBOX 1 0,2,5,2 a<31>");
    h.window().TerminalClose();
    runDeferredDeletes();
    EXPECT_EQ(boxWidgets(h.window()), 0);
}

// The box's own Close empties its place: what comes later finds nothing to
// close (under the sanitizers, no deleted box is touched).
TEST(HelpBoxUser, CloseFromTheMenuThenTheHostsClosings) {
    for (const char* later : {"<ESC>[2J", "<31>HELPBOX 4 HIDE<31>", "<ESC><8>L0<13>"}) {
        SCOPED_TRACE(later);
        InputHarness h;
        frmTerm& w = h.window();
        h.feed("<31>HELPBOX 4 3,3,10,3 close me<31>");
        QPointer<frmHelp> box = w.helpBox(4);
        ASSERT_TRUE(box);
        QAction* close = box->rightClickMenu()->actions().value(0);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), "Close");
        close->trigger();
        EXPECT_FALSE(w.core().HelpBox(4));
        EXPECT_EQ(w.helpBox(4), nullptr);
        h.feed(later);
        runDeferredDeletes();
        EXPECT_TRUE(box.isNull());
        EXPECT_EQ(boxWidgets(w), 0);
    }
}

TEST(HelpBoxUser, RightClickOpensTheMenuAndLeavesTheBox) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31>");
    frmHelp* box = w.helpBox(0);
    ASSERT_NE(box, nullptr);
    const QRect before = box->geometry();
    mouse(*box, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(10, 10));
    mouse(*box, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(10, 10));
    EXPECT_TRUE(box->rightClickMenu()->isVisible());
    EXPECT_EQ(box->geometry(), before);
    EXPECT_EQ(box->BoxTop(), 2);
    box->rightClickMenu()->hide();
    // A left click without moving leaves it too.
    drag(*box, QPoint(10, 10), QPoint(10, 10));
    EXPECT_EQ(box->geometry(), before);
}

TEST(HelpBoxUser, DragShowsAnOutlineAndDropsAtANewCellKeptOnResize) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31>");
    frmHelp* box = w.helpBox(0);
    ASSERT_NE(box, nullptr);
    const auto g = w.cellGeometry();
    const QPoint travel(qRound(4 * g.cellWidth), qRound(6 * g.cellHeight));
    const QRect before = box->geometry();
    mouse(*box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
    mouse(*box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(10, 10) + travel);
    ASSERT_TRUE(box->dragOutline());
    EXPECT_TRUE(box->dragOutline()->isVisible());
    EXPECT_EQ(box->dragOutline()->geometry(), before.translated(travel));
    EXPECT_EQ(box->geometry(), before); // the box waits for the release
    mouse(*box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(10, 10) + travel);
    EXPECT_FALSE(box->dragOutline()->isVisible());
    EXPECT_EQ(box->geometry().topLeft(), before.topLeft() + travel);
    EXPECT_EQ(box->BoxTop(), 8);
    EXPECT_EQ(box->BoxLeft(), 9);
    // The place in the core follows: an update, not a new box.
    ASSERT_TRUE(w.core().HelpBox(0));
    EXPECT_EQ(w.core().HelpBox(0)->top, 8);
    EXPECT_EQ(w.core().HelpBox(0)->left, 9);
    EXPECT_EQ(w.helpBox(0), box);
    // A new window size re-places it at the dropped cell in the new cell.
    w.resize(1000, 700);
    QApplication::sendPostedEvents();
    EXPECT_EQ(box->geometry(), expectedPlace(w, 8, 9, 10, 3));
}

TEST(HelpBoxUser, ABoxDraggedBelowTheCursorGoesWithEscJ) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31>");
    frmHelp* box = w.helpBox(0);
    ASSERT_NE(box, nullptr);
    const auto g = w.cellGeometry();
    drag(*box, QPoint(10, 10), QPoint(10, 10 + qRound(18 * g.cellHeight)));
    EXPECT_EQ(box->BoxTop(), 20);
    h.feed("<ESC>[11;1H<ESC>[J"); // the cursor on row 10
    runDeferredDeletes();
    EXPECT_EQ(w.helpBox(0), nullptr);
    EXPECT_EQ(boxWidgets(w), 0);
}

TEST(HelpBoxUser, ATinyWindowAtTheSmallestFontKeepsItsBoxes) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31><31>HELPBOX 1 1,1,1,1 <html><b>x</b></html><31>");
    for (QSize s : {QSize(4, 4), QSize(1, 1), QSize(60, 30)}) {
        w.resize(s);
        QApplication::sendPostedEvents();
        w.flushDrawing();
    }
    ASSERT_NE(w.helpBox(0), nullptr);
    EXPECT_EQ(w.helpBox(0)->geometry(), expectedPlace(w, 2, 5, 10, 3));
    EXPECT_FALSE(w.grab().isNull());
}

// A text with its own <html> tag but no <body> is shown as HTML, as the same
// text inside <body> is: the bold part in bold, plain text as it stands.
TEST(HelpBoxShow, HtmlWithoutABodyIsShownAsHtml) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 2 5,12,12,1 <html><b>MMMM</b></html><31>"
           "<31>HELPBOX 3 5,15,12,1 <html><body><b>MMMM</b></body></html><31>"
           "<31>HELPBOX 4 5,18,12,1 <html><body>MMMM</body></html><31>"
           "<31>HELPBOX 5 25,12,20,1 <html>plain words only</html><31>"
           "<31>HELPBOX 6 25,15,20,1 <html><body>plain words only</body></html><31>");
    for (int i : {2, 3, 4, 5, 6})
        ASSERT_NE(w.helpBox(i), nullptr) << i;
    const QImage bold = shown(*w.helpBox(2));
    const QImage plain = shown(*w.helpBox(5));
    EXPECT_GT(inkPixels(bold), 0);
    EXPECT_EQ(bold, shown(*w.helpBox(3)));
    EXPECT_GT(inkPixels(bold), inkPixels(shown(*w.helpBox(4)))); // bold is heavier
    EXPECT_GT(inkPixels(plain), 0);
    EXPECT_EQ(plain, shown(*w.helpBox(6)));
    // In the window's grab the box holds its text on the tool-tip colour.
    const QRect r = w.helpBox(2)->geometry();
    EXPECT_GT(inkPixels(w.grab().toImage().copy(r.adjusted(2, 2, -2, -2))), 0);
}

// Words of a run that follows a tag directly wrap before the page's right
// edge: on 80 columns a box 20 cells wide draws every word whole.
TEST(HelpBoxShow, WordsAfterATagWrapInsideTheBox) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 2,2,20,3 <html><body>Long text that should wrap within the box"
           "</body></html><31>");
    frmHelp* box = w.helpBox(0);
    ASSERT_NE(box, nullptr);
    const QImage image = shown(*box);
    const int pageWidth = box->txtHelp()->fields().mlngPageWidth;
    ASSERT_GT(pageWidth, 0);
    ASSERT_LE(pageWidth, image.width());
    const InkExtent ink = inkExtent(image);
    ASSERT_GE(ink.right, 0);
    // Nothing is drawn in the page's last columns, where a cut letter stood.
    EXPECT_LT(ink.right, pageWidth - 2) << "ink at " << ink.right << " of " << pageWidth;
    // "should" went to the second line, which pushed "the box" to a third.
    EXPECT_EQ(ink.lines, 3);
}

// A box dropped past an edge of the window stays whole inside it: its cell
// comes from where it landed, and a resize keeps it there.
TEST(HelpBoxUser, ADropPastAnEdgeKeepsTheWholeBoxInTheWindow) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31>");
    frmHelp* box = w.helpBox(0);
    ASSERT_NE(box, nullptr);
    const QSize size = box->size();
    const QColor tip = zel::colours::toQColor(zel::colours::systemColour(24));
    struct Case {
        const char* what;
        QPoint travel;
        QPoint corner; // where the box lands; -1 for a coordinate that stays
    };
    const int right = w.width() - size.width();
    const int bottom = w.height() - size.height();
    const std::vector<Case> cases = {
        {"right and down", QPoint(w.width(), w.height()), QPoint(right, bottom)},
        {"left and up", QPoint(-2 * w.width(), -2 * w.height()), QPoint(0, 0)},
        {"right only", QPoint(w.width(), 0), QPoint(right, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect before = box->geometry();
        const QPoint at(10, 10);
        drag(*box, at, at + c.travel);
        const QPoint corner(c.corner.x() < 0 ? before.left() : c.corner.x(),
                            c.corner.y() < 0 ? before.top() : c.corner.y());
        EXPECT_EQ(box->geometry(), QRect(corner, size));
        EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(box->geometry()));
        // The cell under the corner it landed on, which places it there
        // again, within half a cell.
        const auto g = w.cellGeometry();
        const QPoint landed = box->geometry().topLeft();
        EXPECT_EQ(box->BoxLeft(),
                  std::nearbyint((landed.x() - g.xOffset + g.cellWidth / 2.0) / g.cellWidth + 1));
        EXPECT_EQ(box->BoxTop(),
                  std::nearbyint((landed.y() - g.yOffset + g.cellHeight / 2.0) / g.cellHeight));
        ASSERT_TRUE(w.core().HelpBox(0));
        EXPECT_EQ(w.core().HelpBox(0)->top, box->BoxTop());
        EXPECT_EQ(w.core().HelpBox(0)->left, box->BoxLeft());
        const QPoint again = inside(box->placement(), w).topLeft();
        EXPECT_LE(std::abs(again.x() - landed.x()), g.cellWidth / 2 + 1);
        EXPECT_LE(std::abs(again.y() - landed.y()), g.cellHeight / 2 + 1);
        // The grab shows the box's far corners in the tool-tip colour.
        const QImage grab = w.grab().toImage();
        const QRect r = box->geometry();
        EXPECT_EQ(grab.pixelColor(r.right() - 4, r.bottom() - 4), tip);
        EXPECT_EQ(grab.pixelColor(r.left() + 4, r.top() + 4), tip);
    }
    // A new size places it again from its cell, inside the window.
    w.resize(1000, 700);
    QApplication::sendPostedEvents();
    EXPECT_EQ(box->geometry(), inside(expectedPlace(w, box->BoxTop(), box->BoxLeft(), 10, 3), w));
}

// A box the host places across the right edge is shown moved inside,
// whole; its cell stays the host's, from which a resize places it again.
TEST(HelpBoxShow, ABoxAcrossTheRightEdgeIsShownInside) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    ASSERT_NE(w.screen(), nullptr);
    ASSERT_EQ(w.screen()->columnCount(), 80);
    h.feed("<31>HELPBOX 0 70,2,20,3 near the right edge<31>");
    frmHelp* box = w.helpBox(0);
    ASSERT_NE(box, nullptr);
    const QColor tip = zel::colours::toQColor(zel::colours::systemColour(24));
    for (QSize s : {QSize(800, 600), QSize(1000, 700), QSize(640, 480)}) {
        SCOPED_TRACE(s.width());
        w.resize(s);
        QApplication::sendPostedEvents();
        const QRect cells = expectedPlace(w, 2, 70, 20, 3);
        ASSERT_GT(cells.right(), w.width() - 1); // the host's cells cross the edge
        EXPECT_EQ(box->placement(), cells);
        EXPECT_EQ(box->geometry(),
                  QRect(QPoint(w.width() - cells.width(), cells.top()), cells.size()));
        EXPECT_EQ(box->BoxLeft(), 70);
        EXPECT_EQ(box->BoxTop(), 2);
        const QImage grab = w.grab().toImage();
        const QRect r = box->geometry();
        EXPECT_EQ(grab.pixelColor(r.right() - 4, r.bottom() - 4), tip);
        EXPECT_EQ(grab.pixelColor(r.left() + 4, r.bottom() - 4), tip);
        EXPECT_GT(inkPixels(grab.copy(r.adjusted(2, 2, -2, -2))), 0);
    }
}

// A resize lays each box out once, whether the window's font changes with
// it or not; a box shows the same page after a resize that keeps the font.
TEST(HelpBoxResize, EachBoxIsLaidOutOncePerResize) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 5,2,10,3 Help<31><31>HELPBOX 1 5,8,10,3 "
           "<html><body><b>More</b></body></html><31>");
    frmHelp* boxes[] = {w.helpBox(0), w.helpBox(1)};
    for (frmHelp* box : boxes)
        ASSERT_NE(box, nullptr);
    struct Step {
        QSize size;
        bool sameFont;
    };
    const int startFont = w.ScreenFontSize();
    for (const Step& step : {Step{QSize(802, 600), true}, Step{QSize(1000, 700), false}}) {
        SCOPED_TRACE(step.size.width());
        int64_t passes[2];
        QImage before[2];
        for (int i = 0; i < 2; ++i) {
            passes[i] = boxes[i]->txtHelp()->layout().passesRun();
            before[i] = shown(*boxes[i]);
        }
        w.resize(step.size);
        QApplication::sendPostedEvents();
        ASSERT_EQ(w.size(), step.size);
        EXPECT_EQ(w.ScreenFontSize() == startFont, step.sameFont);
        for (int i = 0; i < 2; ++i) {
            // One refresh: a measuring and a painting pass.
            EXPECT_EQ(boxes[i]->txtHelp()->layout().passesRun() - passes[i], 2) << i;
            EXPECT_EQ(boxes[i]->txtHelp()->DefaultFontSize(), w.ScreenFontSize() - 1);
            EXPECT_GT(inkPixels(shown(*boxes[i])), 0);
            if (step.sameFont) {
                EXPECT_EQ(shown(*boxes[i]), before[i]) << i;
            }
        }
    }
}

// What stands in a <head> is never drawn: a help text with a head and no
// <body> shows as its twin with a <body> does, the title nowhere.
TEST(HelpBoxShow, TheHeadIsNotDrawn) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 2,2,24,1 <html><head><title>Title here</title></head>"
           "<b>after head</b></html><31>"
           "<31>HELPBOX 1 5,2,24,1 <html><head><title>Title here</title></head>"
           "<body><b>after head</b></body></html><31>");
    for (int i : {0, 1})
        ASSERT_NE(w.helpBox(i), nullptr) << i;
    const QImage withBody = shown(*w.helpBox(1));
    EXPECT_GT(inkPixels(withBody), 0);
    EXPECT_TRUE(shown(*w.helpBox(0)) == withBody);
}

// A text whose closing tags are left out shows as its closed twin: the
// words after the last tag too.
TEST(HelpBoxShow, TextAfterTheLastTagIsDrawn) {
    InputHarness h;
    frmTerm& w = h.window();
    w.show();
    h.feed("<31>HELPBOX 0 2,2,24,1 <html><body><b>Hello</b> world<31>"
           "<31>HELPBOX 1 5,2,24,1 <html><body><b>Hello</b> world</body></html><31>"
           "<31>HELPBOX 2 8,2,24,1 <html><body><b>Hello</b></body></html><31>");
    for (int i : {0, 1, 2})
        ASSERT_NE(w.helpBox(i), nullptr) << i;
    const QImage closed = shown(*w.helpBox(1));
    EXPECT_TRUE(shown(*w.helpBox(0)) == closed);
    EXPECT_GT(inkPixels(closed), inkPixels(shown(*w.helpBox(2)))); // " world" is drawn
}
