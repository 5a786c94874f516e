// The printer dialog of Set Specific Printer, behind a small interface so
// tests can answer it.
#pragma once

#include <string>

class QWidget;

namespace term {

class IPrinterChooser {
public:
    virtual ~IPrinterChooser() = default;
    // Asks the user for a printer; false when the dialog was cancelled,
    // otherwise the chosen printer's name in name.
    virtual bool choose(QWidget* parent, std::string& name) = 0;
};

// The system's print dialog.
class QtPrinterChooser : public IPrinterChooser {
public:
    bool choose(QWidget* parent, std::string& name) override;
};

} // namespace term
