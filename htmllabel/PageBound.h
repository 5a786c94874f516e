// How large a label's page may grow, and how much page memory all labels of
// the process may hold together.
//
// The page bound: whatever a document asks for (a wide picture, a long
// text), the laid-out page is at most 8,192 pixels wide, at most 32,767
// pixels taller than the viewport (the furthest a 16-bit scroll position
// reaches), and at most 32 million pixels in all; a wide page is cut in
// height first. The page is never cut below its viewport's own size. What
// lies beyond the bound is clipped: the layout goes on, its drawing there
// falls off the page.
//
// The budget: the page images of all labels together hold at most 256 MiB.
// A page that would take the total past it is cut to its label's viewport
// size instead; a page of viewport size is always granted. Every drawing
// surface holds its share of the total while it lives (PageShare) and gives
// it back when it is resized or destroyed.
#pragma once

#include <cstdint>

namespace zel::html {

constexpr int32_t kPageWidthBound = 8192;
constexpr int32_t kPageScrollBound = 32767;
constexpr int64_t kPageAreaBound = 32'000'000;
constexpr int64_t kPageBudgetBytes = int64_t{256} << 20;
constexpr int64_t kPageBytesPerPixel = 4;

struct PageSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PageSize&) const = default;
};

constexpr int64_t pageBytes(PageSize size) {
    return kPageBytesPerPixel * (size.width > 0 ? size.width : 0) *
           int64_t{size.height > 0 ? size.height : 0};
}

// The bound for a page laid out in the given viewport: the widest page, and
// the tallest page of the given width.
int32_t pageWidthBound(PageSize viewport);
int32_t pageHeightBound(PageSize viewport, int32_t pageWidth);

// One holder's share of the page budget (a drawing surface's page).
class PageShare {
public:
    PageShare() = default;
    ~PageShare();
    PageShare(const PageShare&) = delete;
    PageShare& operator=(const PageShare&) = delete;

    // Holds bytes from now on, in place of what was held.
    void hold(int64_t bytes);
    int64_t bytes() const { return bytes_; }

private:
    int64_t bytes_ = 0;
};

// Bytes held by all shares of the process.
int64_t pageBytesInUse();

// The size of the page image for a page measured at measured: the measured
// size (never less than the viewport), or the viewport's size when holding
// it in place of what share holds now would pass the budget.
PageSize pageImageSize(const PageShare& share, PageSize viewport, PageSize measured);

} // namespace zel::html
