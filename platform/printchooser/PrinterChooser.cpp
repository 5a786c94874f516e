#include "platform/printchooser/PrinterChooser.h"

#include <QPrintDialog>
#include <QPrinter>

#include <utility>

namespace zel::printchooser {

namespace {

// The printer the dialog works on lives as long as the dialog: it is a base
// constructed before the dialog and destroyed after it.
struct PrinterHolder {
    QPrinter heldPrinter;
};

class ChooserDialog : private PrinterHolder, public QPrintDialog {
public:
    explicit ChooserDialog(QWidget* parent) : QPrintDialog(&heldPrinter, parent) {}
    std::string printerName() const { return heldPrinter.printerName().toStdString(); }
};

} // namespace

QtPrinterChooser::~QtPrinterChooser() {
    close();
}

void QtPrinterChooser::choose(QWidget* parent, Answer answer) {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new ChooserDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title_);
    // Only the printer is chosen here: no pages, copies or ranges.
    dialog->setOptions(QAbstractPrintDialog::PrintDialogOptions());
    dialog_ = dialog;
    // The answer is given once, when the user closes the dialog; a dialog
    // closed by close() gives none.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [this, dialog, answer = std::move(answer)](int result) {
                         if (dialog_ != dialog)
                             return;
                         dialog_ = nullptr;
                         std::optional<std::string> name;
                         if (result == QDialog::Accepted)
                             name = dialog->printerName();
                         answer(std::move(name));
                     });
    dialog->open();
}

void QtPrinterChooser::close() {
    // Deleted at once, not later: its window may be going now. Forgotten
    // first, so that nothing it signals on its way out counts as an answer.
    QWidget* dialog = dialog_.data();
    dialog_ = nullptr;
    delete dialog;
}

} // namespace zel::printchooser
