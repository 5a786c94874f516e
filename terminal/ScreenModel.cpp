#include "terminal/ScreenModel.h"

#include "shared/ZelError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zel::term {

namespace {

constexpr uint8_t kSpace = 32;
constexpr double kDimBlend = 0.4;

// The control bytes the screen acts on; every other byte is drawn.
constexpr uint8_t kNUL = 0;  // ignored (padding)
constexpr uint8_t kBEL = 7;  // the bell: the observer beeps
constexpr uint8_t kBS = 8;   // backspace: one column left, never past column 0
constexpr uint8_t kHT = 9;   // tab: to the next tab stop
constexpr uint8_t kLF = 10;  // line feed: down one row, scrolling at the bottom
constexpr uint8_t kVT = 11;  // vertical tab: a line feed here
constexpr uint8_t kFF = 12;  // form feed: a line feed here
constexpr uint8_t kCR = 13;  // carriage return: to column 0
constexpr uint8_t kDC1 = 17; // XON: flow control, ignored

const Colour kPalette[8] = {
    0x000000, // black
    0x0000FF, // red
    0x00FF00, // green
    0x00FFFF, // yellow
    0xFF0000, // blue
    0xFF00FF, // magenta
    0xFFFF00, // cyan
    0xFFFFFF, // white
};

uint8_t BlendChannel(Colour c1, Colour c2, int shift, double t) {
    double a = (c1 >> shift) & 0xFF;
    double b = (c2 >> shift) & 0xFF;
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<uint8_t>(std::nearbyint(a + (b - a) * t));
}

} // namespace

Colour PaletteColour(int digit) {
    return kPalette[digit & 7];
}

Colour BlendColour(Colour c1, Colour c2, double t) {
    return static_cast<Colour>(BlendChannel(c1, c2, 0, t)) |
           static_cast<Colour>(BlendChannel(c1, c2, 8, t)) << 8 |
           static_cast<Colour>(BlendChannel(c1, c2, 16, t)) << 16;
}

namespace {

bool IsDimStyle(uint8_t style) {
    return style == 0 || style == 2;
}

// StyleDraw with the blend of fore towards back already worked out (it is
// read only by the dim styles).
bool StyleDrawWith(Colour fore, Colour back, Colour blend, uint8_t style, DrawStyle& out) {
    DrawStyle d;
    d.back = back;
    switch (style) {
    case 0:
    case 2:
        d.text = blend;
        break;
    case 1:
        d.text = fore;
        break;
    case 4:
        d.text = fore;
        d.underline = true;
        break;
    case 5:
        d.text = fore;
        d.italic = true;
        break;
    case 7:
        d.text = back;
        d.back = fore;
        break;
    case 8:
        d.text = back;
        break;
    default:
        return false; // 3, 6 and other codes: no style
    }
    out = d;
    return true;
}

} // namespace

bool StyleDraw(Colour fore, Colour back, uint8_t style, DrawStyle& out) {
    const Colour blend = IsDimStyle(style) ? BlendColour(fore, back, kDimBlend) : 0;
    return StyleDrawWith(fore, back, blend, style, out);
}

// ------------------------------------------------------------------ AttrState

const DrawStyle& AttrState::Draw() const {
    if (!drawValid_ || !(drawnFor_ == attr_)) {
        // Every style the attribute can hold is one StyleDraw knows; before
        // any code (style 0, no colours) that is black on black.
        DrawStyle d;
        if (StyleDraw(Foreground(), Background(), attr_.style, d))
            draw_ = d;
        drawnFor_ = attr_;
        drawValid_ = true;
    }
    return draw_;
}

void AttrState::Reset(const CellAttr& erase) {
    // The reset: the erase foreground, the current background again, then
    // dim and full intensity as the screen's start does.
    Apply(erase.fore, erase);
    Apply(attr_.back, erase);
    Apply(0, erase);
    Apply(1, erase);
}

// ---------------------------------------------------------------- ScreenModel

void ScreenModel::FreeBlock::operator()(ScreenLine* p) const {
    std::free(p);
}

ScreenModel::ScreenModel() {
    // calloc leaves untouched pages unmapped: a screen only pays for the
    // lines it uses, although every model holds the whole capacity.
    void* raw = std::calloc(kBufferLines, sizeof(ScreenLine));
    if (!raw)
        throw std::bad_alloc();
    block_.reset(static_cast<ScreenLine*>(raw));
    for (int i = 0; i < kBufferLines; ++i)
        lines_[static_cast<size_t>(i)] = block_.get() + i;
    for (int i = 0; i < kTabStops; ++i)
        tabs_[static_cast<size_t>(i)] = static_cast<int16_t>(8 * (i + 1));
    damage_.rows.resize(kMaxRows);
}

ScreenModel::~ScreenModel() = default;

void ScreenModel::InitScreen() {
    if (initialised_)
        return;
    if (rows_ == 0)
        rows_ = 25;
    if (cols_ == 0)
        cols_ = 80;
    cursorX_ = 0;
    cursorY_ = 0;
    term_setattr(48);
    term_setattr(37);
    term_setattr(40);
    erase_ = attr_.Attr();
    BuildBlankLine();
    BlankAllRows();
    initialised_ = true;
    MarkAll();
}

// ---------------------------------------------------------------- WriteTerm

void ScreenModel::WriteTerm(uint8_t ch) {
    switch (ch) {
    case kNUL:
    case kDC1:
        return;
    case kBEL:
        if (observer_)
            observer_->Bell();
        return;
    case kBS:
        if (cursorX_ >= 1)
            --cursorX_;
        Touch();
        return;
    case kHT: {
        // Past the last stop (beyond column 168 on a wide screen) the tab
        // goes on to the column limit, as a stop beyond the right edge does,
        // instead of back to the last stop.
        int16_t to = cols_;
        for (int i = 0; i < kTabStops; ++i) {
            if (tabs_[static_cast<size_t>(i)] > cursorX_) {
                to = tabs_[static_cast<size_t>(i)];
                break;
            }
        }
        SetCursorX(to);
        Touch();
        return;
    }
    case kLF:
    case kVT:
    case kFF:
        LineFeed();
        Touch();
        return;
    case kCR:
        cursorX_ = 0;
        Touch();
        return;
    default:
        break;
    }
    // A printable byte. A cursor at or beyond the column limit (beyond it
    // only after the screen was narrowed) wraps to the next line first.
    if (cursorX_ >= cols_) {
        cursorX_ = 0;
        LineFeed();
    }
    PutCell(cursorX_, cursorY_, ch, attr_.Attr());
    ++cursorX_;
}

void ScreenModel::WriteText(const uint8_t* bytes, size_t count, size_t& done) {
    while (done < count) {
        const uint8_t ch = bytes[done];
        if (!kPrintable[ch] || cols_ <= 0) {
            WriteTerm(ch);
            ++done;
            continue;
        }
        // The wrap WriteTerm does first, then as many bytes as fit on the
        // row: each would go in the next cell with the same attribute.
        if (cursorX_ >= cols_) {
            cursorX_ = 0;
            LineFeed();
        }
        const int x = cursorX_;
        const int y = cursorY_;
        if (y + 1 < 0 || y + 1 >= kBufferLines) {
            PutCell(x, y, ch, attr_.Attr()); // raises, as it would for this byte
            continue;
        }
        size_t n = 1;
        const size_t room = static_cast<size_t>(cols_ - x);
        while (n < room && done + n < count && kPrintable[bytes[done + n]])
            ++n;
        PutRun(x, y, bytes + done, n);
        done += n;
    }
}

void ScreenModel::LineFeed() {
    // At or below the last row (below only after the screen was shortened)
    // the screen scrolls and the cursor stays on the last row.
    if (cursorY_ >= rows_ - 1) {
        ScrollUp();
        cursorY_ = static_cast<int16_t>(rows_ - 1);
    } else {
        ++cursorY_;
    }
}

void ScreenModel::ScrollUp() {
    // Lines 2 to LinesPerPage move up by one; the old line 1 is reused as
    // the new bottom line and blanked. Moving pointers keeps a scroll at a
    // few hundred bytes of work whatever the width.
    if (rows_ >= 2) {
        ScreenLine* top = lines_[1];
        std::memmove(&lines_[1], &lines_[2], sizeof(ScreenLine*) * static_cast<size_t>(rows_ - 1));
        lines_[static_cast<size_t>(rows_)] = top;
    }
    std::memcpy(lines_[static_cast<size_t>(rows_)], &blank_, sizeof(ScreenLine));

    auto& spans = damage_.rows;
    if (rows_ >= 2)
        std::memmove(&spans[0], &spans[1], sizeof(RowSpan) * static_cast<size_t>(rows_ - 1));
    if (rows_ >= 1)
        spans[static_cast<size_t>(rows_ - 1)] = RowSpan{};
    ++damage_.scrolled;
    if (rows_ >= 1)
        MarkRow(rows_ - 1);
    Touch();
}

void ScreenModel::PutCell(int x, int y, uint8_t ch, const CellAttr& attr) {
    if (x + 1 < 0 || x + 1 >= kLineCells || y + 1 < 0 || y + 1 >= kBufferLines)
        zel::raiseSubscript("frmTerm");
    ScreenLine& line = LineAt(y + 1);
    line.ch[x + 1] = ch;
    line.attr[x + 1] = attr;
    if (x < cols_)
        MarkCells(y, x, x);
}

// ---------------------------------------------------------------- size

void ScreenModel::SetLinesPerPage(int value) {
    if (value < 0 || value > kMaxRows)
        zel::raiseSubscript("frmTerm");
    rows_ = static_cast<int16_t>(value);
    MarkAll();
}

void ScreenModel::SetCharsPerLine(int value) {
    if (value < 0 || value > kMaxColumns)
        zel::raiseSubscript("frmTerm");
    cols_ = static_cast<int16_t>(value);
    MarkAll();
}

void ScreenModel::ScreenSize(int width, int height) {
    if (width < 0 || width > kMaxColumns || height < 0 || height > kMaxRows)
        zel::raiseSubscript("frmTerm");
    cols_ = static_cast<int16_t>(width);
    rows_ = static_cast<int16_t>(height);
    damage_.cleared = true;
    MarkAll();
}

// ---------------------------------------------------------------- cursor

void ScreenModel::SetCursorX(int value) {
    value = std::max(value, 0);
    value = std::min(value, static_cast<int>(cols_));
    cursorX_ = static_cast<int16_t>(value);
    Touch();
}

void ScreenModel::SetCursorY(int value) {
    value = std::max(value, 0);
    value = std::min(value, rows_ - 1);
    cursorY_ = static_cast<int16_t>(value);
    Touch();
}

void ScreenModel::SetCursor(int col, int row) {
    SetCursorX(col);
    SetCursorY(row);
}

// ---------------------------------------------------------------- clears

void ScreenModel::BlankRow(int row) {
    std::memcpy(&LineAt(row + 1), &blank_, sizeof(ScreenLine));
    MarkRow(row);
}

void ScreenModel::BlankAllRows() {
    for (int row = 0; row < rows_; ++row)
        BlankRow(row);
}

void ScreenModel::BuildBlankLine() {
    std::memset(blank_.ch, kSpace, sizeof(blank_.ch));
    std::fill(std::begin(blank_.attr), std::end(blank_.attr), erase_);
}

void ScreenModel::ClearLine() {
    BlankRow(cursorY_);
}

void ScreenModel::ClearEndOfLine() {
    // Cells CursorX to CharsPerLine: the last lies after the last column.
    ScreenLine& line = LineAt(cursorY_ + 1);
    for (int x = cursorX_; x <= cols_; ++x) {
        line.ch[x + 1] = 0;
        line.attr[x + 1] = erase_;
    }
    MarkCells(cursorY_, cursorX_, cols_ - 1);
}

void ScreenModel::ClearStartOfLine() {
    ScreenLine& line = LineAt(cursorY_ + 1);
    for (int x = 0; x <= cursorX_; ++x) {
        line.ch[x + 1] = kSpace;
        line.attr[x + 1] = erase_;
    }
    MarkCells(cursorY_, 0, cursorX_);
}

void ScreenModel::ClearEndOfScreen() {
    ClearEndOfLine();
    for (int row = cursorY_ + 1; row < rows_; ++row)
        BlankRow(row);
    if (observer_)
        observer_->RemoveHelpBoxes(cursorY_);
}

void ScreenModel::ClearBeginOfScreen() {
    ClearStartOfLine();
    for (int row = 0; row < cursorY_; ++row)
        BlankRow(row);
}

void ScreenModel::ClearScreen() {
    cursorX_ = 0;
    cursorY_ = 0;
    if (observer_)
        observer_->RemoveHelpBoxes(kAllHelpBoxes);
    BlankAllRows();
    damage_.cleared = true;
    MarkAll();
    term_setattr(0);
    term_setattr(1);
}

// ---------------------------------------------------------------- attributes

// ---------------------------------------------------------------- reading

const ScreenLine& ScreenModel::Line(int index) const {
    if (index < 0 || index >= kBufferLines)
        zel::raiseSubscript("frmTerm");
    return *lines_[static_cast<size_t>(index)];
}

uint8_t ScreenModel::CharAt(int col, int row) const {
    if (col + 1 < 0 || col + 1 >= kLineCells)
        zel::raiseSubscript("frmTerm");
    return Line(row + 1).ch[col + 1];
}

CellAttr ScreenModel::AttrAt(int col, int row) const {
    if (col + 1 < 0 || col + 1 >= kLineCells)
        zel::raiseSubscript("frmTerm");
    return Line(row + 1).attr[col + 1];
}

void ScreenModel::SpaceEmptyCell(int col, int row) {
    if (CharAt(col, row) == 0)
        LineAt(row + 1).ch[col + 1] = kSpace;
}

// ---------------------------------------------------------------- damage

void ScreenModel::FirstDamage() {
    damaged_ = true;
    if (observer_)
        observer_->ScreenDamaged();
}

void ScreenModel::MarkAll() {
    damage_.all = true;
    Touch();
}

bool ScreenModel::TakeDamage(ScreenDamage& out) {
    const bool any = damaged_;
    out.all = damage_.all || damage_.scrolled >= rows_;
    out.cleared = damage_.cleared;
    out.scrolled = damage_.scrolled;
    const size_t n = static_cast<size_t>(rows_);
    out.rows.assign(damage_.rows.begin(), damage_.rows.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(damage_.rows.begin(), damage_.rows.end(), RowSpan{});
    damage_.all = false;
    damage_.cleared = false;
    damage_.scrolled = 0;
    damaged_ = false;
    return any;
}

} // namespace zel::term
