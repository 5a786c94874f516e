/*
 * Turns element records into one-line texts that tests compare with expected strings. describe
 * starts from the kind number and the text as written. It then compares each parser field with a
 * default-constructed record and appends only those that differ: as name=value, or as a bare flag
 * name when a boolean is set. describeAll does this for every record in document order, and
 * kindsAndTexts keeps only the first two parts.
 */
#include "htmllabel/tests/RecordText.h"

#include <cstdio>

namespace zel::html::test {

namespace {

// %g drops trailing zeros, so 1.0 prints as 1 and 12.4 as 12.4, which keeps the expected texts
// short.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The width of six is a minimum: a value with a nonzero high byte prints all its digits, so
// 0x8000000F shows as #8000000F.
std::string colour(Colour c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c));
    return buf;
}

} // namespace

std::string describe(const HTMLElement& rec) {
    // A default-constructed record is the baseline, so changing a field's default changes which
    // fields every text shows.
    const HTMLElement fresh;
    std::string out = std::to_string(rec.lngKind) + " " + rec.strText;
    const auto add = [&](const char* name, const std::string& value) {
        out += std::string(" ") + name + "=" + value;
    };
    if (rec.lngKind == kText) {
        // Words are joined with a bar, so a run with words a and b shows words=a|b, and a run with
        // no words shows words= with nothing after it.
        std::string words;
        for (size_t i = 0; i < rec.astrWords.size(); ++i)
            words += (i ? "|" : "") + rec.astrWords[i];
        add("words", words);
        if (rec.blnJoined)
            out += " joined";
    }
    if (rec.strID != fresh.strID)
        add("strID", rec.strID);
    if (rec.blnHasBgColor)
        out += " blnHasBgColor";
    if (rec.strFontFace != fresh.strFontFace)
        add("strFontFace", rec.strFontFace);
    if (rec.sngFontSize != fresh.sngFontSize)
        add("sngFontSize", number(rec.sngFontSize));
    if (rec.lngColor != fresh.lngColor)
        add("lngColor", colour(rec.lngColor));
    if (rec.strHref != fresh.strHref)
        add("strHref", rec.strHref);
    if (rec.strTitle != fresh.strTitle)
        add("strTitle", rec.strTitle);
    // The four edges are shown together as left,top,right,bottom as soon as any one of them
    // differs from the default.
    if (rec.lngTop != fresh.lngTop || rec.lngLeft != fresh.lngLeft ||
        rec.lngBottom != fresh.lngBottom || rec.lngRight != fresh.lngRight)
        add("box", std::to_string(rec.lngLeft) + "," + std::to_string(rec.lngTop) + "," +
                       std::to_string(rec.lngRight) + "," + std::to_string(rec.lngBottom));
    if (rec.blnCenter)
        out += " blnCenter";
    if (rec.blnRight)
        out += " blnRight";
    if (rec.strSrc != fresh.strSrc)
        add("strSrc", rec.strSrc);
    if (rec.strAlt != fresh.strAlt)
        add("strAlt", rec.strAlt);
    if (rec.lngImageWidth != fresh.lngImageWidth)
        add("lngImageWidth", std::to_string(rec.lngImageWidth));
    if (rec.lngImageHeight != fresh.lngImageHeight)
        add("lngImageHeight", std::to_string(rec.lngImageHeight));
    if (rec.intHSpace != fresh.intHSpace)
        add("intHSpace", std::to_string(rec.intHSpace));
    if (rec.intVSpace != fresh.intVSpace)
        add("intVSpace", std::to_string(rec.intVSpace));
    if (rec.sngWidth != fresh.sngWidth)
        add("sngWidth", number(rec.sngWidth));
    if (rec.sngHeight != fresh.sngHeight)
        add("sngHeight", number(rec.sngHeight));
    if (rec.intBorder != fresh.intBorder)
        add("intBorder", std::to_string(rec.intBorder));
    if (rec.intCellPadding != fresh.intCellPadding)
        add("intCellPadding", std::to_string(rec.intCellPadding));
    if (rec.intCellSpacing != fresh.intCellSpacing)
        add("intCellSpacing", std::to_string(rec.intCellSpacing));
    if (rec.intColSpan != fresh.intColSpan)
        add("intColSpan", std::to_string(rec.intColSpan));
    if (rec.lngVAlign != fresh.lngVAlign)
        add("lngVAlign", std::to_string(rec.lngVAlign));
    if (rec.lngBgColor != fresh.lngBgColor)
        add("lngBgColor", colour(rec.lngBgColor));
    return out;
}

std::vector<std::string> describeAll(const HtmlDocument& doc) {
    std::vector<std::string> out;
    for (const HTMLElement& rec : doc.mElements)
        out.push_back(describe(rec));
    return out;
}

std::vector<std::string> kindsAndTexts(const HtmlDocument& doc) {
    std::vector<std::string> out;
    for (const HTMLElement& rec : doc.mElements)
        out.push_back(std::to_string(rec.lngKind) + " " + rec.strText);
    return out;
}

} // namespace zel::html::test
