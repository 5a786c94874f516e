/*
 * Draws the label's page into a QImage through a QPainter that is opened on the first drawing call
 * and kept open until the image is read or resized. Each device call from DrawSurface checks
 * whether the page has pixels and clips to it, then paints. The font is rebuilt only after
 * fontChanged marks it stale, and text is both measured and drawn with it. Straight lines are
 * drawn as fills so that their end pixel is left out. Slanted lines get their end pixel's old
 * colour put back after drawing.
 */
#include "htmllabel/PixelPage.h"

#include "platform/colours/SystemColours.h"
#include "platform/faces/FaceResolver.h"
#include "shared/Codepages.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace zel::html {

namespace {

// Text further off the page than any text can be long is not drawn at all.
constexpr int64_t kFarAway = int64_t{1} << 30;

// Each byte becomes exactly one UTF-16 unit through the code page table, so the result has as many
// characters as the input has bytes, which is what the reserve counts on.
QString fromCp1252(std::string_view text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char b : text)
        out += QChar(static_cast<char16_t>(Codepages::cp1252ToUnicode(b)));
    return out;
}

QColor qcolour(Colour c) {
    return zel::colours::toQColor(c);
}

} // namespace

PixelPage::PixelPage(int width, int height) : DrawSurface(width, height) {
    image_ = newImage(scaleWidth(), scaleHeight());
}

PixelPage::~PixelPage() {
    endPainting();
}

// A size Qt cannot allocate gives a null image, which is returned unfilled; every drawing step
// then finds no painter and draws nothing.
QImage PixelPage::newImage(int width, int height) const {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    constexpr int kDotsPerMetre = 3780; // 96 dpi
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
    image.fill(qcolour(backColor()));
    return image;
}

const QImage& PixelPage::image() const {
    // Ends any open painter first, so the caller gets the image with no painter still working on
    // it; the next drawing call opens a new one.
    endPainting();
    return image_;
}

void PixelPage::endPainting() const {
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
}

QPainter* PixelPage::painter() {
    // A null image has no painter, so deviceClear, deviceText, deviceFill and the rest return
    // without drawing.
    if (image_.isNull())
        return nullptr;
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&image_);
        // Every pixel is the colour drawn: no blending at edges or in glyphs.
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    return painter_.get();
}

const QFont& PixelPage::font() {
    // Rebuilt only after fontChanged, so a run of measurements with the same font settings reuses
    // one QFont.
    if (fontStale_) {
        font_ = zel::faces::fontForFace(fromCp1252(fontName()));
        font_.setPixelSize(fontPixels());
        // A face that the resolver already gives as bold stays bold even when the bold setting is
        // off.
        font_.setBold(fontBold() || font_.bold());
        font_.setItalic(fontItalic());
        font_.setUnderline(fontUnderline());
        font_.setStyleStrategy(QFont::NoAntialias);
        font_.setKerning(false);
        fontStale_ = false;
    }
    return font_;
}

void PixelPage::fontChanged() {
    fontStale_ = true;
}

// The painter holds a pointer to the old image, so it must end before image_ is replaced.
void PixelPage::deviceResize(int width, int height) {
    endPainting();
    QImage grown = newImage(width, height);
    // Old pixels are copied to the top-left corner, and any new area keeps newImage's back colour
    // fill; if either image is null, the new image is kept as it is.
    if (!grown.isNull() && !image_.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(grown);
}

void PixelPage::deviceClear(Colour back) {
    if (QPainter* p = painter())
        p->fillRect(image_.rect(), qcolour(back));
}

double PixelPage::deviceTextWidth(std::string_view text) {
    // Measuring against image_ as the paint device makes the widths follow its 96 dpi.
    return QFontMetrics(font(), &image_).horizontalAdvance(fromCp1252(text));
}

double PixelPage::deviceTextHeight(std::string_view) {
    // The font's line height, the same for any text.
    return QFontMetrics(font(), &image_).height();
}

void PixelPage::deviceText(int64_t x, int64_t y, std::string_view text) {
    // Coordinates past kFarAway are skipped, which also keeps the int casts below in range.
    if (x < -kFarAway || x > kFarAway || y < -kFarAway || y > kFarAway)
        return;
    QPainter* p = painter();
    if (!p)
        return;
    const QFont& f = font();
    p->setFont(f);
    p->setPen(qcolour(foreColor()));
    // The layout gives the top of the text, but drawText takes the baseline, so the ascent is
    // added.
    const int ascent = QFontMetrics(f, &image_).ascent();
    p->drawText(QPoint(static_cast<int>(x), static_cast<int>(y) + ascent), fromCp1252(text));
}

void PixelPage::deviceFill(int64_t left, int64_t top, int64_t right, int64_t bottom,
                           Colour colour) {
    QPainter* p = painter();
    if (!p)
        return;
    // The edges are inclusive. For example, left 2 and right 4 clip to the page and fill 4 - 2 + 1
    // = 3 pixels.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, image_.width() - 1);
    bottom = std::min<int64_t>(bottom, image_.height() - 1);
    if (left > right || top > bottom)
        return;
    p->fillRect(QRect(static_cast<int>(left), static_cast<int>(top),
                      static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1)),
                qcolour(colour));
}

void PixelPage::deviceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Colour colour) {
    if (x1 == x2 && y1 == y2)
        return; // a line to its own start point draws nothing
    // Straight lines are filled pixel for pixel: from the start up to the
    // pixel before the end.
    if (y1 == y2) {
        // For example, x1 5 and x2 2 fill 3 to 5: from the start down to the pixel before the end.
        if (x1 < x2)
            deviceFill(x1, y1, x2 - 1, y1, colour);
        else
            deviceFill(x2 + 1, y1, x1, y1, colour);
        return;
    }
    if (x1 == x2) {
        if (y1 < y2)
            deviceFill(x1, y1, x1, y2 - 1, colour);
        else
            deviceFill(x1, y2 + 1, x1, y1, colour);
        return;
    }
    QPainter* p = painter();
    if (!p)
        return;
    // Only the line's bounding box is tested, so a line wholly to one side of the page is skipped.
    if (std::max(x1, x2) < 0 || std::max(y1, y2) < 0 || std::min(x1, x2) >= image_.width() ||
        std::min(y1, y2) >= image_.height())
        return;
    // A slanted line: the painter's unblended line covers both end points;
    // the end point gets its colour back.
    const bool endOnPage = x2 >= 0 && y2 >= 0 && x2 < image_.width() && y2 < image_.height();
    // The pixel is read before drawing; a pen of width 0 draws lines one pixel wide.
    const QRgb endWas = endOnPage ? image_.pixel(static_cast<int>(x2), static_cast<int>(y2)) : 0;
    p->setPen(QPen(qcolour(colour), 0));
    p->drawLine(QPointF(static_cast<double>(x1), static_cast<double>(y1)),
                QPointF(static_cast<double>(x2), static_cast<double>(y2)));
    if (endOnPage)
        p->fillRect(QRect(static_cast<int>(x2), static_cast<int>(y2), 1, 1), QColor(endWas));
}

void PixelPage::devicePicture(const QImage& picture, int64_t x, int64_t y, int64_t width,
                              int64_t height) {
    if (picture.isNull() || width <= 0 || height <= 0)
        return;
    if (x >= image_.width() || y >= image_.height() || x + width <= 0 || y + height <= 0)
        return;
    if (QPainter* p = painter())
        p->drawImage(QRectF(static_cast<double>(x), static_cast<double>(y),
                            static_cast<double>(width), static_cast<double>(height)),
                     picture);
}

void PixelPage::deviceTiles(const QImage& picture, int64_t tileWidth, int64_t tileHeight, int rows,
                            int columns) {
    const bool small = tileWidth > 0 && tileHeight > 0 && tileWidth <= image_.width() &&
                       tileHeight <= image_.height();
    // Null pictures, negative counts, and tiles that are empty or larger than the page fall back
    // to the base class's drawing.
    if (picture.isNull() || !small || rows < 0 || columns < 0) {
        DrawSurface::deviceTiles(picture, tileWidth, tileHeight, rows, columns);
        return;
    }
    // Many small tiles: the picture is stretched once, the way one tile is
    // drawn, and the tiled area filled with it.
    QImage tile(static_cast<int>(tileWidth), static_cast<int>(tileHeight),
                QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter tp(&tile);
        tp.setRenderHint(QPainter::SmoothPixmapTransform, false);
        tp.drawImage(QRectF(0, 0, static_cast<double>(tileWidth), static_cast<double>(tileHeight)),
                     picture);
    }
    // The counts are taken as last indices, so columns 2 with tileWidth 10 cover 30 pixels, capped
    // at the page width.
    const int64_t coveredWidth = std::min<int64_t>(image_.width(), (columns + 1) * tileWidth);
    const int64_t coveredHeight = std::min<int64_t>(image_.height(), (rows + 1) * tileHeight);
    if (QPainter* p = painter()) {
        // With the brush origin at 0,0, the first tile starts at the page's top-left corner.
        p->setBrushOrigin(0, 0);
        p->fillRect(QRect(0, 0, static_cast<int>(coveredWidth), static_cast<int>(coveredHeight)),
                    QBrush(tile));
    }
}

} // namespace zel::html
