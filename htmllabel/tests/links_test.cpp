// The mouse over the label's viewport: the events the host hears (in
// twips), and, with links on, the hand and tooltips over links, jumps to
// named elements, links performed 100 ms after their release (on the manual
// clock), and method-call links through the hosting window's table.
#include "htmllabel/HTMLLabel.h"
#include "htmllabel/tests/RecordingSurface.h"
#include "testsupport/ManualClock.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::html {
namespace {

using Args = std::vector<std::string>;

// Four links on the recording surface's metrics, each box overlapping the
// next by the line spacing (4 pixels) below its last line:
//   "one"    (4,4)-(116,46)   two lines, no title
//   "two"    (4,42)-(24,65)   title "Two"
//   NAME n   (4,61)-(116,103) no target
//   "three"  (4,99)-(24,122)
const char* const kFourLinks =
    "<a href=one>aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt uu</a><br>"
    "<a href=two title=Two>end</a><br>"
    "<a name=n>aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt uu</a><br>"
    "<a href=three>end</a>";

std::string number(double v) {
    return QString::number(v).toStdString();
}

// A shown label on the manual clock that records what its host hears:
// "down B S x y", "move B S x y", "up B S x y" (twips), "click href" and
// "call name(args)".
struct Host {
    zeltest::ManualClock clock;
    HTMLLabel label{std::make_unique<test::RecordingSurface>(), clock};
    HostMethodTable methods;
    std::vector<std::string> heard;

    explicit Host(const std::string& html, bool anchors = true, bool scroll = false) {
        label.setAppearance(0);
        label.setEnableAnchors(anchors);
        label.setEnableScroll(scroll);
        label.setEnableTooltips(true);
        label.resize(300, 202);
        label.show();
        const auto mouse = [this](const char* what) {
            return [this, what](int16_t b, int16_t s, float x, float y) {
                heard.push_back(std::string(what) + " " + std::to_string(b) + " " +
                                std::to_string(s) + " " + number(x) + " " + number(y));
            };
        };
        QObject::connect(&label, &HTMLLabel::MouseDown, mouse("down"));
        QObject::connect(&label, &HTMLLabel::MouseMove, mouse("move"));
        QObject::connect(&label, &HTMLLabel::MouseUp, mouse("up"));
        QObject::connect(&label, &HTMLLabel::HyperlinkClick,
                         [this](const std::string& href) { heard.push_back("click " + href); });
        for (const char* name : {"Show", "Close"}) {
            methods.add(name, [this, name](const Args& args) {
                std::string call = std::string("call ") + name + "(";
                for (size_t i = 0; i < args.size(); ++i)
                    call += (i ? "," : "") + args[i];
                heard.push_back(call + ")");
            });
        }
        label.setHostMethods(methods.handler());
        EXPECT_TRUE(label.setDocumentHTML(html).ok());
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, at, label.viewport()->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(label.viewport(), &event);
    }
    void move(QPointF at, Qt::MouseButtons held = Qt::NoButton) {
        send(QEvent::MouseMove, at, Qt::NoButton, held);
    }
    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, at, button, button);
    }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    // Everything heard so far, then forgotten.
    std::vector<std::string> take() { return std::exchange(heard, {}); }

    bool handShown() const {
        const QWidget* v = label.viewport();
        return v->testAttribute(Qt::WA_SetCursor) && v->cursor().shape() == Qt::BitmapCursor;
    }
    bool arrowShown() const {
        const QWidget* v = label.viewport();
        return v->testAttribute(Qt::WA_SetCursor) && v->cursor().shape() == Qt::ArrowCursor;
    }
    std::string tooltip() const { return label.viewport()->tooltipText().toStdString(); }
    int16_t linkNamed(std::string_view href) const {
        for (int16_t i : label.fields().document.mintLinks)
            if (label.fields().document.mElements[size_t(i)].strHref == href)
                return i;
        ADD_FAILURE() << "no link " << href;
        return 0;
    }
    int32_t topOf(std::string_view id) const {
        for (const HTMLElement& e : label.fields().document.mElements)
            if (e.strID == id)
                return e.lngTop;
        ADD_FAILURE() << "no element " << id;
        return 0;
    }
};

using Heard = std::vector<std::string>;

// ---- links off: every event reaches the host ----

// Positions arrive in twips, 15 to a pixel; the masks as they are.
TEST(LabelMouse, LinksOffReportEverythingInTwips) {
    Host host(kFourLinks, false);
    host.press({10, 3});
    host.move({10.5, 44}, Qt::LeftButton);
    host.release({0, 0});
    EXPECT_EQ(host.take(), (Heard{"down 1 0 150 45", "move 1 0 157.5 660", "up 1 0 0 0"}));
    // Over a link too, and with the real event helpers.
    QTest::mousePress(host.label.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 44));
    QTest::mouseRelease(host.label.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 44));
    host.clock.advance(1000);
    EXPECT_EQ(host.take(), (Heard{"down 1 0 150 660", "up 1 0 150 660"}));
    EXPECT_FALSE(host.label.viewport()->testAttribute(Qt::WA_SetCursor));
}

// Button and Shift are masks: 1 left, 2 right, 4 middle; 1 Shift, 2 Ctrl,
// 4 Alt. A press or release names its own button, a move the buttons held
// (the help box drags on a move with the left button).
TEST(LabelMouse, ButtonAndShiftMasks) {
    Host host("text", false);
    struct Row {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        const char* heard;
    };
    const Row rows[] = {
        {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton,
         Qt::ControlModifier | Qt::AltModifier, "down 2 6 0 0"},
        {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton | Qt::LeftButton,
         Qt::ShiftModifier, "down 4 1 0 0"},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, Qt::NoModifier, "up 1 0 0 0"},
        {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier, "move 1 0 0 0"},
        {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton | Qt::MiddleButton,
         Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, "move 7 7 0 0"},
        {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, "move 0 0 0 0"},
        {QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton, Qt::NoModifier, "down 0 0 0 0"},
    };
    for (const Row& r : rows) {
        host.send(r.type, {0, 0}, r.button, r.buttons, r.modifiers);
        EXPECT_EQ(host.take(), Heard{r.heard});
    }
}

// ---- hovering ----

// Over a link: the hand, the tooltip (the title, else the target) and
// nothing heard; off it: the arrow, no tooltip and MouseMove again. Box
// edges are outside; where boxes overlap the first link in the document
// wins, passing over links without a target.
TEST(LabelLinks, Hovering) {
    Host host(kFourLinks);
    struct Row {
        QPointF at;
        const char* tooltip; // nullptr: not over a link
    };
    const Row rows[] = {
        {{10, 10}, "one"},    {{10, 44}, "one"},  // one and two overlap
        {{10, 50}, "Two"},    {{4, 50}, nullptr}, // two's left edge
        {{24, 50}, nullptr},                      // two's right edge
        {{10, 42}, "one"},                        // two's top edge, inside one
        {{10, 46}, "Two"},                        // one's bottom edge, inside two
        {{60, 80}, nullptr},                      // inside the link without a target only
        {{10, 101}, "three"},                     // that link overlaps three: three's
        {{200, 10}, nullptr},
    };
    for (const Row& r : rows) {
        const std::string where = number(r.at.x()) + "," + number(r.at.y());
        host.move(r.at);
        if (r.tooltip) {
            EXPECT_TRUE(host.handShown()) << where;
            EXPECT_EQ(host.tooltip(), r.tooltip) << where;
            EXPECT_TRUE(host.take().empty()) << where;
        } else {
            EXPECT_TRUE(host.arrowShown()) << where;
            EXPECT_EQ(host.tooltip(), "") << where;
            EXPECT_EQ(host.take().size(), 1u) << where;
        }
    }
    // A press on a link is heard; its release is not.
    host.press({10, 10});
    host.release({10, 10});
    EXPECT_EQ(host.take(), Heard{"down 1 0 150 150"});
}

// With tooltips off the hand still shows and the tooltip is only cleared.
TEST(LabelLinks, TooltipsOff) {
    Host host(kFourLinks);
    host.move({10, 10});
    ASSERT_EQ(host.tooltip(), "one");
    host.label.setEnableTooltips(false);
    host.move({10, 50});
    EXPECT_TRUE(host.handShown());
    EXPECT_EQ(host.tooltip(), "one");
    host.move({200, 10});
    EXPECT_EQ(host.tooltip(), "");
}

// The tooltip shows the title's characters as they are: markup in it is
// not read (the document keeps "&lt;" as a numeric reference, which rich
// text would turn into "<").
TEST(LabelLinks, TooltipIsPlainText) {
    Host host("<a href=x title='&lt;b&gt;bold&lt;/b&gt; &amp; <i'>go</a>");
    const std::string title = "&#060;b&#062;bold&#060;/b&#062; &#038; <i";
    host.move({8, 10});
    ASSERT_EQ(host.tooltip(), title);
    const QPoint at(8, 10);
    QHelpEvent help(QEvent::ToolTip, at, host.label.viewport()->mapToGlobal(at));
    QApplication::sendEvent(host.label.viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().toStdString(), title);
    QToolTip::hideText();
}

// ---- releasing ----

// A release performs the first link whose box it hits, edges included, 100
// ms later; a hit on a link without a target ends the search: the host
// hears MouseUp and nothing is performed.
TEST(LabelLinks, Releasing) {
    struct Row {
        QPointF at;
        const char* heard;
    };
    const Row rows[] = {
        {{4, 50}, "click two"},         // two's left edge
        {{24, 65}, "click two"},        // two's bottom-right corner
        {{10, 44}, "click one"},        // one and two overlap
        {{116, 46}, "click one"},       // one's bottom-right corner
        {{10, 101}, "up 1 0 150 1515"}, // the link without a target first
        {{60, 80}, "up 1 0 900 1200"},  {{117, 10}, "up 1 0 1755 150"},
    };
    for (const Row& r : rows) {
        Host host(kFourLinks);
        const bool performed = std::string(r.heard).rfind("click", 0) == 0;
        host.release(r.at);
        host.clock.advance(99);
        EXPECT_EQ(host.take(), performed ? Heard{} : Heard{r.heard}) << r.heard;
        host.clock.advance(1);
        EXPECT_EQ(host.take(), performed ? Heard{r.heard} : Heard{}) << r.heard;
        host.clock.advance(1000);
        EXPECT_TRUE(host.take().empty()) << r.heard;
    }
}

// A second release before the tick replaces the pending link; the tick
// comes 100 ms after the first release and performs only the last.
TEST(LabelLinks, SecondReleaseReplacesThePendingLink) {
    Host host(kFourLinks);
    host.release({10, 10});
    host.clock.advance(60);
    host.release({10, 50});
    host.clock.advance(39);
    EXPECT_TRUE(host.take().empty());
    host.clock.advance(1);
    EXPECT_EQ(host.take(), Heard{"click two"});
    host.clock.advance(1000);
    EXPECT_TRUE(host.take().empty());
    // The next release starts the wait afresh.
    host.release({10, 10});
    host.clock.advance(99);
    EXPECT_TRUE(host.take().empty());
    host.clock.advance(1);
    EXPECT_EQ(host.take(), Heard{"click one"});
}

// The viewport's position lies on the page at the scroll position.
TEST(LabelLinks, HitTestsFollowTheScrollPosition) {
    Host host(std::string("<img width=10 height=600><br><a href=far>far</a>"), true, true);
    const HTMLElement& far = host.label.fields().document.mElements[size_t(host.linkNamed("far"))];
    const int v = 300;
    host.label.vscScroll()->setValue(v);
    const QPointF inside(far.lngLeft + 2, far.lngTop - v + 2);
    host.move(inside);
    EXPECT_TRUE(host.handShown());
    host.label.vscScroll()->setValue(v - 10); // the link 10 pixels lower on the view
    host.move(inside);
    EXPECT_TRUE(host.arrowShown());
}

// ---- jumps to named elements ----

// "#name" with scrolling on brings the top of the element with that ID or
// NAME (letter case counts) to the viewport's top, or as far as the bar
// goes, at once; the last element of that name decides; a name no element
// carries, or one whose element has no place on the page (a negative top),
// leaves the view where it is. Nothing is heard. With scrolling off the
// target, "#" and all, goes to HyperlinkClick.
TEST(LabelLinks, JumpsToNamedElements) {
    const std::string html =
        "<head><title><a name=head></a></title></head><body>"
        "<a href=#mid>1</a> <a href=#Mid>2</a> <a href=#end>3</a> <a href=#twice>4</a> "
        "<a href=#head>5</a><br>"
        "<img width=10 height=600><br><p id=mid>mid</p><p id=twice>a</p>"
        "<img width=10 height=600><br><p id=twice>b</p><p id=end>end</p></body>";
    Host probe(html, true, true);
    const int32_t mid = probe.topOf("mid");
    const int max = probe.label.vscScroll()->maximum();
    ASSERT_GT(mid, 0);
    ASSERT_LT(mid, max);
    ASSERT_LT(probe.topOf("head"), 0);
    const auto centre = [&](const char* href) {
        const HTMLElement& e =
            probe.label.fields().document.mElements[size_t(probe.linkNamed(href))];
        return QPointF((e.lngLeft + e.lngRight) / 2.0, (e.lngTop + e.lngBottom) / 2.0);
    };
    int32_t secondTwice = 0;
    for (const HTMLElement& e : probe.label.fields().document.mElements)
        if (e.strID == "twice")
            secondTwice = e.lngTop;
    struct Row {
        const char* href;
        int scrolled; // where the view is before the release
        int to;
    };
    const Row rows[] = {
        {"#mid", 0, mid},  {"#Mid", 17, 17},
        {"#end", 0, max},  {"#twice", 0, std::min(secondTwice, max)},
        {"#head", 17, 17},
    };
    for (const Row& r : rows) {
        Host host(html, true, true);
        const QPointF at = centre(r.href);
        // The link's place on the view, above it once the view has moved.
        host.label.vscScroll()->setValue(r.scrolled);
        host.release({at.x(), at.y() - r.scrolled});
        EXPECT_EQ(host.label.vscScroll()->value(), r.to) << r.href;
        EXPECT_EQ(host.label.hscScroll()->value(), 0) << r.href;
        host.clock.advance(1000);
        EXPECT_TRUE(host.take().empty()) << r.href;
    }
    Host off(html, true, false);
    off.release(centre("#mid"));
    off.clock.advance(100);
    EXPECT_EQ(off.take(), Heard{"click #mid"});
    EXPECT_EQ(off.label.vscScroll()->value(), 0);
}

// ---- method-call links ----

// A method-call link calls the hosting window's table: a known name with its
// arguments in order, or with none past eight; an unknown name and the
// prefix alone call nothing, and neither raises HyperlinkClick.
TEST(LabelLinks, MethodCallsThroughTheTable) {
    struct Row {
        const char* href;
        const char* heard; // nullptr: nothing
    };
    const Row rows[] = {
        {"KX:Show(12,'a b','c,d')", "call Show(12,a b,c,d)"},
        {"kx:show", "call Show()"},
        {"Kx:Close()", "call Close()"},
        {"KX:Show(1,2,3,4,5,6,7,8)", "call Show(1,2,3,4,5,6,7,8)"},
        {"KX:Show(1,2,3,4,5,6,7,8,9)", "call Show()"},
        {"KX:Missing(1)", nullptr},
        {"KX:", nullptr},
        {"KX:(1)", nullptr},
        {"KX:Show(1,\",2)", "call Show(1)"},
        {"KX :Show", "click KX :Show"},
    };
    for (const Row& r : rows) {
        const char quote =
            std::string_view(r.href).find('"') == std::string_view::npos ? '"' : '\'';
        Host host(std::string("<a href=") + quote + r.href + quote + ">go</a>");
        host.release({8, 10});
        host.clock.advance(100);
        EXPECT_EQ(host.take(), r.heard ? Heard{r.heard} : Heard{}) << r.href;
    }
}

// Without a registered handler a method-call link does nothing.
TEST(LabelLinks, NoHandlerNoCall) {
    Host host("<a href='KX:Show(1)'>go</a>");
    host.label.setHostMethods({});
    host.release({8, 10});
    host.clock.advance(100);
    EXPECT_TRUE(host.take().empty());
}

// ---- errors stay inside ----

// Whatever the host's handlers raise stays in the label: the handler's
// other steps still run, and the next link is performed as usual.
TEST(LabelLinks, HandlerErrorsStayInside) {
    Host host(kFourLinks);
    const auto fail = [] { throw std::runtime_error("host handler failed"); };
    QObject::connect(&host.label, &HTMLLabel::MouseMove, fail);
    QObject::connect(&host.label, &HTMLLabel::MouseUp, fail);
    QObject::connect(&host.label, &HTMLLabel::MouseDown, fail);
    QObject::connect(&host.label, &HTMLLabel::HyperlinkClick, [&](const std::string& href) {
        if (href == "one")
            throw std::runtime_error("click failed");
    });
    host.methods.add("Show", [](const Args&) { throw std::logic_error("method failed"); });
    host.move({10, 10});
    host.move({200, 10}); // the arrow and the cleared tooltip come before
    EXPECT_TRUE(host.arrowShown());
    EXPECT_EQ(host.tooltip(), "");
    host.press({200, 10});
    host.release({200, 10});
    host.release({10, 10});
    host.clock.advance(100);
    host.release({10, 50});
    host.clock.advance(100);
    EXPECT_EQ(host.heard.back(), "click two");

    Host call("<a href='KX:Show(1)'>go</a> <a href=next>next</a>");
    call.methods.add("Show", [](const Args&) { throw std::logic_error("method failed"); });
    call.release({8, 10});
    call.clock.advance(100);
    const HTMLElement& next =
        call.label.fields().document.mElements[size_t(call.linkNamed("next"))];
    call.release({next.lngLeft + 1.0, next.lngTop + 1.0});
    call.clock.advance(100);
    EXPECT_EQ(call.take(), Heard{"click next"});
}

} // namespace
} // namespace zel::html
