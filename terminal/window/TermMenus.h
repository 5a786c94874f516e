// The terminal window's menus: File, Font, Printer, Knowledge Base, Remote
// and the right-click menu, shown in a menu bar above the screen or reached
// from the right-click menu, with the settings they keep in term.ini. The
// Printer menu and the host menus are objects of their own; this one makes
// the set, owns the File and Font menus and tells the user of errors.
#pragma once

#include "shared/Clock.h"
#include "terminal/window/ShownErrors.h"
#include "terminal/window/TermHostMenus.h"
#include "terminal/window/TermPrinterMenu.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

namespace zel::term {

class frmTerm;

class TermMenus {
public:
    using MessageShower = std::function<void(const QString& text)>;
    TermMenus(frmTerm& window, zel::Clock& clock);
    TermMenus(const TermMenus&) = delete;
    TermMenus& operator=(const TermMenus&) = delete;

    // Makes the menus, the right-click menu and the (hidden) menu bar.
    void build();

    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* fontMenu() const { return fontMenu_; }
    QMenu* rightClickMenu() const { return rightClickMenu_; }
    QMenuBar* menuBar() const { return menuBar_; }
    QAction* screenWidthAction() const { return screenWidthAction_; }
    QAction* copyAction() const { return copyAction_; }
    QAction* pasteAction() const { return pasteAction_; }
    // Font items 1 to 8.
    QAction* fontAction(int index) const;
    TermPrinterMenu& printer() { return printer_; }
    const TermPrinterMenu& printer() const { return printer_; }
    TermHostMenus& host() { return host_; }
    const TermHostMenus& host() const { return host_; }
    const ShownErrors& errors() const { return errors_; }

    // The screen-width item: 132 or 80 characters per line.
    void toggleScreenWidth();
    // The Font menu's choice: the face is set, written as FontStyle and
    // checked. An index outside 2 to 8 chooses face 1. A FontStyle that
    // cannot be written is told to the user when showWriteError is set (the
    // menu item), and passed over when the settings are read at start.
    void mnuFontStyle_Click(int index, bool showWriteError = false);
    // The settings of the menus: FontStyle and SpoolType.
    void readSettings();

    // The menu bar shown or not: without it the menus are reached from the
    // right-click menu.
    void showBar(bool shown);
    bool barShown() const { return barShown_; }
    // The right-click menu at a point of the screen, its items enabled as
    // the host allows.
    void popupRightClick(QPoint globalPos);

    // Tells the user, in a message box of the window or through the shower
    // set here (tests).
    void showMessage(const QString& text);
    void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }

private:
    void buildFileMenu();
    void buildFontMenu();
    void buildRightClickMenu();
    void buildMenuBar();
    void menuClosed();

    frmTerm& window_;
    ShownErrors errors_;
    MessageShower showMessage_;
    TermPrinterMenu printer_;
    TermHostMenus host_;
    QMenu* fileMenu_ = nullptr;
    QMenu* fontMenu_ = nullptr;
    QMenu* rightClickMenu_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    bool barShown_ = false;
    QList<QAction*> rightClickExtras_;
    QAction* screenWidthAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QActionGroup* fontGroup_ = nullptr;
};

} // namespace zel::term
