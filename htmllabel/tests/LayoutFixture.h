// A document laid out on the recording surface, for layout tests.
//
// Recording metrics at the default 10 points: 13 pixels a font, every byte
// 6.5 pixels wide (a blank rounds to 6), every text 15 high; so the line
// height is 19 with the default spacing of 4, and the indentation step 13.
#pragma once

#include "htmllabel/LayoutAbort.h"
#include "htmllabel/PageLayout.h"
#include "htmllabel/tests/RecordingSurface.h"
#include "shared/ZelError.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zel::html::test {

struct Laid {
    LabelFields fields;
    RecordingSurface page;
    std::vector<std::string> asked; // LoadImage sources, in order
    QImage answer;                  // what the host supplies
    LoadImageHandler loader = [this](const std::string& source, QImage& image) {
        asked.push_back(source);
        image = answer;
    };
    PageLayout layout{fields, page, loader};

    explicit Laid(int width = 400, int height = 300) : page(width, height) {
        layout.setViewport({width, height});
    }

    void load(std::string_view html) { fields.document = loadDocument(html, fields.loadOptions()); }

    // Both passes, as a refresh runs them on a page of the viewport's size;
    // the calls of the painting pass are kept.
    void refresh() {
        layout.mLayoutDocument(false);
        page.clearCalls();
        layout.mLayoutDocument(true);
    }

    HTMLElement& at(int16_t index) {
        return fields.document.mElements.at(static_cast<size_t>(index));
    }
    // The n-th record whose text is exactly text (a tag as written, or a
    // text run's bytes).
    HTMLElement& find(std::string_view text, int n = 0) {
        for (HTMLElement& rec : fields.document.mElements)
            if (rec.strText == text && n-- == 0)
                return rec;
        ADD_FAILURE() << "no record " << text;
        return fields.document.mElements.front();
    }
    int16_t indexOf(std::string_view text, int n = 0) { return find(text, n).intIndex; }

    std::vector<std::string> prints() const { return page.callsOf({"print"}); }
    // The text printed in the calls recorded, without the blanks drawn
    // between words: "aa @4,23".
    std::vector<std::string> words() const {
        std::vector<std::string> out;
        for (const std::string& call : prints())
            if (call.rfind("print   @", 0) != 0)
                out.push_back(call.substr(6));
        return out;
    }
    // The last setting of name ("foreColor", "bold", ...) recorded before
    // the call that starts with before.
    std::string settingBefore(std::string_view name, std::string_view before) const {
        std::string last;
        for (const std::string& call : page.calls()) {
            if (call.rfind(before, 0) == 0)
                return last;
            if (call.rfind(std::string(name) + " ", 0) == 0)
                last = call;
        }
        ADD_FAILURE() << "no call " << before;
        return last;
    }
};

} // namespace zel::html::test
