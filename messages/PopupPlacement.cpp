/*
 * Turns the work area, or the whole screen without one, into twips and subtracts the client size
 * and the frame allowance from its width and height to give the pop-up's top left corner in
 * pixels.
 */
#include "messages/PopupPlacement.h"

#include "platform/twips/ScreenTwips.h"

namespace zel::msg {

using namespace zel::twips;

QPoint cornerPosition(const std::optional<QRect>& workArea, QSize screen, QSize client) {
    double left = 0, top = 0, right = 0, bottom = 0;
    if (workArea) {
        // A rectangle's right and bottom edges lie just past its last pixel.
        right = twipsFromPixelsX(workArea->x() + workArea->width());
        bottom = twipsFromPixelsY(workArea->y() + workArea->height());
        left = twipsFromPixelsX(workArea->x());
        top = twipsFromPixelsY(workArea->y());
    } else {
        right = twipsFromPixelsX(screen.width());
        bottom = twipsFromPixelsY(screen.height());
    }
    const double x = (right - left) - twipsFromPixelsX(client.width()) - kFrameTwipsX;
    const double y = (bottom - top) - twipsFromPixelsY(client.height()) - kFrameTwipsY;
    // The arithmetic stays in twips, as doubles, until this one conversion back to pixels.
    return QPoint(pixelsFromTwipsX(x), pixelsFromTwipsY(y));
}

} // namespace zel::msg
