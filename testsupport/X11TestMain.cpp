/*
 * Starts a private X server in main() before any Qt application exists, points Qt at it and runs
 * the tests, and supplies the grab helpers they share. When the server cannot start, its reason is
 * stored and the tests run with no QApplication at all, so each test has to check
 * xServerNotReady() before touching a widget.
 */
#include "testsupport/PrivateXServer.h"
#include "testsupport/X11Test.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace zeltest {

namespace {
std::string gNotReady;
} // namespace

const std::string& xServerNotReady() {
    return gNotReady;
}

QImage asRgb(const QPixmap& pm) {
    return pm.toImage().convertToFormat(QImage::Format_RGB32);
}

QImage onScreen(QWidget* w) {
    const QRect g = w->geometry();
    return asRgb(w->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()));
}

// The loops stop at the image's edge, so only the pixels of part that lie inside count. An empty
// part, or one of a single colour, gives false.
bool painted(const QImage& img, const QRect& part) {
    std::set<QRgb> colours;
    for (int y = part.top(); y <= part.bottom() && y < img.height(); ++y)
        for (int x = part.left(); x <= part.right() && x < img.width(); ++x)
            colours.insert(img.pixel(x, y));
    return colours.size() > 1;
}

} // namespace zeltest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    using WM = zeltest::PrivateXServer::WindowManager;
    WM wm = WM::None;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--wm=openbox") == 0)
            wm = WM::Openbox;
    zeltest::PrivateXServer x(wm);
    if (!x.ready()) {
        zeltest::gNotReady = x.why();
        return RUN_ALL_TESTS();
    }
    // Both variables must be set before the QApplication below is built, because that is when it
    // picks its platform and display.
    qputenv("DISPLAY", QByteArray::fromStdString(x.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
