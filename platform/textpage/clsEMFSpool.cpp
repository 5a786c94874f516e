/*
 * Lays out text on a DrawTarget as a page in millimetres, with a character grid set in characters
 * and lines per inch. Every position this class takes or reports is the target's position minus
 * offsets read from the printer's physical offset. Text comes in as byte strings, which decode
 * turns into Unicode from Windows-1252, the OEM set or a line-drawing set just before each draw or
 * measurement. Setters that change the font only raise fontChanged_, and OutputText and TextAscent
 * rebuild the font lazily from the target's font and the cell sizes. Paragraph wraps text into CR
 * LF lines and hands them to PrintLeft, PrintRight, PrintCentre or PrintFull, which place each
 * line through drawLineAt.
 */
#include "platform/textpage/clsEMFSpool.h"

#include "shared/Codepages.h"
#include "shared/ZelError.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zel::textpage {

using zel::ZelError;
using zel::draw::ScaleMode;

namespace {

// Every conversion between the target's dots and this class's millimetres goes through this: mm =
// dots × 25.4 ÷ dpi.
constexpr double kMmPerInch = 25.4;
constexpr int kErrDivisionByZero = 11;
constexpr const char* kSource = "clsEMFSpool";

// Round half to even, as the system's conversions to whole numbers do.
long long roundEven(double v) {
    // std::llrint follows the current floating-point rounding mode, round-to-nearest-even by
    // default, so 2.5 gives 2 and 3.5 gives 4.
    return std::llrint(v);
}

// Printer settings pass through this both ways, so a value outside the 16-bit range throws
// Overflow instead of wrapping.
int16_t toInt16(int v) {
    if (v < -32768 || v > 32767)
        throw ZelError(zel::kErrOverflow, "Overflow", kSource);
    return int16_t(v);
}

int toInt32(long long v) {
    if (v < INT_MIN || v > INT_MAX)
        throw ZelError(zel::kErrOverflow, "Overflow", kSource);
    return int(v);
}

} // namespace

clsEMFSpool::clsEMFSpool(zel::draw::DrawTarget& printer) : printer_(printer) {
    // Offsets are read first because every position below is stored relative to them, and the
    // target is put in millimetres before any position is set, as the offsets are in millimetres.
    // Writing the offsets straight to the target makes CurrentX() and CurrentY() read 0. The grid
    // starts at 10 characters and 6 lines per inch, which also sizes the font cell.
    readPageOffsets();
    printer_.setScaleMode(ScaleMode::Millimetres);
    printer_.setCurrentX(xOffset_);
    printer_.setCurrentY(yOffset_);
    setUpdateCPI(10);
    setUpdateLPI(6);
}

clsEMFSpool::~clsEMFSpool() = default;

void clsEMFSpool::readPageOffsets() {
    // A physical offset of 100 dots at 600 dpi gives -4.233 mm; being negative, setCurrentX(v)
    // puts the target at v - 4.233 and CurrentX() adds it back.
    xOffset_ = float(printer_.physicalOffsetX() * -kMmPerInch / printer_.dpiX());
    yOffset_ = float(printer_.physicalOffsetY() * -kMmPerInch / printer_.dpiY());
}

// ---- the character grid ----

int clsEMFSpool::LineHeight() const {
    // Line height is whole millimetres, rounded half to even: 6 lines per inch is 4.233 mm and
    // becomes 4, so setCurrentLine(10) puts y at 40, not 42.33.
    return int(roundEven(kMmPerInch / lpi_));
}

double clsEMFSpool::CharWidth() const {
    return kMmPerInch / cpi_;
}

void clsEMFSpool::setCurrentLine(int value) {
    // The product is taken in long long so a large line number throws Overflow through toInt32
    // instead of wrapping.
    const int y = toInt32((long long)LineHeight() * value);
    setCurrentY(y);
    line_ = value;
    // The line, the y it produced and the height in force are kept so CurrentLine can return
    // exactly this line while nothing has moved y.
    lineY_ = CurrentY();
    lineHeightAtSet_ = LineHeight();
}

int clsEMFSpool::CurrentLine() const {
    const int h = LineHeight();
    if (h == 0)
        throw ZelError(kErrDivisionByZero, "Division by zero", kSource);
    const double y = CurrentY();
    if (h == lineHeightAtSet_ && y == lineY_)
        return line_;
    return int(std::floor(y / h + 1e-9));
}

void clsEMFSpool::setCurrentCol(int value) {
    const double pitch = CharWidth();
    // At 10 characters per inch the pitch is 2.54 mm, so column 3 is x = 7.62 mm.
    setCurrentX(pitch * value);
    col_ = value;
    // Kept, like the line, so CurrentCol returns this column exactly until x or the pitch changes.
    colX_ = CurrentX();
    colPitch_ = pitch;
}

int clsEMFSpool::CurrentCol() const {
    const double pitch = CharWidth();
    const double x = CurrentX();
    // The column last set stays exact as long as nothing else moved x.
    if (pitch == colPitch_ && x == colX_)
        return col_;
    // 7.62 / 2.54 may come out just under 3 in floating point; the epsilon lets it floor to 3.
    return int(std::floor(x / pitch + 1e-9));
}

void clsEMFSpool::setUpdateCPI(int value) {
    // Outside 1-50 no cell can be made: keep the pitch in force.
    if (value < 1 || value > 50)
        return;
    cpi_ = value;
    // The cell width in target dots: 10 cpi at 600 dpi is 2.54 mm, 60 dots.
    setFontWidth(int(std::lround(cellMmToDotsX(kMmPerInch / value))));
}

void clsEMFSpool::setUpdateLPI(int value) {
    if (value < 1 || value > 50)
        return;
    // Only a valid value reaches here; at 600 dpi, 6 lines per inch gives 4.233 mm, 100 dots,
    // stored as -100.
    lpi_ = value;
    // One line per em, as a typewriter face of 12 points is set 6 lines to
    // the inch; negative, as GDI takes an em height.
    setFontHeight(-int(std::lround(cellMmToDotsY(kMmPerInch / value))));
}

double clsEMFSpool::cellMmToDotsX(double mm) const {
    return mm * printer_.dpiX() / kMmPerInch;
}
double clsEMFSpool::cellMmToDotsY(double mm) const {
    return mm * printer_.dpiY() / kMmPerInch;
}

// ---- font settings ----

void clsEMFSpool::setFontWidth(int value) {
    fontWidth_ = value;
    // Only marks the font stale; BuildFont remakes it on the next OutputText or TextAscent.
    fontChanged_ = true;
}

void clsEMFSpool::setFontHeight(int value) {
    fontHeight_ = value;
    fontChanged_ = true;
}

void clsEMFSpool::setFontHeightPoints(int points) {
    // Points become dots at 72 points per inch, negative as an em height: 12 points at 600 dpi
    // gives -100. The grid's lpi_ is left as it was.
    setFontHeight(-int(std::lround(points * printer_.dpiY() / 72.0)));
}

void clsEMFSpool::setFontName(const std::string& strFontName) {
    // The caller's name is Windows-1252 bytes while the target holds UTF-8 text; FontName converts
    // back, so names round-trip for characters Windows-1252 has.
    printer_.font().name = QString::fromStdString(Codepages::cp1252ToUtf8(strFontName));
    fontChanged_ = true;
}

std::string clsEMFSpool::FontName() const {
    return Codepages::utf8ToCp1252(printer_.font().name.toStdString());
}

void clsEMFSpool::setFontSize(int lngFontSize) {
    printer_.font().size = lngFontSize;
    setFontWidth(0);
    setFontHeight(0);
}

int clsEMFSpool::FontSize() const {
    if (fontWidth_ == 0 || fontHeight_ == 0)
        return 0;
    return int(roundEven(printer_.font().size));
}

void clsEMFSpool::setFontBold(bool v) {
    printer_.font().bold = v;
    fontChanged_ = true;
}
bool clsEMFSpool::FontBold() const {
    return printer_.font().bold;
}
void clsEMFSpool::setFontItalic(bool v) {
    printer_.font().italic = v;
    fontChanged_ = true;
}
bool clsEMFSpool::FontItalic() const {
    return printer_.font().italic;
}
void clsEMFSpool::setFontStrikeThru(bool v) {
    printer_.font().strikeThru = v;
    fontChanged_ = true;
}
bool clsEMFSpool::FontStrikeThru() const {
    return printer_.font().strikeThru;
}
void clsEMFSpool::setFontUnderline(bool v) {
    printer_.font().underline = v;
    fontChanged_ = true;
}
bool clsEMFSpool::FontUnderline() const {
    return printer_.font().underline;
}

int clsEMFSpool::FontCount() const {
    // Throws Overflow if the target reports more fonts than fit in 16 bits.
    return toInt16(printer_.fontCount());
}

std::string clsEMFSpool::Fonts(int16_t intFont) const {
    return Codepages::utf8ToCp1252(printer_.fontName(intFont).toStdString());
}

// ---- printer settings ----

void clsEMFSpool::setCopies(int v) {
    // Like the other settings here, the value is checked against the 16-bit range going in and
    // coming out.
    printer_.setCopies(toInt16(v));
}
int clsEMFSpool::Copies() const {
    return toInt16(printer_.copies());
}
void clsEMFSpool::setPaperSize(int v) {
    printer_.setPaperSize(toInt16(v));
}
int clsEMFSpool::PaperSize() const {
    return toInt16(printer_.paperSize());
}
void clsEMFSpool::setPaperBin(int v) {
    printer_.setPaperBin(toInt16(v));
}
int clsEMFSpool::PaperBin() const {
    return toInt16(printer_.paperBin());
}
void clsEMFSpool::setDrawWidth(int v) {
    printer_.setDrawWidth(toInt16(v));
}
int clsEMFSpool::DrawWidth() const {
    return toInt16(printer_.drawWidth());
}
void clsEMFSpool::setDrawStyle(int v) {
    printer_.setDrawStyle(toInt16(v));
}
int clsEMFSpool::DrawStyle() const {
    return toInt16(printer_.drawStyle());
}

// ---- position and page ----

void clsEMFSpool::setCurrentX(double v) {
    // This class's coordinates are the target's minus the offset; setters add it and getters take
    // it away.
    printer_.setCurrentX(v + xOffset_);
}
double clsEMFSpool::CurrentX() const {
    return printer_.currentX() - xOffset_;
}
void clsEMFSpool::setCurrentY(double v) {
    printer_.setCurrentY(v + yOffset_);
}
double clsEMFSpool::CurrentY() const {
    return printer_.currentY() - yOffset_;
}
double clsEMFSpool::PageWidth() const {
    // With xOffset_ negative this widens the target's scale width by the offset on both sides: 200
    // mm with -4.233 gives 208.47 mm.
    return printer_.scaleWidth() - 2 * xOffset_;
}
double clsEMFSpool::PageHeight() const {
    return printer_.scaleHeight() - 2 * yOffset_;
}
int clsEMFSpool::Page() const {
    return toInt16(printer_.page());
}

double clsEMFSpool::PrintableBottom() const {
    // The target's full scale height expressed in this class's coordinates.
    return printer_.scaleHeight() - yOffset_;
}

// ---- string helpers ----

int clsEMFSpool::CountCR(const std::string& text) {
    // Only CR counts as a line break, matching GetTextLine; a bare LF does not start a line.
    return int(std::count(text.begin(), text.end(), '\r'));
}

int clsEMFSpool::CountSpaces(const std::string& text) {
    return int(std::count(text.begin(), text.end(), ' '));
}

// Walks to line index, splitting on CR and swallowing an LF right after it, then trims spaces (not
// tabs) from both ends: for "ab\r\n  cd \rx", index 1 gives "cd", index 2 gives "x" and index 3 an
// empty string.
std::string clsEMFSpool::GetTextLine(const std::string& text, int index) {
    int line = 0;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (line == index)
                break;
            ++line;
            cur.clear();
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        cur += text[i];
    }
    // The text ran out before line index was reached.
    if (line != index)
        return {};
    const size_t a = cur.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    return cur.substr(a, cur.find_last_not_of(' ') - a + 1);
}

std::string clsEMFSpool::GetWord(const std::string& text) {
    // Without a space the whole string is one word, since find gives npos and substr then takes
    // everything.
    return text.substr(0, text.find(' '));
}

// Each run of CR and LF becomes one space: "a\r\n\r\nb" gives "a b".
std::string clsEMFSpool::JoinLines(const std::string& text) {
    std::string out;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!inBreak)
                out += ' ';
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return out;
}

// ---- drawing ----

QString clsEMFSpool::decode(const std::string& bytes, bool keepBreaks) const {
    // The face's code page, worked out once per face name.
    if (printer_.font().name != lineDrawName_) {
        lineDrawName_ = printer_.font().name;
        lineDraw_ = zel::draw::isLineDrawFace(lineDrawName_);
    }
    // The PC character set wins over a line-drawing face; otherwise bytes are read as
    // Windows-1252.
    const Codepages::GlyphSet glyphs = pcCharacters_ ? Codepages::GlyphSet::Oem
                                       : lineDraw_   ? Codepages::GlyphSet::LineDraw
                                                     : Codepages::GlyphSet::Windows1252;
    QString out;
    out.reserve(int(bytes.size()));
    for (unsigned char b : bytes) {
        // Measuring keeps CR and LF so they reach textWidth and textHeight; drawing passes false,
        // so they become spaces below.
        if (keepBreaks && (b == '\r' || b == '\n')) {
            out += QChar(b);
            continue;
        }
        // Control bytes take their place but draw nothing.
        if (b < 32 || b == 127) {
            out += QChar(' ');
            continue;
        }
        const char32_t u = Codepages::glyphToUnicode(glyphs, b);
        out += QString::fromUcs4(&u, 1);
    }
    return out;
}

void clsEMFSpool::BuildFont() {
    hFont_.reset();
    // The face name in Latin-1 plus a terminating byte may take at most 32 bytes, so at most 31
    // characters; a longer one goes to zel::raiseSubscript.
    if (printer_.font().name.toLatin1().size() + 1 > 32)
        zel::raiseSubscript(kSource);
    zel::draw::FontSpec fontSpec = printer_.font();
    fontSpec.cellHeight = fontHeight_;
    fontSpec.cellWidth = fontWidth_;
    // Cleared here, so the next output reuses this font until a setter marks it stale again.
    fontChanged_ = false;
    hFont_ = fontSpec;
}

void clsEMFSpool::OutputText(const std::string& text) {
    if (fontChanged_)
        BuildFont();
    // Without a built font the target's current font is used as it stands.
    const zel::draw::FontSpec fontSpec = hFont_ ? *hFont_ : printer_.font();
    // The target's raw position already includes the offset; it is turned into dots and rounded to
    // a whole dot before drawing.
    const double x = std::round(printer_.toDotsX(printer_.currentX()));
    const double y = std::round(printer_.toDotsY(printer_.currentY()));
    printer_.textOut(x, y, decode(text, false), fontSpec);
}

void clsEMFSpool::drawLineAt(double x, double y, const std::string& line, Align align, bool setX,
                             bool setY) {
    if (setX) {
        double start = x;
        // Right alignment ends the line at x and Centre centres it on x: a 30 mm line at x = 100
        // starts at 70 or 85.
        if (align == Align::Right)
            start = x - TextWidth(line);
        else if (align == Align::Centre)
            start = x - TextWidth(line) / 2;
        // Written straight to the target, so the offset is added here as setCurrentX would.
        printer_.setCurrentX(start + xOffset_);
    }
    if (setY)
        printer_.setCurrentY(y + yOffset_);
    OutputText(line);
}

void clsEMFSpool::placeLines(double x, double y, const std::string& text, double indent,
                             Align align) {
    const int n = CountCR(text);
    if (n == 0) {
        // A negative x or y, such as -1, leaves that coordinate where the target has it; the
        // indent applies to this only line.
        drawLineAt(x + indent, y, text, align, x >= 0, y >= 0);
        return;
    }
    for (int i = 0; i <= n; ++i) {
        const std::string line = GetTextLine(text, i);
        const double lx = i == 0 ? x + indent : x;
        const double ly = y + i * (TextHeight(line) + lineSpacing_);
        drawLineAt(lx, ly, line, align, x >= 0, y >= 0);
    }
}

void clsEMFSpool::PrintLeft(double sngXPos, double sngYPos, const std::string& txtString,
                            double sngFirstLineIndent) {
    // Only PrintLeft turns -1 into the current position; PrintRight and PrintCentre pass it on, so
    // there it leaves the target's position unchanged.
    if (sngXPos == -1)
        sngXPos = CurrentX();
    if (sngYPos == -1)
        sngYPos = CurrentY();
    placeLines(sngXPos, sngYPos, txtString, sngFirstLineIndent, Align::Left);
}

void clsEMFSpool::PrintRight(double sngXPos, double sngYPos, const std::string& txtString,
                             double sngFirstLineIndent) {
    placeLines(sngXPos, sngYPos, txtString, sngFirstLineIndent, Align::Right);
}

void clsEMFSpool::PrintCentre(double sngXPos, double sngYPos, const std::string& txtString,
                              double sngFirstLineIndent) {
    placeLines(sngXPos, sngYPos, txtString, sngFirstLineIndent, Align::Centre);
}

void clsEMFSpool::PrintFull(double sngXPos, double sngYPos, const std::string& txtString,
                            double sngLineLength, double sngFirstLineIndent) {
    const int n = CountCR(txtString);
    if (n == 0) {
        placeLines(sngXPos, sngYPos, txtString, sngFirstLineIndent, Align::Left);
        return;
    }
    for (int i = 0; i <= n; ++i) {
        // A line length of 0 measures the whole text, breaks and all, as the target; otherwise the
        // first line is shortened by its indent.
        double target = sngLineLength == 0
                            ? TextWidth(txtString)
                            : (i == 0 ? sngLineLength - sngFirstLineIndent : sngLineLength);
        const std::string line = GetTextLine(txtString, i);
        const int spaces = CountSpaces(line);
        const double lineWidth = TextWidth(line);
        const double lx = i == 0 ? sngXPos + sngFirstLineIndent : sngXPos;
        const double top = sngYPos + i * (TextHeight(line) + lineSpacing_);
        // A line without spaces has no gap to widen: it is drawn as it is.
        const bool justify = i < n && target > 0 && spaces > 0 && float(lineWidth / target) > 0.7f;
        if (!justify) {
            drawLineAt(lx, top, line, Align::Left, sngXPos >= 0, sngYPos >= 0);
            continue;
        }
        const double gap = TextWidth(" ") + (target - lineWidth) / spaces;
        double offset = 0;
        size_t pos = 0;
        while (pos < line.size()) {
            if (line[pos] == ' ') {
                offset += gap;
                ++pos;
                continue;
            }
            const std::string word = GetWord(line.substr(pos));
            // Each word is drawn at its own x on the line's top.
            drawLineAt(lx + offset, top, word, Align::Left, true, true);
            offset += TextWidth(word);
            pos += word.size();
        }
    }
}

void clsEMFSpool::Paragraph(double sngXPos, double sngYPos, double sngLineLength,
                            const std::string& strText, double sngFirstLineIndent) {
    // Existing breaks become spaces first, so the text is rewrapped as one run.
    std::string rest = JoinLines(strText);
    std::string result;
    int lineNo = 0;
    while (!rest.empty()) {
        ++lineNo;
        // Limits are rounded to whole millimetres, half to even; the first line's is shortened by
        // the indent.
        const double limit =
            double(roundEven(lineNo == 1 ? sngLineLength - sngFirstLineIndent : sngLineLength));
        std::string line;
        size_t taken = 0;
        size_t lastWordLen = 0;
        // The first word is always taken, so a limit of 0 or less still
        // moves on.
        while (taken < rest.size() && (line.empty() || TextWidth(line) <= limit)) {
            std::string word;
            // A word ends after a space, hyphen or slash and keeps it, so "well-known" can break
            // as "well-" and "known".
            while (taken < rest.size()) {
                const char c = rest[taken++];
                word += c;
                if (c == ' ' || c == '-' || c == '/')
                    break;
            }
            line += word;
            // The loop stops only once the line has grown past limit, so the last word is usually
            // one too many: with limit 50 and words bringing the line to 20, 40 and 60 mm, the
            // third is taken and then dropped below.
            lastWordLen = word.size();
        }
        // A word that does not fit goes to the next line, unless it is the
        // only word: then it stands on a line of its own, so the text always
        // moves on.
        if (TextWidth(line) > limit && line.size() > lastWordLen)
            line.erase(line.size() - lastWordLen);
        // Counted before trimming, so spaces trimmed from the line's ends are dropped from rest as
        // well.
        const size_t consumed = line.size();
        const size_t a = line.find_first_not_of(' ');
        std::string trimmed = a == std::string::npos
                                  ? std::string()
                                  : line.substr(a, line.find_last_not_of(' ') - a + 1);
        // Lines are joined with CR LF, which CountCR and GetTextLine split again in the printing
        // methods.
        if (!result.empty())
            result += "\r\n";
        result += trimmed;
        rest.erase(0, consumed);
    }
    // 1 is right, 2 centre, 3 full; any other value prints left.
    switch (justification_) {
    case 1:
        PrintRight(sngXPos, sngYPos, result, sngFirstLineIndent);
        break;
    case 2:
        PrintCentre(sngXPos, sngYPos, result, sngFirstLineIndent);
        break;
    case 3:
        PrintFull(sngXPos, sngYPos, result, sngLineLength, sngFirstLineIndent);
        break;
    default:
        PrintLeft(sngXPos, sngYPos, result, sngFirstLineIndent);
        break;
    }
}

void clsEMFSpool::DrawRectangle(double x, double y, double w, double h, double r) {
    auto px = [this](double v) { return v + xOffset_; };
    auto py = [this](double v) { return v + yOffset_; };
    // A radius of 0 or less draws a plain box; otherwise four sides are drawn between four quarter
    // arcs, each centred r in from its corner and sweeping 90 degrees from 0, 270, 180 and 90.
    if (r <= 0) {
        printer_.box(px(x), py(y), px(x + w), py(y + h), false, Qt::black);
    } else {
        printer_.line(px(x + r), py(y), px(x + w - r), py(y));
        printer_.arc(px(x + w - r), py(y + r), r, 0, 90, printer_.foreColor());
        printer_.line(px(x + w), py(y + r), px(x + w), py(y + h - r));
        printer_.arc(px(x + w - r), py(y + h - r), r, 270, 90, printer_.foreColor());
        printer_.line(px(x + w - r), py(y + h), px(x + r), py(y + h));
        printer_.arc(px(x + r), py(y + h - r), r, 180, 90, printer_.foreColor());
        printer_.line(px(x), py(y + h - r), px(x), py(y + r));
        printer_.arc(px(x + r), py(y + r), r, 90, 90, printer_.foreColor());
    }
    // The current position ends at the bottom-right corner.
    setCurrentX(x + w);
    setCurrentY(y + h);
}

void clsEMFSpool::PaintPicture(double x, double y, const QImage& objPicture, double height,
                               double width) {
    const double oldX = printer_.currentX();
    const double oldY = printer_.currentY();
    double w = 0;
    double h = 0;
    // A size is passed only when positive and the other is not negative: width 30 with height 0
    // passes w = 30, h = 0.
    if (width > 0 && height >= 0)
        w = width;
    if (height > 0 && width >= 0)
        h = height;
    printer_.paintPicture(objPicture, x + xOffset_, y + yOffset_, w, h);
    // The target's position is put back so a picture does not move where text goes next.
    printer_.setCurrentX(oldX);
    printer_.setCurrentY(oldY);
}

bool clsEMFSpool::EndDoc() {
    return printer_.endDoc();
}

void clsEMFSpool::NewPage() {
    printer_.newPage();
    // Back to this class's origin, which is the offset on the target.
    setCurrentX(0);
    setCurrentY(0);
}

void clsEMFSpool::KillDoc() {
    printer_.killDoc();
}

double clsEMFSpool::TextWidth(const std::string& strText) const {
    return printer_.textWidth(decode(strText, true));
}

double clsEMFSpool::TextHeight(const std::string& strText) const {
    return printer_.textHeight(decode(strText, true));
}

double clsEMFSpool::TextAscent() {
    // A pending font is built first so the ascent matches what OutputText would draw; dots then
    // become millimetres, so 50 dots at 600 dpi is 2.117 mm.
    if (fontChanged_)
        BuildFont();
    const zel::draw::FontSpec fontSpec = hFont_ ? *hFont_ : printer_.font();
    return printer_.ascentDots(fontSpec) * kMmPerInch / printer_.dpiY();
}

} // namespace zel::textpage
