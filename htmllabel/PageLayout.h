// The layout engine of the HTML label: it walks the element records of the
// loaded document from where its body begins (passing over the records
// that loading marked as drawing nothing: the head, titles, comments, style
// and script sections, a later body's tags), moves a pen over the page,
// draws paragraphs, headings, lists, rules, pictures and text runs on it,
// writes back into each record where it was placed (the link boxes the
// mouse tests use), and measures the page size.
//
// A refresh runs two passes over the same rules: a measuring pass, which
// also grows the page width and stores table heights, and a painting pass.
// The measuring pass makes every surface call the painting pass makes, with
// the surface discarding pixels, because later rules read the pen and print
// position those calls moved.
//
// Text runs and the inline tags among them (the inline flow) are broken
// into lines and drawn by mRenderTextRun; fonts, colours, frames and the
// background are PageDrawing's. The table tags come to one hook,
// mLayoutTableTag (TableRules.cpp), which works on the same state.
//
// Failures: a run-time failure inside a pass (a list nested past 17 levels,
// a seventeenth nested table, an eighteenth cell in a row, a row or cell
// outside any table, a value that overflows its field, a size the surface
// refuses outside a FONT) ends the pass where it happens, silently, keeping what was drawn and
// written so far. Positions are 32-bit fields whose sums are worked out in
// 64 bits; a result outside 32 bits is such a failure. mRenderTextRun ends
// its own flow on a failure and always returns to the walk past at least
// the text run it began with. Nothing is thrown out of either.
//
// Page bound (PageBound.h): the measured page stays within the bound,
// however large the document asks it to be.
#pragma once

#include "htmllabel/DrawSurface.h"
#include "htmllabel/LabelFields.h"
#include "htmllabel/PageBound.h"
#include "htmllabel/PageDrawing.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::html {

// One open table's layout record.
struct TableLayout {
    bool blnOuterCenter = false;
    int16_t intBorder = 0;
    int32_t lngTableX = 0;
    int32_t lngTableTop = 0;
    int32_t lngTableWidth = 0;
    int32_t lngTableHeight = 0;
    int32_t lngRowTop = 0;
    int32_t lngRowHeight = 0;
    int32_t lngNextCellX = 0;
    int16_t intCellCount = 0;
    std::array<int32_t, 17> alngCellLeft{}; // cells 0 to 16
    std::array<int32_t, 17> alngCellRight{};
    int16_t intCellPadding = 0;
    int16_t intCellSpacing = 0;
    int16_t intTableElement = 0;
};

// The line that text or a picture was last placed on, while the pen stays
// on it (the same top and left margin): the top of the line below it, and
// the x where what was placed ends. Text never starts on it at or before
// that x, and nothing starts on it after a tag that ends it (CENTER, FORM
// and their ends): it starts on the line below, as after a line break.
struct PlacedLine {
    bool placed = false;
    bool ended = false; // a tag has ended the line
    int32_t top = 0;
    int32_t below = 0;
    int32_t margin = 0;
    int32_t right = 0;
};

constexpr int kListLevels = 17; // list levels 0 to 16
constexpr int kOpenTables = 16; // open tables 0 to 15

// The layout state of one pass: created at its start, discarded at its end.
struct LayoutState {
    bool blnPaintPass = false;
    int16_t intElement = 0;
    int32_t lngX = 0;
    int32_t lngY = 0;
    int32_t lngLeftMargin = 0;
    int32_t lngRightLimit = 0;
    int32_t lngBlockIndent = 0;
    int32_t lngWrapIndent = 0;
    int32_t lngIndentUnit = 0;
    int32_t lngLineHeight = 0;
    float sngBaseFontSize = 0;
    bool blnAlignCenter = false;
    bool blnAlignRight = false;
    bool blnHidden = false;
    bool blnInTable = false;
    bool blnBlankLine = false;
    int16_t intListLevel = 0;
    // Per list level: [0] true for an ordered list, [1] the last item's number.
    std::array<std::array<int16_t, 2>, kListLevels> aintLists{};
    int16_t intTableLevel = 0;
    std::array<TableLayout, kOpenTables> atTables{};
    int16_t intOpenLink = -1;
    int32_t lngLinkRight = 0;
    bool blnLinkStart = false;
    QImage picture; // the picture obtained for the current IMG
    PlacedLine placedLine;
};

// What ended a pass or an inline flow early.
struct LayoutFailure {
    int number = 0; // the run-time error number; 0 for none
    std::string description;
};

class PageLayout {
public:
    PageLayout(LabelFields& fields, DrawSurface& picHTML, const LoadImageHandler& loadImage);
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    // The viewport the page is laid out for: its width and height in
    // pixels (picViewPort's scale size).
    void setViewport(PageSize viewport) { viewport_ = viewport; }
    PageSize viewport() const { return viewport_; }

    // One pass over the document: measuring (false) or painting (true).
    // Needs a document of at least one record; does nothing otherwise.
    void mLayoutDocument(bool blnPaintPass) noexcept;

    // Lays out and draws the inline flow that starts at the text run
    // intElement, and hands back the element after it. A failure inside the
    // flow ends it: lngY goes back by a line height as at its normal end,
    // and intElement is left past the element the measuring of the flow had
    // reached (past the flow when the failure came while drawing). Throws
    // only when that step back itself overflows, which ends the pass.
    void mRenderTextRun(int16_t& intElement, int32_t& lngX, int32_t& lngY, bool blnAlignRight,
                        bool blnAlignCenter, int32_t lngRightLimit, int32_t lngLeftMargin,
                        int32_t& lngLinkRight, int32_t& lngLineHeight, int16_t& intOpenLink,
                        bool& blnBlankLine, bool& blnLinkStart, float& sngBaseFontSize,
                        int32_t& lngIndentUnit, int32_t lngRightInset);

    // True for the tags that an inline flow takes along: B, STRONG, I, EM,
    // U, FONT, A, BIG, SMALL, SUB, SUP and their closings.
    static bool mblnIsInlineTag(int32_t lngKind);

    PageDrawing& drawing() { return drawing_; }
    // The failure that ended the last pass, and the last inline flow, early.
    const LayoutFailure& passFailure() const { return passFailure_; }
    const LayoutFailure& runFailure() const { return runFailure_; }
    // Passes run so far (a refresh runs two): what shows that scrolling
    // and keys never lay the document out again.
    int64_t passesRun() const { return passesRun_; }

protected:
    // The rules of TABLE, TR, TD, TH and their closing tags, on the state
    // of the pass; kind is the tag's kind, the tag is element(s_.intElement).
    void mLayoutTableTag(int32_t kind);
    // The innermost open table's record; outside a table the pass fails.
    TableLayout& innermostTable();
    const TableLayout& innermostTable() const;
    // The record of the table open at level (0 the outermost); past the 16
    // records, or below 0, the pass fails.
    TableLayout& tableAt(int64_t level);

    HTMLElement& element(int64_t index);
    // The nearest ancestor of rec whose kind is kind (never the root), as
    // the tree's own climb finds it, in constant time within a pass.
    const HTMLElement* findAncestor(const HTMLElement& rec, int32_t kind);

    // Steps every rule shares.
    void newLine();
    void lineStart();
    void resetLineHeight();
    void resetIndentUnit();
    void storeWrapIndent(HTMLElement& rec);
    void setFontSizeOrFail(float points);
    // The page grows to hold what the pass reaches, within the page bound.
    void growPageWidth(int64_t width);
    void growPageHeight(int64_t height);

    LabelFields& fields_;
    DrawSurface& picHTML_;
    PageDrawing drawing_;
    LayoutState s_;

private:
    friend class InlineFlow;

    void startPass();
    void renderRun();
    void walk();
    // The rules of the tags, one per kind or family of kinds; each works on
    // the tag element(s_.intElement).
    void layoutTag(int32_t kind);
    void wrapAtPen(HTMLElement& rec);
    // The placed line (PlacedLine): whether the pen is on it; what was
    // placed on it up to right; a tag that ends it; the step to the line
    // below it, a line break's, with rec the element that takes it.
    bool onPlacedLine() const;
    void notePlaced(int32_t right);
    void endPlacedLine();
    void leavePlacedLine(HTMLElement& rec);
    void layoutParagraph();
    void layoutParagraphEnd();
    void layoutBreak();
    void layoutRule();
    void layoutList(int32_t kind);
    void layoutListItem();
    void layoutBlockquote();
    void layoutBlockquoteEnd();
    void layoutHeading();
    void layoutSizeEnd();
    void layoutFont();
    void layoutFontEnd();
    void layoutAnchor(int32_t kind);
    void layoutImage();
    std::array<int16_t, 2>& listLevel(int64_t level);
    void layoutTable();
    void layoutTableEnd();
    void layoutRow();
    void layoutRowEnd();
    void layoutCell();
    void layoutCellEnd();
    // The record rec's parent is, to write into; null at the root.
    HTMLElement* parentOf(const HTMLElement& rec);

    PageSize viewport_;
    int64_t passesRun_ = 0;
    LayoutFailure passFailure_;
    LayoutFailure runFailure_;
    // Where the last line of the last inline flow ends; -1 when the flow
    // failed.
    int32_t flowRight_ = -1;
    // Nearest ancestors by kind, filled as asked for during one pass.
    std::array<std::vector<int16_t>, kStyleEnd + 1> ancestors_;
};

// The failure being handled, as the number and text a caller may look at.
LayoutFailure currentFailure() noexcept;

} // namespace zel::html
