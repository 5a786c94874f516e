// Loading: the pipeline, splitting and the link list.
#include "HtmlDocument.h"

#include <algorithm>

namespace zel::html {

HtmlDocument loadDocument(std::string_view strNewVal, const LoadOptions& options) {
    HtmlDocument doc;
    doc.load(strNewVal, options);
    return doc;
}

void HtmlDocument::load(std::string_view strNewVal, const LoadOptions& options) {
    mstrDocumentHTML = normaliseDocument(strNewVal);
    // The document colours start afresh; the parse then reads them (FONT
    // takes the text colour in force where it stands) and tags change them.
    mlngPageColor = options.backColor;
    mlngTextColor = kBlack;
    mlngLinkColor = kBlue;
    // Text positions and record counts are 16-bit: the text is cut so that
    // neither can overflow.
    if (mstrDocumentHTML.size() > static_cast<size_t>(kMaxTextLength))
        mstrDocumentHTML.resize(kMaxTextLength);
    mSplitElements();
    mintBodyIndex = 0;
    mstrBackground.clear();
    mParseElements(options);
    mRepairTags();
    mBuildLinkList(options.enableAnchors);
    mBuildHierarchy();
}

void HtmlDocument::mSplitElements() {
    mElements.clear();
    const std::string_view w = mstrDocumentHTML;
    // Room for every record splitting and tag repair can make (a text run
    // before each tag, a closing tag inserted after each), so that neither
    // moves the records to grow the array.
    const size_t tags = static_cast<size_t>(std::count(w.begin(), w.end(), '<'));
    mElements.reserve(std::min<size_t>(kMaxElements, 3 * tags + 1));
    const auto append = [this](std::string_view text) -> HTMLElement& {
        HTMLElement& rec = mElements.emplace_back();
        rec.strText.assign(text);
        rec.intIndex = static_cast<int16_t>(mElements.size() - 1);
        return rec;
    };
    // p is where the next tag is looked for; joined carries, from a tag to
    // the text run after it, whether the tag stood directly after a
    // non-blank character (a word continued across the tag).
    size_t p = 0;
    bool joined = false;
    while (p < w.size()) {
        p = w.find('<', p);
        if (p == std::string_view::npos)
            break;
        size_t end; // index of the tag's last character
        bool unclosedComment = false;
        if (w.substr(p, 4) == "<!--") {
            end = w.find("-->", p);
            if (end == std::string_view::npos) {
                // An unclosed comment takes the rest of the text.
                end = w.size() - 1;
                unclosedComment = true;
            } else {
                end += 2;
            }
        } else {
            end = w.find('>', p);
        }
        if (end != std::string_view::npos) {
            HTMLElement& tag = append(w.substr(p, end - p + 1));
            // Without its closing "-->" the comment may not end in ">";
            // it is a tag all the same.
            tag.blnIsTag = unclosedComment;
            if (p > 0)
                joined = w[p - 1] != ' ';
            p = end + 1;
        } else {
            ++p; // a "<" with no ">" after it is skipped
        }
        const size_t next = w.find('<', p);
        if (next == std::string_view::npos)
            break; // text after the last tag is dropped
        if (next > p) {
            const std::string_view run = w.substr(p, next - p);
            if (run.find_first_not_of(' ') != std::string_view::npos)
                append(run).blnJoined = joined;
            p = next;
        }
    }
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
