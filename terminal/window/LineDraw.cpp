#include "terminal/window/LineDraw.h"

#include <QPainter>
#include <algorithm>

namespace zel::LineDraw {

namespace {

// The kind of line an arm of a box character has.
enum Kind : uint8_t { None = 0, Single = 1, Double = 2 };

// The four arms of a box character, from the centre to the cell's edges.
struct Arms {
    uint8_t up, down, left, right;
};

// Arms of bytes 0xB3 to 0xDA, in byte order.
constexpr Arms kBoxArms[] = {
    {Single, Single, None, None},     // B3 vertical
    {Single, Single, Single, None},   // B4
    {Single, Single, Double, None},   // B5
    {Double, Double, Single, None},   // B6
    {None, Double, Single, None},     // B7
    {None, Single, Double, None},     // B8
    {Double, Double, Double, None},   // B9
    {Double, Double, None, None},     // BA
    {None, Double, Double, None},     // BB
    {Double, None, Double, None},     // BC
    {Double, None, Single, None},     // BD
    {Single, None, Double, None},     // BE
    {None, Single, Single, None},     // BF
    {Single, None, None, Single},     // C0
    {Single, None, Single, Single},   // C1
    {None, Single, Single, Single},   // C2
    {Single, Single, None, Single},   // C3
    {None, None, Single, Single},     // C4 horizontal
    {Single, Single, Single, Single}, // C5
    {Single, Single, None, Double},   // C6
    {Double, Double, None, Single},   // C7
    {Double, None, None, Double},     // C8
    {None, Double, None, Double},     // C9
    {Double, None, Double, Double},   // CA
    {None, Double, Double, Double},   // CB
    {Double, Double, None, Double},   // CC
    {None, None, Double, Double},     // CD
    {Double, Double, Double, Double}, // CE
    {Single, None, Double, Double},   // CF
    {Double, None, Single, Single},   // D0
    {None, Single, Double, Double},   // D1
    {None, Double, Single, Single},   // D2
    {Double, None, None, Single},     // D3
    {Single, None, None, Double},     // D4
    {None, Single, None, Double},     // D5
    {None, Double, None, Single},     // D6
    {Double, Double, Single, Single}, // D7
    {Single, Single, Double, Double}, // D8
    {Single, None, Single, None},     // D9
    {None, Single, None, Single},     // DA
};

// Strokes of one axis, worked out in that axis's own coordinates: "along"
// runs with the arms, "across" at right angles to them. The arms on this
// axis are negArm (left or up) and posArm (right or down); the arms at right
// angles are negPerp (up or left) and posPerp (down or right).
struct AxisPlan {
    int a0, a1, ca; // along: the cell's extent and its centre
    int b0, b1, cb; // across: the same
    int t, d;       // stroke thickness and offset of a double stroke from the centre
    uint8_t negArm, posArm, negPerp, posPerp;
};

// A stroke of thickness t centred (as far as whole pixels allow) on pos.
int strokeStart(int pos, int t) {
    return pos - t / 2;
}

// Where an arm starts (for the positive arm) next to the centre, for a line
// of the arm lying on the across side "side" (-1, 0 for a single line, +1).
int posArmStart(const AxisPlan& p, uint8_t kind, int side) {
    const uint8_t maxPerp = std::max(p.negPerp, p.posPerp);
    const int nearStroke = strokeStart(p.ca + p.d, p.t);
    const int farStroke = strokeStart(p.ca - p.d, p.t);
    const int centre = strokeStart(p.ca, p.t);
    if (kind == Single) {
        if (p.negArm != None) { // a line straight through covers the crossing
            return maxPerp == Double ? farStroke : centre;
        }
        if (maxPerp == Double) {
            const bool through = p.negPerp != None && p.posPerp != None;
            return through ? nearStroke : farStroke;
        }
        return centre;
    }
    const uint8_t sidePerp = side < 0 ? p.negPerp : p.posPerp;
    const uint8_t otherPerp = side < 0 ? p.posPerp : p.negPerp;
    if (sidePerp == Double) {
        return nearStroke;
    }
    if (otherPerp == Double) {
        return farStroke;
    }
    return centre;
}

// The mirror of posArmStart: where the negative arm ends, one past its last pixel.
int negArmEnd(const AxisPlan& p, uint8_t kind, int side) {
    AxisPlan m = p;
    std::swap(m.negArm, m.posArm);
    // Mirror the along axis around the centre: a start s of the mirrored arm
    // becomes an end of 2*ca - s + (t - 1) - (t - 1) adjusted for the stroke.
    const int start = posArmStart(m, kind, side);
    const int offset = start - strokeStart(p.ca, p.t); // relative to the centre stroke
    return strokeStart(p.ca, p.t) - offset + p.t;
}

void fillAlong(QPainter& painter, bool vertical, int a0, int a1, int b0, int b1,
               const QColor& ink) {
    if (a1 <= a0 || b1 <= b0) {
        return;
    }
    if (vertical) {
        painter.fillRect(QRect(b0, a0, b1 - b0, a1 - a0), ink);
    } else {
        painter.fillRect(QRect(a0, b0, a1 - a0, b1 - b0), ink);
    }
}

void drawArm(QPainter& painter, const AxisPlan& p, bool vertical, bool positive, uint8_t kind,
             const QColor& ink) {
    if (kind == None) {
        return;
    }
    const int sides[2] = {-1, 1};
    const int count = kind == Double ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const int side = kind == Double ? sides[i] : 0;
        const int across = strokeStart(p.cb + side * p.d, p.t);
        if (positive) {
            fillAlong(painter, vertical, posArmStart(p, kind, side), p.a1, across, across + p.t,
                      ink);
        } else {
            fillAlong(painter, vertical, p.a0, negArmEnd(p, kind, side), across, across + p.t, ink);
        }
    }
}

void drawBox(QPainter& painter, const QRect& cell, const Arms& arms, const QColor& ink) {
    const int t = strokeWidth(cell);
    const int d = t; // one stroke's gap between the two lines of a double line
    const int x0 = cell.left(), x1 = cell.left() + cell.width();
    const int y0 = cell.top(), y1 = cell.top() + cell.height();
    const int cx = x0 + cell.width() / 2, cy = y0 + cell.height() / 2;
    const AxisPlan horizontal{x0, x1, cx,        y0,         y1,      cy,
                              t,  d,  arms.left, arms.right, arms.up, arms.down};
    const AxisPlan vertical{y0, y1, cy,      x0,        x1,        cx,
                            t,  d,  arms.up, arms.down, arms.left, arms.right};
    drawArm(painter, horizontal, false, false, arms.left, ink);
    drawArm(painter, horizontal, false, true, arms.right, ink);
    drawArm(painter, vertical, true, false, arms.up, ink);
    drawArm(painter, vertical, true, true, arms.down, ink);
}

QColor mix(const QColor& back, const QColor& ink, double share) {
    auto channel = [share](int b, int i) { return static_cast<int>(b + (i - b) * share + 0.5); };
    return QColor(channel(back.red(), ink.red()), channel(back.green(), ink.green()),
                  channel(back.blue(), ink.blue()));
}

} // namespace

bool isGeometric(uint8_t byte) {
    return byte >= 0xB0 && byte <= 0xDF;
}

int strokeWidth(const QRect& cell) {
    return std::max(1, std::min(cell.width(), cell.height()) / 8);
}

void drawCell(QPainter& painter, const QRect& cell, uint8_t byte, const QColor& ink,
              const QColor& back) {
    const int w = cell.width(), h = cell.height();
    switch (byte) {
    case 0xB0:
        painter.fillRect(cell, mix(back, ink, 0.25));
        return;
    case 0xB1:
        painter.fillRect(cell, mix(back, ink, 0.5));
        return;
    case 0xB2:
        painter.fillRect(cell, mix(back, ink, 0.75));
        return;
    case 0xDB:
        painter.fillRect(cell, ink);
        return;
    case 0xDC:
        painter.fillRect(QRect(cell.left(), cell.top() + h / 2, w, h - h / 2), ink);
        return;
    case 0xDD:
        painter.fillRect(QRect(cell.left(), cell.top(), w / 2, h), ink);
        return;
    case 0xDE:
        painter.fillRect(QRect(cell.left() + w / 2, cell.top(), w - w / 2, h), ink);
        return;
    case 0xDF:
        painter.fillRect(QRect(cell.left(), cell.top(), w, h / 2), ink);
        return;
    default:
        break;
    }
    if (byte >= 0xB3 && byte <= 0xDA) {
        drawBox(painter, cell, kBoxArms[byte - 0xB3], ink);
    }
}

} // namespace zel::LineDraw
