// A drawing surface for layout tests: it draws nothing, records every call
// as a short text, and answers measurements with fixed metrics, so that a
// test can state what the layout did in numbers it can work out by hand.
//
// Metrics, from the font's pixel size p (13 for 10 points): every byte of a
// text is p/2 pixels wide, and every text is p + 2 pixels high. Bold,
// italic and the face change nothing.
//
// Calls, in the order made: "fontName Arial", "fontSize 12", "fontSize
// refused 0.1", "bold 1", "italic 0", "underline 1", "foreColor #0000FF",
// "backColor #8000000F", "currentX 10", "currentY 4", "cls #FFFFFF",
// "textWidth W", "textHeight X" (measuring; print's own advance is not
// logged), "print Hello @4,8", "line 0,1-3,1 #000000",
// "box 0,0-9,9 #FFFFFF", "picture 30x20 @0,0 30x20", "resize 100x80"; while
// pixels are discarded, "discarded print Hello", "discarded line",
// "discarded box", "discarded picture", "discarded cls".
#pragma once

#include "htmllabel/DrawSurface.h"

#include <string>
#include <vector>

namespace zel::html::test {

class RecordingSurface final : public DrawSurface {
public:
    RecordingSurface(int width = 400, int height = 300);

    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // The calls that start with one of the prefixes ("line", "box", ...).
    std::vector<std::string> callsOf(std::initializer_list<const char*> prefixes) const;

    static std::string colourText(Colour c);

protected:
    void deviceResize(int width, int height) override;
    void deviceClear(Colour back) override;
    double deviceTextWidth(std::string_view text) override;
    double deviceTextHeight(std::string_view text) override;
    void deviceText(int64_t x, int64_t y, std::string_view text) override;
    void deviceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Colour colour) override;
    void deviceFill(int64_t left, int64_t top, int64_t right, int64_t bottom,
                    Colour colour) override;
    void devicePicture(const QImage& picture, int64_t x, int64_t y, int64_t width,
                       int64_t height) override;
    void noteSetting(std::string_view name, std::string_view value) override;

private:
    std::vector<std::string> calls_;
};

} // namespace zel::html::test
