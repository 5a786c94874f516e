/*
 * Builds the Knowledge Base and Remote menus from the core's entry lists and acts on their clicks.
 * Each action stores only its entry's position, and the click handler looks the entry up again in
 * the list as it stands then. A click runs inside ShownErrors, so a ZelError becomes a message box
 * through say_. Host text is converted from Windows-1252 and made printable before a box quotes
 * it.
 */
#include "terminal/window/TermHostMenus.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/PrintableText.h"
#include "shared/ZelError.h"
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/HostMenus.h"
#include "terminal/window/ShownErrors.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace zel::term {

namespace {

// Why an entry whose target the host sent too long is not started.
constexpr const char* kCutTarget = "The host sent it longer than 1024 bytes; it was cut";
// Ties the message to the screen model's bound, so a change to kMaxMenuText stops the build until
// kCutTarget is reworded.
static_assert(term::kMaxMenuText == 1024, "the text above names the bound");

// Text from the host (menu captions, command lines, addresses) is
// Windows-1252.
QString hostText(const std::string& text) {
    return QString::fromStdString(Codepages::cp1252ToUtf8(text));
}

// What a box quotes (the host's entry, an error about it) with what would
// forge a line or show as a square written in the session log's notation:
// the box's own line breaks are the only ones it shows.
QString quoted(const QString& text) {
    // Goes through the UTF-8 bytes of the Qt string, which is what printableText works on.
    return QString::fromStdString(printableText(text.toStdString()));
}

QString cannotOpen(const std::string& address, const QString& why) {
    return QStringLiteral("Unable to open: ") + quoted(hostText(address)) +
           QStringLiteral("\r\n\r\n") + quoted(why);
}

QString cannotStart(const std::string& commandLine, int number, const QString& why) {
    return QStringLiteral("Unable to start Program:\r\n") + quoted(hostText(commandLine)) +
           QStringLiteral("\r\n\r\nError: ") + QString::number(number) + QLatin1Char(' ') +
           quoted(why);
}

} // namespace

TermHostMenus::TermHostMenus(QWidget& window, const HeadlessTerminalWindow& core,
                             ShownErrors& errors, Say say)
    : window_(window), core_(core), errors_(errors), say_(std::move(say)) {}

void TermHostMenus::build() {
    // A second call keeps the existing menus; only the rebuild methods refresh their items.
    if (kbMenu_) {
        return;
    }
    kbMenu_ = new QMenu(QStringLiteral("Knowledge Base"), &window_);
    remoteMenu_ = new QMenu(QStringLiteral("Remote"), &window_);
    rebuildKnowledgeBaseMenu();
    rebuildRemoteMenu();
}

void TermHostMenus::rebuildKnowledgeBaseMenu() {
    kbMenu_->clear();
    const auto& entries = core_.KnowledgeBase().Entries();
    for (size_t k = 0; k < entries.size(); ++k) {
        const int index = static_cast<int>(k);
        // The lambda captures the position, not the entry, so knowledgeBaseClicked looks the entry
        // up and checks its bounds when clicked.
        QObject::connect(kbMenu_->addAction(hostText(entries[k].text)), &QAction::triggered,
                         &window_, [this, index] {
                             zel::resumeAfterError("frmTerm",
                                                   [this, index] { knowledgeBaseClicked(index); });
                         });
    }
}

void TermHostMenus::rebuildRemoteMenu() {
    remoteMenu_->clear();
    const auto& entries = core_.Remote().Entries();
    // The Remote list's first entry never becomes an item: with no other entry, a disabled None
    // item takes its place, and item k passes k - 1 as its index.
    if (entries.size() <= 1) {
        remoteMenu_->addAction(QStringLiteral("None"))->setEnabled(false);
    }
    for (size_t k = 1; k < entries.size(); ++k) {
        const int index = static_cast<int>(k) - 1;
        QObject::connect(remoteMenu_->addAction(hostText(entries[k].text)), &QAction::triggered,
                         &window_, [this, index] {
                             zel::resumeAfterError("frmTerm",
                                                   [this, index] { remoteClicked(index); });
                         });
    }
    // Both the menu and the action that opens it from a parent menu follow MenuEnabled.
    remoteMenu_->setEnabled(core_.Remote().MenuEnabled());
    remoteMenu_->menuAction()->setEnabled(core_.Remote().MenuEnabled());
}

void TermHostMenus::knowledgeBaseClicked(int index) {
    const auto& entries = core_.KnowledgeBase().Entries();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return;
    }
    const term::MenuEntry& entry = entries[static_cast<size_t>(index)];
    const std::string address = entry.target;
    const char* routine = "frmTerm.mnKnowledgeBaseLink_Click";
    errors_.run(
        routine,
        [&] {
            if (entry.targetCut) {
                // A cut target is refused with error 5 before anything is opened, and the box
                // gives kCutTarget as the reason.
                throw zel::ZelError(5, kCutTarget, routine);
            }
            // Failures the launcher passes to this callback are worded as an open failure; a
            // ZelError thrown here goes to the show handler below instead.
            termlaunch::Launcher(*starter_, *opener_, core_.IniFile(),
                                 [this, address](const std::string& text) {
                                     say_(cannotOpen(address, hostText(text)));
                                 })
                .OpenAddress(address);
        },
        [&](const zel::ZelError& e) {
            say_(cannotOpen(address, QString::fromStdString(e.description())));
        });
}

void TermHostMenus::remoteClicked(int index) {
    const auto& entries = core_.Remote().Entries();
    // Adding one skips the list's first entry; an index of -1 wraps to 0 here, which is why the
    // check below also tests index < 0.
    const size_t k = static_cast<size_t>(index) + 1;
    // Declared outside the step so the error box can quote it; it stays empty when the index is
    // out of range.
    std::string commandLine;
    const char* routine = "frmTerm.mnuRemoteConnection_Click";
    errors_.run(
        routine,
        [&] {
            if (index < 0 || k >= entries.size()) {
                zel::raiseSubscript(routine);
            }
            commandLine = entries[k].target;
            if (entries[k].targetCut) {
                throw zel::ZelError(5, kCutTarget, routine);
            }
            termlaunch::Launcher(
                *starter_, *opener_, core_.IniFile(),
                [this, commandLine](const std::string& text) {
                    // Reports through the callback carry the launcher's fixed error number,
                    // because they arrive without a ZelError.
                    say_(cannotStart(commandLine, termlaunch::kOpenerErrorNumber, hostText(text)));
                })
                .LaunchCommand(commandLine);
        },
        [&](const zel::ZelError& e) {
            say_(cannotStart(commandLine, e.number(), QString::fromStdString(e.description())));
        });
}

} // namespace zel::term
