/*
 * Holds a drawing surface's state (colours, font, current position) and passes each drawing call
 * to a device* routine, with coordinates rounded by devicePixel. Every setter and every skipped
 * drawing call goes to noteSetting, which is empty here. Font setters call fontChanged only when a
 * value really differs. While discard_ is set, discarded() notes the call and drawing is skipped,
 * but the current position still moves as if it had drawn. share_ is given the page's byte size at
 * construction and on each real resize.
 */
#include "htmllabel/DrawSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zel::html {

namespace {

constexpr double kHimetricPerInch = 2540.0;
// Coordinates are clamped to plus or minus 2^40 before rounding, so the cast to int64_t stays in
// range even for infinities.
constexpr double kLargestPixel = 1099511627776.0; // 2^40

std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string colourText(Colour c) {
    char buf[16];
    // A nonzero top byte prints eight hex digits, otherwise six: 0x00FF0000 gives #FF0000 and
    // 0x80FF0000 gives #80FF0000.
    std::snprintf(buf, sizeof buf, (c >> 24) != 0 ? "#%08X" : "#%06X", static_cast<unsigned>(c));
    return buf;
}

} // namespace

std::optional<int> fontPixelSize(float points) {
    // Infinities, NaN and sizes above kLargestFontPoints are refused before any conversion.
    if (!std::isfinite(points) || points > kLargestFontPoints)
        return std::nullopt;
    // A size that comes out as no pixel at all is refused rather than drawn
    // as a 0-pixel font (which a font mapper reads as "any size").
    const double pixels = std::nearbyint(static_cast<double>(points) * kPageDpi / 72.0);
    if (pixels < 1)
        return std::nullopt;
    return static_cast<int>(pixels);
}

int64_t devicePixel(double v) {
    // NaN needs its own case, because std::clamp returns NaN unchanged and casting it to an
    // integer is undefined.
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::nearbyint(std::clamp(v, -kLargestPixel, kLargestPixel)));
}

DrawSurface::DrawSurface(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)) {
    share_.hold(pageBytes({width_, height_}));
}

DrawSurface::~DrawSurface() = default;

void DrawSurface::resize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    // An unchanged size skips deviceResize and the share update. Two different negative requests
    // both clamp to 0, so the second one is skipped too.
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    deviceResize(width_, height_);
    share_.hold(pageBytes({width_, height_}));
}

double DrawSurface::scaleX(double himetric) {
    // Both axes use the same dpi. At 2540 himetric to the inch, 1270 himetric is half of kPageDpi
    // pixels.
    return himetric * kPageDpi / kHimetricPerInch;
}

double DrawSurface::scaleY(double himetric) {
    return himetric * kPageDpi / kHimetricPerInch;
}

void DrawSurface::setBackColor(Colour colour) {
    backColor_ = colour;
    noteSetting("backColor", colourText(colour));
    // A picture's new back colour clears what was drawn on it.
    if (!discarded("discarded cls"))
        deviceClear(backColor_);
}

void DrawSurface::setForeColor(Colour colour) {
    foreColor_ = colour;
    noteSetting("foreColor", colourText(colour));
}

void DrawSurface::cls() {
    if (!discarded("discarded cls"))
        deviceClear(backColor_);
    // The position returns to the origin even when the clear itself is discarded.
    x_ = 0;
    y_ = 0;
}

bool DrawSurface::setFontName(std::string_view name) {
    noteSetting("fontName", name);
    // The name is noted on every call, but fontChanged runs only when the name differs.
    if (fontName_ != name) {
        fontName_.assign(name);
        fontChanged();
    }
    return true;
}

bool DrawSurface::setFontSize(float points) {
    const std::optional<int> pixels = fontPixelSize(points);
    // A refused size is noted under its own tag and leaves both fontSize_ and fontPixels_
    // untouched.
    noteSetting(pixels ? "fontSize" : "fontSize refused", numberText(points));
    if (!pixels)
        return false;
    // The exact points are kept even when the rounded pixels match the old ones, in which case
    // fontChanged does not run.
    fontSize_ = points;
    if (fontPixels_ != *pixels) {
        fontPixels_ = *pixels;
        fontChanged();
    }
    return true;
}

void DrawSurface::setFontBold(bool on) {
    noteSetting("bold", on ? "1" : "0");
    if (bold_ != on) {
        bold_ = on;
        fontChanged();
    }
}

void DrawSurface::setFontItalic(bool on) {
    noteSetting("italic", on ? "1" : "0");
    if (italic_ != on) {
        italic_ = on;
        fontChanged();
    }
}

void DrawSurface::setFontUnderline(bool on) {
    noteSetting("underline", on ? "1" : "0");
    if (underline_ != on) {
        underline_ = on;
        fontChanged();
    }
}

void DrawSurface::setCurrentX(double x) {
    x_ = x;
    noteSetting("currentX", numberText(x));
}

void DrawSurface::setCurrentY(double y) {
    y_ = y;
    noteSetting("currentY", numberText(y));
}

double DrawSurface::textWidth(std::string_view text) {
    noteSetting("textWidth", text);
    return deviceTextWidth(text);
}

double DrawSurface::textHeight(std::string_view text) {
    noteSetting("textHeight", text);
    return deviceTextHeight(text);
}

void DrawSurface::print(std::string_view text) {
    if (!discarded("discarded print", text))
        deviceText(devicePixel(x_), devicePixel(y_), text);
    // The position advances by the text's width even when the text is discarded, so the next print
    // lands where it would have.
    x_ += deviceTextWidth(text);
}

void DrawSurface::line(double x1, double y1, double x2, double y2, Colour colour) {
    if (!discarded("discarded line"))
        deviceLine(devicePixel(x1), devicePixel(y1), devicePixel(x2), devicePixel(y2), colour);
    // Like box, a line leaves the current point at its second end.
    x_ = x2;
    y_ = y2;
}

void DrawSurface::box(double x1, double y1, double x2, double y2, Colour colour) {
    const int64_t ax = devicePixel(x1), ay = devicePixel(y1);
    const int64_t bx = devicePixel(x2), by = devicePixel(y2);
    if (!discarded("discarded box"))
        deviceFill(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), colour);
    x_ = x2;
    y_ = y2;
}

void DrawSurface::paintPicture(const QImage& picture, double x, double y, double width,
                               double height) {
    if (!discarded("discarded picture"))
        devicePicture(picture, devicePixel(x), devicePixel(y), devicePixel(width),
                      devicePixel(height));
}

void DrawSurface::paintTiles(const QImage& picture, int64_t tileWidth, int64_t tileHeight, int rows,
                             int columns) {
    if (!discarded("discarded tiles"))
        deviceTiles(picture, tileWidth, tileHeight, rows, columns);
}

void DrawSurface::deviceTiles(const QImage& picture, int64_t tileWidth, int64_t tileHeight,
                              int rows, int columns) {
    // Both loops include their bound, so rows 2 and columns 3 draw 3 by 4 tiles, each at a
    // multiple of the tile size.
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
            devicePicture(picture, c * tileWidth, r * tileHeight, tileWidth, tileHeight);
}

bool DrawSurface::discarded(std::string_view note, std::string_view detail) {
    // When not discarding, nothing is noted.
    if (!discard_)
        return false;
    noteSetting(note, detail);
    return true;
}

// Empty here: notes are dropped.
void DrawSurface::noteSetting(std::string_view, std::string_view) {}

void DrawSurface::fontChanged() {}

} // namespace zel::html
