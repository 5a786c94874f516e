// Print jobs through libcups: one IPP connection per job, the job created,
// its document streamed in blocks and closed, every step checked and every
// wait for the server bounded.
#include "platform/spooler/PrintSpooler.h"

#include <cups/cups.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace zel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::streamsize kBlockSize = 16384;
// How often a silent server's wait is checked against the deadline.
constexpr std::chrono::milliseconds kWaitSlice{250};

// A reason from libcups' last request on this thread.
std::string lastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "the print service refused the job";
}

std::string boundText(std::chrono::milliseconds bound) {
    std::ostringstream s;
    if (bound.count() % 1000 == 0)
        s << bound.count() / 1000;
    else
        s << static_cast<double>(bound.count()) / 1000.0;
    return s.str() + " s";
}

// libcups asks this whenever the server has kept a request waiting for a
// slice: go on waiting until the request's deadline.
int keepWaiting(http_t*, void* deadline) {
    return Clock::now() < *static_cast<Clock::time_point*>(deadline) ? 1 : 0;
}

// One connection to the print server whose every request gets the bound:
// start() before each request sets its deadline.
class Connection {
public:
    explicit Connection(std::chrono::milliseconds bound) : bound_(bound) {}
    ~Connection() {
        if (http_)
            httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() {
        const int ms = static_cast<int>(std::min<long long>(bound_.count(), 1 << 30));
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             std::max(ms, 1), nullptr);
        if (!http_)
            return false;
        const auto slice = std::min(bound_, kWaitSlice);
        httpSetTimeout(http_, std::max(0.001, slice.count() / 1000.0), keepWaiting, &deadline_);
        return true;
    }
    http_t* get() const { return http_; }
    void start() { deadline_ = Clock::now() + bound_; }
    bool timedOut() const { return Clock::now() >= deadline_; }
    // Why the last request failed: the bound when it ran out, else libcups' reason.
    std::string reason() const {
        if (timedOut())
            return std::string("the print server at ") + cupsServer() + " did not answer within " +
                   boundText(bound_);
        return lastCupsError();
    }

private:
    std::chrono::milliseconds bound_;
    Clock::time_point deadline_ = Clock::now();
    http_t* http_ = nullptr;
};

SpoolResult failure(const std::string& printer, std::string error) {
    SpoolResult r;
    r.printer = printer;
    r.error = std::move(error);
    return r;
}

std::string unreachable() {
    return std::string("cannot reach the print service at ") + cupsServer();
}

// A destination may name an instance ("queue/instance"); jobs go to the queue.
std::string queueOf(const std::string& printer) {
    return printer.substr(0, printer.find('/'));
}

// The "Default" line of an lpoptions file: "Default name[/instance] options".
std::string lpoptionsDefault(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, name;
        if (words >> keyword >> name && strcasecmp(keyword.c_str(), "Default") == 0)
            return name;
    }
    return {};
}

// The user's own default: LPDEST, PRINTER (not the generic "lp"), then the
// user's lpoptions, then the system's.
std::string userDefault() {
    if (const char* lpdest = std::getenv("LPDEST"); lpdest && *lpdest)
        return lpdest;
    if (const char* printer = std::getenv("PRINTER");
        printer && *printer && std::strcmp(printer, "lp") != 0)
        return printer;
    if (const char* home = std::getenv("HOME"); home && *home)
        if (std::string name = lpoptionsDefault(std::string(home) + "/.cups/lpoptions");
            !name.empty())
            return name;
    const char* root = std::getenv("CUPS_SERVERROOT");
    return lpoptionsDefault(std::string(root && *root ? root : "/etc/cups") + "/lpoptions");
}

// The server's default queue; empty when it has none or did not say.
std::string serverDefault(Connection& c) {
    c.start();
    ipp_t* response = cupsDoRequest(c.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    std::string name;
    if (response) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
            name = ippGetString(a, 0, nullptr);
        ippDelete(response);
    }
    return name;
}

std::string printerUri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    return uri;
}

// Create-Job on the queue; the job's number, or 0 when it was refused.
int createJob(Connection& c, const std::string& queue, const std::string& title) {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    c.start();
    ipp_t* response = cupsDoRequest(c.get(), request, ("/printers/" + queue).c_str());
    int jobId = 0;
    if (response) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            jobId = ippGetInteger(a, 0);
        ippDelete(response);
    }
    return cupsLastError() > IPP_STATUS_OK_CONFLICTING ? 0 : jobId;
}

// Best effort, on a fresh connection: the job's own one may be stuck.
void cancelJob(std::chrono::milliseconds bound, const std::string& queue, int jobId) {
    Connection c(bound);
    if (!c.open())
        return;
    c.start();
    cupsCancelJob2(c.get(), queue.c_str(), jobId, 0);
}

} // namespace

CupsPrintSpooler::CupsPrintSpooler(std::string server) : server_(std::move(server)) {}

SpoolResult CupsPrintSpooler::printRawFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return printFile(printer, path, jobName, CUPS_FORMAT_RAW);
}

SpoolResult CupsPrintSpooler::printPdfFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return printFile(printer, path, jobName, CUPS_FORMAT_PDF);
}

std::string CupsPrintSpooler::defaultPrinterName() {
    if (!server_.empty())
        cupsSetServer(server_.c_str());
    if (std::string name = userDefault(); !name.empty())
        return name;
    Connection c(bound());
    return c.open() ? serverDefault(c) : std::string();
}

SpoolResult CupsPrintSpooler::printFile(const std::string& printer, const std::string& path,
                                        const std::string& jobName, const char* format) {
    if (!server_.empty())
        cupsSetServer(server_.c_str());
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure(printer, "cannot read " + path + ": " + std::strerror(errno));

    Connection c(bound());
    if (!c.open())
        return failure(printer, unreachable());
    std::string name = printer.empty() ? userDefault() : printer;
    if (name.empty()) {
        name = serverDefault(c);
        if (name.empty())
            return failure(printer, c.timedOut() ? c.reason() : "there is no default printer");
    }
    const std::string queue = queueOf(name);

    int jobId = createJob(c, queue, jobName);
    if (jobId <= 0)
        return failure(name, c.reason());

    c.start();
    if (cupsStartDocument(c.get(), queue.c_str(), jobId, jobName.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
        std::string error = c.reason();
        cancelJob(bound(), queue, jobId);
        return failure(name, error);
    }
    char block[kBlockSize];
    bool sent = true;
    while (sent && in) {
        in.read(block, kBlockSize);
        std::streamsize got = in.gcount();
        c.start(); // each block is one wait for the server to take it
        if (got > 0)
            sent = cupsWriteRequestData(c.get(), block, static_cast<size_t>(got)) ==
                   HTTP_STATUS_CONTINUE;
    }
    if (!sent) {
        std::string error = c.reason();
        cancelJob(bound(), queue, jobId);
        return failure(name, error);
    }
    bool readAll = in.eof() && !in.bad();
    c.start();
    ipp_status_t status = cupsFinishDocument(c.get(), queue.c_str());
    if (!readAll || status > IPP_STATUS_OK_CONFLICTING) {
        std::string error = !readAll ? "reading " + path + " failed" : c.reason();
        cancelJob(bound(), queue, jobId);
        return failure(name, error);
    }
    SpoolResult r;
    r.ok = true;
    r.jobId = jobId;
    r.printer = name;
    return r;
}

} // namespace zel::platform
