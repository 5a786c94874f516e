#include "platform/pcl2pdf/Pcl2Pdf.h"

#include "platform/pcl2pdf/PclTokenizer.h"
#include "platform/textpage/clsEMFSpool.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

using zel::textpage::clsEMFSpool;

namespace zel::pcl {

namespace {

using zel::draw::DrawTarget;

// Positions are whole 1/7200 inch: decipoints, 1/300 inch dots, 1/120 and
// 1/48 inch steps all land on whole numbers, so no position drifts.
using Units = long long;
constexpr Units kInch = 7200;
constexpr Units kLimit = 1000 * kInch; // far beyond any paper
constexpr size_t kMaxPushes = 20;

Units clampUnits(double v) {
    return Units(std::clamp(v, double(-kLimit), double(kLimit)));
}

// PCL page-size codes to Windows paper-size codes.
int paperForPclSize(int code) {
    switch (code) {
    case 1:
        return 7; // Executive
    case 2:
        return 1; // Letter
    case 3:
        return 5; // Legal
    case 6:
        return 4; // Ledger
    case 25:
        return 11; // A5
    case 26:
        return 9; // A4
    case 27:
        return 8; // A3
    case 80:
        return 37; // Monarch envelope
    case 81:
        return 20; // Com-10 envelope
    case 90:
        return 27; // DL envelope
    case 91:
        return 28; // C5 envelope
    case 100:
        return 34; // B5 envelope
    default:
        return 0;
    }
}

class PclConverter {
public:
    explicit PclConverter(DrawTarget& target) : target_(target), r_(target) { reset(); }

    void run(std::string_view bytes) {
        pcl::Tokenizer tok(bytes);
        pcl::Token t;
        while (tok.next(t)) {
            switch (t.kind) {
            case pcl::Token::Text:
                printByte(t.byte);
                break;
            case pcl::Token::Control:
                control(t.byte);
                break;
            case pcl::Token::TwoChar:
                twoChar(t.byte);
                break;
            case pcl::Token::Command:
                command(t, bytes);
                break;
            case pcl::Token::Skipped:
                break;
            }
        }
    }

    bool finish() {
        if (!begun_)
            beginDocument();
        return r_.EndDoc();
    }

private:
    // ---- page state ----
    void reset() {
        paperCode_ = 1;
        orientation_ = zel::draw::kPortrait;
        unitsPerInch_ = 300;
        hmi_ = kInch / 10;
        vmi_ = kInch / 6;
        resetFormat();
        pointSize_ = 12;
        bold_ = italic_ = underline_ = false;
        lineDraw_ = false;
        lineTermination_ = 0;
        wrap_ = false;
        pushes_.clear();
        applyPaper();
        applyFont();
    }

    // Margins and the cursor as a new page format has them.
    void resetFormat() {
        topMargin_ = kInch / 2;
        textLengthLines_ = -1;
        leftMargin_ = 0;
        rightMargin_ = -1;
        x_ = 0;
        y_ = firstBaseline();
    }

    Units logicalOffset() const {
        return orientation_ == zel::draw::kLandscape ? kInch / 5 : kInch / 4;
    }
    Units pageWidth() const {
        return Units(std::llround(target_.paperSizeMm().width() / 25.4 * kInch));
    }
    Units pageHeight() const {
        return Units(std::llround(target_.paperSizeMm().height() / 25.4 * kInch));
    }
    Units logicalWidth() const { return pageWidth() - 2 * logicalOffset(); }
    Units rightEdge() const { return rightMargin_ >= 0 ? rightMargin_ : logicalWidth(); }
    Units firstBaseline() const { return topMargin_ + vmi_ * 3 / 4; }
    Units textBottom() const {
        if (textLengthLines_ >= 0)
            return topMargin_ + textLengthLines_ * vmi_;
        const Units bottom = pageHeight() - kInch / 2;
        const Units lines = vmi_ > 0 ? (bottom - topMargin_) / vmi_ : 0;
        return topMargin_ + std::max<Units>(1, lines) * vmi_;
    }

    void applyPaper() {
        target_.setPaperSize(paperCode_);
        target_.setOrientation(orientation_);
    }

    void applyFont() {
        r_.setFontName(lineDraw_ ? "MS LineDraw" : "Liberation Mono");
        r_.setPcCharacters(lineDraw_); // a PC symbol set is the PC set throughout
        r_.setFontBold(bold_);
        r_.setFontItalic(italic_);
        r_.setFontUnderline(underline_);
        r_.setFontHeightPoints(int(std::lround(pointSize_)));
        r_.setFontWidth(
            int(std::lround(double(std::max<Units>(hmi_, 1)) / kInch * target_.dpiX())));
    }

    // ---- pages ----
    void beginDocument() {
        begun_ = true;
        r_.PrintLeft(0, 0, "", 0); // starts the document and its first page
    }

    // Makes sure marks land on a page: the first page, or the page a form
    // feed asked for.
    void pageForMarks() {
        if (!begun_)
            beginDocument();
        if (pendingPage_) {
            r_.NewPage();
            pendingPage_ = false;
        }
        marked_ = true;
    }

    void eject() {
        if (!begun_) {
            // Nothing is drawn yet: a form feed (FFBefore's among them)
            // ejects no blank first page, it only goes back to the top.
            y_ = firstBaseline();
            return;
        }
        if (pendingPage_)
            r_.NewPage(); // the page before was left blank: it still comes out
        pendingPage_ = true;
        marked_ = false;
        y_ = firstBaseline();
    }

    void ejectIfMarked() {
        if (marked_)
            eject();
    }

    // ---- drawing ----
    double mmX(Units x) const { return double(logicalOffset() + x) * 25.4 / kInch; }
    double mmY(Units y) const { return double(y) * 25.4 / kInch; }

    void printByte(uint8_t b) {
        if (x_ + hmi_ > rightEdge() && hmi_ > 0) {
            if (!wrap_)
                return; // past the right margin: a printer drops it
            carriageReturn();
            lineFeed();
        }
        pageForMarks();
        // Placed first and printed at the current position, so that a text
        // whose top lies above the paper's edge keeps its place.
        r_.setCurrentX(mmX(x_));
        r_.setCurrentY(mmY(y_) - r_.TextAscent());
        r_.PrintLeft(-1, -1, std::string(1, char(b)), 0);
        x_ += hmi_;
    }

    void carriageReturn() { x_ = leftMargin_; }

    void lineFeed() {
        y_ += vmi_;
        if (y_ > textBottom()) {
            eject();
        }
    }

    void control(uint8_t b) {
        switch (b) {
        case '\r':
            carriageReturn();
            if (lineTermination_ == 1 || lineTermination_ == 3)
                lineFeed();
            break;
        case '\n':
            if (lineTermination_ == 2 || lineTermination_ == 3)
                carriageReturn();
            lineFeed();
            break;
        case '\f':
            if (lineTermination_ == 2 || lineTermination_ == 3)
                carriageReturn();
            eject();
            break;
        case '\b':
            x_ = std::max<Units>(0, x_ - hmi_);
            break;
        case '\t': {
            const Units tab = hmi_ * 8;
            if (tab > 0)
                x_ = leftMargin_ + ((x_ - leftMargin_) / tab + 1) * tab;
            break;
        }
        default:
            break; // other control codes print nothing
        }
    }

    void twoChar(uint8_t c) {
        switch (c) {
        case 'E': // ESC E: printer reset
            ejectIfMarked();
            reset();
            break;
        case '9': // ESC 9: clear horizontal margins
            leftMargin_ = 0;
            rightMargin_ = -1;
            break;
        case '=': // ESC =: half-line feed
            y_ += vmi_ / 2;
            break;
        default:
            break;
        }
    }

    void rule(Units w, Units h, int pattern, double shade) {
        if (w <= 0 || h <= 0)
            return;
        pageForMarks();
        QColor colour = Qt::black;
        if (pattern == 1)
            colour = Qt::white;
        else if (pattern == 2)
            colour = QColor::fromRgbF(1 - shade, 1 - shade, 1 - shade);
        else if (pattern == 3)
            colour = Qt::gray;
        const double x = mmX(x_) + r_.XOffset();
        const double y = mmY(y_) + r_.YOffset();
        target_.box(x, y, x + double(w) * 25.4 / kInch, y + double(h) * 25.4 / kInch, true, colour);
    }

    Units dots(double v) const { return clampUnits(v * double(kInch) / unitsPerInch_); }

    // Sets or moves a position: a signed value moves from where it is.
    static void place(Units& pos, Units base, Units amount, bool relative) {
        pos = std::clamp(relative ? pos + amount : base + amount, -kLimit, kLimit);
    }

    // A parameterized command, found by its parameter and group characters;
    // the ones not listed are skipped.
    void command(const pcl::Token& t, std::string_view bytes) {
        const char p = t.parameter, g = t.group, k = t.terminator;
        if (p == '&' && g == 'a')
            cursorCommand(t); // ESC &a: position by rows, columns, decipoints; margins
        else if (p == '*' && g == 'p')
            unitPositionCommand(t); // ESC *p: position in units
        else if (p == '&' && g == 'f' && k == 'S')
            pushPopCommand(t.value); // ESC &f#S: push or pop the position
        else if (p == '&' && g == 'k')
            motionCommand(t); // ESC &k: motion index, pitch mode, line termination
        else if (p == '&' && g == 'l')
            lineCommand(t); // ESC &l: page and line format
        else if (p == '(' && g == 's')
            fontCommand(t); // ESC (s: primary font
        else if (p == '(' && g == 0)
            symbolSetCommand(t); // ESC (#U and the like
        else if (p == '*' && g == 'c')
            rectangleCommand(t); // ESC *c: rectangle size, shade, fill
        else if (p == '&' && g == 'd')
            underlineCommand(k); // ESC &d#D on, ESC &d@ off
        else if (p == '&' && g == 's' && k == 'C')
            wrap_ = t.value == 0; // ESC &s#C: end-of-line wrap
        else if (p == '&' && g == 'u' && k == 'D')
            unitOfMeasureCommand(t.value); // ESC &u#D
        else if (p == '&' && g == 'p' && k == 'X')
            transparentPrint(t, bytes); // ESC &p#X
    }

    // ESC &a: the cursor by rows, columns and decipoints, and the margins
    void cursorCommand(const pcl::Token& t) {
        const double v = t.value;
        switch (t.terminator) {
        case 'R': // ESC &a#R: vertical position in rows
            place(y_, firstBaseline(), clampUnits(v * double(vmi_)), t.relative);
            break;
        case 'C': // ESC &a#C: horizontal position in columns
            place(x_, 0, clampUnits(v * double(hmi_)), t.relative);
            break;
        case 'H': // ESC &a#H: horizontal position in decipoints
            place(x_, 0, clampUnits(v * 10), t.relative);
            break;
        case 'V': // ESC &a#V: vertical position in decipoints
            place(y_, topMargin_, clampUnits(v * 10), t.relative);
            break;
        case 'L': // ESC &a#L: left margin
            leftMargin_ = std::clamp<Units>(clampUnits(v * double(hmi_)), 0, logicalWidth());
            break;
        case 'M': // ESC &a#M: right margin
            rightMargin_ = std::clamp<Units>(clampUnits((v + 1) * double(hmi_)), 0, logicalWidth());
            break;
        default:
            break;
        }
    }

    // ESC *p#X, ESC *p#Y: horizontal and vertical position in units
    void unitPositionCommand(const pcl::Token& t) {
        if (t.terminator == 'X')
            place(x_, 0, dots(t.value), t.relative);
        else if (t.terminator == 'Y')
            place(y_, topMargin_, dots(t.value), t.relative);
    }

    // ESC &f#S: push (0) or pop (1) the cursor position; pushes past the
    // bound and pops of an empty stack do nothing.
    void pushPopCommand(double v) {
        if (v == 0 && pushes_.size() < kMaxPushes) {
            pushes_.push_back({x_, y_});
        } else if (v == 1 && !pushes_.empty()) {
            x_ = pushes_.back().first;
            y_ = pushes_.back().second;
            pushes_.pop_back();
        }
    }

    // ESC &k#H horizontal motion index, ESC &k#S pitch mode, ESC &k#G line
    // termination
    void motionCommand(const pcl::Token& t) {
        const double v = t.value;
        if (t.terminator == 'H' && v >= 0 && v <= 32767) {
            hmi_ = clampUnits(v * 60);
            applyFont();
        } else if (t.terminator == 'S') {
            const int mode = int(v);
            hmi_ = mode == 2 ? 432 : mode == 4 ? 600 : 720;
            applyFont();
        } else if (t.terminator == 'G') {
            lineTermination_ = std::clamp(int(v), 0, 3);
        }
    }

    // ESC (#U and the like, symbol set: the PC sets carry the line-drawing
    // characters. ESC (#X and ESC (#@ name fonts, not sets.
    void symbolSetCommand(const pcl::Token& t) {
        if (t.terminator == 'X' || t.terminator == '@')
            return;
        const int id = int(t.value);
        lineDraw_ = t.terminator == 'U' && (id == 10 || id == 11 || id == 12);
        applyFont();
    }

    // ESC *c: the size and shade of a rectangle, and filling it
    void rectangleCommand(const pcl::Token& t) {
        const double v = t.value;
        switch (t.terminator) {
        case 'A': // ESC *c#A: horizontal rectangle size in dots
            ruleW_ = dots(v);
            break;
        case 'B': // ESC *c#B: vertical rectangle size in dots
            ruleH_ = dots(v);
            break;
        case 'H': // ESC *c#H: horizontal rectangle size in decipoints
            ruleW_ = clampUnits(v * 10);
            break;
        case 'V': // ESC *c#V: vertical rectangle size in decipoints
            ruleH_ = clampUnits(v * 10);
            break;
        case 'G': // ESC *c#G: area fill ID (shade percent)
            shade_ = std::clamp(v, 0.0, 100.0) / 100.0;
            break;
        case 'P': // ESC *c#P: fill rectangular area
            rule(ruleW_, ruleH_, int(v), shade_);
            break;
        default:
            break;
        }
    }

    // ESC &d#D underline on, ESC &d@ underline off
    void underlineCommand(char terminator) {
        underline_ = terminator == 'D';
        applyFont();
    }

    // ESC &u#D: unit of measure, in units per inch
    void unitOfMeasureCommand(double v) {
        if (v >= 96 && v <= 7200)
            unitsPerInch_ = v;
    }

    // ESC &p#X transparent print data: every byte is a character.
    void transparentPrint(const pcl::Token& t, std::string_view bytes) {
        for (size_t i = 0; i < t.dataLength; ++i)
            printByte(uint8_t(bytes[t.dataOffset + i]));
    }

    void lineCommand(const pcl::Token& t) {
        const double v = t.value;
        switch (t.terminator) {
        case 'A': { // ESC &l#A: page size
            const int paper = paperForPclSize(int(v));
            if (paper != 0) {
                ejectIfMarked();
                paperCode_ = paper;
                applyPaper();
                resetFormat();
            }
            break;
        }
        case 'O': { // ESC &l#O: page orientation
            const int o = int(v) % 2 == 1 ? zel::draw::kLandscape : zel::draw::kPortrait;
            if (v >= 0 && v <= 3 && o != orientation_) {
                ejectIfMarked();
                orientation_ = o;
                applyPaper();
                resetFormat();
            }
            break;
        }
        case 'E': // ESC &l#E: top margin
            if (v >= 0) {
                topMargin_ = clampUnits(v * double(vmi_));
                textLengthLines_ = -1;
            }
            break;
        case 'F': // ESC &l#F: text length
            if (v >= 0)
                textLengthLines_ = Units(std::min(v, 10000.0));
            break;
        case 'C': // ESC &l#C: vertical motion index
            if (v >= 0 && v <= 32767)
                vmi_ = clampUnits(v * 150);
            break;
        case 'D': // ESC &l#D: line spacing (lines per inch)
            if (v >= 1 && v <= 48)
                vmi_ = clampUnits(double(kInch) / v);
            break;
        case 'H':            // ESC &l#H: paper source
            ejectIfMarked(); // a paper source or an eject ends the page
            break;
        case 'X': // ESC &l#X: number of copies
            if (v >= 1 && v <= 999)
                target_.setCopies(int(v));
            break;
        default:
            break; // page length and the others: not needed for layout
        }
    }

    void fontCommand(const pcl::Token& t) {
        const double v = t.value;
        switch (t.terminator) {
        case 'H': // ESC (s#H: primary pitch
            if (v > 0 && v <= 576) {
                hmi_ = clampUnits(double(kInch) / v);
                applyFont();
            }
            break;
        case 'V': // ESC (s#V: primary height
            if (v >= 0.25 && v <= 999.75) {
                pointSize_ = v;
                applyFont();
            }
            break;
        case 'B': // ESC (s#B: primary stroke weight
            bold_ = v > 0;
            applyFont();
            break;
        case 'S': // ESC (s#S: primary style
            italic_ = (int(v) & 1) != 0;
            applyFont();
            break;
        default:
            break; // spacing, typeface: set in fixed cells anyway
        }
    }

    DrawTarget& target_;
    clsEMFSpool r_;
    bool begun_ = false;
    bool pendingPage_ = false;
    bool marked_ = false;
    int paperCode_ = 1;
    int orientation_ = zel::draw::kPortrait;
    double unitsPerInch_ = 300;
    Units hmi_ = 720, vmi_ = 1200;
    Units topMargin_ = 3600;
    Units textLengthLines_ = -1;
    Units leftMargin_ = 0, rightMargin_ = -1;
    Units x_ = 0, y_ = 0;
    Units ruleW_ = 0, ruleH_ = 0;
    double shade_ = 0;
    double pointSize_ = 12;
    bool bold_ = false, italic_ = false, underline_ = false;
    bool lineDraw_ = false;
    int lineTermination_ = 0;
    bool wrap_ = false;
    std::vector<std::pair<Units, Units>> pushes_;
};

} // namespace

bool convertPcl(std::string_view bytes, DrawTarget& target) {
    PclConverter c(target);
    c.run(bytes);
    return c.finish();
}

int ConvertPcl2PdfNt(const char* InputFile, const char* OutputFile, const char*, const char*,
                     const char*, const char*) {
    if (!InputFile || !OutputFile || !*InputFile || !*OutputFile)
        return kPcl2PdfBadArgument;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kPcl2PdfNoFonts;
    std::ifstream in(InputFile, std::ios::binary);
    if (!in)
        return kPcl2PdfNoInput;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return kPcl2PdfNoInput;
    auto target = DrawTarget::pdf(QString::fromLocal8Bit(OutputFile));
    return convertPcl(bytes, *target) ? kPcl2PdfOk : kPcl2PdfNoOutput;
}

} // namespace zel::pcl
