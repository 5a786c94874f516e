// The layout engine's walk on the recording surface: paragraphs, lists,
// rules, headings, pictures, links outside text, the page size, the two
// passes and the failures that end a pass.
#include "htmllabel/tests/LayoutFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

namespace zel::html {
namespace {

using test::Laid;
using Words = std::vector<std::string>;

const char* const kBullet = "print \x95   @";

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// The first record's (written as text) top-left corner.
std::string corner(Laid& f, std::string_view text, int n = 0) {
    const HTMLElement& rec = f.find(text, n);
    return std::to_string(rec.lngLeft) + "," + std::to_string(rec.lngTop);
}

// Before the first paragraph text may run to the page's full width (10 a's
// end at 69, a blank and "bbb" need 26 and the inset 4: 99 < 100); the
// paragraph keeps the padding free on the right, so its text wraps; its end
// gives the width back.
TEST(Layout, ParagraphRightLimit) {
    for (const char* block : {"p", "div"}) {
        Laid f(100, 300);
        const std::string b(block);
        f.load("aaaaaaaaaa bbb<" + b + ">aaaaaaaaaa bbb</" + b + ">aaaaaaaaaa bbb");
        f.refresh();
        EXPECT_EQ(f.words(), (Words{"aaaaaaaaaa @4,4", "bbb @76,4", "aaaaaaaaaa @4,23", "bbb @4,42",
                                    "aaaaaaaaaa @4,61", "bbb @76,61"}))
            << block;
    }
}

// Loading wraps BODY around a text that has its own HTML tag but no BODY,
// so BODY is the first record: the walk starts there and shows the text,
// bold where it says so. Other documents start at the first BODY after the
// first record, or before it where text or a tag of the body stands there.
TEST(Layout, TheWalkStartsAtTheFirstRecordWhenThatIsBody) {
    struct Row {
        const char* html;
        Words words;
        const char* boldBefore; // the bold setting before the first word
    };
    const Row rows[] = {
        {"<html><b>MMMM</b></html>", {"MMMM @4,4"}, "bold 1"},
        {"<html>plain words only</html>", {"plain @4,4", "words @42,4", "only @82,4"}, "bold 0"},
        {"<HTML><body><b>MMMM</b></body></HTML>", {"MMMM @4,4"}, "bold 1"},
        {"<b>MMMM</b>", {"MMMM @4,4"}, "bold 1"},
        // Record 0 is the HTML tag; the text before BODY begins the body, and
        // the BODY breaks the word.
        {"<html>before<body>after</body></html>", {"before @4,4", "after @50,4"}, "bold 0"},
        {"<html><!-- c --></b><body>after</body></html>", {"after @4,4"}, "bold 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.html);
        Laid f;
        f.load(row.html);
        f.refresh();
        EXPECT_EQ(f.words(), row.words);
        ASSERT_FALSE(row.words.empty());
        EXPECT_EQ(f.settingBefore("bold", "print " + row.words.front().substr(0, 4)),
                  row.boldBefore);
    }
}

// What stands in a HEAD is never drawn, with a BODY or without one; the
// text after the head is drawn as its twin with a BODY draws it. A head
// ends at its end tag, at a BODY, or before the first text or tag that
// cannot stand in a head, as HTML ends it.
TEST(Layout, TheHeadIsNeverDrawn) {
    struct Row {
        const char* html;
        const char* twin; // the same text as it draws
    };
    const Row rows[] = {
        {"<html><head><title>Title here</title></head><b>after head</b></html>",
         "<html><head><title>Title here</title></head><body><b>after head</b></body></html>"},
        {"<html><head><title>Title here</title></head><b>after head</b></html>",
         "<html><b>after head</b></html>"},
        {"<html><head>loose <title>Title</title><br><style>s</style>words</head>after</html>",
         "<html><body>loose <br><style>s</style>words<span>after</body></html>"},
        {"<html><head><title>Title here</title><body>after head</body></html>",
         "<html><body>after head</body></html>"},
        {"<html><head><title>Title here</title>after head</html>",
         "<html><head><title>Title here</title></head><body>after head</body></html>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.html);
        Laid f, twin;
        f.load(row.html);
        f.refresh();
        twin.load(row.twin);
        twin.refresh();
        EXPECT_EQ(f.words(), twin.words());
        EXPECT_EQ(f.page.callsOf({"line", "print"}), twin.page.callsOf({"line", "print"}));
    }
}

// Text after the last tag is drawn like any other: a document without its
// closing tags draws as its closed twin.
TEST(Layout, TextAfterTheLastTagIsDrawn) {
    const std::pair<const char*, const char*> rows[] = {
        {"<html><body><b>Hello</b> world", "<html><body><b>Hello</b> world</body></html>"},
        {"<html><body><p>one<p>two", "<html><body><p>one</p><p>two</p></body></html>"},
        {"<html><body>one<br>two words", "<html><body>one<br>two words</body></html>"},
    };
    for (const auto& [html, twin] : rows) {
        SCOPED_TRACE(html);
        Laid f, closed;
        f.load(html);
        f.refresh();
        closed.load(twin);
        closed.refresh();
        ASSERT_FALSE(closed.words().empty());
        EXPECT_EQ(f.words(), closed.words());
    }
}

// Three paragraph ends in a row: the first adds an empty line, the second
// none, the third one again.
TEST(Layout, ThreeParagraphEndsInARow) {
    Laid f;
    f.load("aa</p></p></p>bb");
    f.refresh();
    EXPECT_EQ(corner(f, "</p>", 0), "4,4");
    EXPECT_EQ(corner(f, "</p>", 1), "4,23");
    EXPECT_EQ(corner(f, "</p>", 2), "4,23");
    EXPECT_EQ(f.words(), (Words{"aa @4,4", "bb @4,42"}));
}

// The closing tag of a paragraph takes the alignment of the block around it.
TEST(Layout, ParagraphEndTakesTheAlignmentAround) {
    struct Row {
        const char* html;
        const char* expect; // where "bb" is drawn
    };
    const Row rows[] = {
        {"<p align=right>aa</p>bb", "bb @4,42"},
        // The division's paragraph end gives the padding back on the right.
        {"<div align=right><p>aa</p>bb</div>", "bb @383,61"},
        {"<center><p>aa</p>bb</center>", "bb @196,42"},
        {"<div align=center><center><p align=right>aa</p>bb", "bb @196,61"},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        ASSERT_FALSE(f.words().empty()) << r.html;
        EXPECT_EQ(f.words().back(), r.expect) << r.html;
    }
}

// A top-level list stands apart from the text before it by an empty line;
// nested lists add none. Items are bullets at the list's indent, their text
// one bullet and two blanks further right.
TEST(Layout, ListSpacingAndNesting) {
    Laid f;
    f.load("aa<ul><li>bb<ul><li>cc</ul></ul><p>dd");
    f.refresh();
    EXPECT_EQ(f.prints(),
              (Words{"print aa @4,4", std::string(kBullet) + "17,42", "print bb @36,42",
                     std::string(kBullet) + "30,61", "print cc @50,61", "print dd @4,99"}));
    EXPECT_EQ(corner(f, "<li>", 0), "4,42");
    EXPECT_EQ(f.find("<li>", 0).lngIndent, 13);
    EXPECT_EQ(f.find("<li>", 1).lngIndent, 26);
    EXPECT_FALSE(f.find("<li>", 0).blnNumbered);
}

// Lists nest 16 deep; the seventeenth ends the layout at its tag, and the
// page holds what came before it. So does an unmatched closing list tag
// after a first one, or an item below level 0.
TEST(Layout, ListLevelsEndThePass) {
    std::string sixteen, seventeen;
    for (int i = 1; i <= 17; ++i) {
        const std::string level = "<ul><li>" + std::to_string(i);
        if (i <= 16)
            sixteen += level;
        seventeen += level;
    }
    struct Row {
        std::string html;
        std::string lastWord;
        int failure;
    };
    const Row rows[] = {
        {sixteen, "16", 0},
        {seventeen + " after", "16", kErrSubscript},
        {"aa</ul>bb</ul>cc", "bb", kErrSubscript},
        {"aa</ol>bb<li>cc", "bb", kErrSubscript},
        {"<ul><li>aa</ul></ol><ul><li>bb", "bb", 0},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.layout.mLayoutDocument(false);
        EXPECT_EQ(f.layout.passFailure().number, r.failure) << r.html;
        f.page.clearCalls();
        f.layout.mLayoutDocument(true);
        EXPECT_EQ(f.layout.passFailure().number, r.failure) << r.html;
        ASSERT_FALSE(f.words().empty()) << r.html;
        const std::string last = f.words().back();
        EXPECT_EQ(last.substr(0, last.find(' ')), r.lastWord) << r.html;
    }
}

// Numbered items count per level; the text starts at the width of "W. "
// after the marker's left edge, whatever the number of digits. A list
// nested in an ordered one keeps the outer count.
TEST(Layout, NumberedItems) {
    Laid f;
    f.load("<ol>" + repeat("<li>x", 10) + "<ul><li>y</ul><li>z</ol><ol><li>w</ol>");
    f.refresh();
    const Words prints = f.prints();
    EXPECT_EQ(prints[0], "print 1.  @17,42");
    EXPECT_EQ(prints[1], "print x @36,42");
    EXPECT_EQ(prints[18], "print 10.  @17,213");
    EXPECT_EQ(prints[19], "print x @36,213");
    EXPECT_EQ(prints[20], std::string(kBullet) + "30,232");
    EXPECT_EQ(prints[22], "print 11.  @17,251");
    EXPECT_EQ(prints[24], "print 1.  @17,289");
    const HTMLElement& tenth = f.find("<li>", 9);
    EXPECT_TRUE(tenth.blnNumbered);
    EXPECT_EQ(tenth.intNumber, 10);
    EXPECT_FALSE(f.find("<li>", 10).blnNumbered);
    EXPECT_EQ(f.find("<li>", 11).intNumber, 11);
}

// A rule after text runs across the top of that text's line; after a break
// it is drawn on the new line. The text after it starts a spacing and a
// pixel lower, at the margin.
TEST(Layout, RuleAfterTextAndAfterBreak) {
    struct Row {
        const char* html;
        const char* line;
        const char* after;
    };
    const Row rows[] = {
        {"aa<hr>bb", "line 4,4-396,4 #000000", "bb @4,9"},
        {"aa<br><hr>bb", "line 4,23-396,23 #000000", "bb @4,28"},
        {"<p>aa<hr>bb", "line 4,23-392,23 #000000", "bb @4,28"},
        {"<font color=red>aa<hr>bb", "line 4,4-396,4 #0000FF", "bb @4,9"},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.page.callsOf({"line"}), (Words{r.line})) << r.html;
        EXPECT_EQ(f.words().back(), r.after) << r.html;
    }
}

// A heading moves down by its own line height (25 + 4 at 17.2 points) only
// once something has been drawn; otherwise it starts on the pen's line.
TEST(Layout, HeadingRule) {
    struct Row {
        const char* html;
        Words words;
    };
    const Row rows[] = {
        {"<h1>Title</h1>x", {"Title @4,4", "x @4,33"}},
        {"aa<h1>Title</h1>x", {"aa @4,4", "Title @4,33", "x @4,62"}},
        // A break moves the pen but draws nothing.
        {"<br><h1>Title</h1>x", {"Title @4,23", "x @4,52"}},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.words(), r.words) << r.html;
        EXPECT_EQ(f.settingBefore("fontSize", "print Title"), "fontSize 17.2") << r.html;
        EXPECT_EQ(f.settingBefore("bold", "print Title"), "bold 1") << r.html;
        EXPECT_EQ(f.settingBefore("bold", "print x"), "bold 0") << r.html;
    }
}

// Where pictures go: below the first line a picture after text, or after
// another such picture, starts a new line (keeping the pen's x); at the top
// of the page or after a break they follow one another, and one after text
// on the first line goes to that line's start. Each frame's top-left
// corner, 2 (HSPACE, VSPACE) in from the pen.
TEST(Layout, PictureLineRules) {
    struct Row {
        const char* html;
        Words frames; // the first line of each frame
    };
    const Row rows[] = {
        {"<img><img>", {"line 6,6-31,6 #80000010", "line 36,6-61,6 #80000010"}},
        {"aa<img>", {"line 6,6-31,6 #80000010"}},
        {"<br>aa<img><img>", {"line 6,44-31,44 #80000010", "line 36,74-61,74 #80000010"}},
        {"<br><img><img>", {"line 6,25-31,25 #80000010", "line 36,25-61,25 #80000010"}},
        {"<center><img width=40></center>", {"line 184,6-225,6 #80000010"}},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        Words firstLines;
        const Words lines = f.page.callsOf({"line"});
        for (size_t i = 0; i < lines.size(); i += 4)
            firstLines.push_back(lines[i]);
        EXPECT_EQ(firstLines, r.frames) << r.html;
    }
    // A picture taller than the line raises the line height to its height,
    // twice its border and twice its VSPACE: the break moves 50 + 2 + 20.
    Laid f;
    f.load("<img height=50 vspace=10><br>x");
    f.refresh();
    EXPECT_EQ(f.words(), (Words{"x @4,76"}));
    const HTMLElement& img = f.find("<img height=50 vspace=10>");
    EXPECT_EQ(img.lngImageWidth, 24);
    EXPECT_EQ(img.lngImageHeight, 50);
    EXPECT_EQ(img.intBorder, 1);
}

// LoadImage is raised for every IMG in every pass. A picture supplied takes
// its own size (10 x 5 pixels at 96 dpi) and no frame; one supplied only on
// a later refresh is drawn at the 24 x 24 of the empty frame, inside it.
TEST(Layout, PicturesFromTheHost) {
    QImage picture(10, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.setDotsPerMeterX(3780);
    picture.setDotsPerMeterY(3780);
    {
        Laid f;
        f.load("<img src=a.bmp><img src='b c.bmp' width=30>");
        f.answer = picture;
        f.refresh();
        EXPECT_EQ(f.asked, (Words{"a.bmp", "b c.bmp", "a.bmp", "b c.bmp"}));
        EXPECT_EQ(f.page.callsOf({"picture", "line"}),
                  (Words{"picture 10x5 @6,6 10x5", "picture 10x5 @20,6 30x5"}));
        EXPECT_EQ(f.find("<img src=a.bmp>").intBorder, 0);
    }
    {
        // A 72-dpi picture of 30 x 20 pixels measures 1058 x 705 hundredths
        // of a millimetre: 40 x 27 pixels on the page.
        Laid f;
        f.load("<img src=a.bmp>");
        f.answer = QImage(30, 20, QImage::Format_RGB32);
        f.answer.setDotsPerMeterX(2835);
        f.answer.setDotsPerMeterY(2835);
        f.refresh();
        EXPECT_EQ(f.page.callsOf({"picture"}), (Words{"picture 30x20 @6,6 40x27"}));
    }
    Laid f;
    f.load("<img src=a.bmp>");
    f.refresh();
    EXPECT_TRUE(f.page.callsOf({"picture"}).empty());
    f.answer = picture;
    f.refresh();
    EXPECT_EQ(f.page.callsOf({"picture"}), (Words{"picture 10x5 @7,6 24x24"}));
    EXPECT_EQ(f.page.callsOf({"line"}).size(), 4u);
}

// A link outside text (around a picture): its box runs from where the A
// stands to the picture's end, and down to its line's height less the
// spacing. A closing A with no open link changes no record.
TEST(Layout, LinkAroundAPicture) {
    Laid f;
    f.fields.mblnEnableAnchors = true;
    f.load("<a href=x><img></a></a>");
    f.refresh();
    const HTMLElement& a = f.find("<a href=x>");
    EXPECT_EQ((std::vector<int>{a.lngLeft, a.lngTop, a.lngRight, a.lngBottom}),
              (std::vector<int>{4, 4, 34, 30}));
    // Without anchors, A and its closing tag change no colour and no box.
    Laid g;
    g.load("<a href=x><img></a>x");
    g.refresh();
    const HTMLElement& b = g.find("<a href=x>");
    EXPECT_EQ(b.lngRight, 0); // the walk's box: lngLinkRight, never moved
    EXPECT_EQ(g.settingBefore("foreColor", "print x"), "foreColor #000000");
}

// A link whose text or picture goes to the next line, so as not to stand
// over the text before it, begins there: its box holds only that line.
TEST(Layout, LinkMovedToTheNextLine) {
    struct Row {
        const char* html;
        std::vector<int> box; // left, top, right, bottom
    };
    const Row rows[] = {
        {"zz a<center><a href=x>link</a></center>", {189, 23, 215, 46}},
        {"zz a<thead><a href=x>link</a>", {4, 23, 30, 46}},
        {"zz a<form><a href=x><img></a>", {4, 23, 34, 49}},
    };
    for (const Row& r : rows) {
        Laid f;
        f.fields.mblnEnableAnchors = true;
        f.load(r.html);
        f.refresh();
        const HTMLElement& a = f.find("<a href=x>");
        EXPECT_EQ((std::vector<int>{a.lngLeft, a.lngTop, a.lngRight, a.lngBottom}), r.box)
            << r.html;
    }
}

// The page grows taller once the pen passes 10 pixels above its bottom,
// to the pen's line and one line height more; within those 10 pixels it
// keeps the viewport's height. It grows wider only for pictures (with
// scrolling on), and only in the measuring pass.
TEST(Layout, PageSize) {
    struct Row {
        std::string html;
        int height;
        bool scroll;
        int pageWidth, pageHeight;
    };
    const Row rows[] = {
        {repeat("a<br>", 20), 300, false, 400, 384 + 19},
        {repeat("a<br>", 5), 109, false, 400, 109},
        {repeat("a<br>", 5), 108, false, 400, 99 + 19},
        {"<img width=500>", 300, true, 514, 300},
        {"<img width=500>", 300, false, 400, 300},
    };
    for (const Row& r : rows) {
        Laid f(400, r.height);
        f.fields.mblnEnableScroll = r.scroll;
        f.load(r.html);
        f.layout.mLayoutDocument(false);
        EXPECT_EQ(f.fields.mlngPageWidth, r.pageWidth) << r.html;
        EXPECT_EQ(f.fields.mlngPageHeight, r.pageHeight) << r.html;
        f.fields.mlngPageWidth = 7;
        f.layout.mLayoutDocument(true);
        EXPECT_EQ(f.fields.mlngPageWidth, 7) << r.html;
        EXPECT_EQ(f.fields.mlngPageHeight, r.pageHeight) << r.html;
    }
}

// Every record's place, as the pass wrote it.
std::string places(const Laid& f) {
    std::ostringstream out;
    for (const HTMLElement& rec : f.fields.document.mElements)
        out << rec.lngLeft << "," << rec.lngTop << "," << rec.lngRight << "," << rec.lngBottom
            << "," << rec.lngIndent << "," << rec.blnCenter << " ";
    return out.str();
}

// The measuring pass makes the calls the painting pass makes, but its
// pixels go nowhere; the print position those calls move is read by later
// rules (a heading after a rule), so both passes place everything alike.
TEST(Layout, MeasuringPassDiscardsOnlyPixels) {
    Laid f;
    f.fields.mblnEnableAnchors = true;
    f.load("aa<hr><h2>T</h2><ul><li>x<li><a href=y>link</a></ul><img><center><p>zz</p></center>");
    f.layout.mLayoutDocument(false);
    const std::string measured = places(f);
    Words discarded;
    for (const std::string& call : f.page.calls()) {
        EXPECT_EQ(call.rfind("print", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("line", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("picture", 0), std::string::npos) << call;
        if (call.rfind("discarded ", 0) == 0)
            discarded.push_back(call.substr(10, call.find(' ', 10) - 10));
    }
    f.page.clearCalls();
    f.layout.mLayoutDocument(true);
    EXPECT_EQ(places(f), measured);
    Words drawn;
    for (const std::string& call : f.page.calls()) {
        const std::string kind = call.substr(0, call.find(' '));
        if (kind == "print" || kind == "line" || kind == "picture" || kind == "cls")
            drawn.push_back(kind);
    }
    EXPECT_EQ(discarded, drawn);
    EXPECT_FALSE(f.page.discardsPixels());
}

// Text in SCRIPT or STYLE is not drawn; a closing FORM also ends the
// hidden state of a section without its own end. A closed section is passed
// over as if not written: the word around it goes on.
TEST(Layout, HiddenText) {
    Laid f;
    f.load("aa<style>p {}</style>bb<p><script>x<form>cc</form>dd<p><style>ee");
    f.refresh();
    EXPECT_EQ(f.words(), (Words{"aa @4,4", "bb @17,4", "dd @4,23"}));
}

// A text run that fails (a SMALL of no pixel) ends its flow and the walk
// goes on past the failing tag: the rest of the document is laid out. The
// failed flow hands the pen back a line height higher, as its normal end
// would, so "bb" stands above the first line.
TEST(Layout, FailingTextRunThenTheRest) {
    Laid f;
    f.load("aa <small size=-8.3>bb</small> cc<p>dd");
    f.refresh();
    EXPECT_EQ(f.layout.passFailure().number, 0);
    EXPECT_EQ(f.words(), (Words{"bb @4,-15", "cc @24,-15", "dd @4,4"}));
}

// Sizes whose sums leave 32 bits end the pass where they do; what came
// before stays.
TEST(Layout, OverflowEndsThePass) {
    const char* rows[] = {
        "aa<br><img width=2147483000 hspace=1000>bb",
        "aa<br><img height=2147483000 vspace=1000>bb",
        // The second picture's line: its box's bottom passes 32 bits.
        "aa<br><img height=2000000000>x<img height=2000000000>bb",
    };
    for (const char* html : rows) {
        Laid f;
        f.load(html);
        f.refresh();
        const Words words = f.words();
        ASSERT_FALSE(words.empty()) << html;
        EXPECT_EQ(words.front().substr(0, 3), "aa ") << html;
        EXPECT_NE(words.back().substr(0, 3), "bb ") << html;
        EXPECT_EQ(f.layout.passFailure().number, zel::kErrOverflow) << html;
    }
}

// The page bound holds whatever the document asks for: at most 8,192
// pixels wide, 32,767 taller than the viewport, 32 million pixels in all.
TEST(Layout, PageBound) {
    struct Row {
        std::string html;
        int width, height;
        int pageWidth, pageHeight;
    };
    const Row rows[] = {
        {repeat("x<br>", 2000), 200, 100, 200, 100 + 32767},
        {"<img width=2000000000>", 200, 100, 8192, 100},
        // 32 million pixels at 8,192 wide are 3,906 rows.
        {"<img width=20000 height=8000><br>x", 200, 100, 8192, 3906},
        {"<img width=500 height=40000><br>x", 200, 100, 514, 100 + 32767},
        {"<img width=4000 height=40000><br>x", 200, 100, 4014, 7972},
        // The page is never cut below the viewport.
        {"<img width=20000 height=20000><br>x", 10000, 5000, 10000, 5000},
    };
    for (const Row& r : rows) {
        Laid f(r.width, r.height);
        f.fields.mblnEnableScroll = true;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.layout.passFailure().number, 0) << r.html;
        EXPECT_EQ(f.fields.mlngPageWidth, r.pageWidth) << r.html;
        EXPECT_EQ(f.fields.mlngPageHeight, r.pageHeight) << r.html;
    }
}

// The layout's climb to the nearest ancestor of a kind answers what the
// tree's own climb answers, for every record and kind.
class AncestorProbe : public PageLayout {
public:
    using PageLayout::findAncestor;
    using PageLayout::PageLayout;
};

TEST(Layout, AncestorsAsTheTreeFindsThem) {
    Laid f;
    f.load("<div><p>a<center><b>b</b></div></p><table><tr><td><div>c<td>d</table><font><i>e"
           "</font></b></i><blockquote>f</blockquote></center>g");
    AncestorProbe probe(f.fields, f.page, f.loader);
    const HtmlDocument& doc = f.fields.document;
    for (const HTMLElement& rec : doc.mElements)
        for (int32_t kind = 0; kind <= kStyleEnd; ++kind) {
            const HTMLElement* want = doc.mblnFindAncestor(rec, kind);
            EXPECT_EQ(probe.findAncestor(rec, kind), want) << rec.intIndex << " " << kind;
        }
}

// What ends a pass, as the number and text its caller reads: the layout's
// and the run-time's errors keep theirs, anything else reads as the
// run-time's out of memory or invalid call.
TEST(Layout, AFailureReadsAsARunTimeError) {
    struct Row {
        std::function<void()> raise;
        int number;
        std::string text;
    };
    const Row rows[] = {
        {[] { throw LayoutAbort(kErrOverflow, "Overflow"); }, kErrOverflow, "Overflow"},
        {[] { throw ZelError(kErrFileNotFound, "File not found", "x"); }, kErrFileNotFound,
         "File not found"},
        {[] { throw std::bad_alloc(); }, kErrOutOfMemory, "Out of memory"},
        {[] { throw std::runtime_error("broken"); }, kErrInvalidCall, "broken"},
        {[] { throw 42; }, kErrInvalidCall, "Invalid procedure call or argument"},
    };
    for (const Row& r : rows) {
        try {
            r.raise();
            ADD_FAILURE() << r.text;
        } catch (...) {
            const LayoutFailure f = currentFailure();
            EXPECT_EQ(f.number, r.number) << r.text;
            EXPECT_EQ(f.description, r.text);
        }
    }
}

} // namespace
} // namespace zel::html
