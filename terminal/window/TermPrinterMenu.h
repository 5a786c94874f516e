// The terminal window's Printer menu: the printer type (written as
// SpoolType and told to the host), Set Default Printer and Set Specific
// Printer (the printer dialog, which opens once the print worker has had
// the printers from the print service).
#pragma once

#include "platform/printchooser/PrinterChooser.h"
#include "shared/Clock.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace zel::term {

class HeadlessTerminalWindow;
class ShownErrors;

class TermPrinterMenu {
public:
    using Say = std::function<void(const QString& text)>;
    // window: the parent of the menu and the dialog; core: the window's
    // settings file and callback; say: tells the user.
    TermPrinterMenu(QWidget& window, zel::Clock& clock, const HeadlessTerminalWindow& core,
                    ShownErrors& errors, Say say);
    TermPrinterMenu(const TermPrinterMenu&) = delete;
    TermPrinterMenu& operator=(const TermPrinterMenu&) = delete;

    // Makes the menu (once).
    QMenu* build();
    QMenu* menu() const { return menu_; }
    // Printer-type items 0 to 3.
    QAction* typeAction(int index) const;

    // The printer type: SpoolType is written and the host told with
    // "TERM PRINTER n".
    void mnuPrinterType_Click(int index);
    // Set Default Printer: PrinterName is left empty.
    void mnuPrinterDefault_Click();
    // Set Specific Printer: the printer chosen in the printer dialog is
    // written as PrinterName; a cancelled dialog changes nothing.
    void mnuPrinterSlave_Click();
    // Checks the item of the SpoolType setting.
    void readSpoolType();

    // The printer dialog; a chooser set here outlives the window (nullptr:
    // the system's print dialog).
    void setChooser(zel::printchooser::IPrinterChooser* chooser) {
        chooser_ = chooser ? chooser : &qtChooser_;
    }
    // The print worker the system's print dialog asks for the printers.
    void setPrintQueue(std::shared_ptr<zel::platform::PrintQueue> queue);
    // Closes the dialog in use without an answer.
    void closeChooser() { chooser_->close(); }
    // Closes the system's dialog (a chooser set from outside may be gone).
    void closeOwnChooser() { qtChooser_.close(); }

private:
    // How long the print service may take to answer: PrintServerTimeout of
    // section Printer, as slave printing reads it.
    std::chrono::milliseconds printServerBound() const;

    QWidget& window_;
    zel::Clock& clock_;
    const HeadlessTerminalWindow& core_;
    ShownErrors& errors_;
    Say say_;
    QMenu* menu_ = nullptr;
    QActionGroup* group_ = nullptr;
    zel::printchooser::QtPrinterChooser qtChooser_;
    zel::printchooser::IPrinterChooser* chooser_ = &qtChooser_;
};

} // namespace zel::term
