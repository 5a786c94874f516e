// Tag repair: closes paragraphs, table rows and table cells that the
// document leaves open, by inserting closing tags before the element that
// ends them.
//
// The passes walk the records in order and insert before the element where
// a search stops. Inserting into the array itself would move every later
// record each time (a document of nothing but <p> tags inserts before every
// other record), so the passes run over a list linked by storage index:
// inserted records are kept apart and linked in, and the array is laid out
// in list order once at the end.
#include "htmllabel/HtmlDocument.h"

#include <algorithm>

namespace zel::html {

namespace {

constexpr int32_t kNone = -1;

class TagRepair {
public:
    explicit TagRepair(std::vector<HTMLElement>& records)
        : records_(records), stored_(static_cast<int32_t>(records.size())) {
        const int32_t n = stored_;
        next_.resize(n);
        for (int32_t i = 0; i < n; ++i)
            next_[i] = i + 1 < n ? i + 1 : kNone;
        head_ = n > 0 ? 0 : kNone;
        // Each paragraph, row and cell gets at most one closing tag.
        const auto openers = std::count_if(records_.begin(), records_.end(), [](const auto& r) {
            return r.lngKind == kParagraph || r.lngKind == kRow || r.lngKind == kCell;
        });
        const int32_t room = std::max(kMaxElements - n, 0);
        inserted_.reserve(std::min<size_t>(static_cast<size_t>(openers), room));
    }

    void run() {
        if (closeParagraphs() && closeWithin(kRow, kRowEnd, "</TR>", {kRow, kTableEnd}))
            closeWithin(kCell, kCellEnd, "</TD>", {kCell, kRowEnd, kTableEnd});
    }

    // Lays the records out in list order with their new indexes; returns
    // the new index of the record first stored at oldIndex.
    int16_t finish(int16_t oldIndex) {
        std::vector<int32_t> order;
        order.reserve(records_.size() + inserted_.size());
        for (int32_t id = head_; id != kNone; id = next_[id])
            order.push_back(id);
        // From the back: a stored record only ever moves towards the end,
        // and its new place is filled after it has been moved out of it.
        records_.reserve(order.size());
        records_.resize(order.size());
        int16_t moved = 0;
        for (int32_t k = static_cast<int32_t>(order.size()) - 1; k >= 0; --k) {
            const int32_t id = order[k];
            if (id >= stored_)
                records_[k] = std::move(inserted_[id - stored_]);
            else if (id != k)
                records_[k] = std::move(records_[id]);
            records_[k].intIndex = static_cast<int16_t>(k);
            if (id == oldIndex)
                moved = static_cast<int16_t>(k);
        }
        return moved;
    }

private:
    const HTMLElement& record(int32_t id) const {
        return id < stored_ ? records_[id] : inserted_[id - stored_];
    }
    int32_t kindOf(int32_t id) const { return record(id).lngKind; }

    // Inserts a closing tag before record at, whose predecessor is prev: a
    // copy of the record at that place that keeps all its fields but its
    // kind and text. False, inserting nothing, once the document holds the
    // most records its 16-bit indexes allow.
    bool mInsertElement(int32_t prev, int32_t at, int32_t kind, const char* text) {
        if (records_.size() + inserted_.size() >= static_cast<size_t>(kMaxElements))
            return false;
        HTMLElement closing = record(at);
        closing.lngKind = kind;
        closing.strText = text;
        inserted_.push_back(std::move(closing));
        const int32_t id = stored_ + static_cast<int32_t>(inserted_.size() - 1);
        next_.push_back(at);
        next_[prev] = id;
        return true;
    }

    // Paragraphs: a P is closed before the next P, TABLE or /TD, unless a
    // /P comes first. A P that nothing closes stays open. The pass goes on
    // after the /P, or at the element that ended the search.
    bool closeParagraphs() {
        int32_t node = head_;
        while (node != kNone) {
            if (kindOf(node) != kParagraph) {
                node = next_[node];
                continue;
            }
            int32_t prev = node;
            int32_t j = next_[node];
            while (j != kNone && !isParagraphStop(kindOf(j))) {
                prev = j;
                j = next_[j];
            }
            if (j == kNone)
                break; // no P lies further on either
            if (kindOf(j) == kParagraphEnd) {
                node = next_[j];
                continue;
            }
            if (!mInsertElement(prev, j, kParagraphEnd, "</P>"))
                return false;
            node = j;
        }
        return true;
    }

    static bool isParagraphStop(int32_t kind) {
        return kind == kParagraphEnd || kind == kParagraph || kind == kTable || kind == kCellEnd;
    }

    // Rows and cells: an opener is closed before the first element of
    // closeBefore at its own table level (tables nested inside are skipped
    // by depth), unless its own closer comes first. After a found or
    // inserted closer the pass goes on two records after the opener, inside
    // it, so that nested tables are repaired too; after a search that runs
    // off the end, with the next record.
    bool closeWithin(int32_t opener, int32_t closer, const char* text,
                     std::initializer_list<int32_t> closeBefore) {
        int32_t node = head_;
        while (node != kNone) {
            if (kindOf(node) != opener) {
                node = next_[node];
                continue;
            }
            int depth = 0;
            int32_t prev = node;
            int32_t j = next_[node];
            bool closed = false;
            for (; j != kNone; prev = j, j = next_[j]) {
                const int32_t k = kindOf(j);
                if (depth > 0) {
                    depth += k == kTable ? 1 : (k == kTableEnd ? -1 : 0);
                } else if (k == closer) {
                    closed = true;
                    break;
                } else if (k == kTable) {
                    depth = 1;
                } else if (std::find(closeBefore.begin(), closeBefore.end(), k) !=
                           closeBefore.end()) {
                    if (!mInsertElement(prev, j, closer, text))
                        return false;
                    closed = true;
                    break;
                }
            }
            node = next_[node];
            if (closed)
                node = next_[node];
        }
        return true;
    }

    std::vector<HTMLElement>& records_;
    const int32_t stored_; // records_ as split; ids from here on are inserted_
    std::vector<HTMLElement> inserted_;
    std::vector<int32_t> next_;
    int32_t head_ = kNone;
};

} // namespace

void HtmlDocument::mRepairTags() {
    TagRepair repair(mElements);
    repair.run();
    // The body index follows the BODY record to its new place.
    mintBodyIndex = repair.finish(mintBodyIndex);
}

} // namespace zel::html
