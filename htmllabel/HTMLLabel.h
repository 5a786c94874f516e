// HTMLLabel: the control that shows a document written in a subset of HTML.
// The host sets the text (DocumentHTML); the control reads it into element
// records, lays the page out on an off-screen picture and shows the visible
// part of it in its viewport.
//
// Properties keep the names and effects of the control's interface: the
// setters that re-apply the document (DefaultFontName, DefaultFontSize,
// BackColor with a document loaded, and DocumentHTML itself) hand a failure
// back as a LabelStatus, as does DocumentTitle; nothing throws out of the
// control. DefaultFontName and DefaultFontSize set to the value they have
// change nothing: the document, read with it already, is not loaded again. A LoadImage handler runs
// in the middle of a layout pass: the document cannot be replaced from it (the setter refuses with
// error 10), since the pass is walking its records. Settings are stored with the hosting window
// through a PropertyBag. Events are Qt signals; LoadImage is a handler the host sets, since the
// host answers it with a picture.
//
// Texts (face names, the document, titles, link targets) are Windows-1252
// bytes; colours are 0x00BBGGRR values or system colours.
//
// The child controls: the viewport (picViewPort), which shows the page at
// the scroll position and takes the keyboard; the vertical and horizontal
// scroll bars (vscScroll, hscScroll), 17 pixels thick; and the square
// between them (shpCorner). They sit in the area inside the control's frame
// and are arranged from the control's outer size whenever it changes (with
// an allowance for the frame, in twips). The page is laid out only by
// Refresh: scrolling, keys and repaints copy from the finished page.
//
// Mouse input over the viewport is reported to the host as MouseDown,
// MouseMove and MouseUp in twips. With links on (EnableAnchors) a link
// under the pointer shows the hand and its tooltip; a release on a link
// either jumps to a named element ("#name", while scrolling is on) or is
// performed on the clock's next tick 100 ms later: a method-call link
// ("KX:...") calls the handler the hosting window registered
// (setHostMethods), any other link raises HyperlinkClick.
//
// The control is always in run mode: there is no designer here.
#pragma once

#include "htmllabel/DrawSurface.h"
#include "htmllabel/HTMLElement.h"
#include "htmllabel/LabelFields.h"
#include "htmllabel/MethodCall.h"
#include "htmllabel/PageDrawing.h"
#include "htmllabel/PageLayout.h"
#include "htmllabel/PropertyBag.h"
#include "htmllabel/ViewPort.h"
#include "shared/Clock.h"

#include <QCursor>
#include <QFrame>

class QScrollBar;

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel::html {

// What a member that can fail hands back in place of raising the error.
struct LabelStatus {
    int number = 0; // the run-time error number; 0 when the call worked
    std::string description;
    bool ok() const { return number == 0; }
};

class HTMLLabel : public QFrame, private ViewportHost {
    Q_OBJECT

public:
    // The link timer runs on the library's real clock unless a clock is
    // given (tests pass a manual one).
    explicit HTMLLabel(QWidget* parent = nullptr);
    explicit HTMLLabel(zel::Clock& clock, QWidget* parent = nullptr);
    // With the caller's drawing surface as the page (layout tests use a
    // recording surface).
    explicit HTMLLabel(std::unique_ptr<DrawSurface> page, QWidget* parent = nullptr);
    HTMLLabel(std::unique_ptr<DrawSurface> page, zel::Clock& clock, QWidget* parent = nullptr);
    ~HTMLLabel() override;

    // ---- properties, in the order of the control's interface ----
    std::string Version() const; // always "0.3.0"
    const std::string& DefaultFontName() const { return fields_.mstrDefaultFontName; }
    LabelStatus setDefaultFontName(std::string_view strNewVal) noexcept;
    float DefaultFontSize() const { return fields_.msngDefaultFontSize; }
    LabelStatus setDefaultFontSize(float sglNewVal) noexcept;
    Colour BackColor() const { return fields_.mlngBackColor; }
    LabelStatus setBackColor(Colour lngNewVal) noexcept;
    // 0 flat, 1 three-dimensional; any other value is refused (380).
    int16_t Appearance() const { return appearance_; }
    LabelStatus setAppearance(int16_t lngNewVal) noexcept;
    // 0 none, 1 single line; any other value is refused (380).
    int16_t BorderStyle() const { return borderStyle_; }
    LabelStatus setBorderStyle(int16_t lngNewVal) noexcept;
    bool EnableTooltips() const { return fields_.mblnEnableTooltips; }
    void setEnableTooltips(bool blnNewVal) noexcept;
    const std::string& DocumentHTML() const { return fields_.document.mstrDocumentHTML; }
    LabelStatus setDocumentHTML(std::string_view strNewVal) noexcept;
    bool EnableScroll() const { return fields_.mblnEnableScroll; }
    void setEnableScroll(bool blnNewVal) noexcept;
    bool EnableAnchors() const { return fields_.mblnEnableAnchors; }
    void setEnableAnchors(bool blnNewVal) noexcept;
    // The document's TITLE text, decoded; "Unknown" without a TITLE or a
    // document, and empty for a TITLE with no text.
    std::string DocumentTitle(LabelStatus* status = nullptr) const noexcept;
    bool UnderlineLinks() const { return fields_.mblnUnderlineLinks; }
    void setUnderlineLinks(bool blnNewVal) noexcept;
    int16_t DefaultPadding() const { return fields_.mintDefaultPadding; }
    void setDefaultPadding(int16_t intNewVal) noexcept;
    int16_t DefaultSpacing() const { return fields_.mintDefaultSpacing; }
    void setDefaultSpacing(int16_t intNewVal) noexcept;

    // Rebuilds the page, with the wait pointer on the viewport throughout:
    // arranges the child controls, lays the document out in a measuring
    // pass, sizes the page from it (within the page bound and the budget of
    // all pages), paints it in a painting pass, sets the scroll bars up for
    // the page (the view back at the top-left corner) and repaints the
    // viewport. Loading calls it while the control is visible. Asked again
    // from inside a pass (by a LoadImage handler), it does nothing: the
    // refresh under way goes on.
    virtual void Refresh(bool blnUnused = true);

    // While a hold lasts, a refresh (asked for by the host, or by loading
    // while the control is visible) is only noted; when the last hold ends,
    // the page is rebuilt once if one was asked for. A host that sets
    // several properties that each load the document again, places the
    // control and refreshes it, so lays the page out once.
    class RefreshHold {
    public:
        explicit RefreshHold(HTMLLabel& label) : label_(label) { ++label_.refreshHolds_; }
        ~RefreshHold();
        RefreshHold(const RefreshHold&) = delete;
        RefreshHold& operator=(const RefreshHold&) = delete;

    private:
        HTMLLabel& label_;
    };

    // The parser's public routines.
    std::string mstrTagID(std::string_view strTag) const;
    int16_t mintExtractTagAttributes(std::string_view strTag) noexcept;
    void mBuildHierarchy() noexcept;

    // The host's answer to LoadImage (the layout and the background ask).
    void setLoadImage(LoadImageHandler handler);
    // The hosting window's methods that method-call links may reach: the
    // handler gets the name and one to eight arguments, or none, and looks
    // the name up in the window's own table (HostMethodTable). Without a
    // handler such links do nothing.
    void setHostMethods(HostMethodHandler handler);

    // ---- stored settings ----
    // Applies the eleven stored settings; a missing or unreadable one takes
    // its stored default. Neither parses nor lays anything out.
    void readProperties(const PropertyBag& bag) noexcept;
    // Stores all eleven settings with their current values.
    void writeProperties(PropertyBag& bag) const noexcept;

    // ---- what the layout, the viewport and tests work with ----
    const LabelFields& fields() const { return fields_; }
    DrawSurface& page() { return *page_; }
    PageDrawing& drawing() { return drawing_; }
    PageLayout& layout() { return layout_; }
    // What ended the last refresh early (out of memory), if anything.
    const LabelStatus& refreshStatus() const { return refreshStatus_; }
    ViewPort* viewport() const { return picViewPort_; }
    QScrollBar* vscScroll() const { return vscScroll_; }
    QScrollBar* hscScroll() const { return hscScroll_; }
    QWidget* shpCorner() const { return shpCorner_; }
    // The pointer the viewport shows over a link.
    const QCursor& linkPointer() const { return linkPointer_; }

signals:
    void HyperlinkClick(const std::string& Href);
    void MouseDown(int16_t Button, int16_t Shift, float x, float y);
    void MouseMove(int16_t Button, int16_t Shift, float x, float y);
    void MouseUp(int16_t Button, int16_t Shift, float x, float y);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFrame();
    void placeClient();
    void applyControlColour(Colour colour);
    // The page in the colour, cleared, and the viewport repainted.
    void setPageColour(Colour colour);
    bool extenderVisible() const;
    // Loads the document again after a new default face or size.
    LabelStatus loadWithNewDefaults() noexcept;
    // Arranges the child controls for the control's outer size; nothing
    // while the hosting window is minimised or the control is 360 twips
    // high or less. True when it arranged them.
    bool UserControl_Resize();
    // How long the horizontal bar is: it ends where the vertical bar begins
    // while that is shown.
    int hscLength() const;
    void layOutPage();
    void setUpScrollBars();
    // After the bars were set up for the page: arranges the child controls
    // again where the bars shown differ from those they were arranged for.
    void fitToTheBarsShown(bool hscWasHidden);
    void vscScroll_Change();
    void hscScroll_Change();
    void picViewPort_Paint(QPainter& painter) noexcept override;
    bool picViewPort_KeyDown(int KeyCode, int Shift) noexcept override;
    void picViewPort_MouseDown(int16_t Button, int16_t Shift, float x, float y) noexcept override;
    void picViewPort_MouseMove(int16_t Button, int16_t Shift, float x, float y) noexcept override;
    void picViewPort_MouseUp(int16_t Button, int16_t Shift, float x, float y) noexcept override;
    void tmrHyperlinkClick_Timer() noexcept;
    // The first link (of those with a target, for hovering) whose box holds
    // the viewport position: strictly inside for hovering, edges included
    // for releasing. -1 when there is none.
    int16_t linkUnderPointer(float x, float y) const;
    int16_t linkReleasedOn(float x, float y) const;
    void jumpToName(std::string_view name);
    void mCallHostMethod(const std::string& name, const std::vector<std::string>& args);

    LabelFields fields_;
    std::unique_ptr<DrawSurface> page_; // picHTML
    LoadImageHandler loadImage_;
    PageDrawing drawing_;
    PageLayout layout_;
    // True while a refresh lays the page out: the document must not be
    // replaced under the walk, nor a second refresh begin.
    bool layingOut_ = false;
    // A new default face or size that the loaded document was not read
    // with (loading it again was refused or failed).
    bool defaultsUnapplied_ = false;
    // Holds under way, and whether a refresh was asked for during them.
    int refreshHolds_ = 0;
    bool refreshDue_ = false;
    LabelStatus refreshStatus_;
    // The area inside the frame: it clips the child controls, which are
    // arranged from the outer size.
    QWidget* client_;
    ViewPort* picViewPort_;
    QScrollBar* vscScroll_;
    QScrollBar* hscScroll_;
    QWidget* shpCorner_;
    QCursor linkPointer_;
    std::unique_ptr<zel::Timer> tmrHyperlinkClick_; // 100 ms, once per release
    HostMethodHandler hostMethods_;
    int16_t appearance_ = 1;
    int16_t borderStyle_ = 0;
};

} // namespace zel::html
