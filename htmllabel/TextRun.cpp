// Text runs and line breaking: an inline flow (text runs with the inline,
// unknown and SCRIPT tags among them, and the records loading marked as
// drawing nothing) is measured into lines first, so that
// right-aligned and centred lines can be placed from their width, and then
// drawn line by line. Lines break only between words; a word wider than the
// line stands alone on its line and runs past the right limit.
#include "htmllabel/HtmlText.h"
#include "htmllabel/LayoutAbort.h"
#include "htmllabel/PageLayout.h"

#include <algorithm>

namespace zel::html {

namespace {

// One line of the flow: where it starts and ends (element and word), the
// measured words joined with blanks, and the x where its content ends.
struct Line {
    int16_t startElement = 0;
    int16_t startWord = 0;
    int16_t endElement = 0;
    int16_t endWord = 0;
    std::string text;
    int32_t end = 0;
};

std::string withBlanks(const std::string& word) {
    return replaceAll(word, "&nbsp;", " ");
}

} // namespace

// The state of one call of mRenderTextRun; the caller's layout values are
// held by reference and change as the flow moves them.
class InlineFlow {
public:
    InlineFlow(PageLayout& layout, int16_t& at, int32_t& x, int32_t& y, bool alignRight,
               bool alignCenter, int32_t rightLimit, int32_t leftMargin, int32_t& linkRight,
               int32_t& lineHeight, int16_t& openLink, bool& linkStart, float& baseFontSize,
               int32_t& indentUnit, int32_t rightInset)
        : layout_(layout), page_(layout.picHTML_), fields_(layout.fields_), at_(at), x_(x), y_(y),
          alignRight_(alignRight), alignCenter_(alignCenter), rightLimit_(rightLimit),
          leftMargin_(leftMargin), linkRight_(linkRight), lineHeight_(lineHeight),
          openLink_(openLink), linkStart_(linkStart), baseFontSize_(baseFontSize),
          indentUnit_(indentUnit), rightInset_(rightInset),
          count_(fields_.document.mintElementCount()) {}

    // Breaks the flow into lines without drawing; leaves at_ at the element
    // after the flow and the page's font as it was.
    void measure();
    // Draws the measured lines; leaves y_ at the top of the last line.
    void draw();
    // Where the drawing of the last line ended.
    int32_t lastRight() const { return lastRight_; }

private:
    struct SavedFont {
        std::string name;
        float size;
        Colour fore;
        bool bold, italic, underline;
    };

    const std::string& word(const HTMLElement& run, int64_t index);
    int16_t afterScript(int16_t script);
    void applyInline(int16_t index);
    void startLine();
    void endLine();
    void placeLine(size_t number, const Line& line);
    void markTag(int16_t index);
    void drawWord(const HTMLElement& run, int16_t index, const Line& line);

    PageLayout& layout_;
    DrawSurface& page_;
    LabelFields& fields_;
    int16_t& at_; // the element being handled
    int32_t& x_;
    int32_t& y_;
    const bool alignRight_;
    const bool alignCenter_;
    const int32_t rightLimit_;
    const int32_t leftMargin_;
    int32_t& linkRight_;
    int32_t& lineHeight_;
    int16_t& openLink_;
    bool& linkStart_;
    float& baseFontSize_;
    int32_t& indentUnit_;
    const int32_t rightInset_;
    const int16_t count_;

    std::vector<Line> lines_;
    int16_t word_ = 0;
    int32_t lineIndent_ = 0;
    bool blankDrawn_ = false;
    int32_t lastRight_ = 0;
};

const std::string& InlineFlow::word(const HTMLElement& run, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(run.astrWords.size()))
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    return run.astrWords[static_cast<size_t>(index)];
}

// The element after the closing SCRIPT that ends the section starting at
// script, or one past the last element when none does.
int16_t InlineFlow::afterScript(int16_t script) {
    for (int16_t i = static_cast<int16_t>(script + 1); i < count_; ++i) {
        const HTMLElement& rec = layout_.element(i);
        if (rec.blnIsTag && rec.lngKind == kScriptEnd)
            return static_cast<int16_t>(i + 1);
    }
    return count_;
}

void InlineFlow::applyInline(int16_t index) {
    layout_.drawing_.mApplyInlineTag(index, baseFontSize_, lineHeight_, indentUnit_, linkStart_);
}

void InlineFlow::startLine() {
    Line line;
    line.startElement = line.endElement = at_;
    line.startWord = line.endWord = word_;
    line.end = lines_.empty() ? x_ : fitLong(int64_t{lineIndent_} + leftMargin_);
    lines_.push_back(std::move(line));
}

void InlineFlow::endLine() {
    Line& line = lines_.back();
    if (!line.text.empty() && line.text.back() == ' ')
        line.end = roundToLong(line.end - page_.textWidth(" "));
}

void InlineFlow::measure() {
    const SavedFont saved{page_.fontName(), page_.fontSize(),   page_.foreColor(),
                          page_.fontBold(), page_.fontItalic(), page_.fontUnderline()};
    const bool savedLinkStart = linkStart_;
    word_ = 0;
    lineIndent_ = layout_.element(at_).lngIndent;
    startLine();
    bool inWords = true;
    for (;;) {
        if (inWords) {
            const HTMLElement& run = layout_.element(at_);
            const std::string& w = word(run, word_);
            Line& line = lines_.back();
            const bool separated =
                !line.text.empty() && line.text.back() != ' ' && !run.continuesWord;
            // The fit is measured on the word as stored ("&nbsp;" as six
            // characters), its advance on the word as drawn. It counts the
            // blank the drawing puts before the word: the separator, and in
            // a joined run the blank before every word after its first.
            const bool blankBefore = separated || (run.continuesWord && word_ > 0);
            const double width = page_.textWidth(blankBefore ? " " + w : w);
            const bool fits = line.text.empty() ||
                              width + line.end + rightInset_ < static_cast<double>(rightLimit_);
            if (!fits) {
                endLine();
                startLine();
                continue;
            }
            line.endElement = at_;
            line.endWord = word_;
            if (separated || word_ > 0) {
                line.end = fitLong(int64_t{line.end} + roundToLong(page_.textWidth(" ")));
                line.text += ' ';
            }
            line.end = fitLong(int64_t{line.end} + roundToLong(page_.textWidth(withBlanks(w))));
            line.text += w;
            if (static_cast<size_t>(word_) + 1 < run.astrWords.size()) {
                ++word_;
                continue;
            }
            ++at_;
            word_ = 0;
            inWords = false;
            continue;
        }
        // Passing the tags after a text run.
        if (at_ >= count_)
            break;
        const HTMLElement& rec = layout_.element(at_);
        if (rec.notDrawn) {
            ++at_; // passed over as a SCRIPT section is
        } else if (!rec.blnIsTag) {
            inWords = true;
        } else if (PageLayout::mblnIsInlineTag(rec.lngKind) || rec.lngKind == kUnknown) {
            applyInline(at_);
            lines_.back().endElement = at_;
            ++at_;
        } else if (rec.lngKind == kScript) {
            at_ = afterScript(at_);
        } else {
            break; // any other tag ends the flow before it
        }
    }
    endLine();
    linkStart_ = savedLinkStart;
    page_.setFontName(saved.name);
    page_.setFontSize(saved.size);
    page_.setForeColor(saved.fore);
    page_.setFontBold(saved.bold);
    page_.setFontItalic(saved.italic);
    page_.setFontUnderline(saved.underline);
}

void InlineFlow::placeLine(size_t number, const Line& line) {
    const int64_t width = int64_t{line.end} - leftMargin_;
    if (number == 0 && x_ != leftMargin_ && int64_t{x_} != int64_t{leftMargin_} - rightInset_) {
        // The flow continues a line other content has started: the pen
        // stays, and the lines after it start at the run's indent.
        lineIndent_ = fitLong(int64_t{layout_.element(line.startElement).lngIndent} - rightInset_);
    } else if (alignRight_) {
        x_ = fitLong(int64_t{rightLimit_} - width - rightInset_);
    } else if (alignCenter_) {
        x_ =
            roundToLong((static_cast<double>(rightLimit_) - leftMargin_ - width) / 2 + leftMargin_);
    } else {
        x_ = fitLong(int64_t{lineIndent_} + leftMargin_);
    }
}

// A tag the drawing passes: its box, and its effect on the font and links.
void InlineFlow::markTag(int16_t index) {
    HTMLElement& tag = layout_.element(index);
    const int32_t spacing = fields_.mintDefaultSpacing;
    tag.lngTop = y_;
    tag.lngLeft = x_;
    tag.lngBottom = fitLong(int64_t{y_} + lineHeight_ + spacing);
    tag.lngRight = x_;
    const int32_t kind = tag.lngKind;
    if (!PageLayout::mblnIsInlineTag(kind))
        return;
    applyInline(index);
    if (fields_.mblnEnableAnchors && kind == kAnchor) {
        openLink_ = index;
        linkRight_ = x_;
    } else if (kind == kAnchorEnd && openLink_ >= 0) {
        HTMLElement& open = layout_.element(openLink_);
        open.lngBottom = fitLong(int64_t{y_} + lineHeight_ + spacing);
        open.lngRight = linkRight_;
        openLink_ = -1;
    }
}

void InlineFlow::drawWord(const HTMLElement& run, int16_t index, const Line& line) {
    page_.setCurrentX(x_);
    page_.setCurrentY(y_);
    const std::string& w = word(run, index);
    const bool lineStart = int64_t{x_} <= int64_t{lineIndent_} + leftMargin_;
    if (!lineStart && !(run.continuesWord && index == 0)) {
        if (linkStart_) {
            // The blank before a link is stepped over, so that its underline
            // starts at its first word.
            if (!blankDrawn_) {
                page_.setCurrentX(page_.currentX() + page_.textWidth(" "));
                blankDrawn_ = true;
            }
        } else if (!w.empty() && !blankDrawn_) {
            // An aligned line's first word gets no blank before it.
            bool leftOut = false;
            if (alignRight_ || alignCenter_) {
                const double r =
                    static_cast<double>(rightLimit_) - (line.end - leftMargin_) - rightInset_;
                const double c = (static_cast<double>(rightLimit_) - line.end) / 2 + leftMargin_;
                const bool pastR = alignRight_ && x_ - 1.0 > r;
                const bool pastC = alignCenter_ && x_ - 1.0 > c;
                leftOut = !pastR && !pastC;
            }
            if (!leftOut) {
                page_.print(" ");
                blankDrawn_ = true;
            }
        }
    }
    if (linkStart_ && fields_.mblnEnableAnchors && openLink_ >= 0)
        layout_.element(openLink_).lngLeft = x_;
    if (!w.empty()) {
        if (linkStart_) {
            page_.setFontUnderline(fields_.mblnUnderlineLinks);
            linkStart_ = false;
        }
        page_.print(withBlanks(w));
        blankDrawn_ = false;
    }
    x_ = roundToLong(page_.currentX());
    if (openLink_ >= 0)
        linkRight_ = x_;
}

void InlineFlow::draw() {
    blankDrawn_ = false;
    for (size_t number = 0; number < lines_.size(); ++number) {
        const Line& line = lines_[number];
        placeLine(number, line);
        int16_t cur = line.startElement;
        while (cur <= line.endElement) {
            const HTMLElement& run = layout_.element(cur);
            if (run.notDrawn) {
                ++cur;
                continue;
            }
            if (run.blnIsTag) {
                const int32_t kind = run.lngKind;
                markTag(cur);
                cur = kind == kScript ? afterScript(cur) : static_cast<int16_t>(cur + 1);
                continue;
            }
            const int64_t last = static_cast<int64_t>(run.astrWords.size()) - 1;
            for (int16_t w = cur == line.startElement ? line.startWord : 0;; ++w) {
                drawWord(run, w, line);
                if ((cur == line.endElement && w == line.endWord) ||
                    (w == last && cur < line.endElement) || w >= last)
                    break;
            }
            ++cur;
        }
        y_ = fitLong(int64_t{y_} + lineHeight_);
        page_.setCurrentY(y_);
        lastRight_ = x_;
        x_ = fitLong(int64_t{lineIndent_} + leftMargin_);
    }
    y_ = fitLong(int64_t{y_} - lineHeight_);
}

void PageLayout::mRenderTextRun(int16_t& intElement, int32_t& lngX, int32_t& lngY,
                                bool blnAlignRight, bool blnAlignCenter, int32_t lngRightLimit,
                                int32_t lngLeftMargin, int32_t& lngLinkRight,
                                int32_t& lngLineHeight, int16_t& intOpenLink, bool& blnBlankLine,
                                bool& blnLinkStart, float& sngBaseFontSize, int32_t& lngIndentUnit,
                                int32_t lngRightInset) {
    runFailure_ = {};
    flowRight_ = -1;
    const int16_t first = intElement;
    const int16_t count = fields_.document.mintElementCount();
    int16_t at = intElement; // the element the measuring has reached
    bool measured = false;
    try {
        InlineFlow flow(*this, at, lngX, lngY, blnAlignRight, blnAlignCenter, lngRightLimit,
                        lngLeftMargin, lngLinkRight, lngLineHeight, intOpenLink, blnLinkStart,
                        sngBaseFontSize, lngIndentUnit, lngRightInset);
        flow.measure();
        intElement = at;
        measured = true;
        flow.draw();
        flowRight_ = flow.lastRight();
        blnBlankLine = false;
        return;
    } catch (...) {
        runFailure_ = currentFailure();
    }
    // The flow ends here, as at its end; the walk goes on past the element
    // where the measuring stopped, and so never meets this run again.
    if (!measured)
        intElement = static_cast<int16_t>(std::min<int32_t>(std::max(at, first) + 1, count));
    lngY = fitLong(int64_t{lngY} - lngLineHeight);
    blnBlankLine = false;
}

} // namespace zel::html
