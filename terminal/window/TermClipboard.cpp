/*
 * Keeps the mouse selection and moves text between the screen and the clipboard. press starts a
 * one-cell rectangle, and drag repaints the old rectangle unselected and the new one selected.
 * copy hides the selection and puts the text of its cells on the clipboard, converted from
 * Windows-1252 to UTF-8. Pasting sends the clipboard through TermKeyboard::pasteBytes when
 * pasteOk_ allows it; otherwise the menu beeps and the key sends its own bytes.
 */
#include "terminal/window/TermClipboard.h"

#include "shared/Codepages.h"
#include "terminal/window/TermKeyboard.h"
#include "terminal/window/frmTerm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

namespace zel::term {

void TermClipboard::drop() {
    if (selection_.shown) {
        selection_.shown = false;
        window_.repaintWhole();
    }
}

void TermClipboard::press(QPoint cell) {
    drop();
    selection_.x1 = selection_.x2 = cell.x();
    selection_.y1 = selection_.y2 = cell.y();
}

void TermClipboard::drag(QPoint cell) {
    TermSelection& s = selection_;
    // Only a rectangle wider or taller than one cell was drawn selected, so only that one needs
    // undrawing.
    if (s.x2 != s.x1 || s.y2 != s.y1) {
        window_.RepaintRegion(false, s.x1, s.y1, s.x2, s.y2);
    }
    s.x2 = cell.x();
    s.y2 = cell.y();
    if (s.x2 == s.x1 && s.y2 == s.y1) {
        return;
    }
    s.shown = true;
    window_.RepaintRegion(true, s.x1, s.y1, s.x2, s.y2);
}

std::string TermClipboard::text(int x1, int y1, int x2, int y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    // Corners are clamped to the screen; if x1 still exceeds x2, each row comes out empty and only
    // the CR LF separators remain.
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, window_.screenColumns());
    y2 = std::min(y2, window_.screenRows());
    ScreenSource& screen = window_.shownScreen();
    std::string text;
    for (int y = y1; y <= y2; ++y) {
        if (x1 <= x2) {
            screen.spaceEmptyCells(y - 1, x1 - 1, y - 1, x2 - 1);
        }
        std::string row;
        for (int x = x1; x <= x2; ++x) {
            const uint8_t ch = screen.cellAt(y - 1, x - 1).ch;
            row += static_cast<char>(ch == 0 ? ' ' : ch);
        }
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased: "ab  " becomes "ab" and "   " becomes "".
        row.erase(row.find_last_not_of(' ') + 1);
        if (y > y1) {
            text += "\r\n";
        }
        text += row;
    }
    return text;
}

void TermClipboard::copy() {
    // The corners stay in selection_ after it is hidden, so text() still reads the same rectangle.
    selection_.shown = false;
    window_.repaintWhole();
    const std::string copied = text(selection_.x1, selection_.y1, selection_.x2, selection_.y2);
    QClipboard* clip = QGuiApplication::clipboard();
    clip->clear();
    clip->setText(QString::fromStdString(Codepages::cp1252ToUtf8(copied)));
}

void TermClipboard::pasteFromMenu() {
    const QString clipText = QGuiApplication::clipboard()->text();
    if (pasteOk_ && !clipText.isEmpty()) {
        window_.sendToHost(TermKeyboard::pasteBytes(clipText));
    } else {
        // An empty clipboard or a host that forbids pasting gives a short 100 Hz, 100 ms beep
        // instead of sending anything.
        window_.bell().beep(100, 100);
    }
}

void TermClipboard::copyKey(bool open, const std::string& keyBytes) {
    if (selection_.shown && cutOk_) {
        copy();
    } else if (open) {
        window_.sendToHost(keyBytes);
    }
}

void TermClipboard::pasteKey(bool open, const std::string& keyBytes) {
    const QString clipText = QGuiApplication::clipboard()->text();
    if (!open) {
        return;
    }
    if (pasteOk_ && !clipText.isEmpty()) {
        window_.sendToHost(TermKeyboard::pasteBytes(clipText));
    } else {
        window_.sendToHost(keyBytes);
    }
}

} // namespace zel::term
