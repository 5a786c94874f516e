// Tag repair written the straightforward way, on the array itself: every
// insertion moves the records after it. The tests and the fuzz target
// compare the library's repair with it.
#pragma once

#include "htmllabel/HTMLElement.h"

#include <initializer_list>
#include <vector>

namespace zel::html::test {

// Three passes over e, in order: paragraphs, rows, cells. Rows are closed before cells so that a
// </TR> inserted for an unclosed row then ends the open cell in front of it. For example,
// <tr><td>a<tr> gets </TR> before the second row, then </TD> before that </TR>.
inline void referenceRepair(std::vector<HTMLElement>& e) {
    // The record inserted at j is a copy of the one that moves on.
    const auto insert = [&](size_t j, int32_t kind, const char* text) {
        // The copy keeps every other field of the record at j; only the kind and text change, and
        // intIndex is renumbered from j on.
        HTMLElement closing = e[j];
        closing.lngKind = kind;
        closing.strText = text;
        e.insert(e.begin() + static_cast<long>(j), std::move(closing));
        for (size_t k = j; k < e.size(); ++k)
            e[k].intIndex = static_cast<int16_t>(k);
    };
    for (size_t i = 0; i < e.size();) {
        if (e[i].lngKind != kParagraph) {
            ++i;
            continue;
        }
        // If no closer or trigger follows, next stays at the size and the scan ends, leaving the
        // last paragraph open.
        size_t next = e.size();
        for (size_t j = i + 1; j < e.size(); ++j) {
            const int32_t k = e[j].lngKind;
            if (k == kParagraphEnd) {
                next = j + 1;
                break;
            }
            if (k == kParagraph || k == kTable || k == kCellEnd) {
                insert(j, kParagraphEnd, "</P>");
                // The record that forced the insertion now sits at j + 1, so the outer loop
                // resumes on it, and a following paragraph is then checked in turn.
                next = j + 1;
                break;
            }
        }
        i = next;
    }
    const auto closeWithin = [&](int32_t opener, int32_t closer, const char* text,
                                 std::initializer_list<int32_t> before) {
        for (size_t i = 0; i < e.size();) {
            if (e[i].lngKind != opener) {
                ++i;
                continue;
            }
            // A nested table raises depth to 1, and its records are skipped until the matching
            // table end brings depth back to 0.
            int depth = 0;
            bool closed = false;
            for (size_t j = i + 1; j < e.size() && !closed; ++j) {
                const int32_t k = e[j].lngKind;
                if (depth > 0) {
                    depth += k == kTable ? 1 : (k == kTableEnd ? -1 : 0);
                    continue;
                }
                if (k == closer) {
                    closed = true;
                } else if (k == kTable) {
                    depth = 1;
                } else {
                    for (int32_t b : before)
                        if (k == b) {
                            insert(j, closer, text);
                            closed = true;
                            break;
                        }
                }
            }
            i += closed ? 2 : 1;
        }
    };
    closeWithin(kRow, kRowEnd, "</TR>", {kRow, kTableEnd});
    closeWithin(kCell, kCellEnd, "</TD>", {kCell, kRowEnd, kTableEnd});
}

} // namespace zel::html::test
