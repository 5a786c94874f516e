// Arbitrary host text through the HTML label's document loading, its tree
// and table column sizing. Checks: the counts stay within their 16-bit
// bounds, every record knows its own index and a kind of the vocabulary,
// the tree lists each child under the container that holds it, the
// navigation functions end, and tag repair gives what inserting into the
// array record by record gives.
#include "htmllabel/HtmlDocument.h"
#include "htmllabel/tests/ReferenceRepair.h"
#include "shared/ZelError.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace zel::html;

void check(bool ok) {
    if (!ok)
        std::abort();
}

void checkRecords(const HtmlDocument& doc) {
    const size_t n = doc.mElements.size();
    check(n <= static_cast<size_t>(kMaxElements));
    check(doc.mstrDocumentHTML.size() <= static_cast<size_t>(kMaxTextLength));
    check(n == 0 || (doc.mintBodyIndex >= 0 && static_cast<size_t>(doc.mintBodyIndex) < n));
    for (size_t i = 0; i < n; ++i) {
        const HTMLElement& rec = doc.mElements[i];
        check(rec.intIndex == static_cast<int16_t>(i));
        check(rec.lngKind >= kText && rec.lngKind <= kStyleEnd);
        check(rec.blnIsTag == (rec.lngKind != kText));
    }
    for (int16_t link : doc.mintLinks)
        check(link >= 0 && static_cast<size_t>(link) < n && doc.mElements[link].lngKind == kAnchor);
}

void checkTree(const HtmlDocument& doc) {
    const size_t n = doc.mElements.size();
    for (const HTMLElement& rec : doc.mElements) {
        const size_t children = rec.aintChildren.size();
        check(rec.intChildCount >= 0);
        check(children == static_cast<size_t>(rec.intChildCount) ||
              children == static_cast<size_t>(rec.intChildCount) + 1);
        for (size_t k = 0; k < children; ++k) {
            const int16_t c = rec.aintChildren[k];
            check(c > rec.intIndex && static_cast<size_t>(c) < n);
            check(doc.mElements[c].intParent == rec.intIndex);
            check(doc.mElements[c].intPosition == static_cast<int16_t>(k));
        }
        if (const HTMLElement* s = doc.mblnNextSibling(rec))
            check(s->intParent == rec.intParent && s->intIndex > rec.intIndex);
    }
    // Climbing takes as long as the nesting is deep: climb from a few
    // records spread over the document.
    for (size_t i = 0; i < n; i += n / 16 + 1)
        for (int32_t kind : {kBody, kTable, kCell, kDiv, kUnknown})
            if (const HTMLElement* a = doc.mblnFindAncestor(doc.mElements[i], kind))
                check(a->lngKind == kind && a->intIndex < static_cast<int16_t>(i));
}

// Sizes every table at a width taken from the input, as the layout does.
void sizeTables(HtmlDocument& doc, int32_t width) {
    for (HTMLElement& rec : doc.mElements) {
        if (rec.lngKind != kTable)
            continue;
        rec.lngWidth = width;
        try {
            doc.mSizeTableColumns(rec);
        } catch (const zel::ZelError& e) {
            check(e.number() == zel::kErrOverflow); // a width past 32 bits
        }
    }
}

// Repair against the array version, on documents small enough for its
// record-by-record insertions.
void compareRepair(std::string_view text, const LoadOptions& options) {
    HtmlDocument doc;
    doc.mstrDocumentHTML = normaliseDocument(text);
    if (doc.mstrDocumentHTML.size() > 4000)
        return;
    doc.mSplitElements();
    doc.mParseElements(options);
    std::vector<HTMLElement> expected = doc.mElements;
    zel::html::test::referenceRepair(expected);
    doc.mRepairTags();
    check(doc.mElements.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        check(doc.mElements[i].lngKind == expected[i].lngKind);
        check(doc.mElements[i].strText == expected[i].strText);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LoadOptions options;
    options.enableAnchors = size > 0 && (data[0] & 1);
    HtmlDocument doc = loadDocument(text, options);
    checkRecords(doc);
    checkTree(doc);
    sizeTables(doc, size > 1 ? static_cast<int32_t>(data[1]) * 8 : 300);
    compareRepair(text, options);
    return 0;
}
