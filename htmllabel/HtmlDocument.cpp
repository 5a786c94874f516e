// Loading: the pipeline, splitting and the link list.
#include "htmllabel/HtmlDocument.h"

#include <algorithm>

namespace zel::html {

HtmlDocument loadDocument(std::string_view strNewVal, const LoadOptions& options) {
    HtmlDocument doc;
    doc.load(strNewVal, options);
    return doc;
}

void HtmlDocument::load(std::string_view strNewVal, const LoadOptions& options) {
    // Text positions and record counts are 16-bit: the text is cut so that
    // neither can overflow.
    mstrDocumentHTML = workingText(strNewVal);
    // The document colours start afresh; the parse then reads them (FONT
    // takes the text colour in force where it stands) and tags change them.
    mlngPageColor = options.backColor;
    mlngTextColor = kBlack;
    mlngLinkColor = kBlue;
    mSplitElements();
    mstrAttrs = {};
    mintBodyIndex = 0;
    mstrBackground.clear();
    mParseElements(options);
    mRepairTags();
    markUndrawnRecords();
    mBuildLinkList(options.enableAnchors);
    mBuildHierarchy();
}

namespace {

// Walks the working text as splitting cuts it into records, calling
// tag(text, unclosedComment, afterWord) for each tag and run(text, joined)
// for each text run. A tag runs from "<" to the next ">" (a comment to its "-->");
// a "<" with no ">" after it is skipped; text before the first tag and text
// made only of blanks gives no record. Text after the last tag is a run
// like any other: a document without its closing tags shows all its words.
// afterWord tells whether the tag stands directly after a non-blank
// character; joined carries that from a tag to the text run after it (a
// word continued across the tag).
template <typename Tag, typename Run> void scanElements(std::string_view w, Tag tag, Run run) {
    size_t p = 0;
    bool joined = false;
    size_t noCloseFrom = std::string_view::npos; // no ">" at or after here
    while (p < w.size()) {
        p = w.find('<', p);
        if (p == std::string_view::npos)
            return;
        size_t end = std::string_view::npos; // index of the tag's last character
        if (w.substr(p, 4) == "<!--") {
            end = w.find("-->", p);
            if (end == std::string_view::npos) {
                // An unclosed comment takes the rest of the text.
                tag(w.substr(p), true, p > 0 ? w[p - 1] != ' ' : joined);
                return;
            }
            end += 2;
        } else if (p < noCloseFrom) {
            end = w.find('>', p);
            if (end == std::string_view::npos)
                noCloseFrom = p;
        }
        if (end != std::string_view::npos) {
            if (p > 0)
                joined = w[p - 1] != ' ';
            tag(w.substr(p, end - p + 1), false, joined);
            p = end + 1;
        } else {
            ++p;
        }
        const size_t next = std::min(w.find('<', p), w.size());
        if (next > p) {
            const std::string_view text = w.substr(p, next - p);
            if (text.find_first_not_of(' ') != std::string_view::npos)
                run(text, joined);
            p = next;
        }
    }
}

} // namespace

void HtmlDocument::mSplitElements() {
    mElements.clear();
    const std::string_view w = mstrDocumentHTML;
    // Room for every record and for the closing tag repair may insert after
    // each paragraph, row and cell, so that neither stage has to move the
    // records to grow the array.
    size_t count = 0;
    scanElements(
        w,
        [&](std::string_view text, bool, bool) {
            const std::string name = mstrTagID(text);
            count += (name == "P" || name == "TR" || name == "TD" || name == "TH") ? 2 : 1;
        },
        [&](std::string_view, bool) { ++count; });
    mElements.reserve(std::min<size_t>(count, kMaxElements));
    const auto append = [this](std::string_view text) -> HTMLElement& {
        HTMLElement& rec = mElements.emplace_back();
        rec.strText.assign(text);
        rec.intIndex = static_cast<int16_t>(mElements.size() - 1);
        return rec;
    };
    scanElements(
        w,
        // Without its closing "-->" a comment may not end in ">"; it is a
        // tag all the same.
        [&](std::string_view text, bool unclosedComment, bool afterWord) {
            HTMLElement& rec = append(text);
            rec.blnIsTag = unclosedComment;
            rec.afterWord = afterWord;
        },
        [&](std::string_view text, bool joined) { append(text).blnJoined = joined; });
}

void HtmlDocument::mParseElements(const LoadOptions& options) {
    for (HTMLElement& rec : mElements)
        mParseElement(rec, options);
}

void HtmlDocument::mBuildLinkList(bool enableAnchors) {
    mintLinks.clear();
    if (!enableAnchors)
        return;
    for (const HTMLElement& rec : mElements)
        if (rec.lngKind == kAnchor)
            mintLinks.push_back(rec.intIndex);
}

} // namespace zel::html
