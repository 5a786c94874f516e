#include "htmllabel/HandCursor.h"

#include <QBitmap>

#include <array>

namespace zel::html {

namespace {

// X black, o white, blank transparent; rows below the picture are blank.
constexpr std::array<const char*, 18> kHand = {
    "XXXX",          "XooX",          "XooX",          "XooX",         "XooX",
    "XooX",          "XooXXXXXXXX",   "XooXooXooXoX",  "XooXooXooXoX", "XooXooXooXoX",
    "XoooooooooooX", "XoooooooooooX", "XoooooooooooX", " XoooooooooX", " XoooooooooX",
    "  XoooooooX",   "  XoooooooX",   "  XXXXXXXXX",
};

constexpr int kSize = 32;

} // namespace

QCursor handCursor() {
    // One bit a pixel, the lowest bit leftmost: 1 in the picture is black,
    // 1 in the mask is opaque.
    constexpr int kRowBytes = kSize / 8;
    std::array<uchar, kSize * kRowBytes> picture{};
    std::array<uchar, kSize * kRowBytes> mask{};
    for (int y = 0; y < static_cast<int>(kHand.size()); ++y) {
        for (int x = 0; kHand[y][x] != '\0'; ++x) {
            const char c = kHand[y][x];
            if (c == ' ')
                continue;
            const int byte = y * kRowBytes + x / 8;
            const auto bit = static_cast<uchar>(1u << (x % 8));
            mask[byte] |= bit;
            if (c == 'X')
                picture[byte] |= bit;
        }
    }
    const QSize size(kSize, kSize);
    return QCursor(QBitmap::fromData(size, picture.data(), QImage::Format_MonoLSB),
                   QBitmap::fromData(size, mask.data(), QImage::Format_MonoLSB), 0, 0);
}

} // namespace zel::html
