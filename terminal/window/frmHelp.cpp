#include "terminal/window/frmHelp.h"

#include "htmllabel/PropertyBag.h"
#include "platform/twips/ScreenTwips.h"

#include <QMenu>
#include <QResizeEvent>
#include <QRubberBand>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr zel::html::Colour kToolTipBackground = 0x80000018u; // system colour 24
constexpr double kExtraHeightTwips = 100;
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A pixel position or size the host's cell numbers lead to, as a whole
// number within what a widget can take (halves to even).
int wholePixels(double pixels, int low = -QWIDGETSIZE_MAX) {
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(std::nearbyint(pixels), static_cast<double>(low),
                                       static_cast<double>(QWIDGETSIZE_MAX)));
}

int16_t wholeCell(double cells) {
    if (std::isnan(cells))
        return 0;
    return static_cast<int16_t>(
        std::clamp(std::nearbyint(cells), static_cast<double>(std::numeric_limits<int16_t>::min()),
                   static_cast<double>(std::numeric_limits<int16_t>::max())));
}

} // namespace

frmHelp::frmHelp(zel::Clock& clock, QWidget* owner) : QWidget(owner) {
    // The label as the box stores it: the tool-tip background, scrolling
    // on, links, tooltips and pictures off.
    txtHelp_ = new zel::html::HTMLLabel(clock, this);
    zel::html::PropertyBag bag;
    bag.write("Appearance", 1);
    bag.write("BorderStyle", 1);
    bag.write("BackColor", QVariant::fromValue<qlonglong>(kToolTipBackground));
    bag.write("EnableAnchors", false);
    bag.write("EnableScroll", true);
    bag.write("EnableTooltips", false);
    bag.write("DefaultFontName", QByteArray("Arial"));
    bag.write("DefaultFontSize", 10);
    bag.write("UnderlineLinks", true);
    bag.write("DefaultPadding", 4);
    bag.write("DefaultSpacing", 4);
    txtHelp_->readProperties(bag);
    connect(txtHelp_, &zel::html::HTMLLabel::MouseDown, this, &frmHelp::txtHelp_MouseDown);
    connect(txtHelp_, &zel::html::HTMLLabel::MouseMove, this, &frmHelp::txtHelp_MouseMove);
    connect(txtHelp_, &zel::html::HTMLLabel::MouseUp, this, &frmHelp::txtHelp_MouseUp);

    mnuRightClick_ = new QMenu(QStringLiteral("RightClick"), this);
    QAction* close = mnuRightClick_->addAction(QStringLiteral("Close"));
    connect(close, &QAction::triggered, this, &frmHelp::mnuRightClickClose_Click);

    // The outline is the owner's child, so it is drawn over the screen and
    // over other boxes, clipped to the window like the box.
    outline_ = new QRubberBand(QRubberBand::Rectangle, owner);
    outline_->hide();
    hide();
}

frmHelp::~frmHelp() {
    delete outline_;
}

std::string frmHelp::helpText(std::string text) {
    replaceAll(text, "^", "\r\n");
    if (text.find("<html>") == std::string::npos) {
        replaceAll(text, "<", "&lt;");
        replaceAll(text, ">", "&gt;");
        replaceAll(text, "\r\n", "<br>");
        replaceAll(text, " ", "&nbsp;");
    }
    return text;
}

void frmHelp::SetBase(int16_t XOffset, int16_t YOffset, float CharWidth, float CharHeight) {
    xOffset_ = XOffset;
    yOffset_ = YOffset;
    charWidth_ = CharWidth;
    charHeight_ = CharHeight;
    if (shown_)
        PlaceBox();
}

void frmHelp::SetBoxCord(int16_t iTop, int16_t iLeft, int16_t iWidth, int16_t iHeight) {
    boxTop_ = iTop;
    boxLeft_ = iLeft;
    boxWidth_ = iWidth;
    boxHeight_ = iHeight;
    if (shown_)
        PlaceBox();
}

void frmHelp::setHelpInfo(const std::string& text) {
    txtHelp_->setEnableScroll(true);
    txtHelp_->setDocumentHTML(helpText(text));
}

void frmHelp::FontInfo(const std::string& sFontName, int16_t iFontSize) {
    // A new face or size loads the text again, a refresh each while the box
    // is shown; every resize of the window comes here for every box. Held,
    // they and the refresh below lay the page out once, at the box's place.
    const zel::html::HTMLLabel::RefreshHold hold(*txtHelp_);
    txtHelp_->setDefaultFontName(sFontName);
    txtHelp_->setDefaultFontSize(static_cast<float>(iFontSize) - 1);
    txtHelp_->setDefaultSpacing(0);
    if (shown_) {
        PlaceBox();
        txtHelp_->Refresh(true);
    }
}

void frmHelp::ShowBox() {
    PlaceBox();
    shown_ = true;
    show();
    raise();
    txtHelp_->Refresh(true);
}

QRect frmHelp::placement() const {
    using namespace zel::twips;
    // The box's own origin is the window's client area: the owner's
    // rectangle adds nothing for a child.
    const double left = (boxLeft_ - 1.0) * charWidth_ + xOffset_ - charWidth_ / 2.0;
    const double top = static_cast<double>(boxTop_) * charHeight_ + yOffset_ - charHeight_ / 2.0;
    const double width = (boxWidth_ + 2.0) * charWidth_ + charWidth_;
    const double height = static_cast<double>(boxHeight_) * charHeight_ + charHeight_;
    QRect place(wholePixels(left), wholePixels(top),
                wholePixels(pixelsFromTwipsX(twipsFromPixelsX(width)), 0),
                wholePixels(static_cast<double>(pixelsFromTwipsY(twipsFromPixelsY(height))) +
                                pixelsFromTwipsY(kExtraHeightTwips),
                            0));
    // The owner clips the box, so a box is never larger than its owner:
    // the label's page, which is as large as the label, stays within the
    // window's size whatever cells the host gave.
    if (const QWidget* owner = parentWidget()) {
        place.setWidth(std::min(place.width(), owner->width()));
        place.setHeight(std::min(place.height(), owner->height()));
    }
    return place;
}

QRect frmHelp::insideOwner(QRect place) const {
    const QWidget* owner = parentWidget();
    if (!owner)
        return place;
    place.moveLeft(std::clamp(place.left(), 0, std::max(0, owner->width() - place.width())));
    place.moveTop(std::clamp(place.top(), 0, std::max(0, owner->height() - place.height())));
    return place;
}

void frmHelp::PlaceBox() {
    // Cells across an edge of the window would hide part of the box, and
    // with it the place to grab or close it: it is shown moved inside. The
    // cells stay the host's, so a later re-placement starts from them.
    setGeometry(insideOwner(placement()));
}

void frmHelp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    txtHelp_->setGeometry(0, 0, width(), height()); // the label fills the box
}

QRect frmHelp::outlineAt(float x, float y) const {
    using namespace zel::twips;
    return dragStart_.translated(pixelsFromTwipsX(x - dragX_), pixelsFromTwipsY(y - dragY_));
}

void frmHelp::BeginDrag(float x, float y) {
    dragging_ = true;
    dragX_ = x;
    dragY_ = y;
    dragStart_ = geometry();
}

void frmHelp::DragTo(float x, float y) {
    outline_->setGeometry(outlineAt(x, y));
    outline_->show();
    outline_->raise();
}

void frmHelp::EndDrag(float x, float y) {
    dragging_ = false;
    outline_->hide();
    // Dropped past an edge, the box would be lost from sight: it lands at
    // the nearest place where the whole of it is inside the window.
    const QRect dropped = insideOwner(outlineAt(x, y));
    if (dropped.topLeft() == dragStart_.topLeft())
        return; // a click, or no way further: the box and its cell stay
    move(dropped.topLeft());
    // The cell under the new corner, as the inverse of the placement, so
    // that later re-placements keep the box where it was dropped.
    if (charWidth_ > 0)
        boxLeft_ = wholeCell((dropped.left() - xOffset_ + charWidth_ / 2.0) / charWidth_ + 1);
    if (charHeight_ > 0)
        boxTop_ = wholeCell((dropped.top() - yOffset_ + charHeight_ / 2.0) / charHeight_);
    if (onDropped_)
        onDropped_();
}

void frmHelp::txtHelp_MouseDown(int16_t Button, int16_t, float x, float y) {
    if (Button == kLeftButton)
        BeginDrag(x, y);
}

void frmHelp::txtHelp_MouseMove(int16_t Button, int16_t, float x, float y) {
    if ((Button & kLeftButton) && dragging_)
        DragTo(x, y);
}

void frmHelp::txtHelp_MouseUp(int16_t Button, int16_t, float x, float y) {
    using namespace zel::twips;
    if (Button == kRightButton) {
        // Shown without a nested event loop: the Close item acts later.
        const QPoint at(pixelsFromTwipsX(x), pixelsFromTwipsY(y));
        mnuRightClick_->popup(txtHelp_->viewport()->mapToGlobal(at));
    } else if (Button == kLeftButton && dragging_) {
        EndDrag(x, y);
    }
}

void frmHelp::mnuRightClickClose_Click() {
    if (onClose_) {
        onClose_(); // the owner empties the box's place and deletes it later
        return;
    }
    hide();
    deleteLater();
}
