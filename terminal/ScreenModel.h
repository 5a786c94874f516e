// The character screen of one terminal window, free of any window system.
//
// ScreenModel keeps the host's screen in memory: a buffer of lines of
// character cells (one byte and a three-byte attribute each), the cursor
// with its pending-wrap column, the current and erase attributes and the
// screen size. It interprets the bytes that reach the terminal outside an
// escape sequence (WriteTerm) and carries out the cursor, clear, size and
// attribute actions of the escape dispatch.
//
// A window is a thin view over it: the model records what changed (per-row
// column spans, scrolls, whole-screen changes) and the view takes that
// record once per received chunk or display frame (TakeDamage) and draws
// only those cells. Immediate events (bell, help boxes to remove) reach the
// view through IScreenObserver.
//
// Buffer layout: lines 0 to 1024, each of cells 0 to 1024. Screen row r is
// line r + 1 and screen column c is cell c + 1; line 0 and cell 0 are never
// shown. The buffer holds at most 1024 rows and 1023 columns (clearing to
// the end of a line also writes the cell after the last column).
//
// Errors are raised as zel::ZelError (a size beyond the buffer: 9).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zel::term {

constexpr int kBufferLines = 1025; // line indices 0 to 1024
constexpr int kLineCells = 1025;   // cell indices 0 to 1024
constexpr int kMaxRows = 1024;     // screen rows the buffer can hold
constexpr int kMaxColumns = 1023;  // screen columns the buffer can hold
constexpr int kTabStops = 21;      // tab stop table, indices 0 to 20
constexpr int kHelpBoxes = 51;     // help-box places of a window, 0 to 50

// A window colour as 0x00BBGGRR.
using Colour = uint32_t;

// The display attribute stored with every cell: foreground code (30 to 37),
// background code (40 to 47) and style code (0, 1, 2, 4, 5, 7 or 8).
struct CellAttr {
    uint8_t fore = 0;
    uint8_t back = 0;
    uint8_t style = 0;
    friend bool operator==(const CellAttr&, const CellAttr&) = default;
};

// One buffer line: the character bytes, then their attributes. A byte 0 is
// an empty cell, drawn as a space.
struct ScreenLine {
    uint8_t ch[kLineCells];
    CellAttr attr[kLineCells];
};

// How text drawn now looks: the colours and font flags that the attribute
// codes select.
struct DrawStyle {
    Colour text = 0;
    Colour back = 0;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const DrawStyle&, const DrawStyle&) = default;
};

// The eight screen colours for the last digit 0 to 7 of a colour code.
Colour PaletteColour(int digit);

// Each of red, green and blue: c1 + (c2 - c1) * t, rounded to the nearest
// integer with halves to even.
Colour BlendColour(Colour c1, Colour c2, double t);

// How text in the colours fore and back is drawn in display style code
// style (dim, normal, underline, italic, reverse, invisible). Returns false
// for a code that is no style, leaving out as it was.
bool StyleDraw(Colour fore, Colour back, uint8_t style, DrawStyle& out);

// The display attribute in force: the current attribute, and the colours
// and drawing style it gives. A repaint replays cell attributes through
// its own AttrState.
//
// The colours and the drawing style follow from the attribute alone, so
// applying a code only changes the attribute; they are worked out when
// read (and kept until the attribute changes), which keeps a list of codes
// per character cheap.
class AttrState {
public:
    // Applies the attribute whose code is given. erase is the erase
    // attribute, whose foreground code the reset (48) applies. Inlined:
    // a list of codes per character applies several per escape.
    [[gnu::always_inline]] void Apply(uint8_t code, const CellAttr& erase) {
        if (code <= 8) {
            if (code != 3 && code != 6) // no style: nothing changes
                attr_.style = code;
        } else if (code >= 30 && code <= 37) {
            attr_.fore = code;
            attr_.style = 1;
        } else if (code >= 40 && code <= 47) {
            attr_.back = code;
        } else if (code == 48) {
            Reset(erase);
        }
    }

    const CellAttr& Attr() const { return attr_; }
    // The colours of the foreground and background codes (black before
    // any colour code).
    Colour Foreground() const { return CodeColour(attr_.fore, 30); }
    Colour Background() const { return CodeColour(attr_.back, 40); }
    // How text is drawn now (see StyleDraw).
    const DrawStyle& Draw() const;

private:
    static Colour CodeColour(uint8_t code, uint8_t first) {
        return code >= first && code < first + 8 ? PaletteColour(code - first) : 0;
    }
    void Reset(const CellAttr& erase);

    CellAttr attr_;
    // The drawing style of drawnFor_, worked out by Draw.
    mutable DrawStyle draw_;
    mutable CellAttr drawnFor_;
    mutable bool drawValid_ = false;
};

// Columns first to last (inclusive) of a row changed; first > last: clean.
struct RowSpan {
    int16_t first = 1;
    int16_t last = 0;
    bool Dirty() const { return first <= last; }
};

// What changed since the view last took the record.
struct ScreenDamage {
    // The whole screen must be drawn again (clear, size change).
    bool all = false;
    // The screen surface was cleared to the background (ClearScreen).
    bool cleared = false;
    // Rows the screen content moved up by; a view that does not move its
    // pixels by that much must redraw every row.
    int scrolled = 0;
    // Per screen row, the columns written since (rows 0 to LinesPerPage - 1).
    std::vector<RowSpan> rows;
};

// Immediate events of the model for its view.
class IScreenObserver {
public:
    virtual ~IScreenObserver() = default;
    // The first change after the last TakeDamage: the view schedules a draw.
    virtual void ScreenDamaged() = 0;
    // A bell byte was received.
    virtual void Bell() = 0;
    // Help boxes whose top row is fromRow or greater go; kAllHelpBoxes: all.
    virtual void RemoveHelpBoxes(int fromRow) = 0;
};

constexpr int kAllHelpBoxes = -32768;

class ScreenModel {
public:
    ScreenModel();
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void SetObserver(IScreenObserver* observer) { observer_ = observer; }

    // One-time initialisation (later calls do nothing): a size of 0 becomes
    // 25 rows or 80 columns, cursor at (0, 0), attribute white on black
    // {37, 40, 1} which also becomes the erase attribute, all rows blank.
    void InitScreen();
    bool Initialised() const { return initialised_; }

    // Interprets one byte received outside an escape sequence.
    void WriteTerm(uint8_t ch);
    // As WriteTerm for bytes[done], ..., bytes[count - 1] in turn, with
    // done counting the bytes written (when one raises an error, done is
    // its index). A run of printable bytes is written a row at a time.
    // The run lane of WriteTerm (with WriteShortRun below, and PutRun for
    // PutCell): a change to one is made to the other. Held equal by
    // ScreenModel.TextRunsWriteAsByteByByte (tests/screen_model_test.cpp).
    void WriteText(const uint8_t* bytes, size_t count, size_t& done);
    // Bytes that WriteTerm puts in a cell (every byte it does not act on).
    static constexpr std::array<bool, 256> kPrintable = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<size_t>(b)] = b != 0 && b != 7 && b != 17 && (b < 8 || b > 13);
        return t;
    }();
    // The text between two escapes is often a character or a word that
    // fits on the cursor's row: up to kShortRun printable bytes that fit
    // are written here as WriteText writes them, in place at the caller.
    // Returns false, having written nothing, for any other run.
    static constexpr size_t kShortRun = 8;
    bool WriteShortRun(const uint8_t* bytes, size_t n) {
        const int x = cursorX_;
        const int y = cursorY_;
        if (n == 0 || n > kShortRun || x < 0 || x + static_cast<int>(n) > cols_ || y + 1 < 0 ||
            y + 1 >= kBufferLines)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (!kPrintable[bytes[i]])
                return false;
        PutRun(x, y, bytes, n);
        return true;
    }

    // ---- size
    int16_t LinesPerPage() const { return rows_; }
    int16_t CharsPerLine() const { return cols_; }
    // Sets the rows (and the last row index); nothing is redrawn.
    void SetLinesPerPage(int value);
    // Sets the columns (and the column limit); nothing is redrawn.
    void SetCharsPerLine(int value);
    // Sets both and asks the view for a whole repaint. Buffer and cursor
    // stay as they are. Sizes beyond the buffer raise error 9.
    void ScreenSize(int width, int height);

    // ---- cursor
    int16_t CursorX() const { return cursorX_; }
    int16_t CursorY() const { return cursorY_; }
    // Limited to 0 .. CharsPerLine (CharsPerLine = after the last column).
    void SetCursorX(int value);
    // Limited to 0 .. LinesPerPage - 1.
    void SetCursorY(int value);
    void SetCursor(int col, int row);

    // ---- clears (only ClearScreen moves the cursor)
    void ClearScreen();
    void ClearLine();
    void ClearEndOfLine();
    void ClearStartOfLine();
    void ClearEndOfScreen();
    void ClearBeginOfScreen();

    // ---- attributes
    // Applies the display attribute with this code (see AttrState).
    [[gnu::always_inline]] void term_setattr(uint8_t code) { attr_.Apply(code, erase_); }
    // The reset code 48.
    void ResetScreenDefaults() { term_setattr(48); }
    const AttrState& Attr() const { return attr_; }
    const CellAttr& EraseAttr() const { return erase_; }

    // ---- tab stops: byte 9 goes to the first stop beyond the cursor
    // column, else to the column limit.
    int16_t TabStop(int index) const { return tabs_.at(static_cast<size_t>(index)); }
    void SetTabStop(int index, int16_t column) { tabs_.at(static_cast<size_t>(index)) = column; }

    // ---- reading the buffer
    // Buffer line by index 0 to 1024 (screen row r is line r + 1).
    const ScreenLine& Line(int index) const;
    // Cell at a screen column and row (0-based; the row may be -1 to 1023,
    // the column -1 to 1023, as the buffer allows).
    uint8_t CharAt(int col, int row) const;
    CellAttr AttrAt(int col, int row) const;
    // A byte 0 in a cell becomes a space, as a repaint or copy does.
    void SpaceEmptyCell(int col, int row);

    // Moves the change record to out and starts a new one. Returns whether
    // anything had changed.
    bool TakeDamage(ScreenDamage& out);

private:
    ScreenLine& LineAt(int index) { return *lines_[static_cast<size_t>(index)]; }
    void PutCell(int x, int y, uint8_t ch, const CellAttr& attr);
    // Puts n printable bytes that fit on row y from column x on, with the
    // current attribute, and leaves the cursor after them: what PutCell and
    // the step after it in WriteTerm do for each, so a change to one is made
    // to the other (ScreenModel.TextRunsWriteAsByteByByte).
    [[gnu::always_inline]] void PutRun(int x, int y, const uint8_t* bytes, size_t n) {
        ScreenLine& line = LineAt(y + 1);
        const CellAttr attr = attr_.Attr();
        if (n <= kShortRun) {
            // Between escapes a run is often a character or a word: a call
            // to copy it would cost more than the copy.
            for (size_t i = 0; i < n; ++i) {
                line.ch[x + 1 + static_cast<int>(i)] = bytes[i];
                line.attr[x + 1 + static_cast<int>(i)] = attr;
            }
        } else {
            std::memcpy(&line.ch[x + 1], bytes, n);
            std::fill_n(&line.attr[x + 1], n, attr);
        }
        MarkCells(y, x, x + static_cast<int>(n) - 1);
        cursorX_ = static_cast<int16_t>(x + static_cast<int>(n));
    }
    void LineFeed();
    void ScrollUp();
    void BlankAllRows();
    void BlankRow(int row);
    void BuildBlankLine();
    void MarkCells(int row, int first, int last) {
        if (row >= 0 && row < kMaxRows && first <= last) {
            RowSpan& s = damage_.rows[static_cast<size_t>(row)];
            if (!s.Dirty()) {
                s.first = static_cast<int16_t>(first);
                s.last = static_cast<int16_t>(last);
            } else {
                if (first < s.first)
                    s.first = static_cast<int16_t>(first);
                if (last > s.last)
                    s.last = static_cast<int16_t>(last);
            }
        }
        Touch();
    }
    void MarkRow(int row) { MarkCells(row, 0, cols_ - 1); }
    void MarkAll();
    void Touch() {
        if (!damaged_)
            FirstDamage();
    }
    void FirstDamage();

    struct FreeBlock {
        void operator()(ScreenLine* p) const;
    };
    std::unique_ptr<ScreenLine, FreeBlock> block_;
    std::array<ScreenLine*, kBufferLines> lines_{};
    ScreenLine blank_{};

    int16_t rows_ = 0;
    int16_t cols_ = 0;
    int16_t cursorX_ = 0;
    int16_t cursorY_ = 0;
    AttrState attr_;
    CellAttr erase_;
    std::array<int16_t, kTabStops> tabs_{};
    bool initialised_ = false;

    IScreenObserver* observer_ = nullptr;
    bool damaged_ = false;
    ScreenDamage damage_;
};

} // namespace zel::term
