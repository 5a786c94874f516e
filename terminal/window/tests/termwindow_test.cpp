#include "FakeScreen.h"
#include "frmTerm.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

QImage grab(frmTerm& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(TermWindow, BlockFillsExactlyTheTextArea) {
    FakeScreen screen;
    frmTerm w;
    w.resize(800, 600);
    for (int r = 0; r < 25; ++r) {
        screen.text(r, 0, std::string(80, '\xDB'));
    }
    w.setScreen(&screen);
    w.TurnOnOffCursor(false);
    w.CursorOff();
    const QImage image = grab(w);
    const FontFit::CellGeometry g = w.cellGeometry();
    const QRect area(g.xOffset, g.yOffset, int(g.cellWidth) * 80, int(g.cellHeight) * 25);
    QRect white;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                white |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_EQ(white, area);
}

} // namespace
