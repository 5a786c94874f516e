// Twips and screen pixels.
//
// A twip is 1/1440 inch. Window geometry here is in Qt's device-independent
// pixels, 96 to the inch whatever the monitor's own density, so a screen
// pixel is 15 twips across and 15 down. Sizes and positions that the
// windows, the HTML label and the previews keep or report in twips go
// through these functions, and nowhere else.
//
// Twips often come from the host (positions of help boxes, pop-ups): any
// value converts, a NaN to 0 and a value past the int range to its end.
#pragma once

namespace zel::twips {

constexpr int kTwipsPerInch = 1440;
constexpr int kScreenDpi = 96;

// Twips per screen pixel across (X) and down (Y): 15 each.
constexpr double twipsPerPixelX() {
    return static_cast<double>(kTwipsPerInch) / kScreenDpi;
}
constexpr double twipsPerPixelY() {
    return static_cast<double>(kTwipsPerInch) / kScreenDpi;
}

// Twips as whole screen pixels, rounded to the nearest (halves to the even
// neighbour).
int pixelsFromTwipsX(double twips);
int pixelsFromTwipsY(double twips);

// Screen pixels as twips.
double twipsFromPixelsX(double pixels);
double twipsFromPixelsY(double pixels);

} // namespace zel::twips
