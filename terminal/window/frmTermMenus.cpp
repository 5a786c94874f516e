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

namespace {

constexpr const char* kFontCaptions[] = {"MS LineDraw",    "Lucida Console",      "Terminal",
                                         "Arial",          "Lucida Sans Unicode", "Times New Roman",
                                         "Quillset Light", "Quillset Dark"};

// Why an entry whose target the host sent too long is not started.
constexpr const char* kCutTarget = "The host sent it longer than 1024 bytes; it was cut";
static_assert(term::kMaxMenuText == 1024, "the text above names the bound");

struct PrinterType {
    const char* caption;
    const char* spoolType;
};
constexpr PrinterType kPrinterTypes[] = {
    {"PCL Printer", "0"}, {"Windows Printer", "2"}, {"Print Preview", "3"}, {"EMF", "1"}};

// Text from the host (menu captions, command lines, addresses) is
// Windows-1252.
QString hostText(const std::string& text) {
    return QString::fromStdString(Codepages::cp1252ToUtf8(text));
}

} // namespace

void frmTerm::buildMenus() {
    m_fileMenu = new QMenu(tr("&File"), this);
    m_screenWidthAction = m_fileMenu->addAction(QStringLiteral("132 Chars Per Line"));
    connect(m_screenWidthAction, &QAction::triggered, this,
            [this] { zel::resumeAfterError("frmTerm", [this] { toggleScreenWidth(); }); });
    connect(m_fileMenu->addAction(QStringLiteral("Clear Clipboard")), &QAction::triggered, this,
            [] { QGuiApplication::clipboard()->clear(); });
    connect(m_fileMenu->addAction(QStringLiteral("&Reset")), &QAction::triggered, this,
            [this] { zel::resumeAfterError("frmTerm", [this] { Redrawscreen(false); }); });
    connect(m_fileMenu->addAction(QStringLiteral("E&xit")), &QAction::triggered, this,
            [this] { exitWindow(); });

    m_fontMenu = new QMenu(QStringLiteral("F&ont"), this);
    m_fontGroup = new QActionGroup(this);
    m_fontGroup->setExclusive(true);
    for (int i = 1; i <= 8; ++i) {
        QAction* a = m_fontMenu->addAction(QString::fromLatin1(kFontCaptions[i - 1]));
        a->setCheckable(true);
        m_fontGroup->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, i] { zel::resumeAfterError("frmTerm", [this, i] { mnuFontStyle_Click(i, true); }); });
    }

    m_printerMenu = new QMenu(QStringLiteral("Printer"), this);
    connect(m_printerMenu->addAction(QStringLiteral("Set Default Printer")), &QAction::triggered,
            this, [this] {
                zel::resumeAfterError("frmTerm.mnuPrinterDefault_Click", [this] {
                    try {
                        mnuPrinterDefault_Click();
                    } catch (const zel::ZelError& e) {
                        showMessage(QString::fromStdString(e.description()));
                    }
                });
            });
    connect(m_printerMenu->addAction(QStringLiteral("Set Specific Printer")), &QAction::triggered,
            this, [this] { zel::resumeAfterError("frmTerm", [this] { mnuPrinterSlave_Click(); }); });
    m_printerMenu->addSeparator();
    m_printerGroup = new QActionGroup(this);
    m_printerGroup->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        QAction* a = m_printerMenu->addAction(QString::fromLatin1(kPrinterTypes[i].caption));
        a->setCheckable(true);
        m_printerGroup->addAction(a);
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

    m_kbMenu = new QMenu(QStringLiteral("Knowledge Base"), this);
    m_remoteMenu = new QMenu(QStringLiteral("Remote"), this);

    m_rightClickMenu = new QMenu(QStringLiteral("RightClick"), this);
    m_copyAction = m_rightClickMenu->addAction(QStringLiteral("Copy"));
    connect(m_copyAction, &QAction::triggered, this, [this] {
        zel::resumeAfterError("frmTerm", [this] {
            if (m_selection.shown && m_cutOk) {
                copySelection();
                m_copyAction->setEnabled(false);
            }
        });
    });
    m_pasteAction = m_rightClickMenu->addAction(QStringLiteral("Paste"));
    connect(m_pasteAction, &QAction::triggered, this,
            [this] { zel::resumeAfterError("frmTerm", [this] { pasteFromMenu(); }); });
    connect(m_rightClickMenu->addAction(QStringLiteral("Clear Clipboard")), &QAction::triggered,
            this, [] { QGuiApplication::clipboard()->clear(); });
    // While the window shows no menu bar its menus are reached from here.
    m_rightClickExtras << m_rightClickMenu->addSeparator();
    m_menuBar = new QMenuBar(this);
    m_menuBar->setNativeMenuBar(false);
    for (QMenu* menu : {m_fileMenu, m_fontMenu, m_printerMenu, m_kbMenu, m_remoteMenu}) {
        m_rightClickExtras << m_rightClickMenu->addMenu(menu);
        m_menuBar->addMenu(menu);
        // Once the menu has closed (and the toolkit has done with it), the
        // keyboard goes back to the screen.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            QMetaObject::invokeMethod(this, &frmTerm::menuClosed, Qt::QueuedConnection);
        });
    }
    m_menuBar->setVisible(false);

    rebuildKnowledgeBaseMenu();
    rebuildRemoteMenu();
}

void frmTerm::menuClosed() {
    // A menu closed with Escape leaves the bar in its keyboard mode, where
    // Return and the arrow keys would drive the menus instead of reaching
    // the host. Unless the user has gone on to another menu, the screen
    // takes the keyboard back (which ends that mode); the bar keeps it
    // only when the user opened it from the keyboard and no menu was open.
    if (QApplication::activePopupWidget() || focusWidget() != m_menuBar) {
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

QAction* frmTerm::fontAction(int index) const {
    const auto actions = m_fontGroup->actions();
    return index >= 1 && index <= actions.size() ? actions[index - 1] : nullptr;
}

QAction* frmTerm::printerTypeAction(int index) const {
    const auto actions = m_printerGroup->actions();
    return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

void frmTerm::toggleScreenWidth() {
    if (m_screenWidthAction->text().contains(QStringLiteral("132"))) {
        m_core.Screen().SetCharsPerLine(132);
        m_screenWidthAction->setText(QStringLiteral("80 Char per Line"));
    } else {
        m_core.Screen().SetCharsPerLine(80);
        m_screenWidthAction->setText(QStringLiteral("132 Char per Line"));
    }
    term_setfontsize();
    ClearSurface();
    repaintWhole();
}

void frmTerm::mnuFontStyle_Click(int index, bool showWriteError) {
    if (index < 2 || index > 8) {
        index = 1;
    }
    zel::resumeAfterError("frmTerm", [&] { setFontFace(index); });
    try {
        IniFile::WriteIni(m_core.IniFile(), "Misc", "FontStyle", std::to_string(index));
    } catch (const zel::ZelError& e) {
        if (showWriteError) {
            showMessage(QString::fromStdString(e.description()));
        }
    }
    fontAction(index)->setChecked(true);
}

void frmTerm::mnuPrinterType_Click(int index) {
    if (index < 0 || index > 3) {
        return;
    }
    const PrinterType& type = kPrinterTypes[index];
    IniFile::WriteIni(m_core.IniFile(), "Printer", "SpoolType", type.spoolType);
    if (term::ITerminalCallBack* cb = m_core.Callback()) {
        cb->SendCommand(std::string("TERM PRINTER ") + type.spoolType);
    }
    printerTypeAction(index)->setChecked(true);
}

void frmTerm::mnuPrinterDefault_Click() {
    IniFile::DeleteIni(m_core.IniFile(), "Printer", "PrinterName");
}

void frmTerm::mnuPrinterSlave_Click() {
    auto defaultPrinter = std::make_shared<term::CDefaultPrinter>();
    std::string before;
    zel::resumeAfterError("frmTerm", [&] { before = defaultPrinter->DefaultPrinter(); });
    // The dialog is shown without a loop of its own: the host's bytes and
    // the other windows go on while it is open, and the window closes it
    // before it goes.
    m_printerChooser->choose(
        this, [this, defaultPrinter, before](std::optional<std::string> chosen) {
            if (!chosen)
                return; // cancelled: nothing written, nothing changed
            try {
                IniFile::WriteIni(m_core.IniFile(), "Printer", "PrinterName", *chosen);
            } catch (const zel::ZelError& e) {
                showMessage(QString::fromStdString(e.description()));
            }
            // The dialog never changed the system's default printer; the former
            // default is only remembered, as before.
            zel::resumeAfterError("frmTerm", [&] { defaultPrinter->DefaultPrinter(before); });
        });
}

void frmTerm::ReadINIFile() {
    // Each step runs whatever the one before did; a missing file gives
    // the defaults.
    std::string style = "1";
    zel::resumeAfterError("frmTerm", [&] { IniFile::ReadIni(m_core.IniFile(), "Misc", "FontStyle", style, "1"); });
    int index = 0; // not a number: the first face
    zel::resumeAfterError("frmTerm", [&] { index = std::stoi(style); });
    zel::resumeAfterError("frmTerm", [&] { mnuFontStyle_Click(index); });

    std::string spool = "0";
    zel::resumeAfterError("frmTerm", [&] { IniFile::ReadIni(m_core.IniFile(), "Printer", "SpoolType", spool, "0"); });
    int item = 0;
    if (spool == "1") {
        item = 3;
    } else if (spool == "2") {
        item = 1;
    } else if (spool == "3") {
        item = 2;
    }
    printerTypeAction(item)->setChecked(true);
    zel::resumeAfterError("frmTerm", [this] { fitToWindow(); });
}

// ---- Knowledge Base and Remote

void frmTerm::rebuildKnowledgeBaseMenu() {
    m_kbMenu->clear();
    const auto& entries = m_core.KnowledgeBase().Entries();
    for (size_t k = 0; k < entries.size(); ++k) {
        const int index = static_cast<int>(k);
        connect(m_kbMenu->addAction(hostText(entries[k].text)), &QAction::triggered, this,
                [this, index] { zel::resumeAfterError("frmTerm", [this, index] { knowledgeBaseClicked(index); }); });
    }
}

void frmTerm::rebuildRemoteMenu() {
    m_remoteMenu->clear();
    const auto& entries = m_core.Remote().Entries();
    if (entries.size() <= 1) {
        m_remoteMenu->addAction(QStringLiteral("None"))->setEnabled(false);
    }
    for (size_t k = 1; k < entries.size(); ++k) {
        const int index = static_cast<int>(k) - 1;
        connect(m_remoteMenu->addAction(hostText(entries[k].text)), &QAction::triggered, this,
                [this, index] { zel::resumeAfterError("frmTerm", [this, index] { remoteClicked(index); }); });
    }
    m_remoteMenu->setEnabled(m_core.Remote().MenuEnabled());
    m_remoteMenu->menuAction()->setEnabled(m_core.Remote().MenuEnabled());
}

void frmTerm::ClearKB() {
    m_core.ClearKB();
    rebuildKnowledgeBaseMenu();
}

void frmTerm::AddKB(const std::string& sURL, const std::string& sDesc) {
    m_core.AddKB(sURL, sDesc);
    rebuildKnowledgeBaseMenu();
}

void frmTerm::ClearRemote() {
    m_core.ClearRemote();
    rebuildRemoteMenu();
}

void frmTerm::AddRemote(const std::string& CommandLine, const std::string& Desc) {
    m_core.AddRemote(CommandLine, Desc);
    rebuildRemoteMenu();
}

void frmTerm::Logon(bool bLogin) {
    m_core.Logon(bLogin);
    rebuildRemoteMenu();
}

void frmTerm::showMessage(const QString& text) {
    if (m_showMessage) {
        m_showMessage(text);
        return;
    }
    // Shown without a nested event loop, as plain text: it may hold the
    // host's text.
    auto* box = new QMessageBox(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void frmTerm::knowledgeBaseClicked(int index) {
    const auto& entries = m_core.KnowledgeBase().Entries();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return;
    }
    const term::MenuEntry& entry = entries[static_cast<size_t>(index)];
    const std::string address = entry.target;
    try {
        if (entry.targetCut) {
            throw zel::ZelError(5, kCutTarget, "frmTerm.mnKnowledgeBaseLink_Click");
        }
        termlaunch::Launcher(*m_starter, m_core.IniFile()).OpenAddress(address);
    } catch (const zel::ZelError& e) {
        showMessage(QStringLiteral("Unable to open: ") + hostText(address) +
                    QStringLiteral("\r\n\r\n") + hostText(e.description()));
    }
}

void frmTerm::remoteClicked(int index) {
    const auto& entries = m_core.Remote().Entries();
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
        termlaunch::Launcher(*m_starter, m_core.IniFile()).LaunchCommand(commandLine);
    } catch (const zel::ZelError& e) {
        showMessage(QStringLiteral("Unable to start Program:\r\n") + hostText(commandLine) +
                    QStringLiteral("\r\n\r\nError: ") + QString::number(e.number()) +
                    QLatin1Char(' ') + hostText(e.description()));
    }
}
