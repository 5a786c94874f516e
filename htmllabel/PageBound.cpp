#include "htmllabel/PageBound.h"

#include <algorithm>
#include <atomic>

namespace zel::html {

namespace {

// Labels live on the user-interface thread; the count is atomic only so
// that a surface made elsewhere (a test, a benchmark) cannot tear it.
std::atomic<int64_t> gBytesInUse{0};

} // namespace

int32_t pageWidthBound(PageSize viewport) {
    return std::max(viewport.width, kPageWidthBound);
}

int32_t pageHeightBound(PageSize viewport, int32_t pageWidth) {
    const int64_t scrollable = int64_t{std::max(viewport.height, 0)} + kPageScrollBound;
    const int64_t byArea = kPageAreaBound / std::max(pageWidth, 1);
    const int64_t bound = std::max<int64_t>(viewport.height, std::min(scrollable, byArea));
    return static_cast<int32_t>(bound);
}

PageShare::~PageShare() {
    gBytesInUse -= bytes_;
}

void PageShare::hold(int64_t bytes) {
    gBytesInUse += bytes - bytes_;
    bytes_ = bytes;
}

int64_t pageBytesInUse() {
    return gBytesInUse.load();
}

PageSize pageImageSize(const PageShare& share, PageSize viewport, PageSize measured) {
    const PageSize wanted{std::max(viewport.width, measured.width),
                          std::max(viewport.height, measured.height)};
    if (wanted == viewport)
        return viewport;
    const int64_t total = pageBytesInUse() - share.bytes() + pageBytes(wanted);
    return total <= kPageBudgetBytes ? wanted : viewport;
}

} // namespace zel::html
