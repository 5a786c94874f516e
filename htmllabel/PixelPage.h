// The label's page as pixels: a QImage at 96 dpi drawn without
// antialiasing, so that every pixel the layout's rules name is exactly the
// colour drawn there. Fonts are set by pixel size and drawn in the family
// the face resolver gives their face name; text is Windows-1252.
#pragma once

#include "htmllabel/DrawSurface.h"

#include <QFont>
#include <QImage>

#include <memory>

class QPainter;

namespace zel::html {

class PixelPage final : public DrawSurface {
public:
    PixelPage(int width, int height);
    ~PixelPage() override;

    // The page as drawn so far (what a viewport copies from).
    const QImage& image() const;
    const QImage* pixels() const override { return &image(); }
    // The font text is drawn and measured with now.
    const QFont& font();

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
    void deviceTiles(const QImage& picture, int64_t tileWidth, int64_t tileHeight, int rows,
                     int columns) override;
    void fontChanged() override;

private:
    // The painter stays open between drawing steps; reading the image ends it.
    QPainter* painter();
    void endPainting() const;
    QImage newImage(int width, int height) const;

    mutable QImage image_;
    mutable std::unique_ptr<QPainter> painter_;
    QFont font_;
    bool fontStale_ = true;
};

} // namespace zel::html
