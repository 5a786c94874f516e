// One element of an HTML label document: a tag or a run of text, kept in
// document order in one flat array. The parser fills the kind, attributes
// and defaults; the tree builder links the records by index; the layout
// engine writes the layout fields (positions, widths, heights) later.
//
// Texts are Windows-1252 bytes exactly as the host sent them (numeric
// references decoded where the field says so); they are converted to
// Unicode only when measured and drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::html {

// A colour as 0x00BBGGRR, or, with the top bit set, a system colour whose
// index is the low byte (0x8000000F is the button face).
using Colour = uint32_t;

constexpr Colour kSystemButtonFace = 0x8000000F;
constexpr Colour kBlack = 0x000000;
constexpr Colour kBlue = 0xFF0000;

// Limits of the 16-bit positions, counts and indexes of the document.
constexpr int kMaxTextLength = 32767;
constexpr int kMaxElements = 32767;

// Element kinds (lngKind). A closing tag's kind is its opening tag's plus one.
enum ElementKind : int32_t {
    kText = 0,    // a run of text
    kUnknown = 1, // a tag of no known name (HTML, SPAN, /LI, ...)
    kHead = 2,
    kHeadEnd = 3,
    kTitle = 4,
    kTitleEnd = 5,
    kBody = 6, // BODY, NOFRAMES
    kBodyEnd = 7,
    kComment = 8, // "!--"
    kDashes = 9,  // "--"
    kBold = 10,   // B, STRONG
    kBoldEnd = 11,
    kItalic = 12, // I, EM
    kItalicEnd = 13,
    kUnderline = 14,
    kUnderlineEnd = 15,
    kParagraph = 16,
    kParagraphEnd = 17,
    kDiv = 18,
    kDivEnd = 19,
    kBreak = 20,
    kRule = 21, // HR
    kUnorderedList = 22,
    kUnorderedListEnd = 23,
    kOrderedList = 24,
    kOrderedListEnd = 25,
    kListItem = 26,
    kTable = 27,
    kTableEnd = 28,
    kTableHead = 29,
    kTableHeadEnd = 30,
    kTableBody = 31,
    kTableBodyEnd = 32,
    kTableFoot = 33,
    kTableFootEnd = 34,
    kRow = 35,
    kRowEnd = 36,
    kCell = 37, // TD, TH
    kCellEnd = 38,
    kFont = 39,
    kFontEnd = 40,
    kAnchor = 41,
    kAnchorEnd = 42,
    kImage = 43,
    kBlockquote = 44,
    kBlockquoteEnd = 45,
    kHeading = 46, // H1 to H6
    kHeadingEnd = 47,
    kBig = 48,
    kBigEnd = 49,
    kSmall = 50,
    kSmallEnd = 51,
    kCenter = 52,
    kCenterEnd = 53,
    kSub = 54,
    kSubEnd = 55,
    kSup = 56,
    kSupEnd = 57,
    kForm = 58,
    kFormEnd = 59,
    kScript = 60,
    kScriptEnd = 61,
    kStyle = 62,
    kStyleEnd = 63,
};

// Vertical alignment codes of a cell (lngVAlign).
constexpr int32_t kVAlignTop = 3;
constexpr int32_t kVAlignCentre = 4;
constexpr int32_t kVAlignBottom = 5;

// Tree roles of the kinds: a container gathers the records after it until a
// closer ends it; every other kind is a leaf.
bool isContainerKind(int32_t kind);
bool isCloserKind(int32_t kind);

struct HTMLElement {
    std::string strText; // the tag as written, or the text run's bytes
    bool blnIsTag = false;
    int32_t lngKind = kText;
    std::string strID;
    bool blnJoined = false; // text run continues the word before it
    bool blnHasBgColor = false;
    std::vector<std::string> astrWords; // text runs: decoded, split at blanks
    std::string strFontFace;
    float sngFontSize = 0;
    Colour lngColor = 0;
    std::string strHref;
    std::string strTitle;
    int32_t lngTop = 0;
    int32_t lngLeft = 0;
    int32_t lngBottom = 0;
    int32_t lngRight = 0;
    int32_t lngIndent = 0;
    bool blnCenter = false;
    bool blnRight = false;
    std::string strSrc;
    std::string strAlt;
    int32_t lngImageWidth = 0;
    int32_t lngImageHeight = 0;
    int16_t intHSpace = 0;
    int16_t intVSpace = 0;
    bool blnNumbered = false;
    int16_t intNumber = 0;
    float sngWidth = 0; // below 1 a fraction, above 1 pixels, 1 not given
    int32_t lngWidth = 0;
    float sngHeight = 0;
    int16_t intBorder = 0;
    int16_t intCellPadding = 0;
    int16_t intCellSpacing = 0;
    int16_t intColSpan = 0;
    int32_t lngHeight = 0;
    int32_t lngRowHeight = 0;
    int32_t lngVAlign = 0;
    Colour lngBgColor = 0;
    int16_t intChildCount = 0;
    std::vector<int16_t> aintChildren; // children, then the closer that ended them
    int16_t intParent = 0;
    int16_t intPosition = 0;
    int16_t intIndex = 0;
    // Tags: written directly after a character other than a blank (what
    // makes the text run after a tag continue the word before it).
    bool afterWord = false;
    // Text runs: blnJoined as the layout reads it, across the records that
    // are not drawn (below).
    bool continuesWord = false;
    // Read as HTML reads it, the record shows nothing and marks no place in
    // the text: the document's head and what belongs in a head wherever it
    // stands, a head written inside the body, comments, style and script
    // sections, and the tags of a body past the first. The layout passes
    // over it as if it were not there.
    bool notDrawn = false;
};

} // namespace zel::html
