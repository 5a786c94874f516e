// An off-screen drawing surface: an image of a given size, grown on demand,
// with the font used to measure and draw text on it. The terminal window
// draws its screen here and copies the image to the window.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

class QPainter;

namespace zel::term {

class pcMemDC {
public:
    // True while a surface exists.
    bool IsMemDC() const { return !image_.isNull(); }

    // The size asked for; the surface exists once both are at least 1.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // A value larger than the current one makes a new surface of the new
    // size with the other dimension unchanged; a smaller one is ignored.
    void setWidth(int width);
    void setHeight(int height);

    // The surface (a null image when there is none).
    QImage* hDc() { return image_.isNull() ? nullptr : &image_; }
    const QImage& image() const { return image_; }

    // Copies a rectangle of the surface to (dst) on painter; a width or
    // height below 1 means the surface's own.
    void Draw(QPainter& painter, int xSrc = 0, int ySrc = 0, int widthSrc = 0, int heightSrc = 0,
              int xDst = 0, int yDst = 0) const;

    // Grows the surface to the picture's size and copies it in at (0, 0).
    void CreateFromPicture(const QImage& picture);

    // Replaces the surface by a blank (black) one of the same size.
    void Cls();

    void SetFont(const QFont& font) { font_ = font; }
    const QFont& font() const { return font_; }

    // Width and height of a text in the surface's font, plus 1.
    int TextWidth(const QString& value) const;
    int TextHeight(const QString& value) const;

    // The resolution text is measured and drawn at.
    void setDotsPerMeter(int x, int y);

private:
    void CreateSurface(int width, int height);
    void ReleaseSurface() { image_ = QImage(); }

    QImage image_;
    QFont font_;
    int width_ = 0;
    int height_ = 0;
    int dpmX_ = 3780; // 96 dpi
    int dpmY_ = 3780;
};

} // namespace zel::term
