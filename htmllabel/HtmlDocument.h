// The loaded document of an HTML label: its working text, its element
// records linked into a tree, the document colours and background picture
// source its tags set, and the list of its links.
//
// Loading runs the whole pipeline in one go, free of any window: normalise
// the text, split it into records, give each record its kind, defaults and
// attributes, close unclosed paragraphs, rows and cells, mark what a head
// holds, comments, style and script sections and the tags of later bodies
// as drawing nothing, find where the body begins, list the links and build
// the tree. The control's DocumentHTML setter calls it and does the
// window steps around it (pointer, drawing font, refresh).
//
// Bounds: the working text is cut at 32,767 characters before it is split,
// and tag repair inserts no record past 32,767, so every index and count
// fits its 16-bit field. Nothing recurses on the document's nesting.
#pragma once

#include "htmllabel/HTMLElement.h"
#include "htmllabel/HtmlText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::html {

// What loading takes from the control.
struct LoadOptions {
    std::string defaultFontName = "Arial"; // DefaultFontName
    float defaultFontSize = 10;            // DefaultFontSize, points
    Colour backColor = kSystemButtonFace;  // BackColor
    bool enableAnchors = false;            // EnableAnchors
};

class HtmlDocument {
public:
    // The working text: after loading, the normalised text that the
    // DocumentHTML getter returns.
    std::string mstrDocumentHTML;
    std::vector<HTMLElement> mElements;
    Colour mlngPageColor = kSystemButtonFace;
    Colour mlngTextColor = kBlack;
    Colour mlngLinkColor = kBlue;
    std::string mstrBackground;
    int16_t mintBodyIndex = 0;      // the last BODY or NOFRAMES record
    std::vector<int16_t> mintLinks; // the A records, with anchors on
    TagAttributes mstrAttrs;        // the attributes of the tag parsed last
    // Where the body begins when text or a tag of it stands before its
    // first BODY; 0 when it begins at that BODY (see HeadAndBody.cpp).
    int16_t bodyStart = 0;

    int16_t mintElementCount() const { return static_cast<int16_t>(mElements.size()); }
    int16_t mintLinkCount() const { return static_cast<int16_t>(mintLinks.size()); }

    // The loading stages, in their order; load() runs them all.
    void load(std::string_view strNewVal, const LoadOptions& options);
    void mSplitElements();
    void mParseElements(const LoadOptions& options);
    void mParseElement(HTMLElement& rec, const LoadOptions& options);
    void mRepairTags();
    // Reads the document's head and bodies as HTML does, marks the records
    // that show nothing and mark no place in the text (notDrawn) and sets
    // bodyStart: see HeadAndBody.cpp.
    void markUndrawnRecords();
    void mBuildLinkList(bool enableAnchors);
    void mBuildHierarchy();
    // Gathers the children of parent from the record after pos on; pos ends
    // at the record that ended the list. Returns the number of children.
    int16_t mBuildChildren(int16_t& pos, HTMLElement& parent);

    // Navigation. Each answer is a record of mElements, read-only (a change
    // must be written to mElements at its intIndex), or null when there is
    // none. The root is never anyone's parent.
    const HTMLElement* mblnGetParent(const HTMLElement& rec) const;
    const HTMLElement* mblnFindAncestor(const HTMLElement& rec, int32_t kind) const;
    const HTMLElement* mblnFirstChild(const HTMLElement& rec) const;
    const HTMLElement* mblnNextSibling(const HTMLElement& rec) const;

    // Gives every cell of the table (a record of mElements whose lngWidth the
    // layout has set) its lngWidth, and may widen the table. Raises
    // zel::ZelError (overflow) where a width leaves the 32-bit range.
    void mSizeTableColumns(HTMLElement& table);

private:
    bool applyAttribute(HTMLElement& rec, const std::string& name, const std::string& value,
                        const LoadOptions& options);
};

// Loads strNewVal as the control's DocumentHTML setter does.
HtmlDocument loadDocument(std::string_view strNewVal, const LoadOptions& options);

// The colour of one of the sixteen HTML colour names, compared without
// case; black for any other name.
Colour mlngColorFromName(std::string_view strName);

// The colour rule of BGCOLOR, COLOR, LINK and TEXT: hexadecimal digits after
// the "#" signs are removed give red, green and blue from the first, middle
// and last pairs (three digits abc give ab, c, bc); any other value goes to
// the colour names. Nothing when the middle pair is empty (one or two
// digits), which fails the attribute.
std::optional<Colour> colourFromValue(std::string_view value);

} // namespace zel::html
