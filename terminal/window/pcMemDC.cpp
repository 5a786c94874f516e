/*
 * Holds an off-screen RGB32 image whose size only grows: setWidth and setHeight both go through
 * CreateSurface, which drops the old image, caps the size and makes a black one at the stored
 * resolution. Draw copies all or part of the image to a painter. CreateFromPicture grows the image
 * and pastes a picture into it. The text measures use the image's resolution when an image exists.
 */
#include "terminal/window/pcMemDC.h"

#include <QFontMetrics>
#include <QPainter>

namespace zel::term {

namespace {
// The largest side a surface may take, far beyond any window.
constexpr int kMaxSide = 16384;
} // namespace

void pcMemDC::setWidth(int width) {
    if (width > width_) {
        CreateSurface(width, height_);
    }
}

void pcMemDC::setHeight(int height) {
    if (height > height_) {
        CreateSurface(width_, height);
    }
}

void pcMemDC::CreateSurface(int width, int height) {
    ReleaseSurface();
    // Each side is capped at kMaxSide, so setWidth(20000) gives 16384; a size below 1 is kept, but
    // no image is made.
    width_ = std::min(width, kMaxSide);
    height_ = std::min(height, kMaxSide);
    if (width_ < 1 || height_ < 1) {
        return;
    }
    image_ = QImage(width_, height_, QImage::Format_RGB32);
    if (image_.isNull()) { // out of memory: no surface, as if never made
        // Zero sizes let a later setWidth or setHeight with any positive value try again.
        width_ = height_ = 0;
        return;
    }
    image_.setDotsPerMeterX(dpmX_);
    image_.setDotsPerMeterY(dpmY_);
    // A new QImage's pixels are uninitialised, so the surface starts black.
    image_.fill(Qt::black);
}

void pcMemDC::Draw(QPainter& painter, int xSrc, int ySrc, int widthSrc, int heightSrc, int xDst,
                   int yDst) const {
    if (image_.isNull()) {
        return;
    }
    const int w = widthSrc < 1 ? width_ : widthSrc;
    const int h = heightSrc < 1 ? height_ : heightSrc;
    painter.drawImage(QPoint(xDst, yDst), image_, QRect(xSrc, ySrc, w, h));
}

void pcMemDC::CreateFromPicture(const QImage& picture) {
    if (picture.isNull()) {
        return;
    }
    setWidth(picture.width());
    setHeight(picture.height());
    if (image_.isNull()) {
        return;
    }
    QPainter p(&image_);
    // Source mode copies the picture's pixels as they are instead of blending them over the old
    // ones.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture);
}

void pcMemDC::Cls() {
    if (!image_.isNull()) {
        image_.fill(Qt::black);
    }
}

int pcMemDC::TextWidth(const QString& value) const {
    const QFontMetrics m = image_.isNull() ? QFontMetrics(font_) : QFontMetrics(font_, &image_);
    return m.horizontalAdvance(value) + 1;
}

int pcMemDC::TextHeight(const QString& value) const {
    const QFontMetrics m = image_.isNull() ? QFontMetrics(font_) : QFontMetrics(font_, &image_);
    return m.boundingRect(value).height() + 1;
}

void pcMemDC::setDotsPerMeter(int x, int y) {
    dpmX_ = x;
    dpmY_ = y;
    if (!image_.isNull()) {
        image_.setDotsPerMeterX(x);
        image_.setDotsPerMeterY(y);
    }
}

} // namespace zel::term
