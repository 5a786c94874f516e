// What every print spooler shares: the answers of a spooler that knows no
// more than its default printer, and the texts and bounds of a print
// service that keeps the user waiting.
#include "platform/spooler/PrintSpooler.h"

#include "shared/WholeNumber.h"

#include <sstream>

namespace zel::platform {

namespace {

constexpr long kMaxBoundSeconds = 24 * 60 * 60;

std::string secondsText(std::chrono::milliseconds bound) {
    std::ostringstream s;
    if (bound.count() % 1000 == 0)
        s << bound.count() / 1000;
    else
        s << static_cast<double>(bound.count()) / 1000.0;
    return s.str() + " s";
}

} // namespace

std::string queueOf(const std::string& printer) {
    return printer.substr(0, printer.find('/'));
}

std::string reasonClause(std::string reason) {
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

std::string notAnsweredText(const std::string& service, std::chrono::milliseconds bound) {
    return "the print service" + (service.empty() ? std::string() : " at " + service) +
           " did not answer within " + secondsText(bound);
}

std::chrono::milliseconds boundFromSeconds(const std::string& text) {
    const std::optional<long long> seconds =
        parseWholeNumber(text, {kAnyWhitespace, true, 1, kMaxBoundSeconds});
    return seconds ? std::chrono::seconds(*seconds) : PrintSpooler::kDefaultBound;
}

PrinterList PrintSpooler::listPrinters() {
    PrinterList list;
    list.ok = true;
    list.defaultPrinter = defaultPrinterName();
    if (!list.defaultPrinter.empty())
        list.printers.push_back(list.defaultPrinter);
    return list;
}

PrinterSetup PrintSpooler::printerSetup(const std::string& printer, double, double) {
    PrinterSetup setup;
    setup.printer = printer.empty() ? defaultPrinterName() : printer;
    setup.ok = !setup.printer.empty();
    if (!setup.ok)
        setup.error = "there is no default printer";
    return setup;
}

} // namespace zel::platform
