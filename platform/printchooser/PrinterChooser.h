// The printer dialog behind a small interface so tests can answer it.
// Shown with open(), never exec(): the answer comes through a callback.
// Each library that asks for a printer compiles this source into itself.
#pragma once

#include "platform/spooler/PrintQueue.h"
#include "shared/Clock.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zel::printchooser {

class IPrinterChooser {
public:
    // The chosen printer's name, or nothing when the dialog was cancelled
    // or could not open.
    using Answer = std::function<void(std::optional<std::string> name)>;

    virtual ~IPrinterChooser() = default;
    // Asks the user for a printer. This returns at once; answer runs when
    // the user has finished with the dialog.
    virtual void choose(QWidget* parent, Answer answer) = 0;
    // Closes an open dialog, or gives up one about to open, without an
    // answer (its window is going).
    virtual void close() = 0;
    // The default printer as the print service named it before the dialog
    // opened; empty when it named none or was not asked.
    virtual std::string defaultPrinter() const { return {}; }
};

// How the dialog reaches the print service: only through the print worker.
// The worker asks for the printers and the default printer, bounded, and
// the dialog is made from its answer once it has come; nothing on the
// user-interface thread asks the print service (the toolkit's print dialog
// and printer objects would, so neither is used). Without an answer the
// user is told why, and the dialog does not open.
struct PrintService {
    std::shared_ptr<zel::platform::PrintQueue> queue;
    // The clock of the wait for the answer.
    zel::Clock* clock = nullptr;
    // How long the print service may take to answer, read at each ask.
    std::function<std::chrono::milliseconds()> bound;
    // Tells the user why the dialog did not open; never waits for them.
    std::function<void(const std::string&)> notice;
};

// The printer dialog, one at a time: the print service's printers with the
// default selected, OK and Cancel. Asked again while it is open, the open
// one comes to the front; asked again while the print service is being
// asked, nothing more happens.
class QtPrinterChooser : public IPrinterChooser {
public:
    // title: the dialog's caption.
    explicit QtPrinterChooser(QString title = QStringLiteral("Set Specific Printer"),
                              PrintService service = {});
    ~QtPrinterChooser() override;
    QtPrinterChooser(const QtPrinterChooser&) = delete;
    QtPrinterChooser& operator=(const QtPrinterChooser&) = delete;

    void setPrintService(PrintService service);
    void choose(QWidget* parent, Answer answer) override;
    void close() override;
    std::string defaultPrinter() const override { return defaultPrinter_; }
    bool isOpen() const { return dialog_ != nullptr; }
    // The print service is being asked for the printers.
    bool isAsking() const { return asking_ != 0; }

private:
    void answered(unsigned ask, const zel::platform::PrinterList& list);
    // The print service did not answer within the bound (why says so).
    void notAnswered(unsigned ask, const std::string& why);
    void cannotOpen(const std::string& why);
    void open(QWidget* parent, const zel::platform::PrinterList& list, Answer answer);

    QString title_;
    PrintService service_;
    QPointer<QWidget> dialog_;
    std::string defaultPrinter_;
    // The ask under way (0: none); an answer to any other is too late.
    unsigned asking_ = 0;
    unsigned asks_ = 0;
    zel::platform::PrintQueue::Ticket question_ = 0;
    QPointer<QWidget> askingParent_;
    bool askingHadParent_ = false;
    Answer askingAnswer_;
    // Answers that come after the chooser went find it gone.
    std::shared_ptr<QtPrinterChooser*> self_;
};

} // namespace zel::printchooser
