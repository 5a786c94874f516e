// The system's printer dialog behind a small interface so tests can answer
// it. Shown with open(), never exec(): the answer comes through a callback.
// Each library that asks for a printer compiles this source into itself.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace zel::printchooser {

class IPrinterChooser {
public:
    // The chosen printer's name, or nothing when the dialog was cancelled.
    using Answer = std::function<void(std::optional<std::string> name)>;

    virtual ~IPrinterChooser() = default;
    // Asks the user for a printer. The dialog is shown and this returns at
    // once; answer runs when the user has finished with it.
    virtual void choose(QWidget* parent, Answer answer) = 0;
    // Closes an open dialog without an answer (its window is going).
    virtual void close() = 0;
};

// The system's print dialog, one at a time: asked again while it is open,
// the open one comes to the front.
class QtPrinterChooser : public IPrinterChooser {
public:
    // title: the dialog's caption.
    explicit QtPrinterChooser(QString title = QStringLiteral("Set Specific Printer"))
        : title_(std::move(title)) {}
    ~QtPrinterChooser() override;
    QtPrinterChooser(const QtPrinterChooser&) = delete;
    QtPrinterChooser& operator=(const QtPrinterChooser&) = delete;

    void choose(QWidget* parent, Answer answer) override;
    void close() override;
    bool isOpen() const { return dialog_ != nullptr; }

private:
    QString title_;
    QPointer<QWidget> dialog_;
};

} // namespace zel::printchooser
