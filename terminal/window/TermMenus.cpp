#include "terminal/window/TermMenus.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "terminal/window/frmTerm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace zel::term {

namespace {

constexpr const char* kFontCaptions[] = {"MS LineDraw",    "Lucida Console",      "Terminal",
                                         "Arial",          "Lucida Sans Unicode", "Times New Roman",
                                         "Quillset Light", "Quillset Dark"};

} // namespace

TermMenus::TermMenus(frmTerm& window, zel::Clock& clock)
    : window_(window), printer_(window, clock, window.core(), errors_,
                                [this](const QString& text) { showMessage(text); }),
      host_(window, window.core(), errors_, [this](const QString& text) { showMessage(text); }) {}

void TermMenus::build() {
    if (fileMenu_) {
        return;
    }
    buildFileMenu();
    buildFontMenu();
    printer_.build();
    host_.build();
    buildRightClickMenu();
    buildMenuBar();
}

void TermMenus::buildFileMenu() {
    fileMenu_ = new QMenu(frmTerm::tr("&File"), &window_);
    screenWidthAction_ = fileMenu_->addAction(QStringLiteral("132 Chars Per Line"));
    QObject::connect(screenWidthAction_, &QAction::triggered, &window_,
                     [this] { zel::resumeAfterError("frmTerm", [this] { toggleScreenWidth(); }); });
    QObject::connect(fileMenu_->addAction(QStringLiteral("Clear Clipboard")), &QAction::triggered,
                     &window_, [] { QGuiApplication::clipboard()->clear(); });
    QObject::connect(
        fileMenu_->addAction(QStringLiteral("&Reset")), &QAction::triggered, &window_,
        [this] { zel::resumeAfterError("frmTerm", [this] { window_.Redrawscreen(false); }); });
    QObject::connect(fileMenu_->addAction(QStringLiteral("E&xit")), &QAction::triggered, &window_,
                     [this] { window_.close(); });
}

void TermMenus::buildFontMenu() {
    fontMenu_ = new QMenu(QStringLiteral("F&ont"), &window_);
    fontGroup_ = new QActionGroup(&window_);
    fontGroup_->setExclusive(true);
    for (int i = 1; i <= 8; ++i) {
        QAction* a = fontMenu_->addAction(QString::fromLatin1(kFontCaptions[i - 1]));
        a->setCheckable(true);
        fontGroup_->addAction(a);
        QObject::connect(a, &QAction::triggered, &window_, [this, i] {
            zel::resumeAfterError("frmTerm", [this, i] { mnuFontStyle_Click(i, true); });
        });
    }
}

void TermMenus::buildRightClickMenu() {
    rightClickMenu_ = new QMenu(QStringLiteral("RightClick"), &window_);
    copyAction_ = rightClickMenu_->addAction(QStringLiteral("Copy"));
    QObject::connect(copyAction_, &QAction::triggered, &window_, [this] {
        zel::resumeAfterError("frmTerm", [this] {
            TermClipboard& clip = window_.clipboard();
            if (clip.canCopy()) {
                clip.copy();
                copyAction_->setEnabled(false);
            }
        });
    });
    pasteAction_ = rightClickMenu_->addAction(QStringLiteral("Paste"));
    QObject::connect(pasteAction_, &QAction::triggered, &window_, [this] {
        zel::resumeAfterError("frmTerm", [this] { window_.clipboard().pasteFromMenu(); });
    });
    QObject::connect(rightClickMenu_->addAction(QStringLiteral("Clear Clipboard")),
                     &QAction::triggered, &window_, [] { QGuiApplication::clipboard()->clear(); });
    // While the window shows no menu bar its menus are reached from here.
    rightClickExtras_ << rightClickMenu_->addSeparator();
}

void TermMenus::buildMenuBar() {
    menuBar_ = new QMenuBar(&window_);
    menuBar_->setNativeMenuBar(false);
    for (QMenu* menu :
         {fileMenu_, fontMenu_, printer_.menu(), host_.knowledgeBaseMenu(), host_.remoteMenu()}) {
        rightClickExtras_ << rightClickMenu_->addMenu(menu);
        menuBar_->addMenu(menu);
        // Once the menu has closed (and the toolkit has done with it), the
        // keyboard goes back to the screen.
        QObject::connect(menu, &QMenu::aboutToHide, &window_, [this] {
            QMetaObject::invokeMethod(
                &window_, [this] { menuClosed(); }, Qt::QueuedConnection);
        });
    }
    menuBar_->setVisible(false);
}

void TermMenus::menuClosed() {
    // A menu closed with Escape leaves the bar in its keyboard mode, where
    // Return and the arrow keys would drive the menus instead of reaching
    // the host. Unless the user has gone on to another menu, the screen
    // takes the keyboard back (which ends that mode); the bar keeps it
    // only when the user opened it from the keyboard and no menu was open.
    if (QApplication::activePopupWidget() || window_.focusWidget() != menuBar_) {
        return;
    }
    window_.setFocus(Qt::OtherFocusReason);
}

QAction* TermMenus::fontAction(int index) const {
    const auto actions = fontGroup_->actions();
    return index >= 1 && index <= actions.size() ? actions[index - 1] : nullptr;
}

void TermMenus::toggleScreenWidth() {
    if (screenWidthAction_->text().contains(QStringLiteral("132"))) {
        window_.Screen().SetCharsPerLine(132);
        screenWidthAction_->setText(QStringLiteral("80 Char per Line"));
    } else {
        window_.Screen().SetCharsPerLine(80);
        screenWidthAction_->setText(QStringLiteral("132 Char per Line"));
    }
    window_.redrawAll();
}

void TermMenus::mnuFontStyle_Click(int index, bool showWriteError) {
    if (index < 2 || index > 8) {
        index = 1;
    }
    zel::resumeAfterError("frmTerm", [&] { window_.setFontFace(index); });
    errors_.run(
        "frmTerm.mnuFontStyle_Click",
        [&] {
            IniFile::WriteIni(window_.core().IniFile(), "Misc", "FontStyle", std::to_string(index));
        },
        [&](const zel::ZelError& e) {
            if (showWriteError) {
                showMessage(QString::fromStdString(e.description()));
            }
        });
    fontAction(index)->setChecked(true);
}

void TermMenus::readSettings() {
    // Each step runs whatever the one before did; a missing file gives
    // the defaults.
    const std::string style = IniFile::ReadIniOr(window_.core().IniFile(), "Misc", "FontStyle", "1",
                                                 zel::recordOnceAs("frmTerm.ReadINIFile"));
    int index = 0; // not a number: the first face
    zel::resumeAfterError("frmTerm", [&] { index = std::stoi(style); });
    zel::resumeAfterError("frmTerm", [&] { mnuFontStyle_Click(index); });
    printer_.readSpoolType();
}

void TermMenus::showBar(bool shown) {
    barShown_ = shown;
    menuBar_->setVisible(shown);
    // The bar shares the menus' actions, so they are taken out of the
    // right-click menu rather than hidden.
    for (QAction* a : rightClickExtras_) {
        if (shown) {
            rightClickMenu_->removeAction(a);
        } else if (!rightClickMenu_->actions().contains(a)) {
            rightClickMenu_->addAction(a);
        }
    }
}

void TermMenus::popupRightClick(QPoint globalPos) {
    const TermClipboard& clip = window_.clipboard();
    pasteAction_->setEnabled(clip.pasteOk());
    copyAction_->setEnabled(clip.canCopy());
    rightClickMenu_->popup(globalPos);
}

void TermMenus::showMessage(const QString& text) {
    if (showMessage_) {
        showMessage_(text);
        return;
    }
    // Shown without a nested event loop, as plain text: it may hold the
    // host's text.
    auto* box = new QMessageBox(QMessageBox::NoIcon, window_.windowTitle(), text, QMessageBox::Ok,
                                &window_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace zel::term
