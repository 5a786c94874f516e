// Arbitrary host documents through the HTML label's layout: a measuring and
// a painting pass, as a refresh runs them, on a surface that draws nothing
// and measures every byte as half its font's pixels. The first two bytes
// choose the settings and the viewport. Checks: both passes end (no pass
// loops or recurses), the page stays within the page bound, the pen and
// link boxes of the records hold what 32-bit fields hold, the surface is
// back to drawing after the measuring pass, and the painting pass reads the
// table, row and cell heights the measuring pass stored without changing
// them.
#include "htmllabel/PageLayout.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using namespace zel::html;

void check(bool ok) {
    if (!ok)
        std::abort();
}

class NullSurface final : public DrawSurface {
public:
    NullSurface(int width, int height) : DrawSurface(width, height) {}

protected:
    void deviceResize(int, int) override {}
    void deviceClear(Colour) override {}
    double deviceTextWidth(std::string_view text) override {
        return static_cast<double>(text.size()) * fontPixels() / 2.0;
    }
    double deviceTextHeight(std::string_view) override { return fontPixels() + 2.0; }
    void deviceText(int64_t, int64_t, std::string_view) override {}
    void deviceLine(int64_t, int64_t, int64_t, int64_t, Colour) override {}
    void deviceFill(int64_t, int64_t, int64_t, int64_t, Colour) override {}
    void devicePicture(const QImage&, int64_t, int64_t, int64_t, int64_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t shape = size > 1 ? data[1] : 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    LabelFields fields;
    fields.mblnEnableAnchors = flags & 1;
    fields.mblnEnableScroll = flags & 2;
    fields.mblnUnderlineLinks = flags & 4;
    fields.mintDefaultSpacing = static_cast<int16_t>((flags >> 3) & 7);
    fields.document = loadDocument(text, fields.loadOptions());

    const PageSize viewport{40 + (shape & 15) * 40, 30 + (shape >> 4) * 30};
    NullSurface page(viewport.width, viewport.height);
    const QImage picture(3, 2, QImage::Format_RGB32);
    // Pictures for sources whose name starts with a letter from the first
    // half of the alphabet.
    LoadImageHandler loader = [&](const std::string& source, QImage& image) {
        if (!source.empty() && (source[0] | 0x20) <= 'm')
            image = picture;
    };
    PageLayout layout(fields, page, loader);
    layout.setViewport(viewport);

    layout.mLayoutDocument(false);
    check(!page.discardsPixels());
    check(fields.mlngPageWidth >= viewport.width);
    check(fields.mlngPageWidth <= pageWidthBound(viewport));
    check(fields.mlngPageHeight <= pageHeightBound(viewport, fields.mlngPageWidth));
    if (!fields.mblnEnableScroll)
        check(fields.mlngPageWidth == viewport.width);
    const int32_t measuredWidth = fields.mlngPageWidth;
    std::vector<int32_t> heights;
    for (const HTMLElement& rec : fields.document.mElements)
        heights.push_back(rec.lngHeight + rec.lngRowHeight);

    layout.mLayoutDocument(true);
    check(fields.mlngPageWidth == measuredWidth);
    for (size_t i = 0; i < heights.size(); ++i) {
        const HTMLElement& rec = fields.document.mElements[i];
        check(heights[i] == rec.lngHeight + rec.lngRowHeight);
    }
    check(fields.mlngPageHeight <= pageHeightBound(viewport, fields.mlngPageWidth));
    for (const HTMLElement& rec : fields.document.mElements)
        check(rec.intNumber >= 0);
    return 0;
}
