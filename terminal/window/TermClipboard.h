// The terminal window's selection and clipboard: the rectangle of cells the
// user drags with the left button (shown reversed), its copy to the
// clipboard as Windows-1252 text, and pasting the clipboard to the host,
// each as the host allows it ("PASTEOK", "CUTOK").
#pragma once

#include "terminal/window/ScreenDrawing.h"

#include <QPoint>
#include <string>

namespace zel::term {

class frmTerm;

class TermClipboard {
public:
    explicit TermClipboard(frmTerm& window) : window_(window) {}

    const TermSelection& selection() const { return selection_; }
    void setSelection(const TermSelection& selection) { selection_ = selection; }
    // Takes the selection off the screen without drawing (the caller draws).
    void hide() { selection_.shown = false; }
    // Takes a shown selection off the screen and draws the screen again.
    void drop();

    bool pasteOk() const { return pasteOk_; }
    void setPasteOk(bool on) { pasteOk_ = on; }
    bool cutOk() const { return cutOk_; }
    void setCutOk(bool on) { cutOk_ = on; }
    // Whether the right-click menu's Copy may copy now.
    bool canCopy() const { return cutOk_ && selection_.shown; }

    // The left button went down on a cell (1-based column, row): a new
    // selection starts there.
    void press(QPoint cell);
    // The left button moved to a cell: the rectangle follows it.
    void drag(QPoint cell);

    // The text of a rectangle of cells (1-based, either corner first): each
    // row without trailing blanks, rows joined by CR LF. An empty cell
    // becomes a space, also in the buffer.
    std::string text(int x1, int y1, int x2, int y2);
    // The selection is copied to the clipboard and dropped from the screen.
    void copy();
    // The right-click menu's paste: the clipboard text goes to the host
    // whether the terminal is open or not; without text it beeps.
    void pasteFromMenu();
    // The copy and paste keys: a shown selection is copied, clipboard text
    // is sent, each where the host allows it; otherwise the key's own bytes
    // go to an open terminal.
    void copyKey(bool open, const std::string& keyBytes);
    void pasteKey(bool open, const std::string& keyBytes);

private:
    frmTerm& window_;
    TermSelection selection_;
    bool pasteOk_ = true;
    bool cutOk_ = true;
};

} // namespace zel::term
