// Whether a window's texts fit their widgets: for each visible label and
// button under a widget, the size its text asks for (a word-wrapped label's
// height at its width) against the size it has. Names the widgets that cut
// their text. Also whether a window is wide enough for its title.
#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

namespace zeltest {

inline std::string describeMisfit(const QWidget* w, QSize needed) {
    return w->objectName().toStdString() + " needs " + std::to_string(needed.width()) + "x" +
           std::to_string(needed.height()) + ", has " + std::to_string(w->width()) + "x" +
           std::to_string(w->height());
}

// The visible labels and buttons under top whose text does not fit.
inline std::vector<std::string> textThatDoesNotFit(const QWidget* top) {
    std::vector<std::string> misfits;
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top))
            continue;
        QSize needed;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            needed = label->wordWrap()
                         ? QSize(label->width(), label->heightForWidth(label->width()))
                         : label->sizeHint();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            needed = button->sizeHint();
        } else {
            continue;
        }
        if (needed.width() > w->width() || needed.height() > w->height())
            misfits.push_back(describeMisfit(w, needed));
    }
    return misfits;
}

// What a window's title needs and has, when the window is too narrow for
// it; empty when it fits. The window manager draws the title bar: the title
// is taken in the window's font made bold, beside the window's icon and
// three buttons, each a square of the bar's height (a line and a half).
inline std::string titleThatDoesNotFit(const QWidget* window) {
    QFont bold = window->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int square = fm.height() * 3 / 2;
    const int needed = fm.horizontalAdvance(window->windowTitle()) + 4 * square;
    if (needed <= window->width())
        return {};
    return "the title \"" + window->windowTitle().toStdString() + "\" needs " +
           std::to_string(needed) + " pixels, the window has " + std::to_string(window->width());
}

} // namespace zeltest
