#include "PrinterChooser.h"

#include <QPrintDialog>
#include <QPrinter>

namespace term {

bool QtPrinterChooser::choose(QWidget* parent, std::string& name) {
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Set Specific Printer"));
    // Only the printer is chosen here: no pages, copies or ranges.
    dialog.setOptions(QAbstractPrintDialog::PrintDialogOptions());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = printer.printerName().toStdString();
    return true;
}

} // namespace term
