// The viewport, the scroll bars and Refresh: how the child controls are
// arranged for the control's size, how a refresh sets the bars up for the
// page, what the keys do, what the viewport shows, that only a refresh
// lays the document out, and the wait pointer.
#include "htmllabel/HTMLLabel.h"
#include "htmllabel/PixelPage.h"
#include "htmllabel/tests/RecordingSurface.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace zel::html {
namespace {

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// A flat label (a 2-pixel frame allowance, 30 twips) without a border.
std::unique_ptr<HTMLLabel> flatLabel(int width, int height, bool scroll,
                                     std::unique_ptr<DrawSurface> page = nullptr) {
    auto label =
        page ? std::make_unique<HTMLLabel>(std::move(page)) : std::make_unique<HTMLLabel>();
    label->setAppearance(0);
    label->setEnableScroll(scroll);
    label->resize(width, height);
    return label;
}

std::unique_ptr<HTMLLabel> recordingLabel(int width, int height, bool scroll) {
    return flatLabel(width, height, scroll, std::make_unique<test::RecordingSurface>());
}

const QImage& pageImage(HTMLLabel& label) {
    return dynamic_cast<PixelPage&>(label.page()).image();
}

QImage grabbed(HTMLLabel& label) {
    return label.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the viewport shows is exactly the page at the scroll position.
void expectShowsPageAt(HTMLLabel& label, int x, int y) {
    ASSERT_EQ(label.hscScroll()->value(), x);
    ASSERT_EQ(label.vscScroll()->value(), y);
    const QImage shown = grabbed(label);
    const QImage page = pageImage(label).copy(x, y, shown.width(), shown.height());
    ASSERT_EQ(shown.size(), label.viewport()->size());
    EXPECT_TRUE(shown == page.convertToFormat(QImage::Format_RGB32)) << x << "," << y;
}

// Shows the label as its own window and gives its viewport the keyboard
// focus with a click, as a user does.
void focusByClick(HTMLLabel& label) {
    label.show();
    label.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&label));
    QTest::mouseClick(label.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(label.viewport()->hasFocus());
}

// A page 1000 pixels high on the recording surface: from the top padding 4,
// the picture's line (971, its frame 2 and VSPACE 4) and one line of 19.
const char* const kThousandHigh = "<img height=971><br>";

// ---- arranging the child controls ----

// From the outer size W x H (frame included) and a frame allowance b: 60
// twips (4 pixels) for a three-dimensional control and 30 (2) for a flat
// one while scrolling; 30 and 0 without scrolling. The vertical bar stands
// at the right, the horizontal one below the vertical bar's bottom, the
// corner square where they meet; the page and viewport take the rest.
TEST(Viewport, ArrangedFromTheOuterSize) {
    struct Row {
        int16_t appearance;
        bool scroll;
        QRect viewport, vsc, hsc;
        bool corner;
    };
    const Row rows[] = {
        {1, false, {0, 0, 198, 98}, {}, {}, false},
        {0, false, {0, 0, 200, 100}, {}, {}, false},
        {1, true, {0, 0, 179, 96}, {179, 0, 17, 96}, {0, 96, 200, 17}, true},
        {0, true, {0, 0, 181, 98}, {181, 0, 17, 98}, {0, 98, 200, 17}, true},
    };
    for (const Row& r : rows) {
        HTMLLabel label;
        label.setAppearance(r.appearance);
        label.setBorderStyle(1);
        label.setEnableScroll(r.scroll);
        label.resize(200, 100);
        label.show();
        const std::string what = std::to_string(r.appearance) + (r.scroll ? " scroll" : "");
        EXPECT_EQ(label.viewport()->geometry(), r.viewport) << what;
        EXPECT_EQ(label.page().scaleWidth(), r.viewport.width()) << what;
        EXPECT_EQ(label.page().scaleHeight(), r.viewport.height()) << what;
        if (r.scroll) {
            EXPECT_EQ(label.vscScroll()->geometry(), r.vsc) << what;
            EXPECT_EQ(label.hscScroll()->geometry(), r.hsc) << what;
            EXPECT_EQ(label.shpCorner()->geometry(), QRect(r.vsc.left(), r.hsc.top(), 17, 17))
                << what;
            // In front of the other child controls.
            EXPECT_EQ(label.viewport()->parentWidget()->children().back(), label.shpCorner())
                << what;
        }
        EXPECT_EQ(label.shpCorner()->isVisible(), r.corner) << what;
        // Before the first refresh both bars are hidden.
        EXPECT_FALSE(label.vscScroll()->isVisible()) << what;
        EXPECT_FALSE(label.hscScroll()->isVisible()) << what;
    }
}

// A refresh arranges the child controls for the bars it leaves shown, also
// when it shows or hides one: the horizontal bar takes its height off the
// viewport and the vertical bar and lies inside the control, and it ends
// where the vertical bar begins while that is shown. The page is laid out
// for the viewport the bars leave.
TEST(Viewport, ArrangedAroundTheBarsShown) {
    struct Step {
        const char* html;
        bool vsc, hsc;
        QRect viewport, vscRect, hscRect;
        int vMax;
    };
    const char* const wideAndTall = "<img width=600 height=971><br>";
    const char* const wide = "<img width=600 height=10>";
    // One label through the documents in turn, each shown at once.
    const Step steps[] = {
        {wideAndTall, true, true, {0, 0, 281, 183}, {281, 0, 17, 183}, {0, 183, 281, 17}, 817},
        {kThousandHigh, true, false, {0, 0, 281, 200}, {281, 0, 17, 200}, {}, 800},
        {wide, false, true, {0, 0, 281, 183}, {}, {0, 183, 300, 17}, 0},
        {wideAndTall, true, true, {0, 0, 281, 183}, {281, 0, 17, 183}, {0, 183, 281, 17}, 817},
    };
    auto label = recordingLabel(300, 202, true);
    label->show();
    const QRect inside = label->contentsRect();
    for (const Step& s : steps) {
        ASSERT_TRUE(label->setDocumentHTML(s.html).ok()) << s.html;
        EXPECT_EQ(!label->vscScroll()->isHidden(), s.vsc) << s.html;
        EXPECT_EQ(!label->hscScroll()->isHidden(), s.hsc) << s.html;
        EXPECT_EQ(label->viewport()->geometry(), s.viewport) << s.html;
        EXPECT_EQ(label->page().scaleHeight(), std::max(s.viewport.height(), 1000 * s.vsc))
            << s.html;
        if (s.vsc) {
            EXPECT_EQ(label->vscScroll()->geometry(), s.vscRect) << s.html;
        }
        if (s.hsc) {
            EXPECT_EQ(label->hscScroll()->geometry(), s.hscRect) << s.html;
            EXPECT_TRUE(inside.contains(label->hscScroll()->geometry())) << s.html;
        }
        EXPECT_EQ(label->shpCorner()->geometry(), QRect(281, s.viewport.height(), 17, 17))
            << s.html;
        EXPECT_EQ(label->vscScroll()->maximum(), s.vMax) << s.html;
        EXPECT_EQ(label->vscScroll()->pageStep(), s.viewport.height()) << s.html;
    }
}

// A control 360 twips (24 pixels) high or less, or one whose window is
// minimised, keeps its arrangement.
TEST(Viewport, NotArrangedWhenTooLowOrMinimised) {
    auto label = recordingLabel(200, 100, true);
    label->show();
    const QRect arranged = label->viewport()->geometry();
    label->resize(150, 24);
    EXPECT_EQ(label->viewport()->geometry(), arranged);
    label->resize(150, 25);
    EXPECT_EQ(label->viewport()->geometry(), QRect(0, 0, 150 - 17 - 2, 25 - 2));

    QWidget window;
    HTMLLabel* child = new HTMLLabel(&window);
    child->setAppearance(0);
    child->resize(200, 100);
    window.show();
    const QRect before = child->viewport()->geometry();
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());
    child->resize(120, 80);
    EXPECT_EQ(child->viewport()->geometry(), before);
    window.setWindowState(Qt::WindowNoState);
    child->resize(121, 80);
    EXPECT_EQ(child->viewport()->geometry(), QRect(0, 0, 121, 80));
}

// A control narrower than its vertical bar and frame allowance gets an
// empty viewport and page, and still refreshes.
TEST(Viewport, NarrowerThanTheBar) {
    auto label = flatLabel(10, 100, true);
    label->show();
    ASSERT_TRUE(label->setDocumentHTML("<table><tr><td>a b c</td></tr></table>").ok());
    EXPECT_TRUE(label->refreshStatus().ok());
    EXPECT_EQ(label->viewport()->width(), 0);
    EXPECT_EQ(label->page().scaleWidth(), 0);
}

// ---- the bars after a refresh ----

TEST(Viewport, BarsSetUpForThePage) {
    struct Row {
        const char* html; // nullptr: no document
        int vMax, hMax;
        int viewHeight; // the horizontal bar, when shown, comes off it
    };
    const Row rows[] = {
        // 1000 high in a viewport 200 high; the page step is the viewport.
        {kThousandHigh, 800, 0, 200},
        // 4, HSPACE 2, the frame 1, 596, 1, 2 and the padding 4: 610 wide in
        // a viewport 281 wide.
        {"<img width=596 height=10>", 0, 610 - 281, 183},
        {"fits", 0, 0, 200},
        {nullptr, 0, 0, 200},
    };
    for (const Row& r : rows) {
        auto label = recordingLabel(300, 202, true);
        if (r.html) {
            ASSERT_TRUE(label->setDocumentHTML(r.html).ok());
        }
        label->Refresh();
        ASSERT_EQ(label->viewport()->size(), QSize(281, r.viewHeight));
        const std::string what = r.html ? r.html : "(none)";
        struct Bar {
            QScrollBar* bar;
            int max, page;
        };
        for (const Bar& b : {Bar{label->vscScroll(), r.vMax, r.viewHeight},
                             Bar{label->hscScroll(), r.hMax, 281}}) {
            EXPECT_EQ(b.bar->minimum(), 0) << what;
            EXPECT_EQ(b.bar->maximum(), b.max) << what;
            EXPECT_EQ(b.bar->pageStep(), b.page) << what;
            EXPECT_EQ(b.bar->singleStep(), 10) << what;
            EXPECT_EQ(b.bar->value(), 0) << what;
            EXPECT_EQ(b.bar->isEnabled(), b.max > 0) << what;
            EXPECT_EQ(!b.bar->isHidden(), b.max > 0) << what;
        }
        // The corner is shown while scrolling is on, bars or not.
        EXPECT_FALSE(label->shpCorner()->isHidden()) << what;
        // A page that fits stays the viewport's size.
        if (r.vMax == 0 && r.hMax == 0) {
            EXPECT_EQ(label->page().scaleWidth(), 281) << what;
            EXPECT_EQ(label->page().scaleHeight(), r.viewHeight) << what;
        }
    }
}

// Without scrolling a refresh hides both bars and keeps their values, so
// the view stays where scrolling left it; the page keeps the viewport's
// width.
TEST(Viewport, RefreshWithoutScrolling) {
    auto label = recordingLabel(300, 202, true);
    ASSERT_TRUE(label->setDocumentHTML(kThousandHigh).ok());
    label->Refresh();
    label->vscScroll()->setValue(300);
    label->setEnableScroll(false);
    label->Refresh();
    EXPECT_TRUE(label->vscScroll()->isHidden());
    EXPECT_TRUE(label->hscScroll()->isHidden());
    EXPECT_TRUE(label->shpCorner()->isHidden());
    EXPECT_EQ(label->vscScroll()->value(), 300);
    EXPECT_EQ(label->vscScroll()->maximum(), 800);
    EXPECT_EQ(label->viewport()->size(), QSize(300, 202));
}

// ---- keys ----

// Only the vertical position moves, and only with scrolling on: the line
// step only when the result stays in range, the page step clamped to the
// range, Ctrl+Home and Ctrl+End to its ends. Keys reach the viewport once a
// click has given it the focus.
TEST(Viewport, Keys) {
    auto label = recordingLabel(300, 202, true);
    ASSERT_TRUE(label->setDocumentHTML(kThousandHigh).ok());
    label->Refresh();
    focusByClick(*label);
    EXPECT_TRUE(label->viewport()->hasMouseTracking());
    ASSERT_EQ(label->vscScroll()->maximum(), 800);
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    struct Row {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int to;
    };
    const Row rows[] = {
        {0, Qt::Key_Up, none, 0},
        {5, Qt::Key_Up, none, 5},
        {10, Qt::Key_Up, none, 0},
        {0, Qt::Key_Down, none, 10},
        {790, Qt::Key_Down, none, 800},
        {795, Qt::Key_Down, none, 795},
        {800, Qt::Key_Down, none, 800},
        {795, Qt::Key_PageDown, none, 800},
        {700, Qt::Key_PageDown, none, 800},
        {100, Qt::Key_PageDown, none, 300},
        {800, Qt::Key_PageDown, none, 800},
        {300, Qt::Key_PageUp, none, 100},
        {150, Qt::Key_PageUp, none, 0},
        {400, Qt::Key_Home, none, 400},
        {400, Qt::Key_Home, Qt::ControlModifier, 0},
        {400, Qt::Key_End, none, 400},
        {400, Qt::Key_End, Qt::ShiftModifier, 400},
        {400, Qt::Key_End, Qt::ControlModifier, 800},
        {400, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 800},
        {400, Qt::Key_Down, Qt::AltModifier, 410},
        {400, Qt::Key_Left, none, 400},
        {400, Qt::Key_Right, none, 400},
        {400, Qt::Key_Space, none, 400},
    };
    for (const Row& r : rows) {
        label->vscScroll()->setValue(r.from);
        QTest::keyClick(label->viewport(), r.key, r.modifiers);
        EXPECT_EQ(label->vscScroll()->value(), r.to) << r.from << " key " << std::hex << r.key;
        EXPECT_EQ(label->hscScroll()->value(), 0);
    }
}

// With scrolling off the keys do nothing, whatever the bars hold.
TEST(Viewport, KeysDoNothingWithScrollingOff) {
    auto label = recordingLabel(300, 202, true);
    ASSERT_TRUE(label->setDocumentHTML(kThousandHigh).ok());
    label->Refresh();
    focusByClick(*label);
    label->vscScroll()->setValue(400);
    label->setEnableScroll(false);
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Down, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Up, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_PageDown, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_End, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        QTest::keyClick(label->viewport(), key, modifiers);
        EXPECT_EQ(label->vscScroll()->value(), 400) << key;
    }
    // The same after a refresh, which hides the bars.
    label->Refresh();
    QTest::keyClick(label->viewport(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(label->vscScroll()->value(), 400);
}

// ---- what the viewport shows ----

// A picture whose every pixel says where it is.
QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
    return image;
}

// The viewport shows the page image at the scroll position, one copy of
// its own size, wherever the bars and keys move it.
TEST(Viewport, ShowsThePageAtTheScrollPosition) {
    auto label = flatLabel(300, 202, true);
    const QImage picture = pattern(600, 500);
    label->setLoadImage([&](const std::string&, QImage& image) { image = picture; });
    focusByClick(*label);
    ASSERT_TRUE(label->setDocumentHTML("<img src=p width=600 height=500><br>end").ok());
    ASSERT_GT(label->vscScroll()->maximum(), 300);
    ASSERT_GT(label->hscScroll()->maximum(), 300);
    expectShowsPageAt(*label, 0, 0);
    label->hscScroll()->setValue(13);
    label->vscScroll()->setValue(37);
    expectShowsPageAt(*label, 13, 37);
    QTest::keyClick(label->viewport(), Qt::Key_PageDown);
    expectShowsPageAt(*label, 13, 37 + label->viewport()->height());
    QTest::keyClick(label->viewport(), Qt::Key_End, Qt::ControlModifier);
    label->hscScroll()->setValue(label->hscScroll()->maximum());
    expectShowsPageAt(*label, label->hscScroll()->maximum(), label->vscScroll()->maximum());
    // The page's bottom-right pixel is the viewport's.
    const QImage& page = pageImage(*label);
    EXPECT_EQ(
        grabbed(*label).pixel(label->viewport()->width() - 1, label->viewport()->height() - 1),
        page.pixel(page.width() - 1, page.height() - 1));
}

// The largest page, 32,767 pixels taller than its viewport, scrolls to its
// end: the bar's maximum is that difference; the pointer is the viewport's
// own again after the refresh.
TEST(Viewport, LargestPageScrollsToItsEnd) {
    auto label = flatLabel(200, 100, true);
    focusByClick(*label);
    ASSERT_TRUE(label->setDocumentHTML(repeat("x<br>", 2500)).ok());
    EXPECT_TRUE(label->refreshStatus().ok());
    EXPECT_EQ(label->fields().mlngPageHeight, label->viewport()->height() + 32767);
    EXPECT_EQ(label->vscScroll()->maximum(), 32767);
    EXPECT_FALSE(label->viewport()->testAttribute(Qt::WA_SetCursor));
    QTest::keyClick(label->viewport(), Qt::Key_End, Qt::ControlModifier);
    expectShowsPageAt(*label, 0, 32767);
    // The last line of text is in view.
    const QImage shown = grabbed(*label);
    bool ink = false;
    for (int y = 0; y < shown.height() && !ink; ++y)
        for (int x = 0; x < shown.width() && !ink; ++x)
            ink = shown.pixel(x, y) != shown.pixel(shown.width() - 1, 0);
    EXPECT_TRUE(ink);
}

// ---- only a refresh lays the document out ----

// Scrolling, keys, repaints and size changes copy from the page; every
// setter that loads the document again lays it out once (two passes), the
// others not at all.
TEST(Viewport, OnlyARefreshLaysTheDocumentOut) {
    auto label = flatLabel(300, 202, true);
    focusByClick(*label);
    ASSERT_TRUE(label->setDocumentHTML(repeat("line<br>", 40)).ok());
    const PageLayout& layout = label->layout();
    ASSERT_EQ(layout.passesRun(), 2);
    struct Row {
        const char* what;
        std::function<void()> act;
        int passes; // passes it runs
    };
    const Row rows[] = {
        {"scroll bar", [&] { label->vscScroll()->setValue(120); }, 0},
        {"Down", [&] { QTest::keyClick(label->viewport(), Qt::Key_Down); }, 0},
        {"Page Down", [&] { QTest::keyClick(label->viewport(), Qt::Key_PageDown); }, 0},
        {"Ctrl+Home",
         [&] { QTest::keyClick(label->viewport(), Qt::Key_Home, Qt::ControlModifier); }, 0},
        {"repaint", [&] { label->viewport()->repaint(); }, 0},
        {"grab", [&] { grabbed(*label); }, 0},
        {"resize", [&] { label->resize(280, 190); }, 0},
        {"EnableScroll", [&] { label->setEnableScroll(true); }, 0},
        {"EnableAnchors", [&] { label->setEnableAnchors(true); }, 0},
        {"EnableTooltips", [&] { label->setEnableTooltips(true); }, 0},
        {"UnderlineLinks", [&] { label->setUnderlineLinks(false); }, 0},
        {"DefaultPadding", [&] { label->setDefaultPadding(6); }, 0},
        {"DefaultSpacing", [&] { label->setDefaultSpacing(3); }, 0},
        {"Appearance", [&] { label->setAppearance(1); }, 0},
        {"BorderStyle", [&] { label->setBorderStyle(1); }, 0},
        {"DocumentHTML", [&] { label->setDocumentHTML(repeat("word<br>", 30)); }, 2},
        {"DefaultFontName", [&] { label->setDefaultFontName("Times New Roman"); }, 2},
        {"DefaultFontSize", [&] { label->setDefaultFontSize(12); }, 2},
        {"BackColor", [&] { label->setBackColor(0x00FFFF); }, 2},
        {"Refresh", [&] { label->Refresh(); }, 2},
    };
    for (const Row& r : rows) {
        const int64_t before = layout.passesRun();
        r.act();
        EXPECT_EQ(layout.passesRun() - before, r.passes) << r.what;
    }
}

// A size change keeps the page's layout: the page is cut to the new
// viewport, and the view returns to the top-left corner.
TEST(Viewport, ResizeKeepsTheLayout) {
    auto label = flatLabel(300, 202, true);
    label->show();
    ASSERT_TRUE(label->setDocumentHTML(repeat("word ", 200)).ok());
    const QImage before = pageImage(*label).copy();
    label->vscScroll()->setValue(20);
    label->resize(200, 150);
    EXPECT_EQ(label->vscScroll()->value(), 0);
    const QImage& after = pageImage(*label);
    ASSERT_EQ(after.size(), QSize(200 - 17 - 2, 150 - 2));
    EXPECT_TRUE(after == before.copy(0, 0, after.width(), after.height()));
    // The text keeps the old width: the new page has no room for its ends.
    EXPECT_EQ(label->fields().mlngPageWidth, 300 - 17 - 2);
}

// ---- the wait pointer ----

// The viewport shows the wait pointer throughout a refresh, and its own
// pointer afterwards, also when the pass ends early.
TEST(Viewport, WaitPointerDuringRefresh) {
    for (bool throwing : {false, true}) {
        auto label = flatLabel(300, 202, true);
        std::vector<Qt::CursorShape> seen;
        label->setLoadImage([&](const std::string&, QImage&) {
            seen.push_back(label->viewport()->cursor().shape());
            if (throwing)
                throw std::runtime_error("no picture");
        });
        ASSERT_TRUE(label->setDocumentHTML("<img src=a>").ok());
        label->Refresh();
        ASSERT_FALSE(seen.empty());
        for (Qt::CursorShape shape : seen)
            EXPECT_EQ(shape, Qt::WaitCursor) << throwing;
        EXPECT_FALSE(label->viewport()->testAttribute(Qt::WA_SetCursor)) << throwing;
    }
}

} // namespace
} // namespace zel::html
