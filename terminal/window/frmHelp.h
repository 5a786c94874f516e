// A help box: a text or a piece of HTML that the host places over the
// terminal screen at a position and size in character cells. It is a child
// of the terminal window, drawn above the screen and kept whole inside it
// (moved in from an edge its cells cross, clipped only where it is larger
// than the window); the window keeps up to 51 of them and closes them.
//
// The box shows its text in an HTML label (txtHelp). The user drags it
// with the left button (an outline follows the pointer in the terminal
// window, and the box moves on release) and closes it from the menu of the
// right button. Positions are kept in cells, so that a new cell size or
// text-area origin of the window re-places the box at the same cell.
#pragma once

#include "htmllabel/HTMLLabel.h"
#include "shared/Clock.h"

#include <QPointer>
#include <QRect>
#include <QRubberBand>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QMenu;

class frmHelp : public QWidget {
    Q_OBJECT
public:
    // owner: the terminal window; the box and its drag outline are its
    // children. The label's link timer runs on clock.
    frmHelp(zel::Clock& clock, QWidget* owner);
    ~frmHelp() override;

    // The owner's text-area origin (pixels from its client area) and cell.
    void SetBase(int16_t XOffset, int16_t YOffset, float CharWidth, float CharHeight);
    // The box in cells: top row, left column, width and height.
    void SetBoxCord(int16_t iTop, int16_t iLeft, int16_t iWidth, int16_t iHeight);
    int16_t BoxTop() const { return boxTop_; }
    int16_t BoxLeft() const { return boxLeft_; }
    int16_t BoxWidth() const { return boxWidth_; }
    int16_t BoxHeight() const { return boxHeight_; }
    // Writing converts the text (helpText) and shows it; reading gives "".
    std::string HelpInfo() const { return {}; }
    void setHelpInfo(const std::string& text);
    // The label's default font: the face and one point less than the
    // window's font, with no spacing.
    void FontInfo(const std::string& sFontName, int16_t iFontSize);
    // Places the box over its owner, shows it and lays the label out.
    void ShowBox();
    bool shownFlag() const { return shown_; }

    // The label text for a help text: "^" becomes CR LF; a text without a
    // lower-case "<html>" is escaped ("<", ">"), its CR LF pairs become
    // "<br>" and its blanks "&nbsp;", so it shows as written.
    static std::string helpText(std::string text);
    // The box's rectangle in the owner's client area for its cells, no
    // larger than the owner (which clips it). Shown, the box is moved
    // inside the owner where this rectangle crosses an edge.
    QRect placement() const;

    // What the owner hears: the user's Close item, and a finished drag with
    // the box's new cell (BoxTop, BoxLeft already set).
    void setCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }
    void setDroppedHandler(std::function<void()> handler) { onDropped_ = std::move(handler); }

    zel::html::HTMLLabel* txtHelp() const { return txtHelp_; }
    QMenu* rightClickMenu() const { return mnuRightClick_; }
    // The outline drawn while dragging (in the owner); hidden otherwise.
    QRubberBand* dragOutline() const { return outline_; }
    bool dragging() const { return dragging_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceBox();
    void BeginDrag(float x, float y);
    void DragTo(float x, float y);
    void EndDrag(float x, float y);
    QRect outlineAt(float x, float y) const;
    // The rectangle moved (not resized) so that the whole of it lies inside
    // the owner, or from the owner's top-left corner where it is as large.
    QRect insideOwner(QRect place) const;
    void txtHelp_MouseDown(int16_t Button, int16_t Shift, float x, float y);
    void txtHelp_MouseMove(int16_t Button, int16_t Shift, float x, float y);
    void txtHelp_MouseUp(int16_t Button, int16_t Shift, float x, float y);
    void mnuRightClickClose_Click();

    zel::html::HTMLLabel* txtHelp_;
    QMenu* mnuRightClick_;
    QPointer<QRubberBand> outline_; // a sibling: the owner may delete it first
    int16_t xOffset_ = 0;
    int16_t yOffset_ = 0;
    float charWidth_ = 0;
    float charHeight_ = 0;
    int16_t boxTop_ = 0;
    int16_t boxLeft_ = 0;
    int16_t boxWidth_ = 0;
    int16_t boxHeight_ = 0;
    bool shown_ = false;
    bool dragging_ = false;
    float dragX_ = 0; // twips: where the left button went down
    float dragY_ = 0;
    QRect dragStart_; // the box's rectangle then (owner pixels)
    std::function<void()> onClose_;
    std::function<void()> onDropped_;
};
