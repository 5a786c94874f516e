// The screen engine on its own: cursor limits, capacity, narrowing and
// shortening the screen, and the change record a view draws from.
#include "shared/ZelError.h"
#include "terminal/ScreenModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::term::ScreenModel;

void Write(ScreenModel& m, const std::string& s) {
    for (char c : s)
        m.WriteTerm(static_cast<uint8_t>(c));
}

std::string RowText(const ScreenModel& m, int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c)
        s += static_cast<char>(m.CharAt(c, row));
    return s;
}

class Recorder : public zel::term::IScreenObserver {
public:
    void ScreenDamaged() override { ++damaged; }
    void Bell() override { ++bells; }
    void RemoveHelpBoxes(int fromRow) override { removed.push_back(fromRow); }
    int damaged = 0;
    int bells = 0;
    std::vector<int> removed;
};

TEST(ScreenModel, InitialState) {
    ScreenModel m;
    m.InitScreen();
    EXPECT_EQ(m.CharsPerLine(), 80);
    EXPECT_EQ(m.LinesPerPage(), 25);
    EXPECT_EQ(m.Attr().Attr(), (zel::term::CellAttr{37, 40, 1}));
    EXPECT_EQ(m.EraseAttr(), (zel::term::CellAttr{37, 40, 1}));
    // Every cell of every line in use is a blank with the erase attribute,
    // also the cell after the last column and the unused cell 0.
    EXPECT_EQ(m.Line(1).ch[0], ' ');
    EXPECT_EQ(m.Line(25).ch[1024], ' ');
    EXPECT_EQ(m.Line(25).attr[1024], m.EraseAttr());
    EXPECT_EQ(m.Line(26).ch[1], 0);
    // A second initialisation changes nothing.
    Write(m, "abc");
    m.InitScreen();
    EXPECT_EQ(m.CharAt(0, 0), 'a');
}

TEST(ScreenModel, SizeSetBeforeInitialisationIsKept) {
    ScreenModel m;
    m.SetCharsPerLine(132);
    m.InitScreen();
    EXPECT_EQ(m.CharsPerLine(), 132);
    EXPECT_EQ(m.LinesPerPage(), 25);
}

TEST(ScreenModel, CursorIsKeptOnScreen) {
    ScreenModel m;
    m.InitScreen();
    m.SetCursorX(200);
    EXPECT_EQ(m.CursorX(), 80);
    m.SetCursorY(-5);
    EXPECT_EQ(m.CursorY(), 0);
    m.SetCursor(-1, 99);
    EXPECT_EQ(m.CursorX(), 0);
    EXPECT_EQ(m.CursorY(), 24);
}

TEST(ScreenModel, EightyFirstByteWrapsOnEightyColumns) {
    ScreenModel m;
    m.InitScreen();
    Write(m, std::string(80, 'x'));
    EXPECT_EQ(m.CursorX(), 80);
    EXPECT_EQ(m.CursorY(), 0);
    Write(m, "y");
    EXPECT_EQ(m.CursorX(), 1);
    EXPECT_EQ(m.CursorY(), 1);
    EXPECT_EQ(m.CharAt(0, 1), 'y');
}

TEST(ScreenModel, FullCapacity) {
    ScreenModel m;
    m.InitScreen();
    m.ScreenSize(zel::term::kMaxColumns, zel::term::kMaxRows);
    m.ClearScreen();
    m.SetCursor(zel::term::kMaxColumns - 1, zel::term::kMaxRows - 1);
    Write(m, "AB");
    EXPECT_EQ(m.CharAt(zel::term::kMaxColumns - 1, zel::term::kMaxRows - 2), 'A');
    EXPECT_EQ(m.CharAt(0, zel::term::kMaxRows - 1), 'B');
    m.SetCursor(0, 0);
    m.ClearEndOfLine(); // writes the cell after the last column too
    EXPECT_EQ(m.Line(1).ch[1024], 0);
    EXPECT_THROW(m.ScreenSize(zel::term::kMaxColumns + 1, 25), zel::ZelError);
    EXPECT_THROW(m.ScreenSize(80, zel::term::kMaxRows + 1), zel::ZelError);
    EXPECT_THROW(m.SetLinesPerPage(-1), zel::ZelError);
    EXPECT_EQ(m.CharsPerLine(), zel::term::kMaxColumns);
}

// After the host narrows the screen, a cursor beyond the new last column
// wraps at the next printable byte instead of writing out of sight.
TEST(ScreenModel, NarrowedScreenWrapsCursorBeyondLimit) {
    ScreenModel m;
    m.InitScreen();
    m.ScreenSize(132, 25);
    m.SetCursorX(120);
    m.ScreenSize(80, 25);
    EXPECT_EQ(m.CursorX(), 120);
    Write(m, "z");
    EXPECT_EQ(m.CharAt(0, 1), 'z');
    EXPECT_EQ(m.CursorX(), 1);
}

// After the host shortens the screen, a line feed below the last row
// scrolls and puts the cursor on the last row.
TEST(ScreenModel, ShortenedScreenLineFeedStaysOnScreen) {
    ScreenModel m;
    m.InitScreen();
    Write(m, "top");
    m.SetCursorY(20);
    m.ScreenSize(80, 10);
    EXPECT_EQ(m.CursorY(), 20);
    m.WriteTerm(10);
    EXPECT_EQ(m.CursorY(), 9);
    EXPECT_EQ(RowText(m, 0, 0, 2), "   "); // "top" scrolled away
}

TEST(ScreenModel, ScrollMovesRowsAndBlanksBottom) {
    ScreenModel m;
    m.ScreenSize(5, 3);
    m.InitScreen();
    Write(m, "aaaaabbbbbccccc");
    m.WriteTerm(10);
    EXPECT_EQ(RowText(m, 0, 0, 4), "bbbbb");
    EXPECT_EQ(RowText(m, 1, 0, 4), "ccccc");
    EXPECT_EQ(RowText(m, 2, 0, 4), "     ");
    EXPECT_EQ(m.CursorX(), 5);
    EXPECT_EQ(m.CursorY(), 2);
    // Many scrolls keep every line distinct (no two rows share a line).
    for (int i = 0; i < 50; ++i) {
        m.WriteTerm(13);
        Write(m, std::string(1, static_cast<char>('A' + i % 26)));
        m.WriteTerm(10);
    }
    Write(m, "x");
    EXPECT_EQ(RowText(m, 1, 0, 0), "X");
    EXPECT_EQ(m.CharAt(1, 2), 'x');
    EXPECT_EQ(m.CharAt(0, 2), ' ');
}

TEST(ScreenModel, DamageRecordsChangedCells) {
    ScreenModel m;
    Recorder r;
    m.SetObserver(&r);
    m.ScreenSize(10, 4);
    m.InitScreen();
    zel::term::ScreenDamage d;
    EXPECT_TRUE(m.TakeDamage(d));
    EXPECT_TRUE(d.all);
    EXPECT_FALSE(m.TakeDamage(d));
    EXPECT_FALSE(d.all);

    r.damaged = 0;
    m.SetCursor(3, 1);
    Write(m, "ab");
    m.SetCursor(7, 2);
    Write(m, "c");
    EXPECT_EQ(r.damaged, 1); // one notice until the view takes the record
    ASSERT_TRUE(m.TakeDamage(d));
    EXPECT_FALSE(d.all);
    EXPECT_EQ(d.scrolled, 0);
    ASSERT_EQ(d.rows.size(), 4u);
    EXPECT_FALSE(d.rows[0].Dirty());
    EXPECT_EQ(d.rows[1].first, 3);
    EXPECT_EQ(d.rows[1].last, 4);
    EXPECT_EQ(d.rows[2].first, 7);
    EXPECT_EQ(d.rows[2].last, 7);

    // A scroll moves the record up with the rows and marks the new bottom row.
    m.SetCursor(0, 3);
    Write(m, "z");
    m.WriteTerm(10);
    ASSERT_TRUE(m.TakeDamage(d));
    EXPECT_EQ(d.scrolled, 1);
    EXPECT_FALSE(d.all);
    EXPECT_EQ(d.rows[2].first, 0);
    EXPECT_EQ(d.rows[2].last, 0);
    EXPECT_TRUE(d.rows[3].Dirty());

    m.ClearScreen();
    ASSERT_TRUE(m.TakeDamage(d));
    EXPECT_TRUE(d.all);
    EXPECT_TRUE(d.cleared);
}

TEST(ScreenModel, ObserverEvents) {
    ScreenModel m;
    Recorder r;
    m.SetObserver(&r);
    m.InitScreen();
    m.WriteTerm(7);
    m.WriteTerm(7);
    EXPECT_EQ(r.bells, 2);
    m.SetCursor(0, 6);
    m.ClearEndOfScreen();
    m.ClearScreen();
    EXPECT_EQ(r.removed, (std::vector<int>{6, zel::term::kAllHelpBoxes}));
}

TEST(AttrState, BlendRoundsHalfToEven) {
    // 0.5 * 255 = 127.5 rounds to 128; 0.5 * 1 = 0.5 rounds to 0.
    EXPECT_EQ(zel::term::BlendColour(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(zel::term::BlendColour(0x000000, 0x010101, 0.5), 0x000000u);
    EXPECT_EQ(zel::term::BlendColour(0xFFFFFF, 0x000000, 0.4), 0x999999u);
}

TEST(BlendColour, MovesEachChannelAndRoundsHalvesToEven) {
    struct Row {
        uint32_t c1, c2;
        double t;
        uint32_t expected;
    };
    const Row rows[] = {
        {0xFFFFFF, 0x000000, 0.4, 0x999999}, // white on black: 153, 153, 153
        {0x0000FF, 0x000000, 0.4, 0x000099}, // red on black
        {0x0000FF, 0xFF0000, 0.4, 0x660099}, // red on blue
        {0x000000, 0x050505, 0.5, 0x020202}, // 2.5 goes to 2
        {0x000000, 0x070707, 0.5, 0x040404}, // 3.5 goes to 4
        {0x123456, 0x123456, 0.4, 0x123456}, {0x00FF00, 0xFFFFFF, 0.0, 0x00FF00},
        {0x00FF00, 0xFFFFFF, 1.0, 0xFFFFFF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(zel::term::BlendColour(r.c1, r.c2, r.t), r.expected)
            << std::hex << r.c1 << " " << r.c2;
    }
}

TEST(AttrState, ReplayOfCellAttribute) {
    // A view repainting from the buffer replays each cell's codes through an
    // AttrState of its own and gets the look the cell was written with.
    zel::term::AttrState s;
    const zel::term::CellAttr erase{37, 40, 1};
    s.Apply(48, erase);
    s.Apply(32, erase);
    s.Apply(41, erase);
    s.Apply(4, erase);
    EXPECT_EQ(s.Attr(), (zel::term::CellAttr{32, 41, 4}));
    EXPECT_EQ(s.Draw().text, 0x00FF00u);
    EXPECT_EQ(s.Draw().back, 0x0000FFu);
    EXPECT_TRUE(s.Draw().underline);
}

// The attribute state as it was worked out eagerly, code by code: the
// colours set with their codes, the drawing style redone after each.
struct EagerAttr {
    zel::term::CellAttr attr;
    uint32_t fore = 0, back = 0;
    zel::term::DrawStyle draw;

    void Style(uint8_t code) {
        zel::term::DrawStyle d;
        if (!zel::term::StyleDraw(fore, back, code, d))
            return;
        draw = d;
        attr.style = code;
    }
    void Apply(uint8_t code, const zel::term::CellAttr& erase) {
        if (code <= 8) {
            Style(code);
        } else if (code >= 30 && code <= 37) {
            fore = zel::term::PaletteColour(code - 30);
            attr.fore = code;
            attr.style = 1;
            Style(1);
        } else if (code >= 40 && code <= 47) {
            back = zel::term::PaletteColour(code - 40);
            attr.back = code;
            Style(attr.style);
        } else if (code == 48) {
            Apply(erase.fore, erase);
            Apply(attr.back, erase);
            Style(0);
            Style(1);
        }
    }
};

void ExpectSame(const zel::term::AttrState& s, const EagerAttr& e, const std::string& where) {
    EXPECT_EQ(s.Attr(), e.attr) << where;
    EXPECT_EQ(s.Foreground(), e.fore) << where;
    EXPECT_EQ(s.Background(), e.back) << where;
    EXPECT_EQ(s.Draw(), e.draw) << where;
}

TEST(AttrState, EveryCodeFromEveryStateActsAsWorkedOutEagerly) {
    // Every state a sequence of codes can reach (all colour pairs and
    // styles, and the state before any code) meets every byte code, with
    // the erase attributes a screen can have (and none yet).
    const zel::term::CellAttr erases[] = {{37, 40, 1}, {0, 0, 0}, {32, 44, 4}};
    std::vector<std::vector<uint8_t>> starts = {{}};
    for (uint8_t f : {30, 33, 37})
        for (uint8_t b : {40, 41, 47})
            for (uint8_t st : {0, 1, 2, 4, 5, 7, 8})
                starts.push_back({f, b, st});
    starts.push_back({41, 2}); // a background and a dim style before any foreground
    for (const zel::term::CellAttr& erase : erases) {
        for (const auto& start : starts) {
            for (int code = 0; code < 256; ++code) {
                zel::term::AttrState s;
                EagerAttr e;
                for (uint8_t c : start) {
                    s.Apply(c, erase);
                    e.Apply(c, erase);
                }
                (void)s.Draw(); // a look kept from before the code must not linger
                s.Apply(static_cast<uint8_t>(code), erase);
                e.Apply(static_cast<uint8_t>(code), erase);
                ExpectSame(s, e,
                           "code " + std::to_string(code) + " after " +
                               std::to_string(start.size()) + " codes, erase fore " +
                               std::to_string(erase.fore));
            }
        }
    }
}

TEST(AttrState, LongRandomCodeRunsActAsWorkedOutEagerly) {
    // Runs of codes mostly from those that do something, read now and then.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const uint8_t usual[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 34, 37, 40, 42, 47, 48, 9, 38, 49};
    const zel::term::CellAttr erase{37, 40, 1};
    zel::term::AttrState s;
    EagerAttr e;
    for (int i = 0; i < 20000; ++i) {
        const uint8_t code = next() % 4 == 0 ? static_cast<uint8_t>(next() & 0xFF)
                                             : usual[next() % std::size(usual)];
        s.Apply(code, erase);
        e.Apply(code, erase);
        if (next() % 3 == 0)
            ExpectSame(s, e, "step " + std::to_string(i));
    }
    ExpectSame(s, e, "end");
}

} // namespace

namespace {

// Everything a view or a later byte can see of a model.
struct Seen {
    std::vector<std::string> cells; // every buffer line in use, bytes and attributes
    int x, y;
    zel::term::ScreenDamage damage;
    int bells;
    std::vector<int> removed;
    bool operator==(const Seen& o) const {
        return cells == o.cells && x == o.x && y == o.y && damage.all == o.damage.all &&
               damage.cleared == o.damage.cleared && damage.scrolled == o.damage.scrolled &&
               SameRows(damage, o.damage) && bells == o.bells && removed == o.removed;
    }
    static bool SameRows(const zel::term::ScreenDamage& a, const zel::term::ScreenDamage& b) {
        if (a.rows.size() != b.rows.size())
            return false;
        for (size_t i = 0; i < a.rows.size(); ++i)
            if (a.rows[i].Dirty() != b.rows[i].Dirty() ||
                (a.rows[i].Dirty() &&
                 (a.rows[i].first != b.rows[i].first || a.rows[i].last != b.rows[i].last)))
                return false;
        return true;
    }
};

struct TextCase {
    const char* name;
    int cols, rows; // the screen
    int x, y;       // the cursor before the bytes
    int narrowTo;   // columns after placing the cursor (0: as is)
    std::string bytes;
};

Seen Look(ScreenModel& m, Recorder& r) {
    Seen s;
    for (int line = 0; line <= m.LinesPerPage() + 1; ++line) {
        std::string row;
        for (int c = 0; c <= 40; ++c) {
            const zel::term::CellAttr a = m.Line(line).attr[c];
            row += static_cast<char>(m.Line(line).ch[c]);
            row +=
                {static_cast<char>(a.fore), static_cast<char>(a.back), static_cast<char>(a.style)};
        }
        s.cells.push_back(row);
    }
    s.x = m.CursorX();
    s.y = m.CursorY();
    m.TakeDamage(s.damage);
    s.bells = r.bells;
    s.removed = r.removed;
    return s;
}

} // namespace

// Writing bytes as a run leaves exactly what writing them one by one does:
// cells, attributes, cursor, the change record and the observer's events;
// so does a short run written in place, or by WriteText where it declines.
TEST(ScreenModel, TextRunsWriteAsByteByByte) {
    const std::string all = [] {
        std::string s;
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
        return s;
    }();
    const TextCase cases[] = {
        {"a few letters", 10, 4, 3, 1, 0, "abc"},
        {"a run that ends on the last column", 10, 4, 6, 0, 0, "wxyz"},
        {"a run that wraps and scrolls", 10, 4, 5, 3, 0, "abcdefghijklmnopqrstuvw"},
        {"control bytes between letters", 10, 4, 0, 0, 0,
         std::string("ab\tc\bd\re\nf\x07g\x11h") + std::string(1, '\0') + "i\x0bj\x0ck"},
        {"a backspace at column 0", 10, 4, 0, 2, 0, "\b\bxy"},
        {"every byte value", 30, 12, 0, 0, 0, all},
        {"a cursor beyond a narrowed screen", 20, 4, 15, 1, 10, "abc"},
        {"a cursor past the last column", 10, 4, 10, 2, 0, "pq"},
        {"a tab past the last stop, then text", 10, 4, 9, 0, 0, "\tmore"},
        {"one letter", 10, 4, 0, 3, 0, "x"},
        {"a run one byte too long for the row", 10, 4, 7, 3, 0, "wxyz"},
        {"a run as long as a short run can be", 20, 4, 2, 1, 0, "abcdefgh"},
        {"a run one byte longer", 20, 4, 2, 1, 0, "abcdefghi"},
        {"a short run ending in a line end", 10, 4, 0, 3, 0, "ab\r\n"},
        {"a short run with a bell inside", 10, 4, 0, 0, 0, "a\x07b"},
    };
    for (const TextCase& c : cases) {
        ScreenModel one, run, inPlace;
        Recorder rOne, rRun, rInPlace;
        for (auto [m, r] :
             {std::pair{&one, &rOne}, std::pair{&run, &rRun}, std::pair{&inPlace, &rInPlace}}) {
            m->SetObserver(r);
            m->ScreenSize(c.cols, c.rows);
            m->InitScreen();
            m->term_setattr(33);
            m->term_setattr(44);
            m->SetCursor(c.x, c.y);
            if (c.narrowTo)
                m->SetCharsPerLine(c.narrowTo);
        }
        Write(one, c.bytes);
        size_t done = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        run.WriteText(bytes, c.bytes.size(), done);
        EXPECT_EQ(done, c.bytes.size()) << c.name;
        if (!inPlace.WriteShortRun(bytes, c.bytes.size())) {
            size_t rest = 0;
            inPlace.WriteText(bytes, c.bytes.size(), rest);
        }
        const auto expected = Look(one, rOne); // takes the change record
        EXPECT_TRUE(expected == Look(run, rRun)) << c.name;
        EXPECT_TRUE(expected == Look(inPlace, rInPlace)) << c.name;
    }
}
