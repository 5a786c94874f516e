// Where a message pop-up goes: near the lower right corner of the desktop's
// work area, computed in twips as the pop-ups have always done it, so that
// a window frame and caption of the usual size fit below and beside it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace zel::msg {

// Twips left for the window frame beside the client area, and for the frame
// and caption below it.
constexpr double kFrameTwipsX = 100;
constexpr double kFrameTwipsY = 405;

// The window's top left corner in pixels, for a client area of `client`
// pixels. The offsets are taken from the work area's width and height, not
// from its right and bottom edges: with a panel at the top or left of the
// screen the pop-up sits that much higher or further left. Without a work
// area, the whole screen stands for it.
QPoint cornerPosition(const std::optional<QRect>& workArea, QSize screen, QSize client);

} // namespace zel::msg
