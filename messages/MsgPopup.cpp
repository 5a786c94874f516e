#include "messages/MsgPopup.h"

#include "messages/PopupPlacement.h"
#include "platform/twips/ScreenTwips.h"
#include "shared/Codepages.h"

#include <QCloseEvent>

namespace zel::msg {

std::vector<std::string> splitRecord(const std::string& record) {
    std::vector<std::string> fields;
    if (record.empty())
        return fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = record.find('|', start);
        fields.push_back(record.substr(start, bar - start));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

QString hostText(const std::string& bytes) {
    return QString::fromStdString(Codepages::cp1252ToUtf8(bytes));
}

MsgPopup::MsgPopup(const MsgServices& services, const QString& caption, QSize clientTwips,
                   const char* source)
    : QWidget(nullptr, Qt::Tool), source_(source), services_(services) {
    setWindowTitle(caption);
    // Shown without becoming the active window: the keyboard stays with the
    // terminal.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(twips::pixelsFromTwipsX(clientTwips.width()),
           twips::pixelsFromTwipsY(clientTwips.height()));
    tmrBeep_ = services_.clock->createTimer(kBeepIntervalMs, true, [] {});
    // Loading makes it topmost and places it, without showing it.
    SetTopmost(true);
    PlaceInCorner();
}

MsgPopup::~MsgPopup() = default;

void MsgPopup::SetTopmost(bool on) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing a window's flags hides it; a shown pop-up is shown again.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown)
        show();
}

void MsgPopup::PlaceInCorner() {
    std::optional<QRect> area;
    if (services_.workArea)
        area = services_.workArea();
    const QSize screen = services_.screenSize ? services_.screenSize() : QSize();
    move(cornerPosition(area, screen, size()));
}

void MsgPopup::ShowWithoutActivation() {
    // The normal state, shown, not activated (WA_ShowWithoutActivating).
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
}

void MsgPopup::HideWindow() {
    SetTopmost(false);
    hide();
}

void MsgPopup::announce() {
    resumeAfterError(source_, "PlaceInCorner", [&] { PlaceInCorner(); });
    resumeAfterError(source_, "SetTopmost", [&] { SetTopmost(true); });
    resumeAfterError(source_, "ShowWithoutActivation", [&] { ShowWithoutActivation(); });
    resumeAfterError(source_, "tone", [&] {
        if (tmrBeep_->isActive())
            return;
        tmrBeep_->start();
        if (services_.beeper)
            services_.beeper(kToneHz, kToneMs);
    });
}

// Only the user (or the desktop) closes a pop-up this way: the program
// deletes the pop-ups it closes. The window goes with everything it held.
void MsgPopup::closeEvent(QCloseEvent* event) {
    Busy busy(*this);
    HideWindow();
    closedByUser_ = true;
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

} // namespace zel::msg
