// What every print spooler shares: the answers of a spooler that knows no
// more than its default printer, and the texts and bounds of a print
// service that keeps the user waiting.
#include "platform/spooler/PrintSpooler.h"

#include "shared/WholeNumber.h"

#include <sstream>
#include <vector>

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

// The code point of the UTF-8 sequence at text[at], its length in len; -1
// for a byte that begins no well-formed sequence (overlong forms and
// surrogates included).
long decodeUtf8(const std::string& text, size_t at, size_t& len) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || b > 0xF4 || at + len > text.size())
        return -1;
    long cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return cp;
}

} // namespace

bool isPrinterName(const std::string& name) {
    constexpr size_t kMaxNameBytes = 127;
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    for (size_t at = 0, len = 0; at < name.size(); at += len) {
        const long cp = decodeUtf8(name, at, len);
        // Blanks and control characters (C0, DEL and C1) are not printable.
        if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == '/' || cp == '#')
            return false;
    }
    return true;
}

void keepPrinterNames(PrinterList& list) {
    std::erase_if(list.printers, [](const std::string& name) { return !isPrinterName(name); });
    // A default may name an instance of its queue, "queue/instance": both
    // parts are names.
    const std::string& def = list.defaultPrinter;
    const size_t slash = def.find('/');
    if (!isPrinterName(def.substr(0, slash)) ||
        (slash != std::string::npos && !isPrinterName(def.substr(slash + 1))))
        list.defaultPrinter.clear();
}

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
