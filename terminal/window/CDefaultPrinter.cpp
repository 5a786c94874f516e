#include "terminal/window/CDefaultPrinter.h"

#include <QPrinterInfo>

namespace term {

std::string CDefaultPrinter::DefaultPrinter() {
    m_name = QPrinterInfo::defaultPrinterName().toStdString();
    return m_name;
}

} // namespace term
