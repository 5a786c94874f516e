#include "platform/printchooser/PrinterChooser.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QPushButton>

#include <utility>

namespace zel::printchooser {

namespace {

// The printer dialog, made from the print worker's list alone: the print
// service's printers, the default selected, OK and Cancel. The toolkit's
// print dialog and printer objects ask the print service themselves, on
// the thread that makes them, so neither is used here.
class PrinterListDialog : public QDialog {
public:
    PrinterListDialog(QWidget* parent, const zel::platform::PrinterList& list) : QDialog(parent) {
        setObjectName(QStringLiteral("printerDialog"));
        printers_ = new QComboBox(this);
        printers_->setObjectName(QStringLiteral("printerList"));
        for (const std::string& name : list.printers)
            printers_->addItem(QString::fromStdString(name));
        printers_->setCurrentIndex(defaultIndex(list));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("printerOk"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("printerCancel"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QFormLayout(this);
        layout->addRow(QStringLiteral("&Name:"), printers_);
        layout->addRow(buttons);
    }
    std::string printerName() const { return printers_->currentText().toStdString(); }

private:
    // The default printer's place in the list: by its name, else by its
    // queue (a default may name an instance, "queue/instance"); else the
    // first printer.
    static int defaultIndex(const zel::platform::PrinterList& list) {
        const std::string& wanted = list.defaultPrinter;
        const std::string queue = zel::platform::queueOf(wanted);
        int byQueue = -1;
        for (size_t i = 0; i < list.printers.size(); ++i) {
            if (list.printers[i] == wanted)
                return int(i);
            if (byQueue < 0 && list.printers[i] == queue)
                byQueue = int(i);
        }
        return byQueue >= 0 ? byQueue : 0;
    }

    QComboBox* printers_ = nullptr;
};

// A width at which the window manager shows the whole title: it draws the
// title bar in a font of its own, often larger than the dialog's and bold,
// beside the window's icon and its buttons. Taken as the title a third
// wider than in the dialog's bold font, and eight lines' height for the
// rest.
int widthForTitle(const QWidget& dialog, const QString& title) {
    QFont bold = dialog.font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return fm.horizontalAdvance(title) * 4 / 3 + 8 * fm.height();
}

} // namespace

QtPrinterChooser::QtPrinterChooser(QString title, PrintService service)
    : title_(std::move(title)), service_(std::move(service)),
      self_(std::make_shared<QtPrinterChooser*>(this)) {}

QtPrinterChooser::~QtPrinterChooser() {
    close();
}

void QtPrinterChooser::setPrintService(PrintService service) {
    service_ = std::move(service);
}

void QtPrinterChooser::choose(QWidget* parent, Answer answer) {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    if (asking_)
        return; // its answer opens the dialog
    if (!service_.queue) {
        cannotOpen("no print service is available");
        if (answer)
            answer(std::nullopt);
        return;
    }
    const std::chrono::milliseconds bound =
        service_.bound ? service_.bound() : zel::platform::PrintSpooler::kDefaultBound;
    const unsigned ask = ++asks_ ? asks_ : ++asks_;
    asking_ = ask;
    askingParent_ = parent;
    askingHadParent_ = parent != nullptr;
    askingAnswer_ = std::move(answer);
    std::weak_ptr<QtPrinterChooser*> alive = self_;
    // The wait for the answer starts when the worker takes the question up:
    // requests before it may keep it waiting, each within its own bound.
    zel::platform::PrintQueue::Wait wait;
    wait.clock = service_.clock ? service_.clock : &zel::qtClock();
    wait.notAnswered = [alive, ask](const std::string& why) {
        if (auto self = alive.lock())
            (*self)->notAnswered(ask, why);
    };
    question_ = service_.queue->listPrinters(
        bound,
        [alive, ask](const zel::platform::PrinterList& list) {
            if (auto self = alive.lock())
                (*self)->answered(ask, list);
        },
        std::move(wait));
}

void QtPrinterChooser::answered(unsigned ask, const zel::platform::PrinterList& list) {
    if (ask != asking_)
        return; // too late: the user was told already, or the window went
    asking_ = 0;
    question_ = 0;
    const bool parentGone = askingHadParent_ && !askingParent_;
    QPointer<QWidget> parent = std::exchange(askingParent_, nullptr);
    Answer answer = std::exchange(askingAnswer_, nullptr);
    if (parentGone)
        return; // its window went without closing the chooser: nobody to answer
    if (!list.ok) {
        cannotOpen(list.error);
        if (answer)
            answer(std::nullopt);
        return;
    }
    if (list.printers.empty()) {
        cannotOpen("the print service has no printers");
        if (answer)
            answer(std::nullopt);
        return;
    }
    defaultPrinter_ = list.defaultPrinter;
    open(parent, list, std::move(answer));
}

void QtPrinterChooser::notAnswered(unsigned ask, const std::string& why) {
    if (ask != asking_)
        return;
    // The queue has given the question up: the worker goes on with the
    // requests behind it.
    asking_ = 0;
    askingParent_ = nullptr;
    question_ = 0;
    Answer answer = std::exchange(askingAnswer_, nullptr);
    cannotOpen(why);
    if (answer)
        answer(std::nullopt);
}

void QtPrinterChooser::cannotOpen(const std::string& why) {
    if (service_.notice)
        service_.notice("The printer dialog cannot open: " + why + ".");
}

void QtPrinterChooser::open(QWidget* parent, const zel::platform::PrinterList& list,
                            Answer answer) {
    // Only the printer is chosen here: no pages, copies or ranges.
    auto* dialog = new PrinterListDialog(parent, list);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title_);
    dialog->setMinimumWidth(widthForTitle(*dialog, title_));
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
                         if (answer)
                             answer(std::move(name));
                     });
    dialog->open();
}

void QtPrinterChooser::close() {
    // An ask under way is given up: its answer opens nothing.
    if (asking_ && service_.queue)
        service_.queue->giveUp(question_);
    question_ = 0;
    asking_ = 0;
    askingParent_ = nullptr;
    askingAnswer_ = nullptr;
    // Deleted at once, not later: its window may be going now. Forgotten
    // first, so that nothing it signals on its way out counts as an answer.
    QWidget* dialog = dialog_.data();
    dialog_ = nullptr;
    delete dialog;
}

} // namespace zel::printchooser
