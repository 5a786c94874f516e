// Documents to element records: normalisation, splitting, the vocabulary
// of kinds, defaults and attributes, tag repair and the link list.
#include "htmllabel/HtmlDocument.h"
#include "htmllabel/tests/RecordText.h"
#include "htmllabel/tests/ReferenceRepair.h"

#include <gtest/gtest.h>

#include <random>

namespace zel::html {
namespace {

using test::describeAll;
using test::kindsAndTexts;

// Default options shared by most cases; the TD, TABLE and FONT default fragments below describe
// records parsed under these.
const LoadOptions kDefaults;

// The records between the first BODY and the last closing BODY: the
// document as written inside the body that loading wraps around it.
std::vector<std::string> bodyRecords(const HtmlDocument& doc) {
    // describeAll gives one string per record in mElements order, so an index into `all` is also
    // an index into doc.mElements.
    std::vector<std::string> all = describeAll(doc);
    size_t first = 0;
    // Stops on the first BODY record; with no BODY, first ends at all.size().
    while (first < all.size() && doc.mElements[first].lngKind != kBody)
        ++first;
    size_t last = all.size();
    // Walks back until last - 1 is the last closing BODY; with none after `first`, last comes down
    // to `first`.
    while (last > first && doc.mElements[last - 1].lngKind != kBodyEnd)
        --last;
    // Nothing lies strictly between the two, or one of them is missing: an empty list. For
    // "<body></body>" at 5 and 6, first + 1 = 6 and last = 7, and the slice below is still empty.
    if (first + 1 >= last)
        return {};
    // Both ends are excluded. For the wrapped "hello" (BODY at 1, /BODY at 3, first = 1, last = 4)
    // this returns just the text record at 2.
    return {all.begin() + static_cast<long>(first) + 1, all.begin() + static_cast<long>(last) - 1};
}

// One table row for the parameterised test. Its name becomes the test's suffix, so it must hold
// only characters gtest accepts in a name.
struct DocCase {
    const char* name;
    std::string input;
    // Each string is a record as test::describe writes it: the kind number, the record's text,
    // then any fields the parse set.
    std::vector<std::string> records;
    bool whole = false; // records of the whole document, not only the body
};

// Prints only the case name, so a failing case is reported by its name and not by its input.
std::ostream& operator<<(std::ostream& os, const DocCase& c) {
    return os << c.name;
}

class Records : public ::testing::TestWithParam<DocCase> {};

// Each case checks its records, and also two rules that every loaded record keeps whatever the
// input.
TEST_P(Records, DocumentGivesRecords) {
    const DocCase& c = GetParam();
    const HtmlDocument doc = loadDocument(c.input, kDefaults);
    // With `whole` unset only the body's inside is compared, so a case need not spell out the
    // wrapping records.
    EXPECT_EQ(c.whole ? describeAll(doc) : bodyRecords(doc), c.records);
    for (const HTMLElement& rec : doc.mElements) {
        // A record is a tag exactly when its kind is not text; tag kinds the vocabulary does not
        // know still count as tags.
        EXPECT_EQ(rec.blnIsTag, rec.lngKind != kText) << rec.strText;
        // intIndex must equal the record's position in the array, so any stage that inserts
        // records has to renumber the ones after them.
        EXPECT_EQ(rec.intIndex, &rec - doc.mElements.data());
    }
}

// Gives gtest each instantiation's name, taken from the case.
std::string caseName(const ::testing::TestParamInfo<DocCase>& i) {
    return i.param.name;
}

// Fields a TD starts with, under the default options.
#define TD_DEFAULTS " sngWidth=1 intColSpan=1 lngVAlign=3 lngBgColor=#8000000F"
// Like TD_DEFAULTS, this begins with a blank because the preprocessor joins it onto the record's
// text in the string literals below.
#define TABLE_DEFAULTS " sngWidth=1 intCellPadding=2 intCellSpacing=2"
#define FONT_DEFAULTS " strFontFace=Arial sngFontSize=10"

// An HTML tag with attributes is not taken as the wrapper, so loading adds its own pair around it.
// Text before the first tag is lost, but text after it is kept.
const DocCase kSplitting[] = {
    {"bare_text_is_wrapped",
     "hello",
     {"1 <HTML>", "6 <BODY>", "0 hello words=hello joined", "7 </BODY>", "1 </HTML>"},
     true},
    {"own_html_and_body_with_attributes",
     "<html><body text=red>x</body></html>",
     {"1 <html>", "6 <body text=red>", "0 x words=x joined", "7 </body>", "1 </html>"},
     true},
    {"html_with_attributes_gains_outer_pair",
     "<html lang=en><body>x</body></html>",
     {"1 <HTML>", "1 <html lang=en>", "6 <body>", "0 x words=x joined", "7 </body>", "1 </html>",
      "1 </HTML>"},
     true},
    // Text before the first tag is dropped; text after the last is a run.
    {"text_before_the_tags_is_dropped_after_them_kept",
     "lead<html><body>x</body></html>trail",
     {"1 <html>", "6 <body>", "0 x words=x joined", "7 </body>", "1 </html>",
      "0 trail words=trail joined"},
     true},
    {"text_after_the_last_tag_without_closing_tags",
     "<html><body><b>Hello</b> world",
     {"1 <html>", "6 <body>", "10 <b>", "0 Hello words=Hello joined", "11 </b>",
      "0  world words=|world joined"},
     true},
    {"blanks_after_the_last_tag_give_no_record",
     "<html><body>x</body></html>   ",
     {"1 <html>", "6 <body>", "0 x words=x joined", "7 </body>", "1 </html>"},
     true},
    // After the last ">" each "<" is skipped; the text between them is a run.
    {"brackets_without_closing_bracket_are_skipped",
     "<html><body>x</body></html>< a < b",
     {"1 <html>", "6 <body>", "0 x words=x joined", "7 </body>", "1 </html>",
      "0  a  words=|a| joined", "0  b words=|b joined"},
     true},
    {"blank_run_between_tags_gives_no_record", "<b> </b>", {"10 <b>", "11 </b>"}},
    {"tag_runs_to_the_next_closing_bracket",
     "a < b <i>c",
     {"0 a  words=a| joined", "1 < b <i>", "0 c words=c"}},
    {"comment_is_one_record", "<!-- a > b -->x", {"8 <!-- a > b -->", "0 x words=x joined"}},
    {"comment_without_blank_is_unknown", "<!--x-->", {"1 <!--x-->"}},
    {"joined_after_closing_tag_written_on_the_word",
     "<b>bold</b>tail",
     {"10 <b>", "0 bold words=bold joined", "11 </b>", "0 tail words=tail joined"}},
    {"not_joined_after_blank_before_closing_tag",
     "x <b>bold </b>tail",
     {"0 x  words=x| joined", "10 <b>", "0 bold  words=bold|", "11 </b>", "0 tail words=tail"}},
    {"word_split_by_tag", "Hel<b>lo", {"0 Hel words=Hel joined", "10 <b>", "0 lo words=lo joined"}},
    {"leading_blank_gives_empty_first_word", "<br> y", {"20 <br>", "0  y words=|y joined"}},
    {"tags_in_any_case_same_kind",
     "<FONT><font>",
     {"39 <FONT>" FONT_DEFAULTS, "39 <font>" FONT_DEFAULTS}},
};
// The cases share the Records fixture, so every case is also checked against the tag and index
// rules.
INSTANTIATE_TEST_SUITE_P(Splitting, Records, ::testing::ValuesIn(kSplitting), caseName);

// The record's text keeps references, with &amp; and &lt; written as numeric ones, while the words
// show the decoded bytes. Capitalised names and &nbsp; are left as they stand.
const DocCase kEntitiesAndBlanks[] = {
    {"amp_is_rewritten_and_shown", "a &amp; b", {"0 a &#038; b words=a|&|b joined"}},
    {"references_around_a_tag_name", "&lt;B&gt;", {"0 &#060;B&#062; words=<B> joined"}},
    {"capitals_and_nbsp_stay", "&AMP; &nbsp;", {"0 &AMP; &nbsp; words=&AMP;|&nbsp; joined"}},
    {"e_acute", "caf&eacute;", {"0 caf&#233; words=caf\xE9 joined"}},
    {"four_digit_reference_disappears", "A&#9999;B", {"0 A&#9999;B words=AB joined"}},
    {"blank_after_digits_is_lost", "x &#65 y;", {"0 x &#65 y; words=x|Ay; joined"}},
    // A reference without a byte drops itself; the rest of the run stays.
    {"reference_out_of_range_drops_only_itself",
     "one &#300; two &#70000; three",
     {"0 one &#300; two &#70000; three words=one||two||three joined"}},
    {"tabs_collapse_to_one_blank", "a\t\tb", {"0 a b words=a|b joined"}},
    {"nine_blanks_keep_two", "a         b", {"0 a  b words=a||b joined"}},
};
// Same fixture; only the body's inside is compared.
INSTANTIATE_TEST_SUITE_P(EntitiesAndBlanks, Records, ::testing::ValuesIn(kEntitiesAndBlanks),
                         caseName);

// Closing tags that repair inserts are written in capitals, such as "</P>", which tells them apart
// from closing tags the document wrote itself.
const DocCase kRepair[] = {
    {"two_paragraphs",
     "<p>a<p>b",
     {"16 <p>", "0 a words=a joined", "17 </P>", "16 <p>", "0 b words=b joined"}},
    {"closed_paragraph_then_two_open",
     "<p>a</p><p>b<p>c",
     {"16 <p>", "0 a words=a joined", "17 </p>", "16 <p>", "0 b words=b joined", "17 </P>",
      "16 <p>", "0 c words=c joined"}},
    // The inserted closing tag is a copy of the record it stands before,
    // with its kind and text replaced: the first /TD keeps the TD's fields.
    {"row_and_cells_left_open",
     "<table><tr><td>a<td>b</table>",
     {"27 <table>" TABLE_DEFAULTS, "35 <tr>", "37 <td>" TD_DEFAULTS, "0 a words=a joined",
      "38 </TD>" TD_DEFAULTS, "37 <td>" TD_DEFAULTS, "0 b words=b joined", "38 </TD>", "36 </TR>",
      "28 </table>"}},
    {"nested_table_rows_and_cells",
     "<table><tr><td><table><tr><td>x</table></table>",
     {"27 <table>" TABLE_DEFAULTS, "35 <tr>", "37 <td>" TD_DEFAULTS, "27 <table>" TABLE_DEFAULTS,
      "35 <tr>", "37 <td>" TD_DEFAULTS, "0 x words=x joined", "38 </TD>", "36 </TR>", "28 </table>",
      "38 </TD>", "36 </TR>", "28 </table>"}},
    {"paragraph_closed_by_table_and_by_cell_end",
     "<p>a<table><tr><td><p>b</td></tr></table>",
     {"16 <p>", "0 a words=a joined", "17 </P>" TABLE_DEFAULTS, "27 <table>" TABLE_DEFAULTS,
      "35 <tr>", "37 <td>" TD_DEFAULTS, "16 <p>", "0 b words=b joined", "17 </P>", "38 </td>",
      "36 </tr>", "28 </table>"}},
    {"paragraph_not_closed_by_other_blocks",
     "<p>a</div>",
     {"16 <p>", "0 a words=a joined", "19 </div>"}},
    {"second_row_closes_first",
     "<table><tr><td>a</td><tr><td>b</td></tr></table>",
     {"27 <table>" TABLE_DEFAULTS, "35 <tr>", "37 <td>" TD_DEFAULTS, "0 a words=a joined",
      "38 </td>", "36 </TR>", "35 <tr>", "37 <td>" TD_DEFAULTS, "0 b words=b joined", "38 </td>",
      "36 </tr>", "28 </table>"}},
};
// Repair cases run through the full load, so each also checks that inserted records carry the
// right intIndex.
INSTANTIATE_TEST_SUITE_P(Repair, Records, ::testing::ValuesIn(kRepair), caseName);

// Each expected string lists only the fields the parse set beyond the record's text, so a case
// with no fields after the tag shows that its attributes gave nothing.
const DocCase kAttributes[] = {
    {"quoting_and_a_bare_nowrap",
     "<div nowrap width='50%'><div width=\"50%\" nowrap><div width = 50%>",
     {"18 <div nowrap width='50%'>", "18 <div width=\"50%\" nowrap> sngWidth=0.5",
      "18 <div width = 50%> sngWidth=0.5"}},
    {"cell_defaults", "<td>", {"37 <td>" TD_DEFAULTS}},
    {"font_sizes",
     "<font size=+2><font size=5><font size=3><font size=big><font size=-1>",
     {"39 <font size=+2> strFontFace=Arial sngFontSize=12.4",
      "39 <font size=5> strFontFace=Arial sngFontSize=12.4",
      "39 <font size=3> strFontFace=Arial sngFontSize=10",
      "39 <font size=big> strFontFace=Arial sngFontSize=10",
      "39 <font size=-1> strFontFace=Arial sngFontSize=8.8"}},
    {"heading_big_and_small_sizes",
     "<h1><h3><H6><big><small><small size=4>",
     {"46 <h1> sngFontSize=17.2", "46 <h3> sngFontSize=14.8", "46 <H6> sngFontSize=11.2",
      "48 <big> sngFontSize=11", "50 <small> sngFontSize=9", "50 <small size=4> sngFontSize=11.2"}},
    {"widths_and_heights",
     "<div width=120px><div width=100%><div width=50% height=25%><div height=3>",
     {"18 <div width=120px> sngWidth=120", "18 <div width=100%> sngWidth=1",
      "18 <div width=50% height=25%> sngWidth=0.5 sngHeight=0.25",
      "18 <div height=3> sngHeight=3"}},
    // A conversion that fails keeps what came before it and skips the rest.
    {"failed_conversion_skips_the_rest",
     "<img width=50% height=7><img border=x hspace=9><td bgcolor=red height=120px width=50%>",
     {"43 <img width=50% height=7> intHSpace=2 intVSpace=2",
      "43 <img border=x hspace=9> intHSpace=2 intVSpace=2",
      "37 <td bgcolor=red height=120px width=50%> blnHasBgColor sngWidth=1 intColSpan=1 "
      "lngVAlign=3 lngBgColor=#0000FF"}},
    {"image_sizes_are_whole_pixels",
     "<img src='a b.gif' alt=\"x&#65;\" width=5 height=2.5 hspace=3 vspace=0>",
     {"43 <img src='a b.gif' alt=\"x&#65;\" width=5 height=2.5 hspace=3 vspace=0> "
      "strSrc=a b.gif strAlt=xA lngImageWidth=5 lngImageHeight=2 intHSpace=3"}},
    {"whole_numbers_round_halves_to_even",
     "<table border=2.5 cellpadding=3.5 cellspacing=-3 colspan=40000 width=9>",
     {"27 <table border=2.5 cellpadding=3.5 cellspacing=-3 colspan=40000 width=9> "
      "sngWidth=1 intBorder=2 intCellPadding=4 intCellSpacing=-3"}},
    {"colours_by_number_and_by_name",
     "<font color=#FF0000><font color=red><font color=#F00><font color=RED><font color=#red>"
     "<font color=00ff00><font color=\"\"><font color=#12 face=x>",
     {"39 <font color=#FF0000>" FONT_DEFAULTS " lngColor=#0000FF",
      "39 <font color=red>" FONT_DEFAULTS " lngColor=#0000FF",
      "39 <font color=#F00>" FONT_DEFAULTS " lngColor=#0000F0",
      "39 <font color=RED>" FONT_DEFAULTS " lngColor=#0000FF", "39 <font color=#red>" FONT_DEFAULTS,
      "39 <font color=00ff00>" FONT_DEFAULTS " lngColor=#00FF00",
      "39 <font color=\"\">" FONT_DEFAULTS, "39 <font color=#12 face=x>" FONT_DEFAULTS}},
    {"alignments",
     "<div align=left><div align=Center><div align=RIGHT><div valign=center>"
     "<div valign=Bottom><div valign=top><td valign=middle>",
     {"18 <div align=left>", "18 <div align=Center> blnCenter", "18 <div align=RIGHT> blnRight",
      "18 <div valign=center> lngVAlign=4", "18 <div valign=Bottom> lngVAlign=5",
      "18 <div valign=top>", "37 <td valign=middle>" TD_DEFAULTS}},
    {"faces",
     "<font face=\"Arial,Helvetica\"><font face=,x>",
     {"39 <font face=\"Arial,Helvetica\"> strFontFace=Arial sngFontSize=10",
      "39 <font face=,x> strFontFace=,x sngFontSize=10"}},
    {"link_fields",
     "<a href='p&#233;.htm' name=top title=&#65;>",
     {"41 <a href='p&#233;.htm' name=top title=&#65;> strID=top strHref=p\xE9.htm "
      "strTitle=&#65; box=-1,-1,-1,-1"}},
    {"unknown_tags_keep_their_attributes",
     "<span title=t id=s><html lang=en bgcolor=red><br/><li></li>",
     {"1 <span title=t id=s> strID=s strTitle=t",
      "1 <html lang=en bgcolor=red> blnHasBgColor lngBgColor=#0000FF", "1 <br/>", "26 <li>",
      "1 </li>"}},
    {"name_written_twice_last_wins",
     "<td width=10 width=20>",
     {"37 <td width=10 width=20> sngWidth=20 intColSpan=1 lngVAlign=3 lngBgColor=#8000000F"}},
};
// Attribute cases use the same fixture and the same per-record checks.
INSTANTIATE_TEST_SUITE_P(Attributes, Records, ::testing::ValuesIn(kAttributes), caseName);

// An unclosed comment swallows the closing tags that loading appended, so no closing BODY is left.
// That is why both cases compare the whole document: bodyRecords would return nothing.
const DocCase kUnclosedComment[] = {
    {"comment_takes_the_rest",
     "a<!-- b <i>c</i>",
     {"1 <HTML>", "6 <BODY>", "0 a words=a joined", "8 <!-- b <i>c</i></BODY></HTML>"},
     true},
    {"comment_at_the_very_end_without_bracket",
     "<html><body>a<!-- b",
     {"1 <html>", "6 <body>", "0 a words=a joined", "8 <!-- b"},
     true},
};
// Both cases set `whole`, so bodyRecords is never used on them.
INSTANTIATE_TEST_SUITE_P(UnclosedComment, Records, ::testing::ValuesIn(kUnclosedComment), caseName);

// The sixteen names, in any case, as 0x00BBGGRR; any other name is black.
TEST(Colours, ByName) {
    // Each pair is a name and the colour it must give. "grey" and "orange" are not among the
    // sixteen names, and "#red" is not a plain name, so all three give black.
    const std::pair<const char*, Colour> names[] = {
        {"black", 0x000000},  {"green", 0x008000},  {"silver", 0xC0C0C0},  {"lime", 0x00FF00},
        {"gray", 0x808080},   {"olive", 0x008080},  {"white", 0xFFFFFF},   {"yellow", 0x00FFFF},
        {"maroon", 0x000080}, {"navy", 0x800000},   {"red", 0x0000FF},     {"blue", 0xFF0000},
        {"purple", 0x800080}, {"teal", 0x808000},   {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00},
        {"RED", 0x0000FF},    {"Red", 0x0000FF},    {"#red", 0x000000},    {"grey", 0x000000},
        {"", 0x000000},       {"orange", 0x000000},
    };
    // Each failure message names the colour string that produced it.
    for (const auto& [name, value] : names)
        EXPECT_EQ(mlngColorFromName(name), value) << name;
}

// Hexadecimal digits give the first, middle and last pairs; a middle pair
// that is empty fails; anything else is a name.
TEST(Colours, ByValue) {
    // std::nullopt marks a failed conversion, as opposed to black. For example, "#FF0000" puts FF
    // in its first pair, and that pair lands in the low byte as 0x0000FF; "#1" and "#12" leave the
    // middle pair empty and fail.
    const std::pair<const char*, std::optional<Colour>> values[] = {
        {"#FF0000", 0x0000FF}, {"FF0000", 0x0000FF},   {"#00ff80", 0x80FF00},
        {"#F00", 0x0000F0},    {"#abc", 0xBC0CAB},     {"##12#34#56", 0x563412},
        {"1234", 0x343412},    {"12345", 0x453412},    {"12345678", 0x783412},
        {"#1", std::nullopt},  {"#12", std::nullopt},  {"123456789", 0x000000},
        {"", 0x000000},        {"#", 0x000000},        {"red", 0x0000FF},
        {"#red", 0x000000},    {"12 34 56", 0x000000},
    };
    // colourFromValue's result is compared as an optional, so a failure and black are told apart.
    for (const auto& [value, colour] : values)
        EXPECT_EQ(colourFromValue(value), colour) << value;
}

// Page, link and text colours come from the tags as the parse meets them, starting from the
// options and not from any earlier document.
TEST(DocumentSettings, ColoursStartAfreshAndFollowTheParse) {
    LoadOptions options;
    // Written as 0x00BBGGRR, this is white; cells without their own BGCOLOR get it.
    options.backColor = 0x00FFFFFF;
    options.defaultFontName = "Verdana";
    options.defaultFontSize = 12;
    // Records: html 0, body 1, font 2, text 3, /font 4, b 5, font 6, text 7, /font 8, td 9, /td
    // 10, td 11, then the closing tags.
    const HtmlDocument doc = loadDocument(
        "<html><body bgcolor=#008000 link=red background='bg.gif'>"
        "<font>a</font><b text=navy><font>b</font><td bgcolor=#000080></td><td></body></html>",
        options);
    // BODY's BGCOLOR sets the page colour.
    EXPECT_EQ(doc.mlngPageColor, 0x008000u);
    EXPECT_EQ(doc.mlngLinkColor, 0x0000FFu);
    // navy is 0x800000 in BBGGRR order. It comes from TEXT on a B tag, so a TEXT attribute on a
    // tag other than BODY also sets the text colour.
    EXPECT_EQ(doc.mlngTextColor, 0x800000u);
    EXPECT_EQ(doc.mstrBackground, "bg.gif");
    const auto& e = doc.mElements;
    // e[1] is the document's own BODY, because its plain HTML tag at 0 is kept and nothing is
    // wrapped around it.
    ASSERT_EQ(e[1].lngKind, kBody);
    EXPECT_TRUE(e[1].blnHasBgColor);
    // The record is marked as having a background colour, but its lngBgColor stays 0.
    EXPECT_EQ(e[1].lngBgColor, 0u); // the page took the colour, not the record
    // A FONT takes the text colour in force where it stands.
    EXPECT_EQ(e[2].lngColor, kBlack);
    EXPECT_EQ(e[2].strFontFace, "Verdana");
    EXPECT_EQ(e[2].sngFontSize, 12);
    // This FONT comes after TEXT=navy.
    EXPECT_EQ(e[6].lngColor, 0x800000u);
    // A cell's own BGCOLOR is the cell's only; others take BackColor.
    EXPECT_EQ(e[9].lngBgColor, 0x800000u);
    EXPECT_TRUE(e[9].blnHasBgColor);
    ASSERT_EQ(e[11].lngKind, kCell);
    // The last TD has no BGCOLOR, so it takes options.backColor and its flag stays clear.
    EXPECT_EQ(e[11].lngBgColor, 0x00FFFFFFu);
    EXPECT_FALSE(e[11].blnHasBgColor);
}

// A document with no tags at all leaves every document setting at its default.
TEST(DocumentSettings, WithoutTagsTheColoursAreTheDefaults) {
    LoadOptions options;
    options.backColor = 0x123456;
    const HtmlDocument doc = loadDocument("plain", options);
    // No BODY sets a colour, so the page colour is options.backColor.
    EXPECT_EQ(doc.mlngPageColor, 0x123456u);
    EXPECT_EQ(doc.mlngTextColor, kBlack);
    EXPECT_EQ(doc.mlngLinkColor, kBlue);
    EXPECT_EQ(doc.mstrBackground, "");
    // Wrapping puts HTML at 0 and BODY at 1.
    EXPECT_EQ(doc.mintBodyIndex, 1);
}

TEST(DocumentSettings, BodyIndexIsTheLastBodyOrNoframes) {
    // NOFRAMES comes after BODY and is the later of the two, so the body index points at it.
    const HtmlDocument doc = loadDocument("<body>a<noframes>b</noframes></body>", kDefaults);
    ASSERT_EQ(doc.mElements[doc.mintBodyIndex].strText, "<noframes>");
}

// Paragraphs closed before the BODY move it; the body index follows it.
TEST(DocumentSettings, BodyIndexFollowsTheBodyThroughRepair) {
    const HtmlDocument doc =
        loadDocument("<html><p>a<p>b<body bgcolor=red>x</body></html>", kDefaults);
    // The test expects two records ahead of the original BODY to be added by repair. The index has
    // to be moved as they go in, or it would point at a record that is not the body.
    ASSERT_EQ(doc.mintBodyIndex, 6);
    EXPECT_EQ(doc.mElements[6].lngKind, kBody);
    // The BGCOLOR flag shows this is the document's own BODY, not one that loading supplied.
    EXPECT_TRUE(doc.mElements[6].blnHasBgColor);
}

TEST(LinkList, ListsAnchorsOnlyWithAnchorsOn) {
    // Three A tags: one with HREF, one with NAME, and one with no attributes.
    const std::string html = "<a href=x>1</a><p>text<a name=n>2</a><b><a>3</a></b>";
    LoadOptions on;
    on.enableAnchors = true;
    const HtmlDocument with = loadDocument(html, on);
    // All three are listed, whatever attributes they carry.
    ASSERT_EQ(with.mintLinkCount(), 3);
    // Each entry is an index into mElements.
    for (int16_t i : with.mintLinks)
        EXPECT_EQ(with.mElements[i].lngKind, kAnchor);
    // Entries come in document order.
    EXPECT_LT(with.mintLinks[0], with.mintLinks[1]);
    EXPECT_LT(with.mintLinks[1], with.mintLinks[2]);
    // The default options leave anchors off, so no links are listed.
    const HtmlDocument without = loadDocument(html, kDefaults);
    EXPECT_EQ(without.mintLinkCount(), 0);
    EXPECT_TRUE(without.mintLinks.empty());
}

TEST(WorkingText, IsTheNormalisedText) {
    // Loading turns the CR LF pair into a blank, rewrites &amp; as &#038;, and collapses the run
    // of three blanks into one.
    const HtmlDocument doc = loadDocument("a\r\n&amp;   b", kDefaults);
    EXPECT_EQ(doc.mstrDocumentHTML, "<HTML><BODY>a &#038; b</BODY></HTML>");
    // Loading the stored text again gives the same records.
    EXPECT_EQ(kindsAndTexts(loadDocument(doc.mstrDocumentHTML, kDefaults)), kindsAndTexts(doc));
}

// Text positions are 16-bit: the working text is cut before it is split,
// so a document of any length loads and its records stay within the cut.
TEST(WorkingText, IsCutAt32767Characters) {
    // Each unit is 12 characters, so the text is built to at least 40,000 characters, well past
    // the cut.
    std::string html = "<html><body>";
    while (html.size() < 40000)
        html += "<b>word</b> ";
    // The italic pair lies far beyond the cut, so no italic record may appear.
    html += "<i>after</i></body></html>";
    const HtmlDocument doc = loadDocument(html, kDefaults);
    EXPECT_EQ(doc.mstrDocumentHTML.size(), 32767u);
    // The input already carries its own HTML and BODY and needs no normalising, so the working
    // text is a plain prefix of it.
    EXPECT_EQ(doc.mstrDocumentHTML, html.substr(0, 32767));
    size_t chars = 0;
    for (const HTMLElement& rec : doc.mElements) {
        chars += rec.strText.size();
        EXPECT_NE(rec.lngKind, kItalic);
    }
    // Every record's text comes from the cut working text, so together they cannot exceed it.
    EXPECT_LE(chars, 32767u);
    // About 2,700 units fit in the cut, each giving a B, a word and a /B record, which is well
    // over 5,000.
    EXPECT_GT(doc.mintElementCount(), 5000);
}

// The repair over a linked list gives exactly what inserting into the
// array one record at a time gives, on documents of paragraph and table
// tags in every order and nesting.
TEST(Repair, SameAsInsertingIntoTheArray) {
    // Random documents are built from these tokens, including a TH with an attribute and a closing
    // TH that may come with no opening.
    const char* const tokens[] = {"<p>",  "</p>",  "<table>",      "</table>", "<tr>", "</tr>",
                                  "<td>", "</td>", "<th width=5>", "x",        "<b>",  "</th>"};
    // A fixed seed gives the same 3,000 documents on every run; each assertion prints the failing
    // html.
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        // Lengths run from 0 to 39 tokens, so the empty document is included.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            html += tokens[random() % std::size(tokens)];
        HtmlDocument doc;
        // The stages are run by hand up to repair, so both repairs start from the same parsed
        // records.
        doc.mstrDocumentHTML = normaliseDocument(html);
        doc.mSplitElements();
        doc.mParseElements(kDefaults);
        // A copy for the reference repair; mRepairTags changes doc.mElements in place.
        std::vector<HTMLElement> expected = doc.mElements;
        test::referenceRepair(expected);
        doc.mRepairTags();
        // ASSERT stops at the first difference, leaving one html string to reproduce.
        ASSERT_EQ(doc.mElements.size(), expected.size()) << html;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(test::describe(doc.mElements[i]), test::describe(expected[i])) << html;
            // Indexes are compared as well, because inserting records must renumber everything
            // after them.
            ASSERT_EQ(doc.mElements[i].intIndex, expected[i].intIndex) << html;
        }
    }
}

// Repair inserts no record past the last 16-bit index, however many
// paragraphs are open. (Loading cuts the text so short that it never gets
// there; the stage itself keeps the bound.)
TEST(Repair, StopsInsertingAt32767Records) {
    // Records are built directly, skipping the loading cut, so repair receives more open
    // paragraphs than it could after a load.
    HtmlDocument doc;
    for (int i = 0; i < 20000; ++i) {
        HTMLElement& p = doc.mElements.emplace_back();
        p.strText = "<p>";
        p.blnIsTag = true;
        p.lngKind = kParagraph;
        // Indexes run from 0 to 19,999, matching positions, as repair expects.
        p.intIndex = static_cast<int16_t>(i);
    }
    // Each later P closes the one before it. That would need 19,999 inserted /P records, but the
    // list stops at 32,767, the last index being 32,766.
    doc.mRepairTags();
    ASSERT_EQ(doc.mElements.size(), 32767u);
    // The first /P goes straight after the first P.
    EXPECT_EQ(doc.mElements[1].lngKind, kParagraphEnd);
    EXPECT_EQ(doc.mElements.back().intIndex, 32766);
    // Hierarchy building runs over the capped list and must cope with the paragraphs left open.
    doc.mBuildHierarchy();
    EXPECT_EQ(doc.mElements[0].intChildCount, 0); // the first /P ends the root's list
}

} // namespace
} // namespace zel::html
