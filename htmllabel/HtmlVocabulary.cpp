// The tag and attribute vocabulary: kinds by tag name, the defaults of each
// kind, the attributes and how their values are read, and colours.
#include "htmllabel/HtmlDocument.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace zel::html {

namespace {

// Built once on the first call. The keys are upper-case, as mstrTagID returns names, and they view
// string literals. Several names share one kind: STRONG and B, EM and I, TD and TH, BODY and
// NOFRAMES, and H1 to H6.
const std::unordered_map<std::string_view, int32_t>& kindsByName() {
    static const std::unordered_map<std::string_view, int32_t> kinds = {
        {"HEAD", kHead},
        {"/HEAD", kHeadEnd},
        {"TITLE", kTitle},
        {"/TITLE", kTitleEnd},
        {"BODY", kBody},
        {"NOFRAMES", kBody},
        {"/BODY", kBodyEnd},
        {"/NOFRAMES", kBodyEnd},
        {"!--", kComment},
        {"--", kDashes},
        {"STRONG", kBold},
        {"B", kBold},
        {"/STRONG", kBoldEnd},
        {"/B", kBoldEnd},
        {"EM", kItalic},
        {"I", kItalic},
        {"/EM", kItalicEnd},
        {"/I", kItalicEnd},
        {"U", kUnderline},
        {"/U", kUnderlineEnd},
        {"P", kParagraph},
        {"/P", kParagraphEnd},
        {"DIV", kDiv},
        {"/DIV", kDivEnd},
        {"BR", kBreak},
        {"HR", kRule},
        {"UL", kUnorderedList},
        {"/UL", kUnorderedListEnd},
        {"OL", kOrderedList},
        {"/OL", kOrderedListEnd},
        {"LI", kListItem},
        {"TABLE", kTable},
        {"/TABLE", kTableEnd},
        {"THEAD", kTableHead},
        {"/THEAD", kTableHeadEnd},
        {"TBODY", kTableBody},
        {"/TBODY", kTableBodyEnd},
        {"TFOOT", kTableFoot},
        {"/TFOOT", kTableFootEnd},
        {"TR", kRow},
        {"/TR", kRowEnd},
        {"TD", kCell},
        {"TH", kCell},
        {"/TD", kCellEnd},
        {"/TH", kCellEnd},
        {"FONT", kFont},
        {"/FONT", kFontEnd},
        {"A", kAnchor},
        {"/A", kAnchorEnd},
        {"IMG", kImage},
        {"BLOCKQUOTE", kBlockquote},
        {"/BLOCKQUOTE", kBlockquoteEnd},
        {"H1", kHeading},
        {"H2", kHeading},
        {"H3", kHeading},
        {"H4", kHeading},
        {"H5", kHeading},
        {"H6", kHeading},
        {"/H1", kHeadingEnd},
        {"/H2", kHeadingEnd},
        {"/H3", kHeadingEnd},
        {"/H4", kHeadingEnd},
        {"/H5", kHeadingEnd},
        {"/H6", kHeadingEnd},
        {"BIG", kBig},
        {"/BIG", kBigEnd},
        {"SMALL", kSmall},
        {"/SMALL", kSmallEnd},
        {"CENTER", kCenter},
        {"/CENTER", kCenterEnd},
        {"SUB", kSub},
        {"/SUB", kSubEnd},
        {"SUP", kSup},
        {"/SUP", kSupEnd},
        {"FORM", kForm},
        {"/FORM", kFormEnd},
        {"SCRIPT", kScript},
        {"/SCRIPT", kScriptEnd},
        {"STYLE", kStyle},
        {"/STYLE", kStyleEnd},
    };
    return kinds;
}

int32_t kindOfName(const std::string& name) {
    const auto& kinds = kindsByName();
    const auto it = kinds.find(name);
    // A name missing from the table gives kUnknown. This includes a name that keeps a trailing
    // slash, such as "BR/".
    return it == kinds.end() ? kUnknown : it->second;
}

// A value read as a number and stored in a single-precision field; nothing
// when it is no number or too large for the field.
std::optional<float> singleValue(double v) {
    // The negated test also rejects NaN and both infinities: 1e39 or NaN gives nothing.
    if (!(std::fabs(v) <= FLT_MAX))
        return std::nullopt;
    return static_cast<float>(v);
}

std::optional<float> numberValue(std::string_view value) {
    const std::optional<double> v = readDecimal(value);
    return v ? singleValue(*v) : std::nullopt;
}

// A whole number: rounded to the nearest integer, halves to even, and
// within the range of its field.
template <typename Int> std::optional<Int> wholeValue(std::string_view value) {
    const std::optional<double> v = readDecimal(value);
    if (!v)
        return std::nullopt;
    // Rounding comes before the range test: 32767.4 fits an int16_t, but 32767.5 becomes 32768 and
    // gives nothing.
    const double r = std::nearbyint(*v);
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(r);
}

// WIDTH and HEIGHT of elements other than IMG: a value with "%" is a
// fraction; otherwise pixels, with every "px" removed for WIDTH only.
std::optional<float> extentValue(std::string_view value, bool dropPx) {
    // Every "%" is removed and the number is divided by 100, so "50%" gives 0.5. Without "%", only
    // WIDTH strips "px": "120px" gives 120 as WIDTH, but as HEIGHT it fails to read.
    if (value.find('%') != std::string_view::npos) {
        const std::optional<float> v = numberValue(replaceAll(value, "%", ""));
        return v ? singleValue(static_cast<double>(*v) / 100) : std::nullopt;
    }
    return numberValue(dropPx ? replaceAll(value, "px", "") : std::string(value));
}

// Gives nothing for empty text or any byte that is not a hex digit. Callers pass at most eight
// digits, and eight always fit in 32 bits.
std::optional<uint32_t> hexValue(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

Colour rgb(uint32_t r, uint32_t g, uint32_t b) {
    // Red goes in the low byte, then green, then blue: rgb(255,128,0) is 255 + 32768 = 33023.
    return r + 256 * g + 65536 * b;
}

} // namespace

// Container kinds are those that open an element. IMG, BR, HR, LI, SUB, SUP, FORM, SCRIPT, STYLE
// and the table sections are not listed.
bool isContainerKind(int32_t kind) {
    switch (kind) {
    case kHead:
    case kTitle:
    case kBody:
    case kBold:
    case kItalic:
    case kUnderline:
    case kParagraph:
    case kDiv:
    case kUnorderedList:
    case kOrderedList:
    case kTable:
    case kRow:
    case kCell:
    case kFont:
    case kAnchor:
    case kBlockquote:
    case kHeading:
    case kBig:
    case kSmall:
    case kCenter:
        return true;
    default:
        return false;
    }
}

bool isCloserKind(int32_t kind) {
    // A kind is a closer when the kind one below it is a container kind. This pairs each container
    // with the kind numbered right after it. Kinds of 0 or less are never closers.
    return kind > 0 && isContainerKind(kind - 1);
}

Colour mlngColorFromName(std::string_view strName) {
    struct Named {
        std::string_view name;
        std::string_view code; // red, green, blue
    };
    static constexpr Named kNames[] = {
        {"black", "000000"},  {"green", "008000"}, {"silver", "C0C0C0"},  {"lime", "00FF00"},
        {"gray", "808080"},   {"olive", "808000"}, {"white", "FFFFFF"},   {"yellow", "FFFF00"},
        {"maroon", "800000"}, {"navy", "000080"},  {"red", "FF0000"},     {"blue", "0000FF"},
        {"purple", "800080"}, {"teal", "008080"},  {"fuchsia", "FF00FF"}, {"aqua", "00FFFF"},
    };
    // The name is matched without letter case against sixteen names, and an unknown name stays
    // black. Every code has six hex digits, so the three dereferences below always have a value.
    // For example, "Navy" gives 000080, which is 128 × 65536 = 8388608.
    const std::string name = lowerAscii(strName);
    std::string_view code = "000000";
    for (const Named& n : kNames)
        if (n.name == name)
            code = n.code;
    return rgb(*hexValue(code.substr(0, 2)), *hexValue(code.substr(2, 2)),
               *hexValue(code.substr(4, 2)));
}

std::optional<Colour> colourFromValue(std::string_view value) {
    const std::string v = replaceAll(value, "#", "");
    // Every "#" is removed first. Text that is not 1 to 8 hex digits falls back to the colour
    // names, which always give a colour. "#" alone or "orange" therefore gives black, and a name
    // made only of hex letters is read as digits.
    if (v.empty() || v.size() > 8 || !hexValue(v))
        return mlngColorFromName(value);
    // Red is the first two digits, green the next two, and blue the last two. "FF8000" gives FF,
    // 80 and 00. In "12345678" the digits 56 are ignored, and "abc" gives ab, c and bc. One or two
    // digits leave green empty, so the value gives nothing.
    const auto r = hexValue(std::string_view(v).substr(0, 2));
    const auto g = hexValue(std::string_view(v).substr(std::min<size_t>(2, v.size()), 2));
    const auto b = hexValue(std::string_view(v).substr(v.size() >= 2 ? v.size() - 2 : 0));
    if (!r || !g || !b)
        return std::nullopt;
    return rgb(*r, *g, *b);
}

void HtmlDocument::mParseElement(HTMLElement& rec, const LoadOptions& options) {
    // Splitting marks the one tag that need not end in ">": a comment that
    // runs to the end of the text.
    if (!rec.blnIsTag && !mblnIsTag(rec.strText)) {
        // Text is decoded and then split at each single blank, so two blanks in a row give an
        // empty word. "a  b" gives "a", "" and "b", and empty text gives one empty word.
        rec.lngKind = kText;
        const std::string d = mstrDecodeEntities(rec.strText);
        rec.astrWords.clear();
        size_t at = 0;
        for (size_t blank = d.find(' '); blank != std::string::npos; blank = d.find(' ', at)) {
            rec.astrWords.push_back(d.substr(at, blank - at));
            at = blank + 1;
        }
        rec.astrWords.push_back(d.substr(at));
        return;
    }
    // Defaults are set by kind here, before the attributes are applied, so any attribute written
    // in the tag overrides them.
    rec.blnIsTag = true;
    const std::string name = mstrTagID(rec.strText);
    rec.lngKind = kindOfName(name);
    const float size = options.defaultFontSize;
    switch (rec.lngKind) {
    case kBody:
        // A later BODY tag replaces the index recorded by an earlier one.
        mintBodyIndex = rec.intIndex;
        break;
    case kTable:
        rec.intCellPadding = 2;
        rec.intCellSpacing = 2;
        // A width of 1.0 is a whole fraction, in the same scale that extentValue gives a
        // percentage: "100%" is 1.0.
        rec.sngWidth = 1.0f;
        break;
    case kCell:
        rec.intColSpan = 1;
        rec.sngWidth = 1.0f;
        rec.lngVAlign = kVAlignTop;
        rec.lngBgColor = options.backColor;
        break;
    case kFont:
        rec.strFontFace = options.defaultFontName;
        rec.sngFontSize = size;
        // The document text colour at this point is used, which a TEXT attribute already applied
        // may have set.
        rec.lngColor = mlngTextColor;
        break;
    case kAnchor:
        rec.lngTop = rec.lngLeft = rec.lngBottom = rec.lngRight = -1;
        break;
    case kImage:
        rec.intHSpace = 2;
        rec.intVSpace = 2;
        break;
    case kHeading:
        // For kHeading the name is "H1" to "H6", so name[1] is the level digit. With size 10, H1
        // gives 10 + 6 × 1.2 = 17.2 and H6 gives 11.2.
        rec.sngFontSize = static_cast<float>(size + (7 - (name[1] - '0')) * 1.2);
        break;
    case kBig:
        rec.sngFontSize = size + 1;
        break;
    case kSmall:
        rec.sngFontSize = size - 1;
        break;
    default:
        break;
    }
    // A value that fails to convert ends the record's attributes: those
    // applied before it stay, the rest are skipped.
    const int16_t n = mintExtractTagAttributes(rec.strText, mstrAttrs);
    for (int16_t i = 0; i < n; ++i)
        if (!applyAttribute(rec, mstrAttrs.mstrAttrNames[i], mstrAttrs.mstrAttrValues[i], options))
            break;
}

// Applies one attribute; false when its value fails to convert.
bool HtmlDocument::applyAttribute(HTMLElement& rec, const std::string& name,
                                  const std::string& value, const LoadOptions& options) {
    // On failure the field keeps its default and false is returned, which stops the remaining
    // attributes.
    const auto setWhole16 = [&](int16_t& field) {
        const auto v = wholeValue<int16_t>(value);
        if (v)
            field = *v;
        return v.has_value();
    };
    const auto setColour = [&](Colour& field) {
        const auto c = colourFromValue(value);
        if (c)
            field = *c;
        return c.has_value();
    };
    // Names arrive upper-cased from the splitter. A name matched by no branch is ignored and
    // counts as success.
    const bool isImage = rec.lngKind == kImage;
    if (name == "ALIGN") {
        // Only CENTER and RIGHT set a flag, and both flags can end up set. Any other value is
        // ignored without failing.
        const std::string v = upperAscii(value);
        if (v == "CENTER")
            rec.blnCenter = true;
        else if (v == "RIGHT")
            rec.blnRight = true;
    } else if (name == "ALT") {
        rec.strAlt = mstrDecodeEntities(value);
    } else if (name == "BACKGROUND") {
        mstrBackground = value;
    } else if (name == "BGCOLOR") {
        // On BODY the colour goes to the document's page colour, and on any other record to its
        // own background. blnHasBgColor is set in both cases.
        if (!setColour(rec.lngKind == kBody ? mlngPageColor : rec.lngBgColor))
            return false;
        rec.blnHasBgColor = true;
    } else if (name == "BORDER") {
        return setWhole16(rec.intBorder);
    } else if (name == "CELLPADDING") {
        return setWhole16(rec.intCellPadding);
    } else if (name == "CELLSPACING") {
        return setWhole16(rec.intCellSpacing);
    } else if (name == "COLOR") {
        return setColour(rec.lngColor);
    } else if (name == "COLSPAN") {
        return setWhole16(rec.intColSpan);
    } else if (name == "FACE") {
        const size_t comma = value.find(',');
        // Only the first face of a list is kept: "Verdana, Arial" gives "Verdana". A comma at
        // position 0 keeps the whole value.
        rec.strFontFace =
            (comma != std::string::npos && comma >= 1) ? value.substr(0, comma) : value;
    } else if (name == "HEIGHT" || name == "WIDTH") {
        const bool width = name == "WIDTH";
        if (isImage) {
            // IMG sizes are whole pixels in 32 bits. Other elements go through extentValue, where
            // only WIDTH strips "px".
            const auto v = wholeValue<int32_t>(value);
            if (v)
                (width ? rec.lngImageWidth : rec.lngImageHeight) = *v;
            return v.has_value();
        }
        const auto v = extentValue(value, width);
        if (v)
            (width ? rec.sngWidth : rec.sngHeight) = *v;
        return v.has_value();
    } else if (name == "HREF") {
        rec.strHref = mstrDecodeEntities(value);
    } else if (name == "HSPACE") {
        return setWhole16(rec.intHSpace);
    } else if (name == "ID" || name == "NAME") {
        // ID and NAME write the same field, so the one written later wins.
        rec.strID = value;
    } else if (name == "LINK") {
        // LINK and TEXT set document-wide colours from whatever element carries them.
        return setColour(mlngLinkColor);
    } else if (name == "SIZE") {
        // Only a number counts; any other value leaves the size alone.
        if (const auto v = readDecimal(value)) {
            const bool relative = !value.empty() && (value[0] == '+' || value[0] == '-');
            // Only a sign at the value's first byte makes the size relative. With a default of 10,
            // "+2" gives 12.4, "5" gives 10 + 2 × 1.2 = 12.4, and "3" gives 10.
            const auto s = singleValue(options.defaultFontSize + 1.2 * (relative ? *v : *v - 3));
            if (!s)
                return false;
            rec.sngFontSize = *s;
        }
    } else if (name == "SRC") {
        rec.strSrc = mstrDecodeEntities(value);
    } else if (name == "TEXT") {
        return setColour(mlngTextColor);
    } else if (name == "TITLE") {
        rec.strTitle = value;
    } else if (name == "VALIGN") {
        const std::string v = upperAscii(value);
        // CENTER and BOTTOM are the only values recognised. Any other value, TOP included, leaves
        // the alignment as it was.
        if (v == "CENTER")
            rec.lngVAlign = kVAlignCentre;
        else if (v == "BOTTOM")
            rec.lngVAlign = kVAlignBottom;
    } else if (name == "VSPACE") {
        return setWhole16(rec.intVSpace);
    }
    return true;
}

} // namespace zel::html
