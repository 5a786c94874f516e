/*
 * Reads the system default printer name through Qt's printer info, keeps it in name_ and returns
 * it.
 */
#include "terminal/window/CDefaultPrinter.h"

#include <QPrinterInfo>

namespace zel::term {

std::string CDefaultPrinter::DefaultPrinter() {
    name_ = QPrinterInfo::defaultPrinterName().toStdString();
    return name_;
}

} // namespace zel::term
