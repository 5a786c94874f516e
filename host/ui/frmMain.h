// The status window: title, version, about text and the status line while
// the program starts and connects; the owner of the File menu, which the
// tray icon opens once the window is hidden. A thin view on the Session.
#pragma once

#include "connections/PlanFrmWindow.h"
#include "host/core/SessionView.h"
#include "host/ui/tooltray.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;

namespace zel {

class Session;
class frmDisconnect;

class frmMain : public QMainWindow, public SessionView {
    Q_OBJECT
public:
    explicit frmMain(Session& session, TrayIcon::Availability trayAvailable = {},
                     QWidget* parent = nullptr);
    ~frmMain() override;

    // The load step: shows the window, sets its labels, then runs the
    // session's start-up with the profile and the path of term.ini.
    void load(const std::string& profile, const std::string& iniFile);

    // What ends the program once the session is unloaded; by default the
    // event loop is left with status 0.
    void setProgramEndedHandler(std::function<void()> handler) { onEnded_ = std::move(handler); }

    // SessionView
    void statusChanged(const std::string& text) override;
    void showStatusWindow() override;
    void hideStatusWindow() override;
    void addTrayIcon() override;
    void removeTrayIcon() override;
    void setLoggingChecked(bool on) override;
    void showMessage(const std::string& text) override;
    void programEnded() override;
    void showDisconnected(const std::string& text) override;
    void shutdownStarting() override;
    net::PlanFrmView* picLanWindow(net::PlanFrm& frm) override;
    net::PlanFrmWindow* picLanCountdown() const { return planFrmWindow_.get(); }
    std::unique_ptr<net::ModemDetectionView> createModemDetectionWindow() override;

    // The Disconnected dialog while it is shown (tests).
    frmDisconnect* disconnectDialog() const;

    // Menu handlers (public so that tests can drive them).
    void mnuFile_Click();
    void mnuFilePluginName_Click(QAction* item);

    QMenu* mnuFile() const { return mnuFile_; }
    QMenu* mnuFilePlugin() const { return mnuFilePlugin_; }
    const QList<QAction*>& mnuFilePluginName() const { return mnuFilePluginName_; }
    TrayIcon& tray() { return tray_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWidgets();
    void buildMenu();
    static QIcon programIcon();
    void unloadDisconnected();

    Session& session_;
    TrayIcon tray_;
    std::function<void()> onEnded_;

    QLabel* lblCaption_ = nullptr;
    QLabel* Label1_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QLabel* lblAbout_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QLabel* Image1_ = nullptr;

    QMenu* mnuFile_ = nullptr;
    QAction* mnuFileLogging_ = nullptr;
    QAction* mnuFileEditLog_ = nullptr;
    QAction* mnuFileRestLog_ = nullptr;
    QAction* mnuFileReset_ = nullptr;
    QMenu* mnuFilePlugin_ = nullptr;
    QList<QAction*> mnuFilePluginName_;
    QAction* mnuFileExit_ = nullptr;
    QPointer<frmDisconnect> frmDisconnect_;
    QPointer<frmDisconnect> unloadingDisconnect_; // answered, deleted later
    // The PicLan countdown window and the waits it belongs to.
    std::unique_ptr<net::PlanFrmWindow> planFrmWindow_;
    net::PlanFrm* planFrm_ = nullptr;
};

} // namespace zel
