/*
 * Wraps at most one QSystemTrayIcon. addTrayIcon creates and shows it only when the availability
 * check allows, removeTrayIcon hides and destroys it, and a context click on the icon becomes
 * menuRequested at the cursor.
 */
#include "host/ui/tooltray.h"

#include <QCursor>

namespace zel {

TrayIcon::TrayIcon(Availability available, QObject* parent)
    : QObject(parent), available_(std::move(available)) {
    // An empty check is replaced by the desktop's answer, so trayAvailable can always call
    // available_.
    if (!available_)
        available_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::trayAvailable() const {
    return available_();
}

bool TrayIcon::addTrayIcon(const QIcon& icon, const QString& tip) {
    // A second add keeps the first icon and its tip, and still reports success.
    if (icon_)
        return true;
    if (!trayAvailable())
        return false;
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setToolTip(tip.left(kMaxTip));
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { activated(r); });
    icon_->show();
    return true;
}

void TrayIcon::removeTrayIcon() {
    if (icon_) {
        icon_->hide();
        icon_.reset();
    }
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    // Only the right button opens the menu; a left or double click does nothing.
    if (reason == QSystemTrayIcon::Context)
        emit menuRequested(QCursor::pos());
}

} // namespace zel
