/*
 * Records each drawing call of the layout as a text line in calls_, and answers text measurements
 * from the font's pixel size alone. The device hooks append in call order, and callsOf and
 * clearCalls let a test pick out or reset what was recorded.
 */
#include "htmllabel/tests/RecordingSurface.h"

#include <cstdio>

namespace zel::html::test {

namespace {

std::string point(int64_t x, int64_t y) {
    return std::to_string(x) + "," + std::to_string(y);
}

} // namespace

RecordingSurface::RecordingSurface(int width, int height) : DrawSurface(width, height) {}

std::string RecordingSurface::colourText(Colour c) {
    char buf[16];
    // Eight digits when the high byte is set, six otherwise: 0x01000000 prints as #01000000 rather
    // than #1000000, while 0xFF prints as #0000FF.
    std::snprintf(buf, sizeof buf, (c >> 24) != 0 ? "#%08X" : "#%06X", static_cast<unsigned>(c));
    return buf;
}

std::vector<std::string>
RecordingSurface::callsOf(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    // The break keeps a call that matches two prefixes from being listed twice; the order follows
    // the record, not the prefixes.
    for (const std::string& call : calls_)
        for (const char* prefix : prefixes)
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
                break;
            }
    return out;
}

void RecordingSurface::deviceResize(int width, int height) {
    calls_.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingSurface::deviceClear(Colour back) {
    calls_.push_back("cls " + colourText(back));
}

double RecordingSurface::deviceTextWidth(std::string_view text) {
    // At 13 pixels, Hello is 5 x 13 / 2 = 32.5 wide.
    return static_cast<double>(text.size()) * fontPixels() / 2.0;
}

double RecordingSurface::deviceTextHeight(std::string_view) {
    // At 13 pixels every text is 15 high.
    return fontPixels() + 2.0;
}

void RecordingSurface::deviceText(int64_t x, int64_t y, std::string_view text) {
    calls_.push_back("print " + std::string(text) + " @" + point(x, y));
}

void RecordingSurface::deviceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Colour colour) {
    calls_.push_back("line " + point(x1, y1) + "-" + point(x2, y2) + " " + colourText(colour));
}

void RecordingSurface::deviceFill(int64_t left, int64_t top, int64_t right, int64_t bottom,
                                  Colour colour) {
    calls_.push_back("box " + point(left, top) + "-" + point(right, bottom) + " " +
                     colourText(colour));
}

void RecordingSurface::devicePicture(const QImage& picture, int64_t x, int64_t y, int64_t width,
                                     int64_t height) {
    calls_.push_back("picture " + std::to_string(picture.width()) + "x" +
                     std::to_string(picture.height()) + " @" + point(x, y) + " " +
                     std::to_string(width) + "x" + std::to_string(height));
}

void RecordingSurface::noteSetting(std::string_view name, std::string_view value) {
    // A discarded-pixel note with no value is recorded by its name alone, such as discarded line;
    // every other setting is the name, a blank and the value.
    if (name.rfind("discarded", 0) == 0 && value.empty())
        calls_.emplace_back(name);
    else
        calls_.push_back(std::string(name) + " " + std::string(value));
}

} // namespace zel::html::test
