/*
 * Reads a print job byte by byte as a small PCL subset and draws it as text pages through a
 * clsEMFSpool. Each byte goes to the registry's matcher. A completed sequence goes to act() with
 * its numeric argument, a failed one has its held bytes printed by printHeld(), and a partial one
 * waits for more bytes. StartRender must come first, because every other member uses the renderer
 * it makes and the table it registers, and EndRender closes the document. The whole-file functions
 * at the end drive this cycle over a spool file and turn the outcome into a RenderStatus.
 */
#include "slave/render/PclRender.h"

#include "shared/ZelError.h"

#include <fstream>
#include <vector>

using zel::textpage::clsEMFSpool;

namespace zel::slave {

namespace {

// Ids of the sequences that act on the page.
enum PclAction : int16_t {
    // Each value must equal the id of the table row it acts on, since act() switches on the
    // matched leaf's SubActionFlag, which is the id given to AddEscPattern.
    kFormFeed = 1,
    kLineFeed = 2,
    kCarriageReturn = 3,
    kPageLength = 5,
    kMotionIndex = 14,
    kLinesPerInch = 16,
    kFontPitch = 27,
    kPitch10 = 28,
    kPitch16 = 29,
    kPitch12 = 30,
    kPointSize = 31,
    kUpright = 32,
    kItalic = 33,
    kStrokeWeight = 34,
};

// In the registry's notation as the tests read it, <27> is the byte with that decimal value and
// {n} is a run of digits. Ids run from 1 to 58 in row order, which the tests check. Rows 41 to 43
// repeat the bytes of rows 28 to 30, and the tests expect those bytes to act as 28 to 30.
const PclSequence kTable[] = {
    {1, "<12>", "Formfeed"},
    {2, "<10>", "LineFeed"},
    {3, "<13>", "CR"},
    {4, "<27>&l{n}H", "ESC &l#H    Page Eject (feed from tray #)"},
    {5, "<27>&l{n}P", "ESC &l#P    Page Length in lines"},
    {6, "<27>&l0O", "ESC &l0O    Portrait Orientation"},
    {7, "<27>&l1O", "ESC &l1O    Landscape Orientation"},
    {8, "<27>&a{n}P", "ESC &a#P    Degress of Rotation - Counterclock, 90, 180, 270"},
    {9, "<27>&l{n}E", "ESC &l#E    Top Margin"},
    {10, "<27>&l{n}F", "ESC &l#F    Text Length in lines"},
    {11, "<27>&a{n}L", "ESC &a#L    Left Margin'"},
    {12, "<27>&a{n}M", "ESC &a#M    Right Margin"},
    {13, "<27>9", "ESC 9 Clear Horizontal Margins"},
    {14, "<27>&k{n}H", "ESC &k#H    Horizontal Motion Index (# chars per inch)"},
    {15, "<27>&l{n}C", "ESC &l#C    Vertical Motion Index (in 1/48)"},
    {16, "<27>&l{n}D", "ESC &l#D    Vertical Spacing, Lines per Inch"},
    {17, "<27>&a{n}R", "ESC &a#R    Vertical Cursor Position in Lines"},
    {18, "<27>*p{n}Y", "ESC *p#Y    Vertical Cursor Moves in 1/300"},
    {19, "<27>&a{n}V", "ESC &a#V    Vertical Cursor Position in Decipoints"},
    {20, "<27>&a{n}C", "ESC &a#C    Horizontal Cursor Position in Columns"},
    {21, "<27>*p{n}X", "ESC *p#X    Horizontal Cursor Moves in 1/300"},
    {22, "<27>&a{n}H", "ESC &a#H    Horizontal Cursor Position in Decipoints"},
    {23, "<27>=", "ESC =         Half a Line Feed"},
    {24, "<27>&f0S", "ESC &f0S    Push Cursor"},
    {25, "<27>&f1S", "ESC &f1S    Pop Cursor"},
    {26, "<27>({n}", "ESC (##     Symbol Set"},
    {27, "<27>(s{n}H", "ESC (s#H    Font Pitch"},
    {28, "<27>&k0S", "ESC &k0S    10 cpi"},
    {29, "<27>&k2S", "ESC &k2S    16.7 cpi"},
    {30, "<27>&k4S", "ESC &k4S    12 cpi"},
    {31, "<27>(s{n}V", "ESC (s#V    Point Size"},
    {32, "<27>(s0S", "ESC (s0S    Upright"},
    {33, "<27>(s1S", "ESC (s1S    Italic"},
    {34, "<27>(s{n}B", "ESC (s#B    Stroke Weight (-3 to + 3)"},
    {35, "<27>(s{n}T", "ESC (s#T    Type Face"},
    {36, "<27>(s0P", "ESC (s0P    Fixed Spacing"},
    {37, "<27>(s1P", "ESC (s1P    Proportional Spacing"},
    {38, "<27>({n}X", "ESC (#X     Specify font by id"},
    {39, "<27>){n}", "ESC )##     Symbol Set"},
    {40, "<27>)s{n}H", "ESC )s#H    Font Pitch"},
    {41, "<27>&k0S", "ESC &k0S    10 cpi"},
    {42, "<27>&k2S", "ESC &k2S    16.7 cpi"},
    {43, "<27>&k4S", "ESC &k4S    12 cpi"},
    {44, "<27>)s{n}V", "ESC )s#V    Point Size"},
    {45, "<27>)s0S", "ESC )s0S    Upright"},
    {46, "<27>)s1S", "ESC )s1S    Italic"},
    {47, "<27>)s{n}B", "ESC )s#B    Stroke Weight (-3 to + 3)"},
    {48, "<27>)s{n}T", "ESC )s#T    Type Face"},
    {49, "<27>)s0P", "ESC )s0P    Fixed Spacing"},
    {50, "<27>)s1P", "ESC )s1P    Proportional Spacing"},
    {51, "<27>){n}X", "ESC )#X     Specify font by id"},
    {52, "<27>&d@", "ESC &d@     Disable Underlining"},
    {53, "<27>&d0D", "ESC &d0D    Enable Fixed Underlining"},
    {54, "<27>&d3D", "ESC &d3D    Enable Floating Underlining"},
    {55, "<27>*c{N}D", "ESC *c#D    Specify Font ID"},
    {56, "<27>&s0C", "ESC &s0C    Enable Wrap-around Mode"},
    {57, "<27>&s1C", "ESC &s1C    Disable Wrap-around Mode"},
    {58, "<27>E", "ESC E    Reset Emulator"},
};

// A digit run as a 16-bit whole number; nothing when it does not fit.
bool toInt16(const std::string& digits, int& out) {
    // An empty run is rejected, so a sequence with no digits changes nothing.
    if (digits.empty())
        return false;
    long v = 0;
    // Stops as soon as the value passes 32767, so a long run cannot overflow: "9999" gives 9999,
    // while "99999" fails at its fifth digit.
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > 32767)
            return false;
    }
    out = int(v);
    return true;
}

bool allZero(const std::string& digits) {
    // True when every character is '0', so "0" and "00" both count as zero and "3" does not.
    return digits.find_first_not_of('0') == std::string::npos;
}

} // namespace

const PclSequence* pclSequences() {
    return kTable;
}
int pclSequenceCount() {
    return int(std::size(kTable));
}

void registerPclSequences(modEscTree::Registry& registry) {
    // The flag lives on the registry, so a second renderer or a second job on the same registry
    // adds no duplicate patterns to tree 0.
    if (registry.pclRegistered)
        return;
    for (const PclSequence& s : kTable)
        registry.AddEscPattern(0, s.id, s.pattern, s.description);
    registry.pclRegistered = true;
}

PclRender::PclRender(modEscTree::Registry& registry) : registry_(registry) {}

void PclRender::StartRender(zel::draw::DrawTarget& target, int paperCode) {
    // The previous job's renderer is destroyed before the new one is bound to the target.
    renderer_.reset();
    renderer_ = std::make_unique<clsEMFSpool>(target);
    clsEMFSpool& r = *renderer_;
    r.setFontName("MS LineDraw");
    r.setUpdateCPI(10);
    r.setPaperSize(paperCode);
    r.setJustification(3);
    r.setCurrentX(r.XOffset());
    r.setCurrentY(r.YOffset());
    r.PrintLeft(0, 0, "", 0);
    // Nothing has been drawn yet, so a form feed now only returns to the top instead of ejecting a
    // blank page.
    drawn_ = false;
    registerPclSequences(registry_);
    // A forced reset drops any match state left by an earlier job on the same registry.
    registry_.ResetTreeMatch(true);
}

void PclRender::RenderByte(uint8_t Ch) {
    switch (registry_.MatchTreeByte(Ch)) {
    case modEscTree::kPartial:
        return;
    case modEscTree::kComplete: {
        const zel::clsEscTree* leaf = registry_.matchedLeaf();
        const std::vector<std::string> args = registry_.matchedArgs();
        // args[1] is the digit run of a {n} pattern. Sequences without one get an empty argument,
        // and act() reads the argument only for the ids that take a number.
        act(leaf->SubActionFlag, args.size() > 1 ? args[1] : std::string());
        // Back to the root, so the next byte starts a new match.
        registry_.ResetTreeMatch(true);
        return;
    }
    default:
        // The held bytes are printed as they came, not matched again.
        printHeld();
        registry_.ResetTreeMatch(false);
        return;
    }
}

void PclRender::printHeld() {
    clsEMFSpool& r = *renderer_;
    for (char c : registry_.held()) {
        // A line that would run past the printable area goes on a new page
        // at the same column, rather than off the paper.
        if (r.CurrentY() + r.LineHeight() > r.PrintableBottom() + 1e-9 && r.CurrentY() > 0) {
            const int col = r.CurrentCol();
            newPage();
            r.setCurrentCol(col);
        }
        r.PrintLeft(-1, -1, std::string(1, c), 0);
        drawn_ = true;
        // Each printed byte moves exactly one column to the right, and this includes control bytes
        // such as backspace and tab.
        r.setCurrentCol(r.CurrentCol() + 1);
    }
}

void PclRender::newPage() {
    clsEMFSpool& r = *renderer_;
    // drawn_ is never cleared once a character is drawn in this document, so from then on each
    // form feed goes to the renderer's NewPage.
    if (drawn_) {
        r.NewPage();
        return;
    }
    // Nothing is on the first page yet: leaving it would print it blank
    // (a job that opens with a form feed, as FFBefore makes every job do).
    r.setCurrentX(0);
    r.setCurrentY(0);
}

void PclRender::act(int id, const std::string& arg) {
    clsEMFSpool& r = *renderer_;
    int n = 0;
    switch (id) {
    case kFormFeed:
        newPage();
        break;
    case kLineFeed:
        // Only the line changes, so the column stays where it was; a CR is needed before it to
        // start at column 0.
        r.setCurrentLine(r.CurrentLine() + 1);
        break;
    case kCarriageReturn:
        r.setCurrentCol(0);
        break;
    case kPageLength:
        break; // a page length is not a line pitch: swallowed
    case kMotionIndex:
    case kFontPitch:
        // An empty argument or a number above 32767 leaves the pitch as it was. Both ids take the
        // same path.
        if (toInt16(arg, n))
            r.setUpdateCPI(n);
        break;
    case kLinesPerInch:
        if (toInt16(arg, n))
            r.setUpdateLPI(n);
        break;
    case kPitch10:
        r.setUpdateCPI(10);
        break;
    case kPitch16:
        // 16.7 cpi is rounded to the whole number 17 that setUpdateCPI takes.
        r.setUpdateCPI(17);
        break;
    case kPitch12:
        r.setUpdateCPI(12);
        break;
    case kPointSize:
        // A size of zero is ignored, just like a number that does not fit.
        if (toInt16(arg, n) && n > 0)
            r.setFontHeightPoints(n);
        break;
    case kUpright:
        r.setFontItalic(false);
        break;
    case kItalic:
        r.setFontItalic(true);
        break;
    case kStrokeWeight:
        // Any nonzero weight turns bold on, and a weight of zero turns it off. Negative weights
        // never reach here, because the matcher does not take a minus sign.
        r.setFontBold(!allZero(arg));
        break;
    default:
        break; // recognised and swallowed
    }
}

bool PclRender::EndRender() {
    // Returns false when there is no renderer, that is, when StartRender was never called.
    return renderer_ ? renderer_->EndDoc() : false;
}

// ---- whole spool files ----

int renderSpoolFile(const std::string& spoolPath, zel::draw::DrawTarget& target,
                    std::string* error) {
    std::ifstream in(spoolPath, std::ios::binary);
    if (!in) {
        if (error)
            *error = "Cannot read " + spoolPath;
        return kRenderNoSpoolFile;
    }
    // Uses the library's one registry, so the table is entered there once for every spool file
    // rendered.
    PclRender render;
    int status = kRenderOk;
    try {
        render.StartRender(target);
        // Read in blocks: a spool file can be larger than is wise to hold.
        std::vector<char> block(65536);
        // The last read comes up short and fails the stream, but gcount() still gives the bytes it
        // read. Those bytes are fed before the loop ends.
        while (in) {
            in.read(block.data(), std::streamsize(block.size()));
            const std::streamsize n = in.gcount();
            for (std::streamsize i = 0; i < n; ++i)
                render.RenderByte(uint8_t(block[size_t(i)]));
        }
    } catch (const zel::ZelError& e) {
        // What was drawn before the error still comes out.
        if (error)
            *error = e.description();
        status = kRenderJobError;
    }
    // EndRender runs even after a job error. Its failure sets the status and message only when the
    // job itself went well, so a job error is never replaced by an output failure.
    if (!render.EndRender() && status == kRenderOk) {
        if (error)
            *error = target.error().toStdString();
        status = kRenderOutputFailed;
    }
    return status;
}

int renderSpoolFileToDefaultPrinter(const std::string& spoolPath, std::string* error) {
    auto target = zel::draw::DrawTarget::printer(QString());
    // No target means no printer could be opened, and the spool file is not read at all.
    if (!target) {
        if (error)
            *error = "There is no default printer";
        return kRenderNoPrinter;
    }
    return renderSpoolFile(spoolPath, *target, error);
}

int renderSpoolFileToPdf(const std::string& spoolPath, const std::string& pdfPath,
                         std::string* error) {
    auto target = zel::draw::DrawTarget::pdf(QString::fromStdString(pdfPath));
    return renderSpoolFile(spoolPath, *target, error);
}

} // namespace zel::slave
