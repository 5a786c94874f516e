// The terminal window's menus: File, Font, Printer, Knowledge Base, Remote
// and the right-click menu, with the settings they keep in term.ini.
#include "terminal/window/frmTerm.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "terminal/window/CDefaultPrinter.h"

#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "terminal/HostMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <memory>
#include <optional>

namespace zel::term {

namespace {

// Captions of the Font items in FontStyle order: item i (1 to 8) is kFontCaptions[i - 1], the same
// number that setFontFace and term.ini's Misc/FontStyle use.
constexpr const char* kFontCaptions[] = {"MS LineDraw",    "Lucida Console",      "Terminal",
                                         "Arial",          "Lucida Sans Unicode", "Times New Roman",
                                         "Quillset Light", "Quillset Dark"};

// Why an entry whose target the host sent too long is not started.
constexpr const char* kCutTarget = "The host sent it longer than 1024 bytes; it was cut";
// Ties the wording of kCutTarget to the menu-text bound, so a change to kMaxMenuText stops the
// build until the message is changed to match.
static_assert(term::kMaxMenuText == 1024, "the text above names the bound");

// One Printer menu item: its caption and the SpoolType value written to term.ini and sent to the
// host.
struct PrinterType {
    const char* caption;
    const char* spoolType;
};
// The order here is the order of the menu items and of printerTypeAction indices, not the order of
// SpoolType values: index 0 is "0", 1 is "2", 2 is "3" and 3 is "1", a mapping that ReadINIFile
// reverses.
constexpr PrinterType kPrinterTypes[] = {
    {"PCL Printer", "0"}, {"Windows Printer", "2"}, {"Print Preview", "3"}, {"EMF", "1"}};

// Text from the host (menu captions, command lines, addresses) is
// Windows-1252.
QString hostText(const std::string& text) {
    // QString::fromStdString reads UTF-8, so the host's Windows-1252 bytes are converted first;
    // otherwise bytes above 0x7F would come out as replacement characters.
    return QString::fromStdString(Codepages::cp1252ToUtf8(text));
}

} // namespace

// Builds every menu once. Each handler runs inside resumeAfterError, so a failure is reported and
// the window goes on instead of the exception leaving the Qt slot.
void frmTerm::buildMenus() {
    fileMenu_ = new QMenu(tr("&File"), this);
    // The caption names the width the item switches to; toggleScreenWidth reads it back to decide
    // the direction.
    screenWidthAction_ = fileMenu_->addAction(QStringLiteral("132 Chars Per Line"));
    connect(screenWidthAction_, &QAction::triggered, this,
            [this] { zel::resumeAfterError("frmTerm", [this] { toggleScreenWidth(); }); });
    connect(fileMenu_->addAction(QStringLiteral("Clear Clipboard")), &QAction::triggered, this,
            [] { QGuiApplication::clipboard()->clear(); });
    connect(fileMenu_->addAction(QStringLiteral("&Reset")), &QAction::triggered, this,
            [this] { zel::resumeAfterError("frmTerm", [this] { Redrawscreen(false); }); });
    connect(fileMenu_->addAction(QStringLiteral("E&xit")), &QAction::triggered, this,
            [this] { exitWindow(); });

    // The eight face items share one exclusive group, so checking one unchecks the rest.
    fontMenu_ = new QMenu(QStringLiteral("F&ont"), this);
    fontGroup_ = new QActionGroup(this);
    fontGroup_->setExclusive(true);
    for (int i = 1; i <= 8; ++i) {
        QAction* a = fontMenu_->addAction(QString::fromLatin1(kFontCaptions[i - 1]));
        a->setCheckable(true);
        fontGroup_->addAction(a);
        // i is captured by value, so each item passes its own face number 1 to 8.
        connect(a, &QAction::triggered, this, [this, i] {
            zel::resumeAfterError("frmTerm", [this, i] { mnuFontStyle_Click(i, true); });
        });
    }

    printerMenu_ = new QMenu(QStringLiteral("Printer"), this);
    connect(printerMenu_->addAction(QStringLiteral("Set Default Printer")), &QAction::triggered,
            this, [this] {
                zel::resumeAfterError("frmTerm.mnuPrinterDefault_Click", [this] {
                    // A ZelError, such as a failed term.ini write, is shown to the user as a
                    // message; any other exception is left to resumeAfterError.
                    try {
                        mnuPrinterDefault_Click();
                    } catch (const zel::ZelError& e) {
                        showMessage(QString::fromStdString(e.description()));
                    }
                });
            });
    connect(printerMenu_->addAction(QStringLiteral("Set Specific Printer")), &QAction::triggered,
            this,
            [this] { zel::resumeAfterError("frmTerm", [this] { mnuPrinterSlave_Click(); }); });
    printerMenu_->addSeparator();
    printerGroup_ = new QActionGroup(this);
    printerGroup_->setExclusive(true);
    // Four spool types, indices 0 to 3 into kPrinterTypes, in one exclusive group.
    for (int i = 0; i < 4; ++i) {
        QAction* a = printerMenu_->addAction(QString::fromLatin1(kPrinterTypes[i].caption));
        a->setCheckable(true);
        printerGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            zel::resumeAfterError("frmTerm.mnuPrinterType_Click", [this, i] {
                try {
                    mnuPrinterType_Click(i);
                } catch (const zel::ZelError& e) {
                    showMessage(QString::fromStdString(e.description()));
                }
            });
        });
    }

    kbMenu_ = new QMenu(QStringLiteral("Knowledge Base"), this);
    remoteMenu_ = new QMenu(QStringLiteral("Remote"), this);

    rightClickMenu_ = new QMenu(QStringLiteral("RightClick"), this);
    copyAction_ = rightClickMenu_->addAction(QStringLiteral("Copy"));
    connect(copyAction_, &QAction::triggered, this, [this] {
        zel::resumeAfterError("frmTerm", [this] {
            // Copies only when a selection is on screen and the host allows copying; the item is
            // then disabled until something enables it again.
            if (selection_.shown && cutOk_) {
                copySelection();
                copyAction_->setEnabled(false);
            }
        });
    });
    pasteAction_ = rightClickMenu_->addAction(QStringLiteral("Paste"));
    connect(pasteAction_, &QAction::triggered, this,
            [this] { zel::resumeAfterError("frmTerm", [this] { pasteFromMenu(); }); });
    connect(rightClickMenu_->addAction(QStringLiteral("Clear Clipboard")), &QAction::triggered,
            this, [] { QGuiApplication::clipboard()->clear(); });
    // While the window shows no menu bar its menus are reached from here.
    rightClickExtras_ << rightClickMenu_->addSeparator();
    menuBar_ = new QMenuBar(this);
    // Keeps the bar inside the window rather than handing it to a platform-wide menu bar.
    menuBar_->setNativeMenuBar(false);
    for (QMenu* menu : {fileMenu_, fontMenu_, printerMenu_, kbMenu_, remoteMenu_}) {
        // The submenu actions are kept in rightClickExtras_ with the separator added above them.
        rightClickExtras_ << rightClickMenu_->addMenu(menu);
        menuBar_->addMenu(menu);
        // Once the menu has closed (and the toolkit has done with it), the
        // keyboard goes back to the screen.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            // Queued, because aboutToHide fires while the menu is still closing; menuClosed runs
            // after the toolkit has finished with it, and only then can the focus be taken back.
            QMetaObject::invokeMethod(this, &frmTerm::menuClosed, Qt::QueuedConnection);
        });
    }
    menuBar_->setVisible(false);

    rebuildKnowledgeBaseMenu();
    rebuildRemoteMenu();
}

void frmTerm::menuClosed() {
    // A menu closed with Escape leaves the bar in its keyboard mode, where
    // Return and the arrow keys would drive the menus instead of reaching
    // the host. Unless the user has gone on to another menu, the screen
    // takes the keyboard back (which ends that mode); the bar keeps it
    // only when the user opened it from the keyboard and no menu was open.
    if (QApplication::activePopupWidget() || focusWidget() != menuBar_) {
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

QAction* frmTerm::fontAction(int index) const {
    // Font items are numbered from 1, so index 1 is the first action; any number outside 1 to the
    // item count gives nullptr.
    const auto actions = fontGroup_->actions();
    return index >= 1 && index <= actions.size() ? actions[index - 1] : nullptr;
}

QAction* frmTerm::printerTypeAction(int index) const {
    // Printer-type items are numbered from 0 and match kPrinterTypes; an index out of range gives
    // nullptr.
    const auto actions = printerGroup_->actions();
    return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

// The label drives the toggle: the first label "132 Chars Per Line" contains "132", so the first
// click sets 132 columns and relabels the item "80 Char per Line", and the next click sets 80
// again.
void frmTerm::toggleScreenWidth() {
    if (screenWidthAction_->text().contains(QStringLiteral("132"))) {
        core_.Screen().SetCharsPerLine(132);
        screenWidthAction_->setText(QStringLiteral("80 Char per Line"));
    } else {
        core_.Screen().SetCharsPerLine(80);
        screenWidthAction_->setText(QStringLiteral("132 Char per Line"));
    }
    // The font is fitted to the new column count before the surface is cleared and redrawn, so the
    // repaint uses the new cell size.
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

// Any index outside 2 to 8 becomes 1, so a bad term.ini value such as 0 or 12 falls back to the
// first face. The index is written to term.ini even if setting the face failed, and the matching
// item is then checked.
void frmTerm::mnuFontStyle_Click(int index, bool showWriteError) {
    if (index < 2 || index > 8) {
        index = 1;
    }
    zel::resumeAfterError("frmTerm", [&] { setFontFace(index); });
    try {
        IniFile::WriteIni(core_.IniFile(), "Misc", "FontStyle", std::to_string(index));
    } catch (const zel::ZelError& e) {
        // A failed write is shown only when showWriteError is set (a user click); otherwise it is
        // dropped.
        if (showWriteError) {
            showMessage(QString::fromStdString(e.description()));
        }
    }
    fontAction(index)->setChecked(true);
}

// Writes the spool type, tells the host with "TERM PRINTER <type>" (e.g. index 1 sends "TERM
// PRINTER 2"), then checks the item. If WriteIni throws, neither the command nor the check
// happens; from the menu, the caller shows the error.
void frmTerm::mnuPrinterType_Click(int index) {
    if (index < 0 || index > 3) {
        return;
    }
    const PrinterType& type = kPrinterTypes[index];
    IniFile::WriteIni(core_.IniFile(), "Printer", "SpoolType", type.spoolType);
    if (term::ITerminalCallBack* cb = core_.Callback()) {
        cb->SendCommand(std::string("TERM PRINTER ") + type.spoolType);
    }
    printerTypeAction(index)->setChecked(true);
}

void frmTerm::mnuPrinterDefault_Click() {
    // Removes the stored PrinterName, so no specific printer stays recorded.
    IniFile::DeleteIni(core_.IniFile(), "Printer", "PrinterName");
}

void frmTerm::mnuPrinterSlave_Click() {
    // Shared, so the object lives on in the callback after this method returns.
    auto defaultPrinter = std::make_shared<term::CDefaultPrinter>();
    // The dialog is shown without a loop of its own: the host's bytes and
    // the other windows go on while it is open, and the window closes it
    // before it goes. It opens once the print worker has had the printers
    // from the print service, with the default printer before the dialog.
    zel::printchooser::IPrinterChooser* chooser = printerChooser_;
    chooser->choose(this, [this, chooser, defaultPrinter](std::optional<std::string> chosen) {
        if (!chosen)
            return; // cancelled: nothing written, nothing changed
        try {
            // A failed write is shown, but the default printer is still remembered below.
            IniFile::WriteIni(core_.IniFile(), "Printer", "PrinterName", *chosen);
        } catch (const zel::ZelError& e) {
            showMessage(QString::fromStdString(e.description()));
        }
        // The dialog never changed the system's default printer; the default
        // the print service named before it opened is only remembered.
        zel::resumeAfterError("frmTerm",
                              [&] { defaultPrinter->DefaultPrinter(chooser->defaultPrinter()); });
    });
}

// PrintServerTimeout is read as seconds (empty when absent) and turned into the bound used to wait
// for the print service.
std::chrono::milliseconds frmTerm::printServerBound() const {
    return zel::platform::boundFromSeconds(
        IniFile::ReadIniOr(core_.IniFile(), "Printer", "PrintServerTimeout", "",
                           zel::recordOnceAs("frmTerm.printServerBound")));
}

void frmTerm::ReadINIFile() {
    // Each step runs whatever the one before did; a missing file gives
    // the defaults.
    std::string style = "1";
    zel::resumeAfterError(
        "frmTerm", [&] { IniFile::ReadIni(core_.IniFile(), "Misc", "FontStyle", style, "1"); });
    int index = 0; // not a number: the first face
    zel::resumeAfterError("frmTerm", [&] { index = std::stoi(style); });
    // mnuFontStyle_Click clamps the number, so a non-number (index 0) or an unknown one picks face
    // 1.
    zel::resumeAfterError("frmTerm", [&] { mnuFontStyle_Click(index); });

    std::string spool = "0";
    zel::resumeAfterError(
        "frmTerm", [&] { IniFile::ReadIni(core_.IniFile(), "Printer", "SpoolType", spool, "0"); });
    int item = 0;
    // Reverses kPrinterTypes: SpoolType "0" or any unknown value checks item 0, "2" item 1, "3"
    // item 2 and "1" item 3. Only the check moves: nothing is written or sent to the host.
    if (spool == "1") {
        item = 3;
    } else if (spool == "2") {
        item = 1;
    } else if (spool == "3") {
        item = 2;
    }
    printerTypeAction(item)->setChecked(true);
    // The resize comes last so the window is fitted with the face just set.
    zel::resumeAfterError("frmTerm", [this] { fitToWindow(); });
}

// ---- Knowledge Base and Remote

void frmTerm::rebuildKnowledgeBaseMenu() {
    kbMenu_->clear();
    const auto& entries = core_.KnowledgeBase().Entries();
    for (size_t k = 0; k < entries.size(); ++k) {
        const int index = static_cast<int>(k);
        connect(kbMenu_->addAction(hostText(entries[k].text)), &QAction::triggered, this,
                [this, index] {
                    zel::resumeAfterError("frmTerm",
                                          [this, index] { knowledgeBaseClicked(index); });
                });
    }
}

// Entry 0 of the Remote list is never shown; item n stands for entry n + 1. With three entries,
// two items appear with indices 0 and 1, and remoteClicked adds the 1 back.
void frmTerm::rebuildRemoteMenu() {
    remoteMenu_->clear();
    const auto& entries = core_.Remote().Entries();
    // With no entry past entry 0, a disabled "None" item keeps the menu from being empty.
    if (entries.size() <= 1) {
        remoteMenu_->addAction(QStringLiteral("None"))->setEnabled(false);
    }
    for (size_t k = 1; k < entries.size(); ++k) {
        const int index = static_cast<int>(k) - 1;
        connect(remoteMenu_->addAction(hostText(entries[k].text)), &QAction::triggered, this,
                [this, index] {
                    zel::resumeAfterError("frmTerm", [this, index] { remoteClicked(index); });
                });
    }
    // Both the menu and its action in the bar and the right-click menu follow the core's
    // MenuEnabled flag.
    remoteMenu_->setEnabled(core_.Remote().MenuEnabled());
    remoteMenu_->menuAction()->setEnabled(core_.Remote().MenuEnabled());
}

// Each of these host calls updates the core's list first and then rebuilds the whole menu from it,
// so the menu always mirrors the core's entries.
void frmTerm::ClearKB() {
    core_.ClearKB();
    rebuildKnowledgeBaseMenu();
}

void frmTerm::AddKB(const std::string& sURL, const std::string& sDesc) {
    core_.AddKB(sURL, sDesc);
    rebuildKnowledgeBaseMenu();
}

void frmTerm::ClearRemote() {
    core_.ClearRemote();
    rebuildRemoteMenu();
}

void frmTerm::AddRemote(const std::string& CommandLine, const std::string& Desc) {
    core_.AddRemote(CommandLine, Desc);
    rebuildRemoteMenu();
}

// The remote menu is rebuilt after the logon change so that it picks up the core's current entries
// and MenuEnabled state.
void frmTerm::Logon(bool bLogin) {
    core_.Logon(bLogin);
    rebuildRemoteMenu();
}

void frmTerm::showMessage(const QString& text) {
    // When a shower is set it takes every message and no box is made.
    if (showMessage_) {
        showMessage_(text);
        return;
    }
    // Shown without a nested event loop, as plain text: it may hold the
    // host's text.
    auto* box = new QMessageBox(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() is non-modal, and WA_DeleteOnClose frees the box when it closes.
    box->open();
}

void frmTerm::knowledgeBaseClicked(int index) {
    const auto& entries = core_.KnowledgeBase().Entries();
    // An index beyond the current entries (the list may have been rebuilt) is ignored silently.
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return;
    }
    const term::MenuEntry& entry = entries[static_cast<size_t>(index)];
    // Copied, so the message callback keeps its own address.
    const std::string address = entry.target;
    try {
        // A target the host sent over the bound is refused with error 5, which the catch below
        // shows together with the address.
        if (entry.targetCut) {
            throw zel::ZelError(5, kCutTarget, "frmTerm.mnKnowledgeBaseLink_Click");
        }
        termlaunch::Launcher(*starter_, *opener_, core_.IniFile(),
                             [this, address](const std::string& text) {
                                 showMessage(QStringLiteral("Unable to open: ") +
                                             hostText(address) + QStringLiteral("\r\n\r\n") +
                                             hostText(text));
                             })
            .OpenAddress(address);
    } catch (const zel::ZelError& e) {
        showMessage(QStringLiteral("Unable to open: ") + hostText(address) +
                    QStringLiteral("\r\n\r\n") + QString::fromStdString(e.description()));
    }
}

void frmTerm::remoteClicked(int index) {
    const auto& entries = core_.Remote().Entries();
    // Menu index 0 is entry 1; see rebuildRemoteMenu.
    const size_t k = static_cast<size_t>(index) + 1;
    std::string commandLine;
    try {
        if (index < 0 || k >= entries.size()) {
            zel::raiseSubscript("frmTerm.mnuRemoteConnection_Click");
        }
        commandLine = entries[k].target;
        if (entries[k].targetCut) {
            throw zel::ZelError(5, kCutTarget, "frmTerm.mnuRemoteConnection_Click");
        }
        termlaunch::Launcher(*starter_, *opener_, core_.IniFile(),
                             [this, commandLine](const std::string& text) {
                                 // The launcher's failure callback passes only text, so the
                                 // message uses kOpenerErrorNumber as its error number.
                                 showMessage(QStringLiteral("Unable to start Program:\r\n") +
                                             hostText(commandLine) +
                                             QStringLiteral("\r\n\r\nError: ") +
                                             QString::number(termlaunch::kOpenerErrorNumber) +
                                             QLatin1Char(' ') + hostText(text));
                             })
            .LaunchCommand(commandLine);
    } catch (const zel::ZelError& e) {
        showMessage(QStringLiteral("Unable to start Program:\r\n") + hostText(commandLine) +
                    QStringLiteral("\r\n\r\nError: ") + QString::number(e.number()) +
                    QLatin1Char(' ') + QString::fromStdString(e.description()));
    }
}

} // namespace zel::term
