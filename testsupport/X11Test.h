// What the test programs that check windows on a real X server share: their
// main() (X11TestMain.cpp) starts a private X server, with openbox when
// "--wm=openbox" is given, and points Qt at it; the tests skip with the
// reason when none could be started. And the grabs they compare.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <string>

class QWidget;

namespace zeltest {

// Why the private X server could not be used; empty when it runs.
const std::string& xServerNotReady();

QImage asRgb(const QPixmap& pm);

// How long a window shown may take to stand painted on the X server's
// screen. The waits end as soon as it does; the bound is for a busy machine,
// where the server and the window manager wait their turn for seconds (two
// test runs side by side kept a window unmapped past 5 s).
constexpr int kOnScreenMs = 30000;

// The X server's own pixels where the widget's window stands.
QImage onScreen(QWidget* w);

// Painted: more than one colour inside the part of the image.
bool painted(const QImage& img, const QRect& part);

} // namespace zeltest
