// The tray icon through which the user reaches the File menu while the
// status window is hidden. Whether the desktop offers a tray at all is asked
// through an injectable check, so that both cases can be tested.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace zel {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    using Availability = std::function<bool()>;
    // The tip is cut to this many characters, as the tray's fixed field holds.
    static constexpr int kMaxTip = 63;

    // available: asked at each addTrayIcon; the desktop's answer by default.
    explicit TrayIcon(Availability available = {}, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Adds the icon with its tip; does nothing while it is already there, or
    // when the desktop has no tray. Returns whether the icon is shown.
    bool addTrayIcon(const QIcon& icon, const QString& tip);
    void removeTrayIcon();
    bool added() const { return icon_ != nullptr; }
    bool trayAvailable() const;
    QSystemTrayIcon* systemTrayIcon() const { return icon_.get(); }

    // How the icon reports a click; public so tests can drive it.
    void activated(QSystemTrayIcon::ActivationReason reason);

signals:
    // The right button was released over the icon: pop up the File menu here.
    void menuRequested(const QPoint& globalPos);

private:
    Availability available_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace zel
