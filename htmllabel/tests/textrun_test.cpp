// Text runs and line breaking: an inline flow measured into lines, then
// drawn with its alignment, links and inline tags.
#include "htmllabel/tests/LayoutFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace zel::html {
namespace {

using test::Laid;

// The caller's side of one mRenderTextRun call; the defaults are a fresh
// line at the left margin of a 400-pixel page.
struct Run {
    int16_t intElement = 0;
    int32_t lngX = 4;
    int32_t lngY = 10;
    bool blnAlignRight = false;
    bool blnAlignCenter = false;
    int32_t lngRightLimit = 400;
    int32_t lngLeftMargin = 4;
    int32_t lngLinkRight = 0;
    int32_t lngLineHeight = 19;
    int16_t intOpenLink = -1;
    bool blnBlankLine = true;
    bool blnLinkStart = false;
    float sngBaseFontSize = 10;
    int32_t lngIndentUnit = 13;
    int32_t lngRightInset = 4;
};

// Loads html and renders the flow of its first text run (the one written
// as first, if given) with the drawing font reset, as a pass has it.
struct RunOf : Laid {
    Run r;
    explicit RunOf(std::string_view html) { load(html); }

    void render(std::string_view first = {}) {
        if (first.empty()) {
            for (const HTMLElement& rec : fields.document.mElements)
                if (!rec.blnIsTag) {
                    r.intElement = rec.intIndex;
                    break;
                }
        } else {
            r.intElement = indexOf(first);
        }
        layout.drawing().mResetDrawingFont();
        page.clearCalls();
        layout.mRenderTextRun(r.intElement, r.lngX, r.lngY, r.blnAlignRight, r.blnAlignCenter,
                              r.lngRightLimit, r.lngLeftMargin, r.lngLinkRight, r.lngLineHeight,
                              r.intOpenLink, r.blnBlankLine, r.blnLinkStart, r.sngBaseFontSize,
                              r.lngIndentUnit, r.lngRightInset);
    }
};

using Words = std::vector<std::string>;

TEST(MblnIsInlineTag, ExactlyTheInlineKinds) {
    const std::set<int32_t> inline_ = {kBold,         kBoldEnd, kItalic,  kItalicEnd, kUnderline,
                                       kUnderlineEnd, kFont,    kFontEnd, kAnchor,    kAnchorEnd,
                                       kBig,          kBigEnd,  kSmall,   kSmallEnd,  kSub,
                                       kSubEnd,       kSup,     kSupEnd};
    for (int32_t kind = -1; kind <= 64; ++kind)
        EXPECT_EQ(PageLayout::mblnIsInlineTag(kind), inline_.count(kind) == 1) << kind;
}

// "aaaaaaaaaa" is 65 pixels: on an empty line it stands alone and runs
// past the limit of 50; "bb" goes to the next line, at the margin.
TEST(TextRun, WordWiderThanTheLine) {
    RunOf f("<p>aaaaaaaaaa bb");
    f.r.lngRightLimit = 50;
    f.render();
    EXPECT_EQ(f.words(), (Words{"aaaaaaaaaa @4,10", "bb @4,29"}));
    EXPECT_EQ(f.r.lngY, 29); // the top of the flow's last line
    EXPECT_EQ(f.r.lngX, 4);
    EXPECT_FALSE(f.r.blnBlankLine);
}

// The second line's measured width holds a blank before its word that is
// not drawn, so the right-aligned line ends a blank (6) short of the right
// limit less the inset: bbbb runs from 24 to 50, not to 56.
TEST(TextRun, RightAlignedWrap) {
    RunOf f("<p>aaaa bbbb");
    f.r.lngRightLimit = 60;
    f.r.blnAlignRight = true;
    f.render();
    EXPECT_EQ(f.prints(), (Words{"print aaaa @30,10", "print bbbb @24,29"}));
}

// "Hel", B, "lo": the second run is joined, so the word is measured and
// drawn without a blank, its second part in bold.
TEST(TextRun, WordSplitByBoldIsOneWord) {
    RunOf f("<p>Hel<b>lo</b>");
    f.render();
    EXPECT_EQ(f.prints(), (Words{"print Hel @4,10", "print lo @24,10"}));
    EXPECT_EQ(f.settingBefore("bold", "print lo"), "bold 1");
    EXPECT_EQ(f.settingBefore("bold", "print Hel"), "bold 0");
    EXPECT_EQ(f.r.intElement, f.indexOf("</BODY>"));
}

// A blank is drawn before every word of a run after its first, joined run
// or not, and the fit counts it: no word that could go to the next line is
// drawn past the right limit less the inset. "aa" ends at 17, " bb" is 19.5
// wide, the inset 4: "bb" fits on the line before a limit of 41, not 40.
// A run written directly after a tag is joined; one after a blank is not,
// and breaks where it always did.
TEST(TextRun, TheFitCountsTheBlankBeforeEachWord) {
    struct Row {
        const char* html;
        int32_t limit;
        Words words;
    };
    const Row rows[] = {
        {"<p>aa bb", 41, {"aa @4,10", "bb @24,10"}},
        {"<p>aa bb", 40, {"aa @4,10", "bb @4,29"}},
        {"<p>aa bb", 36, {"aa @4,10", "bb @4,29"}},
        {"<p><b>aa bb cc</b>", 41, {"aa @4,10", "bb @24,10", "cc @4,29"}},
        {"<p>x<b>aa bb</b>", 46, {"x @4,10", "aa @10,10", "bb @4,29"}},
        {" <p>aa bb", 41, {"aa @4,10", "bb @24,10"}},
        {" <p>aa bb", 40, {"aa @4,10", "bb @4,29"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.html) + " " + std::to_string(row.limit));
        RunOf f(row.html);
        f.r.lngRightLimit = row.limit;
        f.render();
        EXPECT_EQ(f.words(), row.words);
        // What is drawn after a line's first word ends before the limit.
        for (const std::string& call : f.prints()) {
            const size_t at = call.rfind(" @");
            const std::string text = call.substr(6, at - 6);
            const int x = std::stoi(call.substr(at + 2));
            if (x > 4) {
                EXPECT_LE(x + 6.5 * static_cast<double>(text.size()), row.limit - 4) << call;
            }
        }
    }
}

// "a&nbsp;b" is one word: its fit is measured on the eight stored
// characters (52), its advance on "a b" (19.5, rounded 20).
TEST(TextRun, NbspMeasuredAsStoredAdvancedAsABlank) {
    struct Row {
        int32_t limit;
        Words words;
        int32_t x; // the pen after the flow
    };
    const Row rows[] = {
        // "a&nbsp;b" (52) after "xx" (ends at 17) fits before 100 ...
        {100, {"xx @4,10", "a b @24,10"}, 4},
        // ... but not before 60, though "a b" (19.5) would.
        {60, {"xx @4,10", "a b @4,29"}, 4},
    };
    for (const Row& row : rows) {
        RunOf f("<p>xx a&nbsp;b");
        f.r.lngRightLimit = row.limit;
        f.render();
        EXPECT_EQ(f.words(), row.words) << row.limit;
    }
    // The advance: a blank at 17 (6.5) and "a b" (19.5) end the pen at 43.
    RunOf f("<p>xx a&nbsp;b<br>");
    f.r.blnBlankLine = true;
    f.render();
    EXPECT_EQ(f.prints(), (Words{"print xx @4,10", "print   @17,10", "print a b @24,10"}));
}

// A flow that continues a line other content has started (the pen at 50,
// not at the margin) keeps that x for its first line, centred or not; its
// later lines start at the run's indent less the inset (8 - 4 + 4), or are
// centred.
TEST(TextRun, ContinuesAStartedLine) {
    struct Row {
        bool centre;
        Words words;
    };
    const Row rows[] = {
        {false, {"aa @50,10", "bb @8,29"}},
        // Line 1 measures 4 + 6 + 13 - 4 = 19 wide from the margin:
        // (80 - 4 - 27) / 2 + 4 = 28.5, rounded to 28.
        {true, {"aa @50,10", "bb @28,29"}},
    };
    for (const Row& row : rows) {
        RunOf f("<p>aa bb");
        f.find("aa bb").lngIndent = 8;
        f.r.lngX = 50;
        f.r.lngRightLimit = 80;
        f.r.blnAlignCenter = row.centre;
        f.render();
        EXPECT_EQ(f.words(), row.words) << row.centre;
    }
    // At the margin less the inset the line counts as a fresh one.
    RunOf f("<p>aa bb");
    f.find("aa bb").lngIndent = 8;
    f.r.lngX = 0;
    f.render();
    EXPECT_EQ(f.words(), (Words{"aa @12,10", "bb @32,10"}));
}

// A link of two words after ordinary text: the blank before it is stepped
// over, not drawn, so the underline starts at "two"; the blank between the
// link's words is drawn underlined. The box runs from the pen before the
// stepped-over blank (24) to the end of "words" (89), and from the line's
// top to a line height and the spacing below it.
TEST(TextRun, LinkBoxAndTheSkippedBlank) {
    Laid f;
    f.fields.mblnEnableAnchors = true;
    f.load("<p>see <a href=x>two words</a> after");
    f.refresh();
    EXPECT_EQ(f.prints(), (Words{"print see @4,23", "print two @30,23", "print   @50,23",
                                 "print words @56,23", "print   @89,23", "print after @96,23"}));
    EXPECT_EQ(f.settingBefore("underline", "print two"), "underline 1");
    EXPECT_EQ(f.settingBefore("underline", "print   @50"), "underline 1");
    EXPECT_EQ(f.settingBefore("underline", "print after"), "underline 0");
    const HTMLElement& a = f.find("<a href=x>");
    EXPECT_EQ((std::vector<int>{a.lngLeft, a.lngTop, a.lngRight, a.lngBottom}),
              (std::vector<int>{24, 23, 89, 46}));
    // The closing tag's own box is where the pen stood.
    const HTMLElement& close = f.find("</a>");
    EXPECT_EQ((std::vector<int>{close.lngLeft, close.lngTop, close.lngRight, close.lngBottom}),
              (std::vector<int>{89, 23, 89, 46}));
}

// A link that wraps: its box runs from the top of its first line to the
// line height and spacing below the line of its closing tag.
TEST(TextRun, LinkOverTwoLines) {
    Laid f(60, 300);
    f.fields.mblnEnableAnchors = true;
    f.load("<p><a href=x>aaaa bbbb</a>");
    f.refresh();
    const HTMLElement& a = f.find("<a href=x>");
    EXPECT_EQ(f.words(), (Words{"aaaa @4,23", "bbbb @4,42"}));
    EXPECT_EQ((std::vector<int>{a.lngLeft, a.lngTop, a.lngRight, a.lngBottom}),
              (std::vector<int>{4, 23, 30, 65}));
}

// UnderlineLinks off: the first word of a link switches underline off,
// also inside a U. Without anchors no link box is recorded (the A keeps only
// the box every tag the flow passes gets), but the text still takes the
// link colour and underline.
TEST(TextRun, LinkUnderlineAndAnchorsOff) {
    {
        Laid f;
        f.fields.mblnEnableAnchors = true;
        f.fields.mblnUnderlineLinks = false;
        f.load("<p><u>see <a href=x>link</a></u>");
        f.refresh();
        EXPECT_EQ(f.settingBefore("underline", "print see"), "underline 1");
        EXPECT_EQ(f.settingBefore("underline", "print link"), "underline 0");
    }
    Laid f;
    f.load("<p>see <a href=x>link</a>");
    f.refresh();
    EXPECT_EQ(f.settingBefore("foreColor", "print link"), "foreColor #FF0000");
    EXPECT_EQ(f.settingBefore("underline", "print link"), "underline 1");
    const HTMLElement& a = f.find("<a href=x>");
    EXPECT_EQ((std::vector<int>{a.lngLeft, a.lngTop, a.lngRight, a.lngBottom}),
              (std::vector<int>{24, 23, 24, 46}));
}

// BR ends the flow: the element handed back is the BR, and the pen is at
// the top of the flow's last line.
TEST(TextRun, BreakEndsTheRun) {
    RunOf f("<p>aaaa bbbb<br>cc");
    f.r.lngRightLimit = 60;
    f.render();
    EXPECT_EQ(f.r.intElement, f.indexOf("<br>"));
    EXPECT_EQ(f.r.lngY, 29);
    EXPECT_EQ(f.words(), (Words{"aaaa @4,10", "bbbb @4,29"}));
}

// A SCRIPT section inside a flow is skipped whole; one without a closing
// SCRIPT ends the flow at the end of the document.
TEST(TextRun, ScriptSkippedEvenUnclosed) {
    {
        RunOf f("<p>aa<script>var x</script> bb<p>");
        f.render();
        EXPECT_EQ(f.words(), (Words{"aa @4,10", "bb @24,10"}));
        // The paragraph end that loading put before the second paragraph.
        EXPECT_EQ(f.at(f.r.intElement).lngKind, kParagraphEnd);
        EXPECT_EQ(f.r.intElement + 1, f.indexOf("<p>", 1));
    }
    RunOf f("<p>aa<script>var x<p>cc");
    f.render();
    EXPECT_EQ(f.words(), (Words{"aa @4,10"}));
    EXPECT_EQ(f.r.intElement, f.fields.document.mintElementCount());
}

// The single current font through a flow: after a closing A inside a
// coloured FONT the text is drawn in the document's text colour.
TEST(TextRun, TextAfterLinkInColouredFontTakesTheTextColour) {
    for (bool anchors : {false, true}) {
        Laid f;
        f.fields.mblnEnableAnchors = anchors;
        f.load("<body text=navy><p><font color=red>aa <a href=x>bb</a> cc</font>");
        f.refresh();
        EXPECT_EQ(f.settingBefore("foreColor", "print aa"), "foreColor #0000FF") << anchors;
        EXPECT_EQ(f.settingBefore("foreColor", "print bb"), "foreColor #FF0000") << anchors;
        EXPECT_EQ(f.settingBefore("foreColor", "print cc"), "foreColor #800000") << anchors;
    }
}

// Empty words (from doubled or trailing blanks) draw nothing and get no
// blank drawn for them, though the measured line holds one.
TEST(TextRun, EmptyWordsDrawNothing) {
    RunOf f("<p>aa &#32;bb");
    f.render();
    EXPECT_EQ(f.prints(), (Words{"print aa @4,10", "print   @17,10", "print bb @24,10"}));
}

// The measuring of the flow leaves the page's font as it found it; the
// drawing leaves it as the last inline tag set it.
TEST(TextRun, FontAfterTheFlow) {
    RunOf f("<p>aa <b><i>bb<p>");
    f.r.blnLinkStart = false;
    f.render();
    EXPECT_TRUE(f.page.fontBold());
    EXPECT_TRUE(f.page.fontItalic());
    // Measured inline tags change the line height the flow hands back.
    RunOf g("<p>aa <font size=5>bb</font> cc<p>");
    g.render();
    EXPECT_EQ(g.r.lngLineHeight, 23);
    EXPECT_FLOAT_EQ(g.r.sngBaseFontSize, 10);
}

// A failure inside the flow ends it: nothing more of it is drawn, the pen
// goes back a line height as at the normal end, and the element handed back
// lies past the one the measuring had reached, so the walk never meets the
// run again.
TEST(TextRun, FailureEndsTheFlow) {
    struct Row {
        const char* html;
        int32_t x;
        const char* failing; // where the measuring failed
        int number;
    };
    const Row rows[] = {
        // A SMALL of no pixel at all: the page refuses its size.
        {"<p>aa <small size=-8.3>bb</small> cc<p>", 4, "<small size=-8.3>",
         kErrInvalidPropertyValue},
        // A word that takes the line's end past 32 bits.
        {"<p>aa bb<p>", 2147483640, "aa bb", zel::kErrOverflow},
    };
    for (const Row& row : rows) {
        RunOf f(row.html);
        f.r.lngX = row.x;
        f.render();
        EXPECT_EQ(f.layout.runFailure().number, row.number) << row.html;
        EXPECT_EQ(f.r.intElement, f.indexOf(row.failing) + 1) << row.html;
        EXPECT_EQ(f.r.lngY, 10 - 19) << row.html;
        EXPECT_FALSE(f.r.blnBlankLine) << row.html;
        EXPECT_TRUE(f.prints().empty()) << row.html;
    }
    // A failure while drawing: the lines before it are drawn, and the walk
    // goes on after the flow, whose end the measuring had found.
    RunOf f("<p>aa bb cc<br>dd");
    f.r.lngRightLimit = 30;
    f.r.lngY = 2147483620;
    f.render();
    EXPECT_EQ(f.layout.runFailure().number, zel::kErrOverflow);
    EXPECT_EQ(f.words(), (Words{"aa @4,2147483620", "bb @4,2147483639"}));
    EXPECT_EQ(f.r.intElement, f.indexOf("<br>"));
    EXPECT_EQ(f.r.lngY, 2147483620);
}

} // namespace
} // namespace zel::html
