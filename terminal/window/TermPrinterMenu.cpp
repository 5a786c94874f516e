/*
 * Builds the Printer menu: two printer-choice items, then four exclusive spool-type items. Each
 * choice is written to the Printer section of the core's ini file. A spool type is also sent to
 * the host as "TERM PRINTER n" when a callback exists, and readSpoolType restores the checked item
 * at start. The specific printer is picked through an asynchronous chooser; setPrintQueue feeds
 * that chooser a print service whose timeout is read from the ini file. Errors raised by the items
 * go through errors_ and are told to the user with say_.
 */
#include "terminal/window/TermPrinterMenu.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/IniFile.h"
#include "shared/ZelError.h"
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/window/CDefaultPrinter.h"
#include "terminal/window/ShownErrors.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>
#include <optional>

namespace zel::term {

namespace {

// Caption and SpoolType value of one printer type.
struct PrinterType {
    const char* caption;
    const char* spoolType;
};
// The array order is the menu order, so typeAction(i) matches kPrinterTypes[i]. Note that EMF is
// spool "1" even though it comes last.
constexpr PrinterType kPrinterTypes[] = {
    {"PCL Printer", "0"}, {"Windows Printer", "2"}, {"Print Preview", "3"}, {"EMF", "1"}};

} // namespace

TermPrinterMenu::TermPrinterMenu(QWidget& window, zel::Clock& clock,
                                 const HeadlessTerminalWindow& core, ShownErrors& errors, Say say)
    : window_(window), clock_(clock), core_(core), errors_(errors), say_(std::move(say)) {}

// A second call returns the menu already built.
QMenu* TermPrinterMenu::build() {
    if (menu_) {
        return menu_;
    }
    // Turns a ZelError raised inside a menu item into a message for the user.
    auto sayDescription = [this](const zel::ZelError& e) {
        say_(QString::fromStdString(e.description()));
    };
    menu_ = new QMenu(QStringLiteral("Printer"), &window_);
    QObject::connect(menu_->addAction(QStringLiteral("Set Default Printer")), &QAction::triggered,
                     &window_, [this, sayDescription] {
                         const char* routine = "frmTerm.mnuPrinterDefault_Click";
                         zel::resumeAfterError(routine, [&] {
                             errors_.run(
                                 routine, [this] { mnuPrinterDefault_Click(); }, sayDescription);
                         });
                     });
    QObject::connect(
        menu_->addAction(QStringLiteral("Set Specific Printer")), &QAction::triggered, &window_,
        [this] { zel::resumeAfterError("frmTerm", [this] { mnuPrinterSlave_Click(); }); });
    menu_->addSeparator();
    group_ = new QActionGroup(&window_);
    group_->setExclusive(true);
    // Four items, one for each entry of kPrinterTypes, checked one at a time through group_.
    for (int i = 0; i < 4; ++i) {
        QAction* a = menu_->addAction(QString::fromLatin1(kPrinterTypes[i].caption));
        a->setCheckable(true);
        group_->addAction(a);
        QObject::connect(a, &QAction::triggered, &window_, [this, i, sayDescription] {
            const char* routine = "frmTerm.mnuPrinterType_Click";
            zel::resumeAfterError(routine, [&] {
                errors_.run(
                    routine, [this, i] { mnuPrinterType_Click(i); }, sayDescription);
            });
        });
    }
    return menu_;
}

QAction* TermPrinterMenu::typeAction(int index) const {
    const auto actions = group_->actions();
    return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

void TermPrinterMenu::mnuPrinterType_Click(int index) {
    // An out-of-range index does nothing. If WriteIni raises, the command is not sent and the
    // check does not move.
    if (index < 0 || index > 3) {
        return;
    }
    const PrinterType& type = kPrinterTypes[index];
    IniFile::WriteIni(core_.IniFile(), "Printer", "SpoolType", type.spoolType);
    // Without a callback, only the ini file changes.
    if (term::ITerminalCallBack* cb = core_.Callback()) {
        cb->SendCommand(std::string("TERM PRINTER ") + type.spoolType);
    }
    typeAction(index)->setChecked(true);
}

void TermPrinterMenu::mnuPrinterDefault_Click() {
    // Removes the stored name instead of writing a default printer's name.
    IniFile::DeleteIni(core_.IniFile(), "Printer", "PrinterName");
}

void TermPrinterMenu::mnuPrinterSlave_Click() {
    // Held by shared_ptr so the chooser's callback, which can run after this method returns, still
    // has it.
    auto defaultPrinter = std::make_shared<term::CDefaultPrinter>();
    // The dialog is shown without a loop of its own: the host's bytes and
    // the other windows go on while it is open, and the window closes it
    // before it goes. It opens once the print worker has had the printers
    // from the print service, with the default printer before the dialog.
    zel::printchooser::IPrinterChooser* chooser = chooser_;
    chooser->choose(&window_, [this, chooser, defaultPrinter](std::optional<std::string> chosen) {
        if (!chosen)
            return; // cancelled: nothing written, nothing changed
        errors_.run(
            "frmTerm.mnuPrinterSlave_Click",
            [&] { IniFile::WriteIni(core_.IniFile(), "Printer", "PrinterName", *chosen); },
            [this](const zel::ZelError& e) { say_(QString::fromStdString(e.description())); });
        // The dialog never changed the system's default printer; the default
        // the print service named before it opened is only remembered.
        zel::resumeAfterError("frmTerm",
                              [&] { defaultPrinter->DefaultPrinter(chooser->defaultPrinter()); });
    });
}

void TermPrinterMenu::readSpoolType() {
    const std::string spool = IniFile::ReadIniOr(core_.IniFile(), "Printer", "SpoolType", "0",
                                                 zel::recordOnceAs("frmTerm.ReadINIFile"));
    // SpoolType "1" checks item 3 (EMF), "2" checks item 1 and "3" checks item 2. "0" or any other
    // value checks item 0 (PCL).
    int item = 0;
    if (spool == "1") {
        item = 3;
    } else if (spool == "2") {
        item = 1;
    } else if (spool == "3") {
        item = 2;
    }
    typeAction(item)->setChecked(true);
}

void TermPrinterMenu::setPrintQueue(std::shared_ptr<zel::platform::PrintQueue> queue) {
    zel::printchooser::PrintService service;
    service.queue = std::move(queue);
    service.clock = &clock_;
    // The bound is read from the ini file each time the service asks, not once when the queue is
    // set.
    service.bound = [this] { return printServerBound(); };
    service.notice = [this](const std::string& text) { say_(QString::fromStdString(text)); };
    qtChooser_.setPrintService(std::move(service));
}

std::chrono::milliseconds TermPrinterMenu::printServerBound() const {
    return zel::platform::boundFromSeconds(
        IniFile::ReadIniOr(core_.IniFile(), "Printer", "PrintServerTimeout", "",
                           zel::recordOnceAs("frmTerm.printServerBound")));
}

} // namespace zel::term
