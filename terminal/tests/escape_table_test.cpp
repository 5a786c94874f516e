// Byte streams through the host's receive path and escape matcher, with the
// terminal's registered patterns, onto a 10 x 4 screen: each row gives the
// bytes received and the screen and cursor they leave. An empty cell
// (byte 0) shows as ".", trailing blanks are cut.
#include "terminal/tests/TermHarness.h"

#include <gtest/gtest.h>

namespace termtest {
namespace {

struct ScreenCase {
    const char* name;
    const char* input;
    std::vector<std::string> rows; // all four rows
    const char* cursor;            // "x,y"
};

std::ostream& operator<<(std::ostream& os, const ScreenCase& c) {
    return os << c.name;
}

// Forty letters fill the 10 x 4 screen and leave the cursor after the last
// column of the last row.
const char* const kFill = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
const std::vector<std::string> kFilled = {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"};

std::string Filled(const std::string& then) {
    return kFill + then;
}

class ScreenTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTable, BytesGiveScreen) {
    const ScreenCase& c = GetParam();
    TermHarness h;
    h.Feed(Bytes("<ESC><8>SIZE 10,4<13>"));
    ASSERT_EQ(h.Screen().CharsPerLine(), 10);
    ASSERT_EQ(h.Screen().LinesPerPage(), 4);
    h.Feed(Bytes(c.input));
    EXPECT_EQ(h.Rows(), c.rows);
    EXPECT_EQ(h.Cursor(), c.cursor);
}

const ScreenCase kControlBytes[] = {
    {"printable", "AB", {"AB", "", "", ""}, "2,0"},
    {"backspace", "AB<8>C", {"AC", "", "", ""}, "2,0"},
    {"backspace_at_column_0", "<8><8>", {"", "", "", ""}, "0,0"},
    {"carriage_return", "AB<13>C", {"CB", "", "", ""}, "1,0"},
    {"carriage_return_at_column_0", "<13>", {"", "", "", ""}, "0,0"},
    {"line_feed_keeps_column", "A<10>B", {"A", " B", "", ""}, "2,1"},
    {"byte_11_is_line_feed", "A<11>B", {"A", " B", "", ""}, "2,1"},
    {"byte_12_is_line_feed", "A<12>B", {"A", " B", "", ""}, "2,1"},
    {"tab_to_next_stop", "A<9>B", {"A       B", "", "", ""}, "9,0"},
    {"tab_past_last_stop_stops_at_limit", "A<9>B<9>", {"A       B", "", "", ""}, "10,0"},
    // On a screen wider than the last stop (168), a tab from it or beyond
    // goes on to the column limit, never back.
    {"wide_tab_before_last_stop",
     "<ESC><8>SIZE 200,4<13><ESC>[1;165H<9>",
     {"", "", "", ""},
     "168,0"},
    {"wide_tab_from_last_stop", "<ESC><8>SIZE 200,4<13><ESC>[1;169H<9>", {"", "", "", ""}, "200,0"},
    {"wide_tab_beyond_last_stop",
     "<ESC><8>SIZE 200,4<13><ESC>[1;181H<9>",
     {"", "", "", ""},
     "200,0"},
    {"wide_tab_at_limit_stays",
     "<ESC><8>SIZE 200,4<13><ESC>[1;200HX<9>",
     {std::string(199, ' ') + "X", "", "", ""},
     "200,0"},
    {"bell_and_17_leave_no_trace", "<7><17>A", {"A", "", "", ""}, "1,0"},
    {"nul_is_dropped", "A<0>B", {"AB", "", "", ""}, "2,0"},
    {"unknown_escape_is_printed", "<ESC>Z", {"\x1bZ", "", "", ""}, "2,0"},
    {"other_control_bytes_are_printed", "<1><14><31>x", {"\x01\x0e\x1fx", "", "", ""}, "4,0"},
    {"broken_sequence_is_printed_in_order", "<ESC>[;A", {"\x1b[;A", "", "", ""}, "4,0"},
};
INSTANTIATE_TEST_SUITE_P(ControlBytes, ScreenTable, ::testing::ValuesIn(kControlBytes),
                         [](const auto& i) { return std::string(i.param.name); });

const ScreenCase kWrapAndScroll[] = {
    {"full_row_leaves_pending_column", "0123456789", {"0123456789", "", "", ""}, "10,0"},
    {"next_byte_wraps", "0123456789X", {"0123456789", "X", "", ""}, "1,1"},
    {"cr_lf_at_pending_column", "0123456789<13><10>X", {"0123456789", "X", "", ""}, "1,1"},
    {"backspace_from_pending_column", "0123456789<8>X", {"012345678X", "", "", ""}, "10,0"},
    {"line_feed_at_last_row_scrolls",
     "1<13><10>2<13><10>3<13><10>4<13><10>5",
     {"2", "3", "4", "5"},
     "1,3"},
    {"scroll_keeps_column", "1<10>2<10>3<10>4<10>", {" 2", "  3", "   4", ""}, "4,3"},
    {"wrap_at_last_row_scrolls",
     "abc<10><10><10>0123456789X",
     {"", "", "   0123456", "789X"},
     "4,3"},
    {"filled_screen_then_byte_scrolls",
     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNZ",
     {"klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "Z"},
     "1,3"},
};
INSTANTIATE_TEST_SUITE_P(WrapAndScroll, ScreenTable, ::testing::ValuesIn(kWrapAndScroll),
                         [](const auto& i) { return std::string(i.param.name); });

const ScreenCase kCursorMoves[] = {
    {"home", "AB<ESC>[HX", {"XB", "", "", ""}, "1,0"},
    {"position_row_then_column", "<ESC>[3;5HX", {"", "", "    X", ""}, "5,2"},
    {"position_0_0_is_top_left", "AB<ESC>[0;0HX", {"XB", "", "", ""}, "1,0"},
    {"force_position", "<ESC>[2;3fX", {"", "  X", "", ""}, "3,1"},
    {"position_beyond_edges_is_kept_on_screen", "<ESC>[99;99H", {"", "", "", ""}, "10,3"},
    {"up_by_count", "<10><10><10><ESC>[2A", {"", "", "", ""}, "0,1"},
    {"up_count_shares_prefix_with_up", "<10><ESC>[3A", {"", "", "", ""}, "0,0"},
    {"up_by_one", "<10><10><ESC>[A", {"", "", "", ""}, "0,1"},
    {"down_by_count_stops_at_last_row", "<ESC>[5B", {"", "", "", ""}, "0,3"},
    {"down_by_one", "<ESC>[B", {"", "", "", ""}, "0,1"},
    {"forward_by_count", "<ESC>[4C", {"", "", "", ""}, "4,0"},
    {"forward_stops_at_column_limit", "<ESC>[99C", {"", "", "", ""}, "10,0"},
    {"forward_by_one", "<ESC>[C", {"", "", "", ""}, "1,0"},
    {"back_by_count", "ABCDE<ESC>[3D", {"ABCDE", "", "", ""}, "2,0"},
    {"back_by_one", "AB<ESC>[D", {"AB", "", "", ""}, "1,0"},
    {"back_stops_at_column_0", "AB<ESC>[9D", {"AB", "", "", ""}, "0,0"},
    {"count_0_does_not_move", "<10>AB<ESC>[0A<ESC>[0D", {"", "AB", "", ""}, "2,1"},
    {"count_beyond_16_bits_is_ignored", "<10>A<ESC>[99999A", {"", "A", "", ""}, "1,1"},
    {"row_beyond_16_bits_is_ignored", "AB<ESC>[40000;1H", {"AB", "", "", ""}, "2,0"},
    {"largest_count_stops_at_edge", "<ESC>[32767B<ESC>[32767C", {"", "", "", ""}, "10,3"},
    {"moves_after_a_bad_count_still_work", "<ESC>[99999B<ESC>[2B", {"", "", "", ""}, "0,2"},
};
INSTANTIATE_TEST_SUITE_P(CursorMoves, ScreenTable, ::testing::ValuesIn(kCursorMoves),
                         [](const auto& i) { return std::string(i.param.name); });

// The clears with the cursor on row 1, column 3 of a full screen.
const ScreenCase kClears[] = {
    {"clear_eol",
     "<ESC>[2;4H<ESC>[K",
     {"abcdefghij", "klm.......", "uvwxyzABCD", "EFGHIJKLMN"},
     "3,1"},
    {"clear_eol_0",
     "<ESC>[2;4H<ESC>[0K",
     {"abcdefghij", "klm.......", "uvwxyzABCD", "EFGHIJKLMN"},
     "3,1"},
    {"clear_eol_at_column_0_empties_row",
     "<ESC>[2;1H<ESC>[K",
     {"abcdefghij", "..........", "uvwxyzABCD", "EFGHIJKLMN"},
     "0,1"},
    {"clear_sol",
     "<ESC>[2;4H<ESC>[1K",
     {"abcdefghij", "    opqrst", "uvwxyzABCD", "EFGHIJKLMN"},
     "3,1"},
    {"clear_sol_at_last_column_clears_row",
     "<ESC>[2;10H<ESC>[1K",
     {"abcdefghij", "", "uvwxyzABCD", "EFGHIJKLMN"},
     "9,1"},
    {"clear_line", "<ESC>[2;4H<ESC>[2K", {"abcdefghij", "", "uvwxyzABCD", "EFGHIJKLMN"}, "3,1"},
    {"clear_eos", "<ESC>[2;4H<ESC>[J", {"abcdefghij", "klm.......", "", ""}, "3,1"},
    {"clear_eos_0", "<ESC>[2;4H<ESC>[0J", {"abcdefghij", "klm.......", "", ""}, "3,1"},
    {"clear_sos", "<ESC>[2;4H<ESC>[1J", {"", "    opqrst", "uvwxyzABCD", "EFGHIJKLMN"}, "3,1"},
    {"clear_sos_on_top_row",
     "<ESC>[1;4H<ESC>[1J",
     {"    efghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"},
     "3,0"},
    {"clear_screen_homes_cursor", "<ESC>[2;4H<ESC>[2J", {"", "", "", ""}, "0,0"},
};

std::vector<ScreenCase> WithFill(const ScreenCase* begin, const ScreenCase* end) {
    static std::vector<std::string> inputs;
    inputs.reserve(64);
    std::vector<ScreenCase> out;
    for (auto* c = begin; c != end; ++c) {
        inputs.push_back(Filled(c->input));
        out.push_back(ScreenCase{c->name, inputs.back().c_str(), c->rows, c->cursor});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Clears, ScreenTable,
                         ::testing::ValuesIn(WithFill(std::begin(kClears), std::end(kClears))),
                         [](const auto& i) { return std::string(i.param.name); });

// Patterns that are taken out of the stream and do nothing.
const ScreenCase kNoEffect[] = {
    {"save_cursor", "<ESC>[s", kFilled, "10,3"},
    {"restore_cursor", "<ESC>[u", kFilled, "10,3"},
    {"esc_D", "<ESC>D", kFilled, "10,3"},
    {"esc_M", "<ESC>M", kFilled, "10,3"},
    {"set_tab", "<ESC>H", kFilled, "10,3"},
    {"clear_tab", "<ESC>[g", kFilled, "10,3"},
    {"clear_all_tabs_shares_prefix_with_counts", "<ESC>[3g", kFilled, "10,3"},
    {"print_screen", "<ESC>[i", kFilled, "10,3"},
    {"print_line", "<ESC>[1i", kFilled, "10,3"},
    {"set_key", "<ESC>[5;<34>abc<34>p", kFilled, "10,3"},
    {"log_off", "<ESC><8>L0<13>", kFilled, "10,3"},
    {"function_key", "<ESC><8>FKEY 5;x<10>", kFilled, "10,3"},
    {"help_box_hide", "<31>HELPBOX 1 HIDE<31>", kFilled, "10,3"},
    {"kb_clear", "<31>KB Clear<31>", kFilled, "10,3"},
    {"attribute", "<ESC>[0;1;33m", kFilled, "10,3"},
};
INSTANTIATE_TEST_SUITE_P(NoEffect, ScreenTable,
                         ::testing::ValuesIn(WithFill(std::begin(kNoEffect), std::end(kNoEffect))),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ attributes

struct AttrCase {
    const char* name;
    const char* input; // followed by one printable byte, checked at (0, 0)
    zel::term::CellAttr attr;
    zel::term::DrawStyle draw;
};

std::ostream& operator<<(std::ostream& os, const AttrCase& c) {
    return os << c.name;
}

constexpr zel::term::Colour kWhite = 0xFFFFFF;
constexpr zel::term::Colour kBlack = 0x000000;
constexpr zel::term::Colour kRed = 0x0000FF;
constexpr zel::term::Colour kBlue = 0xFF0000;
constexpr zel::term::Colour kYellow = 0x00FFFF;
// White moved 0.4 of the way to black, each channel 153.
constexpr zel::term::Colour kDimWhite = 0x999999;

class AttrTable : public ::testing::TestWithParam<AttrCase> {};

TEST_P(AttrTable, CodesGiveCellAttribute) {
    const AttrCase& c = GetParam();
    TermHarness h;
    h.Feed(Bytes(c.input) + "X");
    const zel::term::CellAttr a = h.Screen().AttrAt(0, 0);
    EXPECT_EQ(h.Screen().CharAt(0, 0), 'X');
    EXPECT_EQ(a.fore, c.attr.fore);
    EXPECT_EQ(a.back, c.attr.back);
    EXPECT_EQ(a.style, c.attr.style);
    const zel::term::DrawStyle& d = h.Screen().Attr().Draw();
    EXPECT_EQ(d.text, c.draw.text) << std::hex << d.text;
    EXPECT_EQ(d.back, c.draw.back) << std::hex << d.back;
    EXPECT_EQ(d.italic, c.draw.italic);
    EXPECT_EQ(d.underline, c.draw.underline);
}

const AttrCase kAttrs[] = {
    {"start_is_white_on_black", "", {37, 40, 1}, {kWhite, kBlack, false, false}},
    {"dim_0", "<ESC>[0m", {37, 40, 0}, {kDimWhite, kBlack, false, false}},
    {"normal_1", "<ESC>[0m<ESC>[1m", {37, 40, 1}, {kWhite, kBlack, false, false}},
    {"dim_2", "<ESC>[2m", {37, 40, 2}, {kDimWhite, kBlack, false, false}},
    {"underline_4", "<ESC>[4m", {37, 40, 4}, {kWhite, kBlack, false, true}},
    {"italic_5", "<ESC>[5m", {37, 40, 5}, {kWhite, kBlack, true, false}},
    {"reverse_7", "<ESC>[7m", {37, 40, 7}, {kBlack, kWhite, false, false}},
    {"invisible_8", "<ESC>[8m", {37, 40, 8}, {kBlack, kBlack, false, false}},
    {"unused_codes_do_nothing",
     "<ESC>[3m<ESC>[6m<ESC>[38m<ESC>[39m<ESC>[99m",
     {37, 40, 1},
     {kWhite, kBlack, false, false}},
    {"foreground_red", "<ESC>[31m", {31, 40, 1}, {kRed, kBlack, false, false}},
    {"foreground_ends_dim", "<ESC>[2;31m", {31, 40, 1}, {kRed, kBlack, false, false}},
    {"dim_red", "<ESC>[31;0m", {31, 40, 0}, {0x000099, kBlack, false, false}},
    {"background_keeps_style", "<ESC>[4;44m", {37, 44, 4}, {kWhite, kBlue, false, true}},
    {"dim_on_blue", "<ESC>[0;44m", {37, 44, 0}, {0xFF9999, kBlue, false, false}},
    {"reverse_with_colours", "<ESC>[31;44;7m", {31, 44, 7}, {kBlue, kRed, false, false}},
    {"reset_48_keeps_background",
     "<ESC>[31;44;7m<ESC>[48m",
     {37, 44, 1},
     {kWhite, kBlue, false, false}},
    {"list_in_order", "<ESC>[0;1;33m", {33, 40, 1}, {kYellow, kBlack, false, false}},
    {"list_with_empty_end", "<ESC>[0m<ESC>[1;m", {37, 40, 1}, {kWhite, kBlack, false, false}},
    {"empty_item_stops_after_items_before",
     "<ESC>[31;2;;4m",
     {31, 40, 2},
     {0x000099, kBlack, false, false}},
    {"code_above_255_is_ignored", "<ESC>[300m", {37, 40, 1}, {kWhite, kBlack, false, false}},
    {"code_beyond_16_bits_is_ignored", "<ESC>[99999m", {37, 40, 1}, {kWhite, kBlack, false, false}},
    {"clear_screen_ends_in_style_1",
     "<ESC>[0;31;44m<ESC>[0m<ESC>[2J",
     {31, 44, 1},
     {kRed, kBlue, false, false}},
};
INSTANTIATE_TEST_SUITE_P(Attributes, AttrTable, ::testing::ValuesIn(kAttrs),
                         [](const auto& i) { return std::string(i.param.name); });

// A list of two arguments of two bytes each (the usual colour pair) acts as
// the same list with a leading 0 on each argument, which reads the same
// codes the general way: every pair of two-digit codes, and second
// arguments with the bytes just below and above the digits. The states run
// on from pair to pair, so codes meet many states.
TEST(Attributes, TwoShortArgumentsActAsTheGeneralList) {
    TermHarness pair, general;
    const std::string seconds = "/0123456789:";
    for (int first = 0; first < 100; ++first) {
        const std::string f = {static_cast<char>('0' + first / 10),
                               static_cast<char>('0' + first % 10)};
        for (char c : seconds) {
            for (char d : seconds) {
                const std::string b = {c, d};
                pair.Feed("\x1b[" + f + ";" + b + "mX");
                general.Feed("\x1b[0" + f + ";0" + b + "mX");
                ASSERT_EQ(pair.Screen().Attr().Attr(), general.Screen().Attr().Attr())
                    << f << ";" << b;
                ASSERT_EQ(pair.Term().LastErrorNumber(), general.Term().LastErrorNumber())
                    << f << ";" << b;
                ASSERT_EQ(pair.Rows(), general.Rows()) << f << ";" << b;
            }
        }
    }
}

// Blanks take the erase attribute, not the current one.
TEST(Clears, BlankCellsTakeEraseAttribute) {
    TermHarness h;
    h.Feed(Bytes("AB<ESC>[31;44m<ESC>[1;1H<ESC>[K"));
    const zel::term::CellAttr erase{37, 40, 1};
    EXPECT_EQ(h.Screen().AttrAt(0, 0), erase);
    EXPECT_EQ(h.Screen().AttrAt(5, 0), erase);
    h.Feed(Bytes("<ESC>[2J"));
    EXPECT_EQ(h.Screen().AttrAt(0, 0), erase);
    EXPECT_EQ(h.Screen().Attr().Attr(), (zel::term::CellAttr{31, 44, 1}));
}

// A failing action still ends the cursor hold it began.
TEST(Errors, FailedActionEndsTheHold) {
    TermHarness h;
    h.Feed(Bytes("<ESC>[40000;1H"));
    EXPECT_FALSE(h.Window().Busy());
    EXPECT_EQ(h.Term().LastErrorNumber(), 6);
    h.Feed(Bytes("<ESC>[1;;2m"));
    EXPECT_FALSE(h.Window().Busy());
    EXPECT_EQ(h.Term().LastErrorNumber(), 5);
}

// A sequence cut at the end of a chunk waits for the next chunk; with no
// further byte it is given up and its bytes are printed.
TEST(PartialSequences, HeldAcrossChunksThenGivenUp) {
    TermHarness h;
    h.Feed(Bytes("ab<ESC>[1"));
    EXPECT_EQ(h.HeldBytes(), Bytes("<ESC>[1"));
    EXPECT_EQ(h.Row(0), "ab");
    h.Feed(Bytes("0C"));
    EXPECT_EQ(h.Cursor(), "12,0");
    h.Feed(Bytes("<ESC>["));
    h.GiveUpPartialMatch();
    EXPECT_EQ(h.HeldBytes(), "");
    EXPECT_EQ(h.Row(0), "ab          \x1b[");
}

// The host's own log-in and log-out commands reach the terminal too.
TEST(BuiltInCommands, LogInThroughStream) {
    TermHarness h;
    h.Feed(Bytes("<31>zellogin<31>"));
    EXPECT_TRUE(h.Term().LoggedIn());
    EXPECT_EQ(h.CommandCount("INIT"), 1);
    h.Feed(Bytes("<31>zellogoff<31>"));
    EXPECT_FALSE(h.Term().LoggedIn());
    EXPECT_EQ(h.CommandCount("INIT"), 1);
}

// Control bytes and bells reach the window.
TEST(ControlBytes, BellReachesWindow) {
    TermHarness h;
    h.Feed(Bytes("<7>A<7>"));
    EXPECT_EQ(h.Window().Bells(), 2);
}

} // namespace
} // namespace termtest

namespace termtest {
namespace {

// A window that counts the holds of its cursor.
class CountingWindow : public zel::term::HeadlessTerminalWindow {
public:
    int starts = 0;
    int ends = 0;
    void DataReceiveStart() override {
        ++starts;
        HeadlessTerminalWindow::DataReceiveStart();
    }
    void DataReceiveEnd() override {
        ++ends;
        HeadlessTerminalWindow::DataReceiveEnd();
    }
};

// The terminal called as the host calls it for received chunks: one hold
// serves the screen actions of a chunk and the bytes between them; an
// action that is not a screen action runs outside it; a chunk that ends
// with another plug-in holding the stream leaves the hold to the next
// chunk or the next timer tick.
TEST(CursorHold, OneHoldPerChunkOfScreenActions) {
    CountingWindow* w = nullptr;
    auto parent = zel::makeObject<FakeParent>();
    auto t = zel::makeObject<zel::term::clsTerminal>(zel::term::TerminalWindowFactory([&w] {
        auto window = std::make_unique<CountingWindow>();
        w = window.get();
        return window;
    }));
    zel::IClientParent* p = parent.get();
    t->SetClientParent(&p);
    t->InitializeClass();
    t->OnConnection();
    auto escape = [&](int16_t index, zel::EscArgs args) {
        int32_t result = -1;
        EXPECT_EQ(t->EscTreeProcess(index, &args, &result), zel::kOk);
        EXPECT_EQ(result, 0);
    };
    const int16_t kCursor = 2, kAttribute = 30, kClearKb = 42;

    t->ReceiveStart();
    escape(kCursor, {"", "2", "3"});
    escape(kAttribute, {"", "31"});
    t->ReceiveData('x');
    escape(kCursor, {"", "1", "1"});
    EXPECT_TRUE(w->Busy());
    t->ReceiveEnd();
    EXPECT_EQ(w->starts, 1);
    EXPECT_EQ(w->ends, 1);
    EXPECT_FALSE(w->Busy());
    EXPECT_EQ(w->Screen().CharAt(2, 1), 'x');
    EXPECT_EQ(w->Screen().AttrAt(2, 1).fore, 31);

    t->ReceiveStart();
    escape(kCursor, {"", "2", "3"});
    escape(kClearKb, {""});
    EXPECT_FALSE(w->Busy()); // the Knowledge Base action ran outside the hold
    escape(kCursor, {"", "1", "1"});
    t->ReceiveEnd();
    EXPECT_EQ(w->starts, 3);
    EXPECT_EQ(w->ends, 3);

    // The stream went to another plug-in after an action: no ReceiveEnd.
    t->ReceiveStart();
    escape(kCursor, {"", "2", "3"});
    EXPECT_TRUE(w->Busy());
    t->CheckTimer();
    EXPECT_FALSE(w->Busy());
    escape(kCursor, {"", "1", "1"});
    t->ReceiveStart(); // the next chunk ends it too
    EXPECT_FALSE(w->Busy());
    EXPECT_EQ(w->starts, w->ends);
    t->DestroyClass();
}

} // namespace
} // namespace termtest
