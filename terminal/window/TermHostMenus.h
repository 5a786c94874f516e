// The terminal window's host menus: Knowledge Base (addresses opened on the
// desktop) and Remote (programs started), as the host fills them in the
// window's core. Each entry's text and target are the host's
// Windows-1252 text.
#pragma once

#include "platform/desktop/DesktopOpener.h"
#include "terminal/window/TermLauncher.h"

#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace zel::term {

class HeadlessTerminalWindow;
class ShownErrors;

class TermHostMenus {
public:
    using Say = std::function<void(const QString& text)>;
    TermHostMenus(QWidget& window, const HeadlessTerminalWindow& core, ShownErrors& errors,
                  Say say);
    TermHostMenus(const TermHostMenus&) = delete;
    TermHostMenus& operator=(const TermHostMenus&) = delete;

    // Makes the two menus (once), filled from the core's lists.
    void build();
    QMenu* knowledgeBaseMenu() const { return kbMenu_; }
    QMenu* remoteMenu() const { return remoteMenu_; }

    // The core's list changed: the menu shows it anew.
    void rebuildKnowledgeBaseMenu();
    void rebuildRemoteMenu();

    // A Knowledge Base or Remote entry clicked.
    void knowledgeBaseClicked(int index);
    void remoteClicked(int index);

    // Starting programs and opening addresses; tests put doubles here.
    void setProcessStarter(termlaunch::IProcessStarter* starter) { starter_ = starter; }
    void setDesktopOpener(zel::IDesktopOpener* opener) { opener_ = opener; }

private:
    QWidget& window_;
    const HeadlessTerminalWindow& core_;
    ShownErrors& errors_;
    Say say_;
    QMenu* kbMenu_ = nullptr;
    QMenu* remoteMenu_ = nullptr;
    termlaunch::QtProcessStarter qtStarter_;
    termlaunch::IProcessStarter* starter_ = &qtStarter_;
    // Follows the desktop's opener on documents and addresses; what it
    // reports later goes to the window's message boxes, and goes away with
    // the window.
    zel::ProcessOpener processOpener_;
    zel::IDesktopOpener* opener_ = &processOpener_;
};

} // namespace zel::term
