// An off-screen drawing surface: an image of a given size, grown on demand,
// with the font used to measure and draw text on it. The terminal window
// draws its screen here and copies the image to the window.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

class QPainter;

class pcMemDC {
public:
    // True while a surface exists.
    bool IsMemDC() const { return !m_image.isNull(); }

    // The size asked for; the surface exists once both are at least 1.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // A value larger than the current one makes a new surface of the new
    // size with the other dimension unchanged; a smaller one is ignored.
    void setWidth(int width);
    void setHeight(int height);

    // The surface (a null image when there is none).
    QImage* hDc() { return m_image.isNull() ? nullptr : &m_image; }
    const QImage& image() const { return m_image; }

    // Copies a rectangle of the surface to (dst) on painter; a width or
    // height below 1 means the surface's own.
    void Draw(QPainter& painter, int xSrc = 0, int ySrc = 0, int widthSrc = 0, int heightSrc = 0,
              int xDst = 0, int yDst = 0) const;

    // Grows the surface to the picture's size and copies it in at (0, 0).
    void CreateFromPicture(const QImage& picture);

    // Replaces the surface by a blank (black) one of the same size.
    void Cls();

    void SetFont(const QFont& font) { m_font = font; }
    const QFont& font() const { return m_font; }

    // Width and height of a text in the surface's font, plus 1.
    int TextWidth(const QString& value) const;
    int TextHeight(const QString& value) const;

    // The resolution text is measured and drawn at.
    void setDotsPerMeter(int x, int y);

private:
    void CreateSurface(int width, int height);
    void ReleaseSurface() { m_image = QImage(); }

    QImage m_image;
    QFont m_font;
    int m_width = 0;
    int m_height = 0;
    int m_dpmX = 3780; // 96 dpi
    int m_dpmY = 3780;
};
