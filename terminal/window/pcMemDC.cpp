#include "terminal/window/pcMemDC.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
// The largest side a surface may take, far beyond any window.
constexpr int kMaxSide = 16384;
} // namespace

void pcMemDC::setWidth(int width) {
    if (width > m_width) {
        CreateSurface(width, m_height);
    }
}

void pcMemDC::setHeight(int height) {
    if (height > m_height) {
        CreateSurface(m_width, height);
    }
}

void pcMemDC::CreateSurface(int width, int height) {
    ReleaseSurface();
    m_width = std::min(width, kMaxSide);
    m_height = std::min(height, kMaxSide);
    if (m_width < 1 || m_height < 1) {
        return;
    }
    m_image = QImage(m_width, m_height, QImage::Format_RGB32);
    if (m_image.isNull()) { // out of memory: no surface, as if never made
        m_width = m_height = 0;
        return;
    }
    m_image.setDotsPerMeterX(m_dpmX);
    m_image.setDotsPerMeterY(m_dpmY);
    m_image.fill(Qt::black);
}

void pcMemDC::Draw(QPainter& painter, int xSrc, int ySrc, int widthSrc, int heightSrc, int xDst,
                   int yDst) const {
    if (m_image.isNull()) {
        return;
    }
    const int w = widthSrc < 1 ? m_width : widthSrc;
    const int h = heightSrc < 1 ? m_height : heightSrc;
    painter.drawImage(QPoint(xDst, yDst), m_image, QRect(xSrc, ySrc, w, h));
}

void pcMemDC::CreateFromPicture(const QImage& picture) {
    if (picture.isNull()) {
        return;
    }
    setWidth(picture.width());
    setHeight(picture.height());
    if (m_image.isNull()) {
        return;
    }
    QPainter p(&m_image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture);
}

void pcMemDC::Cls() {
    if (!m_image.isNull()) {
        m_image.fill(Qt::black);
    }
}

int pcMemDC::TextWidth(const QString& value) const {
    const QFontMetrics m = m_image.isNull() ? QFontMetrics(m_font) : QFontMetrics(m_font, &m_image);
    return m.horizontalAdvance(value) + 1;
}

int pcMemDC::TextHeight(const QString& value) const {
    const QFontMetrics m = m_image.isNull() ? QFontMetrics(m_font) : QFontMetrics(m_font, &m_image);
    return m.boundingRect(value).height() + 1;
}

void pcMemDC::setDotsPerMeter(int x, int y) {
    m_dpmX = x;
    m_dpmY = y;
    if (!m_image.isNull()) {
        m_image.setDotsPerMeterX(x);
        m_image.setDotsPerMeterY(y);
    }
}
