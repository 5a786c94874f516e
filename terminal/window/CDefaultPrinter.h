// The system's default printer, as Set Specific Printer sees it.
//
// Its name comes from the print service, which the print worker asks off
// the user-interface thread together with the printers the printer dialog
// needs (IPrinterChooser::defaultPrinter). The printer dialog of this
// platform does not make the chosen printer the system default, so writing
// DefaultPrinter only remembers the name: the user's default printer is
// never changed by the terminal.
#pragma once

#include <string>

namespace zel::term {

class CDefaultPrinter {
public:
    // The last name set, empty before any.
    std::string DefaultPrinter() const { return name_; }
    // Remembers vData as the default; the system's setting stays as it is.
    void DefaultPrinter(const std::string& vData) { name_ = vData; }

private:
    std::string name_;
};

} // namespace zel::term
