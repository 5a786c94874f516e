// The drawing routines the layout shares: the reset of the drawing font,
// the effect of one inline tag on the current font, fore colour and the
// caller's layout values, the three-dimensional frame, and the page's tiled
// background picture.
//
// The page keeps one current font and fore colour and no stack of styles: a
// closing tag sets fixed values (the defaults, the base size, bold off, the
// text colour) rather than returning to what an enclosing tag had set.
//
// Failures are the layout's: a setting the surface refuses (outside FONT,
// whose refused settings are skipped), a background tile of no pixels, or a
// value that overflows its field raises LayoutAbort, which the pass or the
// inline flow catches.
#pragma once

#include "htmllabel/DrawSurface.h"
#include "htmllabel/LabelFields.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

namespace zel::html {

// The hosting window's answer to LoadImage: it sets Image (empty when
// raised) to the picture for Source, or leaves it empty.
using LoadImageHandler = std::function<void(const std::string& Source, QImage& Image)>;

// A picture's size in hundredths of a millimetre, as picture objects report
// it: its pixels at its own resolution (96 dpi when it gives none), rounded.
int32_t pictureWidthHimetric(const QImage& picture);
int32_t pictureHeightHimetric(const QImage& picture);

// The colours of three-dimensional frames.
constexpr Colour kButtonShadow = 0x80000010;
constexpr Colour kWhite = 0xFFFFFF;

class PageDrawing {
public:
    PageDrawing(const LabelFields& fields, DrawSurface& picHTML, const LoadImageHandler& loadImage);

    // The page's font back to the default face and size, bold, italic and
    // underline off, and its fore colour to the document's text colour. A
    // refused default size aborts, after the face is set.
    void mResetDrawingFont();

    // Applies the inline tag at intElement to the current font and colour
    // and updates the caller's base size, line height, indentation step and
    // link-start flag.
    void mApplyInlineTag(int16_t intElement, float& sngBaseFontSize, int32_t& lngLineHeight,
                         int32_t& lngIndentUnit, bool& blnLinkStart);

    // A one-pixel frame around (lngX1, lngY1)-(lngX2, lngY2), raised or
    // sunken, covering every pixel of the outline once. The light edge is the
    // button face on a page whose stored back colour is exactly white, white
    // otherwise; the dark edge is the button shadow.
    void mDrawBevel(bool blnSunken, int32_t lngX1, int32_t lngY1, int32_t lngX2, int32_t lngY2);

    // Asks the host for the background picture and tiles the page with it
    // from the top-left corner; nothing without a picture.
    void mDrawBackground();

    // The standard line height: the height of "X" plus DefaultSpacing,
    // rounded; and the indentation step: twice the width of "W", rounded.
    int32_t standardLineHeight();
    int32_t indentUnit();

    // Raises LoadImage for source; the host's picture or an empty one. A
    // handler that throws aborts the pass.
    QImage loadImage(const std::string& source);

private:
    const HTMLElement& element(int16_t index) const;

    const LabelFields& fields_;
    DrawSurface& picHTML_;
    const LoadImageHandler& loadImage_;
};

} // namespace zel::html
