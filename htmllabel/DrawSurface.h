// The drawing surface the label lays its page out on: a picture in pixels
// with the drawing state the layout works with, as a picture box keeps it.
//
// State: the page size, a back colour (the page is cleared in it) and a
// fore colour, one current font (face, size in points, bold, italic,
// underline) and a print position (CurrentX, CurrentY) kept as floats.
// Operations, all in pixels from the page's top-left corner:
// - print: the text with its top-left corner at the print position, in the
//   current font and fore colour, without a background; the print position
//   then lies at the end of the text;
// - line: one pixel wide, its start point drawn and its end point left out;
//   the print position moves to the end point;
// - box: a filled rectangle between two corners, both included; the print
//   position moves to the second corner;
// - paintPicture: a picture stretched to a width and height;
// - cls: the whole page in the back colour, print position at the origin.
// Coordinates are rounded to whole pixels (halves to the even neighbour).
//
// Colours are 0x00BBGGRR values or system colours; a surface keeps the
// values it is given and resolves system colours only when it draws. Texts
// are Windows-1252 bytes. A font size is refused (the setter returns false
// and the size stays) when it is not a number, exceeds the largest size, or
// comes out as less than one pixel; nothing else is refused: every face
// name is drawn with some family (the one face resolver chooses it).
//
// A surface can discard pixels (the measuring pass of a layout): every call
// still moves the print position and keeps the font and colours as it
// would, and text is still measured, but nothing reaches the page.
//
// Every surface holds its page's share of the process's page budget
// (PageBound.h) from its creation to its destruction, resized with it.
//
// Devices (the pixel page, the recording surface of the tests) implement
// the protected hooks; the state and the rules live here.
#pragma once

#include "htmllabel/HTMLElement.h"
#include "htmllabel/PageBound.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::html {

// The page's resolution: the screen's 96 pixels an inch (15 twips a pixel).
constexpr int kPageDpi = 96;
// The largest font size a surface takes, in points.
constexpr float kLargestFontPoints = 2160;

// The pixel size (em height) of a font of the given points at the page's
// resolution, rounded halves to even; nothing when the surface refuses it.
std::optional<int> fontPixelSize(float points);

class DrawSurface {
public:
    DrawSurface(int width, int height);
    virtual ~DrawSurface();
    DrawSurface(const DrawSurface&) = delete;
    DrawSurface& operator=(const DrawSurface&) = delete;

    // ---- page ----
    int scaleWidth() const { return width_; }
    int scaleHeight() const { return height_; }
    // A new size: what is drawn stays, new parts are in the back colour.
    // Sizes below 0 count as 0.
    void resize(int width, int height);
    // The page's share of the budget of all pages.
    const PageShare& share() const { return share_; }
    // The page's pixels as drawn so far, for a viewport to copy from; null
    // for a surface that keeps none.
    virtual const QImage* pixels() const { return nullptr; }
    // Picture sizes in hundredths of a millimetre as pixels of the page.
    static double scaleX(double himetric);
    static double scaleY(double himetric);

    // ---- discarding pixels ----
    // While on, drawing calls change the surface's state but draw nothing.
    void setDiscardPixels(bool on) { discard_ = on; }
    bool discardsPixels() const { return discard_; }

    // ---- colours ----
    Colour backColor() const { return backColor_; }
    // Stores the colour and clears the page in it.
    void setBackColor(Colour colour);
    Colour foreColor() const { return foreColor_; }
    void setForeColor(Colour colour);
    void cls();

    // ---- the current font ----
    const std::string& fontName() const { return fontName_; }
    bool setFontName(std::string_view name); // never refused
    float fontSize() const { return fontSize_; }
    bool setFontSize(float points); // false: refused, the size stays
    bool fontBold() const { return bold_; }
    void setFontBold(bool on);
    bool fontItalic() const { return italic_; }
    void setFontItalic(bool on);
    bool fontUnderline() const { return underline_; }
    void setFontUnderline(bool on);
    int fontPixels() const { return fontPixels_; }

    // ---- print position ----
    double currentX() const { return x_; }
    double currentY() const { return y_; }
    void setCurrentX(double x);
    void setCurrentY(double y);

    // ---- measuring, in the current font ----
    double textWidth(std::string_view text);
    double textHeight(std::string_view text);

    // ---- drawing ----
    void print(std::string_view text);
    void line(double x1, double y1, double x2, double y2, Colour colour);
    void box(double x1, double y1, double x2, double y2, Colour colour);
    void paintPicture(const QImage& picture, double x, double y, double width, double height);
    // The picture stretched to tileWidth x tileHeight, in rows 0 to rows and
    // columns 0 to columns from the page's top-left corner: what painting
    // each tile in turn would draw.
    void paintTiles(const QImage& picture, int64_t tileWidth, int64_t tileHeight, int rows,
                    int columns);

protected:
    // Whole pixels; a device clips what lies off the page.
    virtual void deviceResize(int width, int height) = 0;
    virtual void deviceClear(Colour back) = 0;
    virtual double deviceTextWidth(std::string_view text) = 0;
    virtual double deviceTextHeight(std::string_view text) = 0;
    virtual void deviceText(int64_t x, int64_t y, std::string_view text) = 0;
    // From (x1, y1) to (x2, y2), without the end point.
    virtual void deviceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Colour colour) = 0;
    // Every pixel from (left, top) to (right, bottom), both included.
    virtual void deviceFill(int64_t left, int64_t top, int64_t right, int64_t bottom,
                            Colour colour) = 0;
    virtual void devicePicture(const QImage& picture, int64_t x, int64_t y, int64_t width,
                               int64_t height) = 0;
    // By default each tile in turn; a device may draw them all at once.
    virtual void deviceTiles(const QImage& picture, int64_t tileWidth, int64_t tileHeight, int rows,
                             int columns);
    // A setting was made or a text measured (for devices that log calls);
    // refused settings too. Drawing calls reach the device hooks only.
    virtual void noteSetting(std::string_view name, std::string_view value);
    // The font state changed: devices rebuild their font when next used.
    virtual void fontChanged();

private:
    // True when drawing is discarded; the call is then noted as a setting
    // ("discarded print" with its text, "discarded line", ...).
    bool discarded(std::string_view note, std::string_view detail = {});

private:
    int width_;
    int height_;
    Colour backColor_ = kSystemButtonFace;
    Colour foreColor_ = kBlack;
    std::string fontName_ = "MS Sans Serif";
    float fontSize_ = 8.25f;
    int fontPixels_ = 11;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    double x_ = 0;
    double y_ = 0;
    bool discard_ = false;
    PageShare share_;
};

// A coordinate as a whole pixel: rounded halves to even, NaN as 0, and held
// within +-2^40 so that device arithmetic cannot overflow.
int64_t devicePixel(double v);

} // namespace zel::html
