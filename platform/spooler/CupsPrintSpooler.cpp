// Print jobs through libcups: one IPP connection per job, the job created,
// its document streamed in blocks and closed, every step checked.
#include "PrintSpooler.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace zel::platform {

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr std::streamsize kBlockSize = 16384;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

// A destination may name an instance ("queue/instance"); jobs go to the queue.
std::string queueOf(const std::string& printer) {
    return printer.substr(0, printer.find('/'));
}

SpoolResult failure(std::string error) {
    SpoolResult r;
    r.error = std::move(error);
    return r;
}

std::string lastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "the print service refused the job";
}

} // namespace

CupsPrintSpooler::CupsPrintSpooler(const std::string& server) {
    if (!server.empty())
        cupsSetServer(server.c_str());
}

SpoolResult CupsPrintSpooler::printRawFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return printFile(printer, path, jobName, CUPS_FORMAT_RAW);
}

SpoolResult CupsPrintSpooler::printPdfFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return printFile(printer, path, jobName, CUPS_FORMAT_PDF);
}

std::string CupsPrintSpooler::defaultPrinterName() {
    // The user's default: LPDEST/PRINTER, then lpoptions, then the server's
    // default queue. Asking for the named default avoids enumerating (and
    // browsing for) every destination.
    HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectTimeoutMs, nullptr));
    if (!http)
        return {};
    if (cups_dest_t* dest = cupsGetNamedDest(http.get(), nullptr, nullptr)) {
        std::string name = dest->name ? dest->name : "";
        if (dest->instance && *dest->instance)
            name += std::string("/") + dest->instance;
        cupsFreeDests(1, dest);
        if (!name.empty())
            return name;
    }
    const char* fallback = cupsGetDefault2(http.get());
    return fallback ? fallback : "";
}

SpoolResult CupsPrintSpooler::printFile(const std::string& printer, const std::string& path,
                                        const std::string& jobName, const char* format) {
    std::string name = printer.empty() ? defaultPrinterName() : printer;
    if (name.empty())
        return failure("there is no default printer");
    std::string queue = queueOf(name);

    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure("cannot read " + path + ": " + std::strerror(errno));

    HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectTimeoutMs, nullptr));
    if (!http)
        return failure(std::string("cannot reach the print service at ") + cupsServer());

    int jobId = cupsCreateJob(http.get(), queue.c_str(), jobName.c_str(), 0, nullptr);
    if (jobId <= 0)
        return failure(lastCupsError());

    if (cupsStartDocument(http.get(), queue.c_str(), jobId, jobName.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
        std::string error = lastCupsError();
        cupsCancelJob2(http.get(), queue.c_str(), jobId, 0);
        return failure(error);
    }

    char block[kBlockSize];
    bool sent = true;
    while (sent && in) {
        in.read(block, kBlockSize);
        std::streamsize got = in.gcount();
        if (got > 0)
            sent = cupsWriteRequestData(http.get(), block, static_cast<size_t>(got)) ==
                   HTTP_STATUS_CONTINUE;
    }
    bool readAll = in.eof() && !in.bad();
    ipp_status_t status = cupsFinishDocument(http.get(), queue.c_str());
    if (!sent || !readAll || status > IPP_STATUS_OK_CONFLICTING) {
        std::string error = !readAll ? "reading " + path + " failed" : lastCupsError();
        cupsCancelJob2(http.get(), queue.c_str(), jobId, 0);
        return failure(error);
    }
    SpoolResult r;
    r.ok = true;
    r.jobId = jobId;
    return r;
}

} // namespace zel::platform
