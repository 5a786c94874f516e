// The system's default printer, as Set Specific Printer sees it.
//
// The printer dialog of this platform does not make the chosen printer the
// system default, so writing DefaultPrinter only remembers the name: the
// user's default printer is never changed by the terminal.
#pragma once

#include <string>

namespace zel::term {

class CDefaultPrinter {
public:
    // The name of the system's default printer, empty when there is none.
    std::string DefaultPrinter();
    // Remembers vData as the default; the system's setting stays as it is.
    void DefaultPrinter(const std::string& vData) { name_ = vData; }

private:
    std::string name_;
};

} // namespace zel::term

namespace term = zel::term;
